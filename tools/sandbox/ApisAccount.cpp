// The courier's own side: his extended info, the automatic on-duty switch, the wallet with its
// statement and withdrawal, penalties, weekly pick-up records, the message box and the payment
// account's state. Every answer comes from the state database (Account.h); every call acts for the
// session's courier only.
#include <map>

#include "tools/sandbox/Account.h"
#include "tools/sandbox/ApiTable.h"

namespace sandbox {

namespace {

// A strictly decimal integer parameter (an optional "-" then digits); absent when it is not one.
std::optional<std::int64_t> integerParam(const ApiCall& call, const std::string& key) {
  // The limit of 18 characters keeps std::stoll below from overflowing: eighteen nines still fit
  // in 64 bits. A minus sign counts towards the 18.
  auto text = call.param(key);
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  std::size_t i = (*text)[0] == '-' ? 1 : 0;
  // A lone "-" has no digits and would make std::stoll throw.
  if (i == text->size()) return std::nullopt;
  for (std::size_t j = i; j < text->size(); ++j) {
    if ((*text)[j] < '0' || (*text)[j] > '9') return std::nullopt;
  }
  return std::stoll(*text);
}

ApiResult badParameter(const std::string& key) { return ApiResult::failure(kBadParameter, "参数错误: " + key); }

ApiResult userInfo(const ApiCall& call) { return ApiResult::ok(extendedInfo(call.state, *call.courier, nowMillis())); }

// The caller must name himself in "courier_id"; the write then uses the session's own id. A
// missing "auto_online" becomes an empty text and is refused like any value but "0" and "1".
ApiResult autoOnlineUpdate(const ApiCall& call) {
  auto named = call.param("courier_id");
  if (!named || named->empty()) return badParameter("courier_id");
  if (*named != call.courier->qzUserId) return ApiResult::failure(kNotYourProfile, "无权操作其他快递员的数据");
  std::string wanted = call.paramOr("auto_online");
  if (wanted != "0" && wanted != "1") return badParameter("auto_online");
  // Held across the read and the write: setDuty stores the whole record, so a duty change made in
  // between by another request would otherwise be overwritten with old values.
  auto lock = call.state.lock();
  DutyState duty = call.state.duty(call.courier->qzUserId);
  duty.autoOnline = wanted == "1";
  call.state.setDuty(call.courier->qzUserId, duty);
  return ApiResult::ok(os::Value{{"auto_online", duty.autoOnline}});
}

// Limits outside 1 to 50 are refused, not clamped: 0 and 51 both give an absent value, which the
// callers answer as a bad "limit".
std::optional<std::int64_t> pageLimit(const ApiCall& call) {
  auto limit = integerParam(call, "limit");
  if (!limit || *limit < 1 || *limit > 50) return std::nullopt;
  return limit;
}

// Amounts leave as texts with two places. The remaining limit is floored at zero: with a limit of
// 50000 cents and 12500 withdrawn it reads "375.00", and with 60000 withdrawn it reads "0.00"
// instead of a negative amount.
os::Value summaryWire(const WalletSummary& w) {
  return os::Value{{"status", "NORMAL"},
                   {"remark", ""},
                   {"total_deposit", formatCents(w.balance)},
                   {"deposit_pb_coin", formatCents(w.pobmiBalance)},
                   {"total_income", formatCents(w.totalIncome)},
                   {"day_income", formatCents(w.dayIncome)},
                   {"delivery_fee", formatCents(w.monthFees)},
                   {"freeze_income", formatCents(w.monthFeesFrozen)},
                   {"total_pb_coin", formatCents(w.monthSubsidy)},
                   {"freeze_pb_coin", formatCents(w.monthSubsidyFrozen)},
                   {"freeze_subsidy_income", formatCents(w.frozenSubsidyAll)},
                   {"daily_withdraw_limit", formatCents(w.dailyLimit)},
                   {"available_withdraw_desc",
                    "今日还可提现" + formatCents(std::max<std::int64_t>(0, w.dailyLimit - w.withdrawnToday)) + "元"},
                   {"could_withdraw", w.couldWithdraw}};
}

ApiResult myWallet(const ApiCall& call) {
  auto settlement = integerParam(call, "start_index_settlement");
  if (!settlement) return badParameter("start_index_settlement");
  auto withdrawal = integerParam(call, "start_index_withdraw");
  if (!withdrawal) return badParameter("start_index_withdraw");
  auto limit = pageLimit(call);
  if (!limit) return badParameter("limit");
  auto lock = call.state.lock();  // summary and page from one moment
  os::Value data = summaryWire(walletSummary(call.state, *call.courier, nowMillis()));
  // Settlements and withdrawals are paged as separate streams, so the caller sends back both next
  // ids from the previous answer, or 0 for both on the first page.
  StatementPage page = statementPage(call.state, call.courier->qzUserId, *settlement, *withdrawal, *limit);
  data["list_result"] = {{"is_end", page.isEnd},
                         {"next_start_id_settlement", page.nextSettlement},
                         {"next_start_id_withdraw", page.nextWithdraw},
                         {"list", {{"statement", page.rows}}}};
  return ApiResult::ok(data);
}

// The same summary as myWallet, but the statement runs under one cursor, which incomePage returns
// in nextSettlement.
ApiResult accountIncome(const ApiCall& call) {
  auto start = integerParam(call, "start_index");
  if (!start || *start < 0) return badParameter("start_index");
  auto limit = pageLimit(call);
  if (!limit) return badParameter("limit");
  auto lock = call.state.lock();
  os::Value data = summaryWire(walletSummary(call.state, *call.courier, nowMillis()));
  StatementPage page = incomePage(call.state, call.courier->qzUserId, *start, *limit);
  data["list_result"] = {{"is_end", page.isEnd}, {"next_start_id", page.nextSettlement}, {"list", {{"statement", page.rows}}}};
  return ApiResult::ok(data);
}

// The amount is parsed from text straight to cents, without floating point: "12.5" becomes 1250.
// "0.00" is a well-formed amount, so it takes the separate check against zero to refuse it.
ApiResult cashWithType(const ApiCall& call) {
  auto money = call.param("money");
  if (!money) return badParameter("money");
  auto cents = parseAmountCents(*money);
  if (!cents || *cents <= 0) return badParameter("money");
  std::string payeeType = call.paramOr("payee_type");
  if (payeeType != "1" && payeeType != "2") return badParameter("payee_type");
  WithdrawOutcome out = withdraw(call.state, *call.courier, *cents);
  // A withdrawal that is turned down is still a successful API answer, with "result" false and the
  // reason to show. Failure codes are kept for malformed parameters.
  if (!out.accepted) return ApiResult::ok(os::Value{{"result", false}, {"cash_error_message", out.reason}});
  return ApiResult::ok(os::Value{{"result", true}});
}

// "status" is the reverse of the stored flag: 0 for a penalty that is current, 1 for one that no
// longer is. The total comes from currentPenaltyScore and is not summed from the rows.
ApiResult handleLog(const ApiCall& call) {
  os::Value rows = os::Value::array();
  for (const auto& p : penalties(call.state, call.courier->qzUserId)) {
    rows.push_back({{"action_str", p.action},
                    {"handle_date", p.handled},
                    {"handle_score", p.score},
                    {"order_id", p.orderId},
                    {"status", p.current ? 0 : 1}});
  }
  return ApiResult::ok(os::Value{{"handlog_list", {{"post_man_handle_order_dto", rows}}},
                                 {"score", currentPenaltyScore(call.state, call.courier->qzUserId)}});
}

// Weeks newest first; "pageindex" is a start index into them (1 the first), as the order list's
// paging by start id.
ApiResult weekGraspRecord(const ApiCall& call) {
  auto index = integerParam(call, "pageindex");
  if (!index || *index < 1) return badParameter("pageindex");
  auto size = integerParam(call, "pagesize");
  if (!size || *size < 1 || *size > 50) return badParameter("pagesize");
  auto weeks = weekRecords(call.state, call.courier->qzUserId, nowMillis());
  os::Value list = os::Value::array();
  // The 1-based "pageindex" becomes a 0-based position among the past weeks. With five past weeks
  // and a size of 2, index 1 takes positions 0 and 1 and returns next id 3, index 3 takes 2 and 3
  // and returns 5, and index 5 takes the last one and ends.
  std::int64_t at = *index - 1, taken = 0;
  // "reach" needs at least 25 pick-ups with 95 per cent on time, compared in whole numbers so that
  // no rounding can tip it. Of 40 pick-ups 38 on time are enough (3800 against 3800), while 37 are
  // not (3700).
  auto wire = [&](const WeekRecord& w) {
    return os::Value{{"grasp_count", std::to_string(w.grasped)},
                     {"grasp_rate", weekRatePercent(w)},
                     {"user_id", call.courier->qzUserId},
                     {"week_period", weekPeriod(w.weekStart)},
                     {"is_current_week", w.current},
                     {"reach", w.grasped >= 25 && w.onTime * 100 >= w.grasped * 95}};
  };
  // The running week comes with the first page.
  if (*index == 1 && !weeks.empty() && weeks.front().current) list.push_back(wire(weeks.front()));
  // The running week is split off so that it uses up neither an index nor a place of the page
  // size; the first page can therefore hold one row more than "pagesize". The emptiness test comes
  // first because front() needs an element.
  std::vector<WeekRecord> past(weeks.begin() + (weeks.empty() || !weeks.front().current ? 0 : 1), weeks.end());
  while (at < static_cast<std::int64_t>(past.size()) && taken < *size) {
    list.push_back(wire(past[static_cast<std::size_t>(at)]));
    ++at, ++taken;
  }
  // An index past the last week gives an empty list with "is_end" true and the same index back as
  // "next_start_id".
  bool isEnd = at >= static_cast<std::int64_t>(past.size());
  return ApiResult::ok(os::Value{{"is_end", isEnd}, {"next_start_id", at + 1}, {"list", {{"grasp_info", list}}}});
}

// Turns the flat message list into groups in one pass. A new group starts whenever the group id
// changes, so messages() must return the messages of a group next to each other; otherwise the
// group would appear more than once.
ApiResult messageBoxPull(const ApiCall& call) {
  os::Value groups = os::Value::array();
  long long unreadAll = 0;
  // A start value that differs from the first message's group id, so that this message opens a
  // group before groups.back() is used. No group may have the id -1.
  std::int64_t current = -1;
  for (const auto& m : messages(call.state, call.courier->qzUserId)) {
    if (m.groupId != current) {
      current = m.groupId;
      groups.push_back({{"group_id", m.groupId},
                        {"group_image_url", m.groupImageUrl},
                        {"group_title", m.groupTitle},
                        {"unread_message_count", 0},
                        {"sub_message_dto_list", {{"xq_sub_message_dto", os::Value::array()}}}});
    }
    // Taken afresh for every message, after a possible push_back, because growing the array can
    // move its elements and leave an older reference dangling.
    os::Value& group = groups.back();
    group["sub_message_dto_list"]["xq_sub_message_dto"].push_back({{"is_read", m.read},
                                                                    {"jump_path", m.jumpPath},
                                                                    {"message_date", m.date},
                                                                    {"message_id", m.id},
                                                                    {"message_info", m.info},
                                                                    {"message_title", m.title}});
    if (!m.read) {
      // The group's count lives only in the answer being built, so it is read back and raised
      // there, while the total over the groups runs beside it.
      group["unread_message_count"] = group["unread_message_count"].get<long long>() + 1;
      ++unreadAll;
    }
  }
  return ApiResult::ok(os::Value{{"unread_all_message_count", unreadAll}, {"message_dto_list", {{"xq_message_dto", groups}}}});
}

// A group the courier does not have is answered as a bad "group_id", just like a text that is no
// integer.
ApiResult messageStatusUpdate(const ApiCall& call) {
  auto group = integerParam(call, "group_id");
  if (!group) return badParameter("group_id");
  if (!markGroupRead(call.state, call.courier->qzUserId, *group)) return badParameter("group_id");
  return ApiResult::ok(os::Value{{"updated", true}});
}

// Being bound is judged by boundAccount alone. A bound account takes precedence over the one he
// signed in with, and with neither the key "mirelle_login_account" is left out.
ApiResult bindStatus(const ApiCall& call) {
  PaymentState p = paymentState(call.state, *call.courier);
  os::Value data = {{"opened", p.opened}, {"mirelle_auth_login", p.authLogin}, {"binded", !p.boundAccount.empty()}};
  if (!p.boundAccount.empty()) {
    data["mirelle_login_account"] = p.boundAccount;
  } else if (p.authLogin) {
    data["mirelle_login_account"] = call.courier->mirelleLoginAccount;
  }
  return ApiResult::ok(data);
}

// ---- Payment account: SMS check, binding and unbinding through the payment app ----

constexpr const char* kPaymentBadMobile = "2002";
constexpr const char* kPaymentBadCode = "2003";
constexpr const char* kPaymentNoMobile = "2006";
constexpr const char* kPaymentAuthRefused = "2007";
constexpr const char* kPaymentAccountHeld = "2015";
constexpr const char* kVerifyMobileFirst = "2016";
constexpr const char* kNotBound = "2017";
constexpr const char* kAlreadyBound = "2018";
constexpr const char* kPaymentClosed = "2019";
// The window for two separate checks: the age of the SMS check in certify and the age of the
// signed target in exchangeAuthCode.
constexpr std::int64_t kTenMinutesMs = 10 * 60 * 1000;

// The setting under this key holds the security code of the account's latest send. A new send
// overwrites it, so codeVerify checks only against the newest code.
std::string smsSendKey(std::int64_t accountId) { return "mirelle.sms." + std::to_string(accountId); }
// The setting under this key holds the time of the last passed SMS check in milliseconds, written
// by codeVerify. certify sets it to "0" once a binding has used it.
std::string smsVerifiedKey(std::int64_t accountId) { return "mirelle.verified." + std::to_string(accountId); }

// The code goes only to the session courier's own mobile, never to a number the request names.
ApiResult codeSend(const ApiCall& call) {
  const Courier& courier = *call.courier;
  // Tested before the comparison below, since a missing "mobile" parameter reads as an empty text
  // and would equal an empty stored number.
  if (courier.mobile.empty()) return ApiResult::failure(kPaymentNoMobile, "请先绑定手机号");
  if (call.paramOr("mobile") != courier.mobile) return ApiResult::failure(kPaymentBadMobile, "只能向本人手机号发送验证码");
  auto sent = sendSmsCode(call, courier.mobile, courier.accountId, "mirelle");
  if (!sent.code) return sent.refusal;
  // Stored only after the send went through, so a send refused as too frequent leaves the earlier
  // code ready to be verified.
  call.state.setSetting(smsSendKey(courier.accountId), sent.code->securityCode);
  return ApiResult::ok();
}

ApiResult codeVerify(const ApiCall& call) {
  const Courier& courier = *call.courier;
  auto key = call.state.setting(smsSendKey(courier.accountId));
  auto code = key && !key->empty() ? call.state.smsCodeBySecurityCode(*key) : std::nullopt;
  // A security code kept in the settings is not enough by itself: the stored record must also
  // belong to this procedure and this account, so a code sent for another purpose cannot pass
  // here.
  if (!code || code->purpose != "mirelle" || code->accountId != courier.accountId) {
    return ApiResult::failure(kPaymentBadCode, "请先获取验证码");
  }
  // A match uses the code up and a wrong one is counted, both inside checkSmsCode. The time of the
  // check is recorded only after a match.
  if (auto refusal = checkSmsCode(call, *code, call.paramOr("codes"))) return *refusal;
  call.state.setSetting(smsVerifiedKey(courier.accountId), std::to_string(nowMillis()));
  return ApiResult::ok();
}

// The payment user behind an auth code the payment app issued for a target id this sandbox signed for
// this courier less than 10 minutes ago, taking the target's one exchange; or the refusal.
struct PaymentUser {
  // When absent, refusal is the answer to return; when set, refusal is a plain success that
  // callers ignore.
  std::optional<std::string> userId;
  ApiResult refusal;
};
// The checks run from the code itself to the state behind it: genuine, recent, made for this
// courier, not used before. Both certify and unbindAuth come through here.
PaymentUser exchangeAuthCode(const ApiCall& call) {
  auto refused = [](const char* why) { return PaymentUser{std::nullopt, ApiResult::failure(kPaymentAuthRefused, why)}; };
  std::string info = call.paramOr("auth_info");
  std::string code = authCodeIn(info);
  auto parts = splitAuthCode(code);
  auto secret = call.state.setting("payment.app.secret");
  // The target id and user id are read out of the request, so nothing is looked up by them until
  // the MAC over both matches. Without a configured secret no code is accepted.
  if (!parts || !secret || secret->empty() || parts->mac != paymentAuthCodeMac(*secret, parts->targetId, parts->userId)) {
    return refused("授权失败，请重试");
  }
  auto signedAt = call.state.authTargetSigned(parts->targetId);
  // A target that was never signed gets the same answer as one that is too old. Exactly ten
  // minutes still passes.
  if (!signedAt || nowMillis() - *signedAt > kTenMinutesMs) return refused("授权已过期，请重新授权");
  // A code made for another courier's target stops here, before the exchange is spent, so the
  // courier it was signed for can still use it.
  if (call.state.setting("auth.target.courier." + parts->targetId).value_or("") != call.courier->qzUserId) {
    return refused("授权失败，请重试");
  }
  // Last on purpose: this call uses the target up, so a request that fails an earlier check does
  // not cost the courier his authorisation.
  if (!call.state.useAuthTarget(parts->targetId)) return refused("授权码已使用，请重新授权");
  return {parts->userId, ApiResult::ok()};
}

// Keeps the first 3 and last 4 characters: a number of 18 becomes 3 characters, 11 stars and 4
// characters. The length check also keeps the unsigned size() - 7 from wrapping around on short
// texts.
std::string maskedIdentityCard(const std::string& card) {
  if (card.size() < 8) return card;
  return card.substr(0, 3) + std::string(card.size() - 7, '*') + card.substr(card.size() - 4);
}

// Binds the payment account behind the auth code: the courier's mobile checked by SMS less than 10
// minutes before (one check per binding), the function open, nothing bound yet, and the account held by
// no other courier.
ApiResult certify(const ApiCall& call) {
  const Courier& courier = *call.courier;
  // Held from the first read to the last write, so two couriers binding the same payment account
  // at once cannot both pass the holder check. The lock is recursive, so the state functions
  // called below may take it again.
  auto lock = call.state.lock();
  PaymentState payment = paymentState(call.state, courier);
  if (!payment.opened) return ApiResult::failure(kPaymentClosed, "Mirello账号功能未开通");
  if (!payment.boundAccount.empty()) return ApiResult::failure(kAlreadyBound, "已绑定Mirello账号，请先解绑");
  auto verified = call.state.setting(smsVerifiedKey(courier.accountId));
  // No record and the used-up mark "0" both end as 0 and ask for a new SMS check.
  std::int64_t verifiedAt = verified ? os::longLongValue(*verified) : 0;
  if (verifiedAt <= 0 || nowMillis() - verifiedAt > kTenMinutesMs) {
    return ApiResult::failure(kVerifyMobileFirst, "请先完成手机验证");
  }
  // Comes after the checks that need no payment user, because a successful exchange cannot be
  // repeated. The holder check below needs the user id, so a refusal there has already spent the
  // code.
  PaymentUser user = exchangeAuthCode(call);
  if (!user.userId) return user.refusal;
  if (otherHolderOfPaymentUser(call.state, *user.userId, courier.qzUserId)) {
    return ApiResult::failure(kPaymentAccountHeld, "该Mirello账号已被其他快递员绑定");
  }
  // The login name comes from the courier record that carries this payment user; without one, or
  // with an empty name there, a name is built from the user id.
  auto owner = call.state.courierByPaymentUser(*user.userId);
  std::string login = owner && !owner->mirelleLoginAccount.empty() ? owner->mirelleLoginAccount
                                                                   : "user" + *user.userId + "@pay.example";
  payment.boundAccount = login;
  payment.boundUserId = *user.userId;
  setPaymentState(call.state, courier.qzUserId, payment);
  // Cleared only after the binding is stored, so an attempt refused further up can be repeated on
  // the same SMS check while it is still recent.
  call.state.setSetting(smsVerifiedKey(courier.accountId), "0");
  return ApiResult::ok(os::Value{{"mirelle_login_account", login},
                                 {"encrypt_identity_card", maskedIdentityCard(courier.identityCard)},
                                 {"real_name", courier.realName.empty() ? courier.name : courier.realName}});
}

// Unbinds: the auth code alike, approved by the bound account itself.
ApiResult unbindAuth(const ApiCall& call) {
  const Courier& courier = *call.courier;
  auto lock = call.state.lock();
  PaymentState payment = paymentState(call.state, courier);
  if (payment.boundAccount.empty()) return ApiResult::failure(kNotBound, "未绑定Mirello账号");
  PaymentUser user = exchangeAuthCode(call);
  if (!user.userId) return user.refusal;
  // The user is known only after the exchange, so approving with a different payment account
  // spends that code and a new authorisation is needed.
  if (*user.userId != payment.boundUserId) return ApiResult::failure(kPaymentAuthRefused, "请使用已绑定的Mirello账号授权");
  // Both fields go together: bindStatus and certify judge by the account, the comparison above by
  // the user id. The rest of the payment state is written back as it was read, so a sign-in
  // through the payment app stays on record.
  payment.boundAccount.clear();
  payment.boundUserId.clear();
  setPaymentState(call.state, courier.qzUserId, payment);
  return ApiResult::ok();
}

}  // namespace

void addAccountApis(ApiTable& table) {
  table.add({"vendrel.pobble.delivery.userinfo", Access::Courier, userInfo});
  table.add({"vendrel.pobble.courier.autoonline.update", Access::Courier, autoOnlineUpdate});
  table.add({"vendrel.nbbalance.trellis.mywallet", Access::Courier, myWallet});
  table.add({"vendrel.pobble.accout.income", Access::Courier, accountIncome});
  // A repeated request would withdraw the amount a second time, so an exact replay is refused.
  table.add({"vendrel.pobble.accout.cashwithtype", Access::Courier, cashWithType, Replay::Refused});
  table.add({"vendrel.pardo.postman.handlelog", Access::Courier, handleLog});
  table.add({"vendrel.pobble.courier.queryweekgrasprecord", Access::Courier, weekGraspRecord});
  table.add({"vendrel.pardo.msgcenter.allmessage.pull", Access::Courier, messageBoxPull});
  table.add({"vendrel.pardo.msgcenter.msgstatus.update", Access::Courier, messageStatusUpdate});
  table.add({"vendrel.pardo.mirelle.bind.status.get", Access::Courier, bindStatus});
  table.add({"vendrel.pardo.common.code.send", Access::Courier, codeSend});
  table.add({"vendrel.pardo.common.code.verify", Access::Courier, codeVerify});
  table.add({"vendrel.pardo.mirelle.certify", Access::Courier, certify, Replay::Refused});
  table.add({"vendrel.pardo.mirelle.unbind.auth.new", Access::Courier, unbindAuth, Replay::Refused});
}

}  // namespace sandbox
