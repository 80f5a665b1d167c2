// The commands of courier-sandbox that read or change a sandbox's state (see Commands.h).
#include "tools/sandbox/Commands.h"

#include <signal.h>

#include <charconv>
#include <initializer_list>
#include <iostream>
#include <optional>

#include "os/foundation/AppHome.h"
#include "os/foundation/Text.h"
#include "tools/sandbox/ControlBodies.h"
#include "tools/sandbox/KnownSettings.h"
#include "tools/sandbox/ControlClient.h"
#include "tools/sandbox/Patches.h"
#include "tools/sandbox/Sandbox.h"
#include "tools/sandbox/Verification.h"

namespace sandbox::cli {

// The state of an existing folder (main refuses a folder that is not there before any command runs).
static std::unique_ptr<SandboxState> openState(const fs::path& state, std::string* error) {
  return SandboxState::open(stateFile(state), error);
}

// An option's text as a control call's body carries it: a whole number or a decimal as a JSON number,
// anything else as the text itself (which the call's check then refuses where it wants a number). Read
// without the locale.
static os::Value numberOrText(const std::string& text) {
  // Eighteen digits fit a 64-bit integer, so stoll cannot overflow; longer numbers stay text.
  // Leading zeros are lost here ("007" becomes 7), which is why options that need their exact
  // spelling are listed as texts in bodyFrom.
  if (os::text::matchesRegex(text, "-?[0-9]{1,18}")) return std::stoll(text);
  // Digits are needed on both sides of the point: "31.23" becomes a number, while "31." and ".5"
  // stay text.
  if (os::text::matchesRegex(text, R"(-?[0-9]{1,15}\.[0-9]{1,17})")) {
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc() && end == text.data() + text.size()) return d;
  }
  return text;
}

// A control call's refusal in the words of the command line: its leading field named as the option.
using OptionNames = std::initializer_list<std::pair<const char*, const char*>>;
static std::string inOptionTerms(const std::string& reason, OptionNames names) {
  for (const auto& [field, option] : names) {
    // The space after the field name keeps a short name from matching a longer one: "to" does not
    // match a reason that begins with "topic". With {"windowMinutes", "window"}, a reason
    // beginning "windowMinutes " comes out beginning "--window ". A reason that leads with no
    // listed field is returned unchanged.
    std::string f = field;
    if (reason.rfind(f + " ", 0) == 0) return std::string("--") + option + reason.substr(f.size());
  }
  return reason;
}

// The body of a control call from the options given (option name -> field), numbers as numbers.
static os::Value bodyFrom(const Args& args, OptionNames names, std::initializer_list<const char*> texts = {}) {
  // Each pair is read as field first, option second, so {"windowMinutes", "window"} puts the text
  // of --window into body["windowMinutes"]. An option not given leaves no field at all, so the
  // checks can tell it from an empty one.
  os::Value body = os::Value::object();
  for (const auto& [field, option] : names) {
    if (!args.has(option)) continue;
    bool text = false;
    // The list holds option names, not field names ("group-title", not "groupTitle"). A listed
    // option stays text even when it looks like a number: a version 2.10 would otherwise turn into
    // 2.1.
    for (const char* t : texts) text = text || std::string(t) == option;
    body[field] = text ? os::Value(args.get(option)) : numberOrText(args.get(option));
  }
  return body;
}

// Prints all that a signed-in session of a fixture courier consists of, reusing the stored token
// where it still fits the case asked for. It works on the state file directly, so no sandbox has
// to run.
int seedLogin(const Args& args, const fs::path& state) {
  std::string which = args.get("courier", "valid");
  if (which != "valid" && which != "expired") return usageError("--courier is valid or expired");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto lock = db->lock();
  constexpr std::int64_t kDay = 86400LL * 1000;
  std::int64_t account = which == "valid" ? kValidAccountId : kExpiredAccountId;
  auto token = db->fixtureToken(which);
  // The stored token is kept while at least 29 of its 30 days are left, so runs shortly after one
  // another can print the same token; otherwise one with a full 30 days is issued.
  if (which == "valid" && (!token || token->expireTime < nowMillis() + 29 * kDay)) {
    token = db->issueToken(account, 30 * kDay, which);
  }
  // A token still valid now cannot serve as the expired one. The negative lifetime makes the new
  // one's expiry lie a day in the past.
  if (which == "expired" && (!token || token->expireTime >= nowMillis())) token = db->issueToken(account, -kDay, which);
  auto courier = db->courierByAccount(account);
  if (!courier) return fail("the fixture courier is missing from " + stateFile(state).string());
  // A seeded login starts on a device of its own: the next login binds the device it comes from.
  courier->deviceId = "";
  db->saveCourier(*courier);
  os::Value out = {{"uid", std::stoll(courier->mirelleUserId)},
                   {"accountId", courier->accountId},
                   {"token", token->token},
                   {"tokenExpireTime", token->expireTime},
                   {"authUser", authUserWire(*courier)},
                   {"postmanInfo", postmanInfoWire(*courier, *token)}};
  std::cout << out.dump(2) << std::endl;
  return 0;
}

// Builds the body, checks it locally, then has the running sandbox create the order. The check
// comes before the search for a sandbox, so a wrong option is reported as a usage error even when
// none runs.
int createOrder(const Args& args, const fs::path& state) {
  if (args.has("lat") != args.has("lon")) return usageError("--lat and --lon go together");
  OptionNames names = {{"lat", "lat"}, {"lon", "lon"}, {"to", "to"}, {"sender", "sender"}, {"receivers", "receivers"},
                       {"windowMinutes", "window"}};
  // --to and --sender stay text even when they consist of digits; the other options become numbers
  // where they can.
  os::Value body = bodyFrom(args, names, {"to", "sender"});
  if (auto refusal = control::checkOrders(body)) return usageError(inOptionTerms(*refusal, names));
  auto info = running(state);
  if (!info) return fail("no sandbox runs for " + state.string() + " (start `serve` first)");
  // A token file that cannot be read leads to a call with an empty token, so the outcome is then
  // the sandbox's answer rather than a local error.
  auto token = os::AppHome::readFile(tokenFile(state));
  std::string url = (*info)["control"]["url"].get<std::string>();
  auto res = controlPost(url, "/control/orders", token.value_or(""), os::jsonText(body), 20);
  // A call that never got an answer is told apart from one the sandbox answered with a refusal,
  // whose body holds the reason.
  if (!res.reached) return fail("the control call failed: " + res.transportError);
  if (res.status != 200) return fail("the sandbox refused the order: " + res.body);
  std::cout << os::parseJSON(res.body).dump(2) << std::endl;
  return 0;
}

// Writes the version to the state file itself rather than through a control call, after the same
// kind of check the control commands use.
int setVersion(const Args& args, const fs::path& state) {
  if (!args.has("latest")) return usageError("set-version needs --latest VERSION");
  OptionNames names = {{"latest", "latest"}, {"description", "description"}, {"url", "url"}};
  os::Value body = bodyFrom(args, names, {"latest", "description", "url"});
  // Set in either case, so leaving out --force states false explicitly instead of leaving the
  // field absent.
  body["force"] = args.has("force");
  if (auto refusal = control::checkVersion(body)) return usageError(inOptionTerms(*refusal, names));
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  return applyVersion(*db, body, &error) ? 0 : fail(error);
}

// Settings are read at each request, so a running sandbox answers with the new value at once.
int setSetting(const Args& args, const fs::path& state) {
  // Only the presence of --value is tested here, so an empty text gets through to settingRefusal,
  // which decides for the key concerned.
  if (!args.has("key") || !args.has("value")) return usageError("set needs --key KEY --value TEXT");
  std::string key = args.get("key");
  if (auto refusal = settingRefusal(key, args.get("value"))) return usageError(*refusal);
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  db->setSetting(key, args.get("value"));
  // The write's outcome shows only by reading the setting back, so a value that did not arrive is
  // reported as a failure.
  if (db->setting(key) != args.get("value")) return fail("cannot write the setting " + key);
  return 0;
}

int sms(const Args& args, const fs::path& state) {
  // Equality covers both wrong cases at once: neither option given, or both.
  if (args.has("mobile") == args.has("last")) return usageError("sms needs --mobile MOBILE or --last MOBILE");
  std::string mobile = args.has("last") ? args.get("last") : args.get("mobile");
  if (!os::text::matchesRegex(mobile, "[0-9]{11}")) return usageError("a mobile is 11 digits");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto code = db->lastSmsCodeForMobile(mobile);
  if (!code) return fail("no SMS code was sent to " + mobile);
  // --last prints the whole message text as a phone would show it, --mobile just the code, which
  // is handier for scripts.
  std::cout << (args.has("last") ? smsText(code->code) : code->code) << std::endl;
  return 0;
}

// Lists the fixture accounts with or without a state folder. Without one the status column shows
// "-"; with one it shows the stored status, or 0 when the folder has no courier for the account.
int accounts(const std::optional<fs::path>& state) {
  std::string error;
  std::unique_ptr<SandboxState> db;
  if (state) {
    db = openState(*state, &error);
    if (!db) return fail(error);
  }
  for (const auto& a : fixtureAccounts()) {
    std::string status = "-";
    if (db) {
      auto c = db->courierByAccount(a.accountId);
      status = std::to_string(c ? c->status : 0);
    }
    std::cout << a.name << "\taccount " << a.accountId << "\tstatus " << status << "\tphone " << a.phone << "\t"
              << a.shows << "\n";
  }
  return 0;
}

int waybill(const Args& args, const fs::path& state) {
  if (!args.has("order") || !args.has("mail-no")) return usageError("waybill needs --order ORDER_ID --mail-no NUMBER");
  if (!control::isDecimalId(args.get("order"))) return usageError("--order takes an order id (decimal digits)");
  // The form the courier's own return of a number must have (the API answers 2309 otherwise).
  if (!os::text::matchesRegex(args.get("mail-no"), "[A-Za-z0-9]{8,20}")) {
    return usageError("--mail-no takes a waybill number: 8 to 20 letters and digits");
  }
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  // One false stands for two cases, an unknown order and a number already held by another order,
  // so the message names both.
  if (!db->setWaybillNumber(args.get("order"), args.get("mail-no"))) {
    return fail("no order " + args.get("order") + ", or another order has the waybill number " + args.get("mail-no"));
  }
  return 0;
}

// Without --id: every grabbed order, one line each. With --id: the order's report, its pick-up code or
// its history (from the state, running or not); --status/--pay change it through the running sandbox,
// which publishes the pushes.
int order(const Args& args, const fs::path& state) {
  std::string error;
  bool changes = args.has("status") || args.has("pay") || args.has("real-price");
  // The flags add up as integers: --history together with --pickup-code gives 2 and is refused, as
  // is any one of them next to a change.
  int reads = args.has("pickup-code") + args.has("renew-pickup-code") + args.has("history");
  if (reads > 1 || (reads && changes)) {
    return usageError("order takes one of --pickup-code, --renew-pickup-code, --history or a change (--status, --pay, --real-price)");
  }
  if ((reads || changes) && !args.has("id")) return usageError("order needs --id N");
  if (args.has("id") && !control::isDecimalId(args.get("id"))) return usageError("--id takes an order id (decimal digits)");
  if (changes) {
    OptionNames names = {{"status", "status"}, {"payState", "pay"}, {"realPrice", "real-price"}};
    os::Value body = bodyFrom(args, names);
    // The id is added after bodyFrom and as text, so it is not converted and keeps its exact
    // digits whatever its length.
    body["id"] = args.get("id");
    if (auto refusal = control::checkOrderChange(body)) return usageError(inOptionTerms(*refusal, names));
    // Changes need a running sandbox; the reads further down open the state file and work without
    // one.
    auto info = running(state);
    if (!info) return fail("no sandbox runs for " + state.string() + " (changes are pushed by the running sandbox)");
    auto token = os::AppHome::readFile(tokenFile(state));
    auto res = controlPost((*info)["control"]["url"].get<std::string>(), "/control/order", token.value_or(""),
                           os::jsonText(body), 20);
    if (!res.reached) return fail("the control call failed: " + res.transportError);
    if (res.status != 200) return fail("the sandbox refused the change: " + res.body);
    std::cout << os::parseJSON(res.body).dump(2) << std::endl;
    return 0;
  }
  auto db = openState(state, &error);
  if (!db) return fail(error);
  if (!args.has("id")) {
    // An order counts as grabbed once its task group has a courier. The order id breaks ties
    // between orders grabbed at the same time, so the listing is stable.
    auto s = db->database().prepare(
        "SELECT p.order_id FROM order_parties p JOIN orders o ON o.task_group_id = p.task_group_id "
        "WHERE o.courier_id IS NOT NULL ORDER BY o.grabbed, p.order_id");
    // The ids are collected first, so the query has run to its end before orderLife reads the
    // database for each of them.
    std::vector<std::string> ids;
    while (s && s->step() == os::storage::Statement::Result::Row) ids.push_back(s->text(0));
    for (const auto& id : ids) {
      auto life = orderLife(*db, id);
      // An id whose life cannot be read is left out of the list without failing the command.
      if (!life) continue;
      std::cout << id << " " << life->status << " " << orderStatusDesc(life->status) << " courier " << life->courierId
                << " pick-up code " << life->pickupCode << std::endl;
    }
    return 0;
  }
  auto life = orderLife(*db, args.get("id"));
  if (!life) return fail("no order " + args.get("id"));
  if (args.has("pickup-code")) {
    std::cout << life->pickupCode << std::endl;
    return 0;
  }
  if (args.has("renew-pickup-code")) {
    // Unlike --status and --pay, this changes the state file directly, so it works without a
    // running sandbox and goes through no control call.
    auto code = renewPickupCode(*db, life->orderId);
    if (!code) return fail("cannot renew the pick-up code of " + life->orderId);
    std::cout << *code << std::endl;
    return 0;
  }
  if (args.has("history")) {
    auto report = orderReport(*db, *life);
    for (const auto& e : report["history"]) {
      std::cout << e["at"].get<std::string>() << " " << e["status"].dump() << " " << e["what"].get<std::string>()
                << std::endl;
    }
    return 0;
  }
  std::cout << orderReport(*db, *life).dump(2) << std::endl;
  return 0;
}

// The courier a command names, from the state folder's database.
static std::optional<Courier> namedCourier(SandboxState& db, const Args& args, const char* option, std::string* error) {
  // Without the option the valid fixture courier is meant. The option's name is passed in so that
  // the error can point to what the user typed; `error` is written only when no courier is found.
  std::string id = args.get(option, std::to_string(kValidAccountId));
  auto courier = db.courierByUserId(id);
  if (!courier) *error = std::string("no courier ") + id + " (--" + option + ")";
  return courier;
}

int credit(const Args& args, const fs::path& state) {
  auto cents = parseAmountCents(args.get("amount"));
  if (!cents || *cents <= 0) return usageError("credit needs --amount YUAN (a positive amount, at most 2 decimals)");
  Credit c;
  c.kind = args.get("kind", kKindFee);
  // The kind also decides which amount is filled: SUBSIDY goes to pobmiCents, the other two to
  // cashCents. An unknown kind has to be refused here, since it would otherwise be booked as cash.
  if (c.kind != kKindFee && c.kind != kKindReward && c.kind != kKindSubsidy) {
    return usageError("--kind is SEND_FEE, OTHER_REWARD or SUBSIDY");
  }
  (c.kind == kKindSubsidy ? c.pobmiCents : c.cashCents) = *cents;
  c.description = args.get("description", c.kind == kKindFee ? "寄件费" : c.kind == kKindReward ? "完成奖励" : "Pobmi补贴");
  c.senderName = args.get("sender", c.kind == kKindFee ? "沙盒寄件人" : "");
  c.frozen = args.has("frozen");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto courier = namedCourier(*db, args, "courier", &error);
  if (!courier) return fail(error);
  // An id of 0 means that the entry was not written.
  std::int64_t id = creditLedger(*db, courier->qzUserId, c);
  if (!id) return fail("cannot write the ledger");
  // Read after the entry is written, so the printed total comes from the ledger as it now stands.
  WalletSummary w = walletSummary(*db, *courier, nowMillis());
  std::cout << os::Value{{"id", id}, {"total_deposit", formatCents(w.balance)}}.dump() << std::endl;
  return 0;
}

int penalty(const Args& args, const fs::path& state) {
  std::string score = args.get("score");
  // One to four digits and nothing else give 0 to 9999, so the conversion below cannot throw and a
  // minus sign is refused.
  if (score.empty() || score.size() > 4 || score.find_first_not_of("0123456789") != std::string::npos) {
    return usageError("penalty needs --score N (whole points)");
  }
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto courier = namedCourier(*db, args, "courier", &error);
  if (!courier) return fail(error);
  // The default order name takes the last five digits of the clock: 1700000012345 gives
  // SBXORDER12345. Leading zeros drop out, so 1700000000042 gives SBXORDER42. The last field is
  // true unless --history is given.
  Penalty p{0, args.get("order", "SBXORDER" + std::to_string(nowMillis() % 100000)), args.get("action", "超时未上门取件"),
            std::stoll(score), nowMillis(), !args.has("history")};
  if (!addPenalty(*db, courier->qzUserId, p)) return fail("cannot write the penalty");
  std::cout << os::Value{{"score", currentPenaltyScore(*db, courier->qzUserId)}}.dump() << std::endl;
  return 0;
}

int message(const Args& args, const fs::path& state) {
  if (!args.has("title") || !args.has("info")) return usageError("message needs --title TEXT --info TEXT");
  if (args.has("group") != args.has("group-title")) return usageError("--group and --group-title go together");
  OptionNames names = {{"title", "title"}, {"info", "info"}, {"to", "to"}, {"groupId", "group"},
                       {"groupTitle", "group-title"}, {"jumpPath", "jump"}};
  // --group is the one option missing from the texts, so a group id of digits is sent as a JSON
  // number, while a title of digits stays text.
  os::Value body = bodyFrom(args, names, {"title", "info", "to", "group-title", "jump"});
  if (auto refusal = control::checkMessage(body)) return usageError(inOptionTerms(*refusal, names));
  auto info = running(state);
  if (!info) return fail("no sandbox runs for " + state.string() + " (start `serve` first)");
  auto token = os::AppHome::readFile(tokenFile(state));
  auto res = controlPost((*info)["control"]["url"].get<std::string>(), "/control/messages", token.value_or(""),
                         os::jsonText(body), 20);
  if (!res.reached) return fail("the control call failed: " + res.transportError);
  if (res.status != 200) return fail("the sandbox refused the message: " + res.body);
  std::cout << os::parseJSON(res.body).dump(2) << std::endl;
  return 0;
}

int payment(const Args& args, const fs::path& state) {
  // All option errors are found before the state file is opened, so a refused command leaves it
  // untouched.
  if (args.has("bind") && args.has("unbind")) return usageError("--bind and --unbind exclude each other");
  if (args.has("bind") && args.get("bind").empty()) return usageError("--bind names the payment account");
  for (const char* flag : {"opened", "auth-login"}) {
    if (args.has(flag) && args.get(flag) != "0" && args.get(flag) != "1") {
      return usageError(std::string("--") + flag + " takes 0 or 1");
    }
  }
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto courier = namedCourier(*db, args, "courier", &error);
  if (!courier) return fail(error);
  // Held from the read of the payment state to its write, so that a change made under the same
  // lock in between is not overwritten.
  auto lock = db->lock();
  // Starting from the stored state keeps whatever no option names. With no change option at all,
  // the command writes the same values back and thereby prints the current state.
  PaymentState p = paymentState(*db, *courier);
  for (const char* flag : {"opened", "auth-login"}) {
    if (!args.has(flag)) continue;
    std::string v = args.get(flag);
    if (v != "0" && v != "1") return usageError(std::string("--") + flag + " takes 0 or 1");
    (std::string(flag) == "opened" ? p.opened : p.authLogin) = v == "1";
  }
  if (args.has("bind")) {
    // His own payment account (the one he signs in to the payment app with) binds as his payment app
    // would: its user id is his; any other account gets one of its own.
    p.boundAccount = args.get("bind");
    // Any other account, or a courier without a user id, gets a made-up id from the clock: at
    // 1700000000000 it is "20881700000000000". Binding such an account again later therefore gives
    // it a different id.
    p.boundUserId = p.boundAccount == courier->mirelleLoginAccount && !courier->mirelleUserId.empty()
                        ? courier->mirelleUserId
                        : "2088" + std::to_string(nowMillis());
  }
  // Account and user id are cleared together, since an empty account is what marks the courier as
  // unbound in the output.
  if (args.has("unbind")) p.boundAccount.clear(), p.boundUserId.clear();
  setPaymentState(*db, courier->qzUserId, p);
  std::cout << os::Value{{"opened", p.opened}, {"mirelle_auth_login", p.authLogin}, {"binded", !p.boundAccount.empty()},
                         {"account", p.boundAccount}}.dump()
            << std::endl;
  return 0;
}

// A control call of the running sandbox; its answer's JSON on success.
std::optional<os::Value> control(const fs::path& state, const std::string& path, const os::Value& body, std::string* error) {
  // The address is looked up anew for each call, so a sandbox restarted on another port is still
  // found.
  auto info = running(state);
  if (!info) {
    *error = "no sandbox runs for " + state.string() + " (start `serve` first)";
    return std::nullopt;
  }
  auto token = os::AppHome::readFile(tokenFile(state));
  auto res = controlPost((*info)["control"]["url"].get<std::string>(), path, token.value_or(""), os::jsonText(body), 30);
  // No answer at all and an answer other than 200 give different errors; with the latter the
  // sandbox's own body is passed on as the reason.
  if (!res.reached) {
    *error = "the control call failed: " + res.transportError;
    return std::nullopt;
  }
  if (res.status != 200) {
    *error = "the sandbox refused: " + res.body;
    return std::nullopt;
  }
  return os::parseJSON(res.body);
}

int syncPut(const Args& args, const fs::path& state) {
  // Comparing the two flags demands exactly one of --data and --delete.
  if (!args.has("user") || !args.has("topic") || !args.has("uuid") || (args.has("data") == args.has("delete"))) {
    return usageError("sync-put needs --user U --topic T --uuid X and one of --data JSON or --delete");
  }
  OptionNames names = {{"user", "user"}, {"topic", "topic"}, {"uuid", "uuid"}, {"data", "data"}};
  // All options are sent as text, the data too: --data 5 travels as the string "5" and not as a
  // number.
  os::Value body = bodyFrom(args, names, {"user", "topic", "uuid", "data"});
  if (args.has("delete")) body["delete"] = true;
  if (auto refusal = control::checkSyncPut(body)) return usageError(inOptionTerms(*refusal, names));
  std::string error;
  auto answer = control(state, "/control/sync/put", body, &error);
  if (!answer) return fail(error);
  std::cout << os::stringValue((*answer)["sequence"]) << std::endl;
  return 0;
}

int syncCommand(const Args& args, const fs::path& state) {
  std::string command = args.get("command");
  if (!args.has("to") || args.get("to").empty() || (command != "restart" && command != "reset")) {
    return usageError("sync-command needs --to U and restart or reset");
  }
  std::string error;
  // Only whether the call succeeded counts; the content of the answer is dropped.
  return control(state, "/control/sync/command", {{"to", args.get("to")}, {"command", command}}, &error) ? 0 : fail(error);
}

int trail(const Args& args, const fs::path& state) {
  if (args.get("user").empty()) return usageError("trail needs --user U");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  for (const auto& p : trailPoints(*db, args.get("user"))) {
    // A point without a coordinate shows "-" in its place, so each line keeps the same columns for
    // a script to split.
    std::cout << p.received << "\t" << (p.latitude ? os::stringValue(*p.latitude) : "-") << "\t"
              << (p.longitude ? os::stringValue(*p.longitude) : "-") << "\t" << p.record << "\n";
  }
  return 0;
}

// One line per object: bucket, key, size, MD5 (hex).
int objects(const fs::path& state) {
  // Takes the state folder rather than a database, so it needs no running sandbox; an empty store
  // prints nothing and still succeeds.
  for (const auto& o : listStoredObjects(state)) {
    std::cout << o.bucket << "\t" << o.key << "\t" << o.size << "\t" << o.md5Hex << "\n";
  }
  return 0;
}

// The https address of the running sandbox's gateway, where its archives are served.
static std::optional<std::string> filesBaseURL(const fs::path& state, std::string* error) {
  auto info = running(state);
  if (!info) {
    *error = "no sandbox runs for " + state.string() + " (start `serve` first)";
    return std::nullopt;
  }
  // The port is that of the running gateway, which is why commands that hand out archive addresses
  // need a running sandbox although they write to the folder themselves. The host is one of the
  // names in the server certificate made by ensureCertificates.
  return "https://localhost:" + std::to_string(os::intValue((*info)["gateway"]["port"]));
}

int setConfigCommand(const Args& args, const fs::path& state) {
  if (!args.has("json")) return usageError("set-config needs KEY VERSION JSON");
  char* end = nullptr;
  std::string versionText = args.get("version");
  long long version = std::strtoll(versionText.c_str(), &end, 10);
  // `*end` is not null when text follows the number, so "12a" is refused. An empty text has to be
  // tested separately, because there `end` already points at the terminator.
  if (versionText.empty() || *end || version <= 0) return usageError("the VERSION of set-config is a whole number above 0");
  bool ok = false;
  os::Value data = os::parseJSON(args.get("json"), &ok);
  if (!ok || !data.is_object()) return usageError("the JSON of set-config must be an object");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  // The archive is written first, then the setting that points to it, then the configuration
  // itself, so a reader of the new entry finds its archive in place.
  if (args.has("resource")) {
    fs::path zip = args.get("resource");
    auto base = filesBaseURL(state, &error);
    if (!base) return fail(error);
    auto bytes = os::AppHome::readFile(zip);
    if (!bytes) return fail("cannot read " + zip.string());
    // The name follows from the version, so publishing version 7 again replaces config-7.zip.
    std::string name = "config-" + std::to_string(version) + ".zip";
    std::error_code ec;
    fs::create_directories(filesDir(state), ec);
    // A folder that could not be created shows up here as a failed write, so its error code needs
    // no test of its own.
    if (!writeFileAtomically(filesDir(state) / name, *bytes)) return fail("cannot write " + (filesDir(state) / name).string());
    db->setSetting("config.resource", *base + kFilesPath + name);
  }
  if (!setConfig(*db, args.get("key"), version, data, &error)) return fail(error);
  // Prints the entry as read back from the state, not the text that was typed.
  std::cout << os::jsonText(configEntry(*db, args.get("key"))->data) << std::endl;
  return 0;
}

int publishPatchCommand(const Args& args, const fs::path& state) {
  if (!args.has("dir")) return usageError("publish-patch needs --dir D");
  if (args.has("unsigned") && args.has("bad-padding")) return usageError("--unsigned and --bad-padding exclude each other");
  // 0 stands for "no version given"; the check below refuses a typed 0, so the two cannot be
  // confused when publishPatch receives it.
  long long version = 0;
  if (args.has("version")) {
    char* end = nullptr;
    std::string text = args.get("version");
    version = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || version <= 0) return usageError("--version takes a whole number above 0");
  }
  std::string error;
  auto base = filesBaseURL(state, &error);
  if (!base) return fail(error);
  auto db = openState(state, &error);
  if (!db) return fail(error);
  // The two flags were found to exclude each other above, so the order of the tests does not
  // matter.
  PatchSigning signing = args.has("unsigned") ? PatchSigning::Unsigned
                         : args.has("bad-padding") ? PatchSigning::BadPadding
                                                   : PatchSigning::Signed;
  // The folder is made absolute, so what publishPatch receives does not depend on the working
  // directory.
  auto patch = publishPatch(state, *db, fs::absolute(args.get("dir")), signing, version, *base, &error);
  if (!patch) return fail(error);
  std::cout << os::jsonText(os::Value{{"version", patch->version}, {"resource_url", patch->url}}) << std::endl;
  return 0;
}

int expireCredentials(const Args& args, const fs::path& state) {
  char* end = nullptr;
  std::string text = args.get("in", "0");
  long long seconds = std::strtoll(text.c_str(), &end, 10);
  // Zero is allowed and is the default; a negative number or trailing text such as "10s" is
  // refused.
  if (text.empty() || *end || seconds < 0) return usageError("--in takes whole seconds, 0 or more");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  std::cout << shortenStoreCredentials(*db, seconds) << std::endl;
  return 0;
}

// Lists the submissions (latest first), or decides one: the given account's, else the latest one
// under review. Written to the state file directly, so a running sandbox answers with it at once.
int verification(const Args& args, const fs::path& state) {
  std::string what = args.get("command");
  if (what != "list" && what != "approve" && what != "refuse") {
    return usageError("verification needs list, approve or refuse");
  }
  // Options that would have no effect are refused instead of ignored, so a remark typed with
  // approve does not vanish unnoticed.
  if (what == "refuse" && args.get("remark").empty()) return usageError("verification refuse needs --remark TEXT");
  if (what != "refuse" && args.has("remark")) return usageError("--remark goes with refuse only");
  if (what == "list" && args.has("account")) return usageError("verification list takes no --account");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  auto all = submissions(*db);
  if (what == "list") {
    for (const auto& s : all) {
      // The remark's column appears only when there is one, so a line has seven columns or eight.
      std::cout << s.accountId << "\tstatus " << s.status << "\t" << s.name << "\t" << s.cpName << "\t" << s.facilityName
                << "\t" << s.addressId << "\t" << s.picKey << (s.remark.empty() ? "" : "\t" + s.remark) << "\n";
    }
    return 0;
  }
  std::int64_t account = 0;
  if (args.has("account")) {
    char* end = nullptr;
    std::string text = args.get("account");
    account = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || account <= 0) return usageError("--account takes an account id");
  } else {
    for (const auto& s : all) {
      // Status 5 is a submission under review. The list runs from the latest, so the first match
      // is the one to decide.
      if (s.status == 5) {
        account = s.accountId;
        break;
      }
    }
    if (account == 0) return fail("no submission is under review");
  }
  // The remark is empty for an approval, since --remark was refused above for everything but
  // refuse.
  Decision decision = decideSubmission(*db, account, what == "approve", args.get("remark"));
  // An absent submission means that nothing was decided; the reason is in `error`.
  if (!decision.submission) return fail(decision.error);
  std::cout << decision.submission->accountId << "\tstatus " << decision.submission->status << std::endl;
  return 0;
}

// Written to the state file directly, so a running sandbox takes the next password at once.
int unlockPassword(const Args& args, const fs::path& state) {
  std::string account = args.get("account");
  if (account.empty()) return usageError("unlock-password needs --account LOGIN");
  std::string error;
  auto db = openState(state, &error);
  if (!db) return fail(error);
  // Read before the clearing, which would otherwise take away what tells a locked login from one
  // with a few wrong tries.
  bool locked = db->passwordTries(account).lockedAt > 0;
  // Nothing to clear counts as success: the login is in the wanted state already, so the exit code
  // is 0.
  if (!db->clearWrongPasswords(account)) {
    std::cout << account << "\tno wrong password" << std::endl;
    return 0;
  }
  std::cout << account << (locked ? "\tunlocked" : "\twrong passwords forgotten") << std::endl;
  return 0;
}

}  // namespace sandbox::cli
