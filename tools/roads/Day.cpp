#include "tools/roads/Day.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tools/roads/Lists.h"
#include "tools/roads/Outcomes.h"
#include "tools/roads/Runner.h"

namespace roads {

// ---- The fixture and the pages ----

const std::vector<Account>& accounts() {
  static const std::vector<Account> list = {{"registered", "10001", "13800000001"},
                                            {"partner", "10007", "13800000007"},
                                            {"new", "10003", "13900000003"},
                                            {"manual", "10009", "13800000009"},
                                            {"changed-device", "10006", "13800000006"}};
  return list;
}

const Account* accountNamed(const std::string& name) {
  for (const auto& a : accounts()) {
    if (name == a.name) return &a;
  }
  return nullptr;
}

bool signInPage(const Screen& s) { return s.has("授权登录"); }
// The launch's automatic sign-in failed: the welcome page's alert offers to try again.
constexpr const char* kAutoSignInFailed = "自动登录没有成功，请检查网络后重试";
bool homePage(const Screen& s) { return s.has("待抢单") && s.has("我的订单"); }
bool centrePage(const Screen& s) { return s.has("自动上班") && s.has("我的钱包"); }
bool walletPage(const Screen& s) { return s.has("账户余额"); }
bool withdrawPage(const Screen& s) { return s.has("提现金额"); }
bool pickupPage(const Screen& s) { return s.has("呼叫寄件人") || s.has("确认取件"); }
bool profilePage(const Screen& s) { return s.has("个人资料") && s.has("手机号") && s.has("Mirello账号"); }
bool isStatusText(const std::string& t) { return t == "待取件" || t == "待回单" || t == "已完成" || t == "已取消"; }

std::string tapAt(const View& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "tap %.0f %.0f", v.cx(), v.cy());
  return buf;
}

namespace {

std::string statusText(int status) {
  switch (status) {
    case 20: return "待取件";
    case 30: return "待回单";
    case 40: return "已完成";
    case -1: return "已取消";
    default: return "";
  }
}

std::string tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

// SQL text literal.
std::string q(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string cents(std::int64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", value < 0 ? "-" : "", static_cast<long long>(std::llabs(value) / 100),
                static_cast<long long>(std::llabs(value) % 100));
  return buf;
}

// "138****0001": what a page shows of a mobile.
std::string maskedMobile(const std::string& mobile) {
  if (mobile.size() != 11) return mobile;
  return mobile.substr(0, 3) + "****" + mobile.substr(7);
}

// A number shown as money, "197.50".
bool isMoney(const std::string& text) {
  static const std::regex money("^-?[0-9]+\\.[0-9]{2}$");
  return std::regex_match(text, money);
}

// The amounts typed for a courier's withdrawal taps, as a person reads them ("5.00 2.50 ?").
template <class Taps>
std::string typedList(const Taps& taps) {
  std::string out;
  for (const auto& tap : taps) out += (out.empty() ? "" : " ") + (tap.cents < 0 ? std::string("?") : cents(tap.cents));
  return out.empty() ? "none" : out;
}

// The label nearest to `caption` (within `reach` points of its middle) whose text passes `test`.
const View* nearest(const Screen& s, const View& caption, double reach, const std::function<bool(const std::string&)>& test) {
  const View* best = nullptr;
  double bestDistance = reach;
  for (const auto& v : s.views) {
    if (&v == &caption || !test(v.text)) continue;
    double d = std::hypot(v.cx() - caption.cx(), v.cy() - caption.cy());
    if (d < bestDistance) best = &v, bestDistance = d;
  }
  return best;
}

// The APIs whose answers tell the app a quantity (a read of it, or an action whose answer carries it).
const std::vector<std::string> kDutyReaders = {"vendrel.pobble.courier.online.query", "vendrel.pobble.courier.online.update"};
const std::vector<std::string> kAutoDutyReaders = {"vendrel.pobble.courier.online.query", "vendrel.pobble.courier.autoonline.update"};
const std::vector<std::string> kOrderReaders = {
    "vendrel.pobble.graborder.querymygrouporders",   "vendrel.pobble.graborder.querymyorders",
    "vendrel.pobble.graborder.queryorderdetailinfo", "vendrel.pobble.graborder.takepackage",
    "vendrel.pobble.graborder.submitmailno",         "vendrel.pobble.graborder.submitmailnowithcpcode",
    "vendrel.pardo.order.validateandcancel",         "vendrel.pardo.order.cancel",
    "vendrel.pobble.graborder.applytask",            "vendrel.pobble.graborder.applyorder"};
const std::vector<std::string> kListReaders = {"vendrel.pobble.graborder.getavailabletasklist",
                                               "vendrel.pobble.graborder.getavailableorderlist"};
const std::vector<std::string> kWalletReaders = {"vendrel.nbbalance.trellis.mywallet", "vendrel.pobble.accout.cashwithtype",
                                                 "vendrel.pobble.accout.income"};
constexpr const char* kUnbindApi = "vendrel.pardo.mirelle.unbind.auth.new";
const std::vector<std::string> kBindReaders = {"vendrel.pardo.mirelle.bind.status.get", "vendrel.pardo.mirelle.unbind.auth.new",
                                               "vendrel.pardo.mirelle.certify", "vendrel.pardo.mirelle.auth.sign"};
const std::vector<std::string> kMessageReaders = {"vendrel.pardo.msgcenter.allmessage.pull", "vendrel.pardo.msgcenter.msgstatus.update"};
const std::vector<std::string> kPenaltyReaders = {"vendrel.pardo.postman.handlelog"};
const std::vector<std::string> kMobileReaders = {"vendrel.pobble.delivery.userinfo",
                                                 "vendrel.member.wireless.courier.checkbindingmobilecode",
                                                 "vendrel.member.wireless.courier.updateuserinfo"};


}  // namespace

// ---- The Runner ----

Runner::Runner(const Programs& programs, const fs::path& dir, RoadSettings settings, DayOptions options)
    : world_(programs, dir, std::move(settings)), options_(std::move(options)) {}

bool Runner::start(Played* played) {
  if (!world_.start()) {
    played->failure = Failure{5, "the world did not start", world_.error(), 0};
    return false;
  }
  // Every order's pick-up code is one the courier knows.
  world_.sandboxCommand({"set", "--key", "pickup.code", "--value", kRightCode});
  // The second courier on the phone has money to withdraw too, and a payment account he bound himself
  // (his own, not the one he signs in with): the profile offers to unbind it, the wallet to bind it again.
  world_.sandboxCommand({"credit", "--courier", "10007", "--amount", "120"});
  world_.sandboxCommand({"payment", "--courier", "10007", "--opened", "1", "--auth-login", "0", "--bind", "courier7@pay.example"});
  // The first courier has points from earlier weeks, and the service warns him: his centre shows them.
  world_.sandboxCommand({"set", "--key", "standing." + userOf("registered"), "--value", "{\"handle_status\": 1}"});
  auto rows = world_.query("SELECT COALESCE(MAX(seq), 0) FROM carried_out");
  seqSeen_ = rows.empty() ? 0 : std::atoll(rows[0][0].c_str());
  testerFaults(0);
  if (failure_) {
    played->failure = failure_;
    return false;
  }
  return true;
}

std::string Runner::userOf(const std::string& account) {
  auto known = users_.find(account);
  if (known != users_.end()) return known->second;
  const Account* a = accountNamed(account);
  if (!a) return "";
  auto rows = world_.query("SELECT COALESCE(qz_user_id, '') FROM couriers WHERE account_id = " + std::string(a->accountId));
  std::string user = rows.empty() ? "" : rows[0][0];
  if (!user.empty()) users_[account] = user;
  return user;
}

int Runner::heldCount(const std::string& api, const std::string& user) {
  auto answer = world_.control("/control/held", os::Value());
  if (!answer) return 0;
  int n = 0;
  for (const auto& r : (*answer)["requests"]) {
    if (os::stringValue(r["api"]) == api && (user.empty() || os::stringValue(r["courier"]) == user)) ++n;
  }
  return n;
}

int Runner::outstandingWithdrawals(const std::string& user) {
  // Held by the service and not carried out yet: a held request sent again for one already carried out
  // (the same signed request, its stamp) is no withdrawal still out.
  auto answer = world_.control("/control/held", os::Value());
  if (!answer) return 0;
  int n = 0;
  for (const auto& r : (*answer)["requests"]) {
    if (os::stringValue(r["api"]) != kWithdrawApi || os::stringValue(r["courier"]) != user) continue;
    auto done = world_.query("SELECT COUNT(*) FROM carried_out WHERE api = " + q(kWithdrawApi) + " AND courier = " + q(user) +
                             " AND verdict = 'ok' AND stamp = " + q(os::stringValue(r["stamp"])));
    if (done.empty() || done[0][0] == "0") ++n;
  }
  return n;
}

bool Runner::line(const std::string& text, Played* played) {
  playing_ = played;
  played->road.push_back(text);
  ++played->steps;
  size_t n = played->road.size();
  noteBlind();
  std::string answer = perform(text);
  noteBlind();
  if (failure_) return fail(played, n);
  bool idle = world_.running() ? waitIdleAndPushes() : true;
  // A person looks at the screen some half a second after a touch, and after held answers come in
  // (@release): pages slide in, sheets and alerts open. (What came in at once and is left at once, as a
  // grab's pick-up page whose alert is still sliding in, was never before his eyes.)
  bool looks = !text.empty() && ((text[0] != '@' && text.rfind("clock ", 0) != 0) || text.rfind("@release", 0) == 0);
  if (idle && world_.running() && looks) {
    world_.moveClocks(0.5, true);
    idle = world_.waitIdle(options_.idleSeconds);
  }
  if (auto crash = world_.ended(); !crash.empty() && !killed_) {
    failure_ = Failure{5, "the app ended by itself", crash + "\n" + tail(world_.appOutput()), n};
    return fail(played, n);
  }
  if (world_.running() && !idle) {
    std::string why = world_.error();
    std::string stacks = world_.stacks();
    if (!stacks.empty()) {
      std::ofstream(world_.dir() / "hang-stacks.txt") << stacks;
      why += "\n(the app's threads: " + (world_.dir() / "hang-stacks.txt").string() + ")";
    }
    failure_ = Failure{5, "the app did not settle (a hang)", why, n};
    return fail(played, n);
  }
  // What the service carried out this line, read before the screen: the app's reads of it.
  readsOfLine(played);
  Screen before = screen_;
  if (world_.running()) {
    screen_ = world_.screen().value_or(Screen{});
    noteActs(text, answer, before, played);
    if (options_.shots && n >= options_.shotsFrom) world_.send("shot line-" + std::to_string(n), 30);
    lineCourier_ = courier_;
    noteSignIn();
    checkAfterLine(n);
    if (settled_ && !failure_ && text != "@settle") checkSettled(n);
  }
  std::string shown;
  for (const auto& v : screen_.views) {
    if (!v.text.empty()) shown += v.text + " | ";
    if (v.isSwitch) shown += std::string(v.on ? "[on]" : "[off]") + " | ";
  }
  played->transcript.push_back(std::to_string(n) + ": " + text + (answer.empty() ? "" : "  => " + answer) + "\n   " + shown);
  played->checks += checks_;
  checks_ = 0;
  testerFaults(n);
  if (failure_ && failure_->check != 5 && failure_->check != 0) {
    for (const auto& known : options_.known) {
      if (failure_->what.find(known) == std::string::npos) continue;
      played->known.push_back(std::to_string(n) + ": " + failure_->what);
      played->transcript.back() += "\n   (known: " + failure_->what + ")";
      failure_.reset();
      break;
    }
  }
  if (failure_) return fail(played, n);
  return true;
}

// A check that could not read (a query that failed, a control call or sandbox command refused, a push
// waited for that never came) passed on nothing: the tester's own failure, said as such, never a pass.
void Runner::testerFaults(size_t n) {
  auto faults = world_.takeTesterFaults();
  if (faults.empty() || (failure_ && failure_->check == 5)) return;
  std::string detail;
  for (const auto& f : faults) detail += (detail.empty() ? "" : "\n") + f;
  failure_ = Failure{0, "the tester could not read or act (its own failure, no check passed on it)", detail, n};
}

bool Runner::fail(Played* played, size_t n) {
  if (failure_->line == 0) failure_->line = n;
  played->failure = failure_;
  return false;
}

// A person opens the app a moment after it ended: the clocks move on a little first (two launches at one
// time of the clock would sign their first requests alike, which the service refuses as replays).
bool Runner::launch() {
  world_.moveClocks(2, true);
  launchedAt_ = world_.phoneClock();
  return world_.launch();
}

// ---- Pushes ----
// The pushes the service sent to the courier signed in (their data ids), waited for after the line that
// sent them: taken by the app before the screen is looked at, as a person's phone would have by then.
// One that does not come within a few seconds (the app not connected, another courier's session) is
// waited for at most once more.

void Runner::expectPushes(const std::string& user, const os::Value& ids) {
  for (const auto& id : ids) {
    std::string text = os::stringValue(id);
    auto slash = text.rfind('/');
    if (slash != std::string::npos) text = text.substr(slash + 1);
    if (text.empty() || text.find(' ') != std::string::npos) continue;
    bool known = false;
    for (const auto& p : pendingPushes_) known = known || p.id == text;
    // Owed to the app when it runs, online, with him signed in: his phone is connected and takes it.
    // (Not while a launch's automatic sign-in has failed and its retry alert is up, as on a phone whose
    // clock is past the service's stamp window, nor while a relaunch's sign-in failed: the app holds his
    // account, but his session is not back, nor the push client's login.)
    bool owed = world_.running() && world_.networkOn() && !courier_.empty() && userOf(courier_) == user &&
                !screen_.has(kAutoSignInFailed) && !screen_.has("登录失败");
    if (!known) pendingPushes_.push_back({user, text, 0, owed});
  }
}

bool Runner::waitIdleAndPushes() {
  std::vector<std::string> ids;
  std::string user = courier_.empty() ? "" : userOf(courier_);
  if (world_.networkOn() && !user.empty()) {
    for (auto& p : pendingPushes_) {
      if (p.user == user && ids.size() < 64) ids.push_back(p.id);
    }
  }
  if (ids.empty()) return world_.waitIdle(options_.idleSeconds);
  if (world_.waitIdle(3, ids)) {
    std::erase_if(pendingPushes_, [&](const PendingPush& p) { return std::find(ids.begin(), ids.end(), p.id) != ids.end(); });
    return true;
  }
  for (auto& p : pendingPushes_) p.waits += std::find(ids.begin(), ids.end(), p.id) != ids.end();
  // One owed to the app that never came, waited for twice, is no push taken: the checks after it would
  // pass on a page that never heard of it. One sent while his phone could not take it may never come.
  for (const auto& p : pendingPushes_) {
    if (p.waits >= 2 && p.owed) world_.noteTesterFault("a push waited for never came (data id " + p.id + ")");
  }
  std::erase_if(pendingPushes_, [](const PendingPush& p) { return p.waits >= 2; });
  return world_.waitIdle(options_.idleSeconds);
}

// ---- Doing a line ----

std::string Runner::perform(const std::string& text) {
  killed_ = false;
  if (text.rfind("clock +", 0) == 0) {
    // The phone's clock alone (set wrong, or moved by its owner).
    if (!world_.moveClocks(std::atof(text.c_str() + 7), false)) return world_.error();
    return "";
  }
  if (text.empty() || text[0] != '@') {
    if (!world_.running()) return "(the app is not running)";
    noteTap(text);
    auto answer = world_.send(text, 60);
    if (!answer) {
      failure_ = Failure{5, "the app did not answer a step (a hang)", world_.error(), 0};
      return "";
    }
    if (*answer == "ok" && (text == "network off" || text == "network on")) world_.setNetworkOn(text == "network on");
    return *answer == "ok" ? "" : *answer;
  }
  return worldLine(text);
}

std::string Runner::worldLine(const std::string& text) {
  std::istringstream words(text);
  std::string verb, a, b;
  words >> verb >> a >> b;
  std::string user = courier_.empty() ? userOf("registered") : userOf(courier_);
  static const std::set<std::string> changesTheService = {"@release", "@other-grabs", "@grabs-elsewhere", "@own-account", "@service-cancels",
                                                          "@new-order", "@message", "@penalty", "@operator"};
  if (changesTheService.count(verb)) tick();
  if (verb == "@launch") {
    if (!launch()) failure_ = Failure{5, "the app did not start", world_.error(), 0};
    return "";
  }
  if (verb == "@kill") {
    killApp();
    killed_ = true;
    return "";
  }
  if (verb == "@relaunch") {
    killApp();
    killed_ = true;
    if (!launch()) failure_ = Failure{5, "the app did not start", world_.error(), 0};
    return "";
  }
  if (verb == "@kill-after") {
    // The step, then the app killed while what it sent is out (held by the service, which carries it out
    // once the app is gone: no answer reaches it) and started anew. Every API is held for the step, so
    // the kill comes at the same point on every play.
    std::string step = text.substr(verb.size() + 1);
    if (world_.running()) {
      size_t before = world_.held().size();
      auto held = world_.sandboxCommand({"set", "--key", "fault.slow-reply", "--value", "*:3600" + (slowReply_.empty() ? "" : "," + slowReply_)});
      if (held.status != 0) {
        // Without the hold the answer reaches the app before the kill: the road would not be played.
        failure_ = Failure{5, "the sandbox refused to hold the step's requests", held.out, 0};
        return "";
      }
      noteTap(step);
      world_.send(step, 60);
      world_.waitIdle(options_.idleSeconds);
      killApp();
      world_.sandboxCommand({"set", "--key", "fault.slow-reply", "--value", slowReply_});
      size_t now = world_.held().size();
      if (now > before) release(os::Value{{"newest", static_cast<long long>(now - before)}});
    }
    killApp();
    killed_ = true;
    if (!launch()) failure_ = Failure{5, "the app did not start", world_.error(), 0};
    return "";
  }
  if (verb == "@kill-lost") {
    // The step, its action's request lost on the way in (the service never carries it out: nothing
    // reaches it), then the app killed and started anew: killed and never arrived.
    std::string step = text.substr(verb.size() + 1);
    if (world_.running()) {
      static const char* kSent[] = {"vendrel.pobble.courier.online.update",        "vendrel.pobble.courier.autoonline.update",
                                    "vendrel.pobble.graborder.applytask",          "vendrel.pobble.graborder.applyorder",
                                    "vendrel.pobble.graborder.takepackage",        "vendrel.pobble.graborder.submitmailno",
                                    "vendrel.pobble.graborder.submitmailnowithcpcode", "vendrel.pardo.order.validateandcancel",
                                    "vendrel.pardo.order.cancel",                  kWithdrawApi,
                                    "vendrel.pardo.mirelle.unbind.auth.new",       "vendrel.pardo.mirelle.certify",
                                    "vendrel.member.wireless.courier.updateuserinfo"};
      auto on = faults_.find("fault.drop-request");
      std::string was = on == faults_.end() ? "" : on->second, lost = was;
      for (const char* api : kSent) lost += (lost.empty() ? "" : ",") + std::string(api);
      world_.sandboxCommand({"set", "--key", "fault.drop-request", "--value", lost});
      noteTap(step);
      world_.send(step, 60);
      world_.waitIdle(options_.idleSeconds);
      killApp();
      world_.sandboxCommand({"set", "--key", "fault.drop-request", "--value", was});
    }
    killApp();
    killed_ = true;
    if (!launch()) failure_ = Failure{5, "the app did not start", world_.error(), 0};
    return "";
  }
  if (verb == "@pay-as") {
    world_.payAs(a);
    payAs_ = a;
    return "";
  }
  if (verb == "@set") {
    std::string value = text.substr(std::min(text.size(), text.find(a) + a.size()));
    value.erase(0, value.find_first_not_of(' '));
    if (a == "fault.slow-reply") slowReply_ = value;
    if (value.empty()) faults_.erase(a);
    else faults_[a] = value;
    auto r = world_.sandboxCommand({"set", "--key", a, "--value", value});
    return r.status == 0 ? "" : r.out;
  }
  if (verb == "@release") {
    // @release [API] [oldest|newest] [of ACCOUNT]
    os::Value body = os::Value::object();
    std::vector<std::string> all;
    for (std::istringstream rest(text.substr(verb.size())); rest >> a;) all.push_back(a);
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == "oldest") body["oldest"] = true;
      else if (all[i] == "newest") body["newest"] = 1;
      else if (all[i] == "of" && i + 1 < all.size()) body["courier"] = userOf(all[++i]);
      else body["api"] = all[i];
    }
    if (body.contains("courier") && os::stringValue(body["courier"]).empty()) return "nobody's";
    auto r = release(body);
    return r ? "released " + os::stringValue((*r)["released"]) : world_.error();
  }
  if (verb == "@time") {
    double seconds = std::atof(a.c_str() + (a[0] == '+' ? 1 : 0));
    return world_.moveClocks(seconds, true) ? "" : world_.error();
  }
  // The service's events for him, once the service knows him (before a first sign-in it does not).
  bool forHim = verb == "@service-cancels" || verb == "@new-order" || verb == "@message" || verb == "@penalty";
  if (forHim && user.empty()) return "no courier known to the service yet";
  if (verb == "@other-grabs") {
    auto open = world_.query("SELECT task_group_id FROM orders WHERE courier_id IS NULL ORDER BY created, task_group_id LIMIT 1");
    if (open.empty()) return "no open group";
    auto r = world_.control("/control/grab", os::Value{{"group", open[0][0]}, {"courier", "10002"}});
    return r ? "grabbed " + open[0][0] : world_.error();
  }
  if (verb == "@grabs-elsewhere") {
    // (His own order made on another phone: the app hears of it at its next read of his orders, or by the
    // pushes of its packages taken.)
    std::string him = userOf(a);
    if (him.empty()) return "nobody's";
    auto open = world_.query("SELECT task_group_id FROM orders WHERE courier_id IS NULL ORDER BY created, task_group_id LIMIT 1");
    if (open.empty()) return "no open group";
    auto r = world_.control("/control/grab", os::Value{{"group", open[0][0]}, {"courier", him}});
    if (!r) return world_.error();
    if (!(*r)["grabbed"].is_boolean() || !(*r)["grabbed"].get<bool>()) return "no grab of " + open[0][0];
    // (A grab of it from this phone, the list not read since, is told done: the group is his.)
    ++grabbedElsewhere_[him];
    if (b == "taken") {
      for (const auto& order : world_.query("SELECT order_id FROM order_parties WHERE task_group_id = " + q(open[0][0]))) {
        auto changed = world_.control("/control/order", os::Value{{"id", order[0]}, {"status", 30}});
        if (changed) expectPushes(him, (*changed)["push"]["dataIds"]);
      }
    }
    return "grabbed " + open[0][0];
  }
  if (verb == "@own-account") {
    // (His own payment account, as his payment app signs in to it: bound, or unbound with no binding by
    // his sign-in either, so that his wallet offers to bind one. The app hears of it at its next read.)
    const Account* account = accountNamed(a);
    if (!account || userOf(a).empty()) return "nobody's";
    std::string n = std::string(account->accountId).substr(std::string(account->accountId).size() - 1);
    std::vector<std::string> args = {"payment", "--courier", account->accountId, "--opened", "1", "--auth-login", "0"};
    if (b == "bound") args.insert(args.end(), {"--bind", "courier" + n + "@pay.example"});
    else args.push_back("--unbind");
    auto r = world_.sandboxCommand(args);
    return r.status == 0 ? "" : r.out;
  }
  if (verb == "@service-cancels") {
    auto rows = world_.query(
        "SELECT p.order_id FROM order_parties p JOIN orders o ON o.task_group_id = p.task_group_id LEFT JOIN order_life l "
        "ON l.order_id = p.order_id WHERE o.courier_id = " + q(user) +
        " AND COALESCE(l.status, 20) IN (20, 30) ORDER BY o.grabbed DESC, p.order_id LIMIT 1");
    if (rows.empty()) return "no open order";
    auto r = world_.control("/control/order", os::Value{{"id", rows[0][0]}, {"status", -1}});
    if (r) expectPushes(user, (*r)["push"]["dataIds"]);
    // A cancellation of his held meanwhile is settled by the order read cancelled: "done", and told so.
    if (r) ++cancelledByService_[user];
    return r ? "cancelled " + rows[0][0] : world_.error();
  }
  if (verb == "@new-order") {
    auto r = world_.control("/control/orders", os::Value{{"to", user}});
    if (r) expectPushes(user, (*r)["push"]["topics"]);
    return r ? "" : world_.error();
  }
  if (verb == "@message") {
    auto r = world_.control("/control/messages", os::Value{{"to", user}, {"title", "系统通知"}, {"info", "请及时处理您的订单"}});
    if (r) expectPushes(user, (*r)["push"]["topics"]);
    return r ? "" : world_.error();
  }
  if (verb == "@penalty") {
    auto r = world_.sandboxCommand({"penalty", "--courier", user, "--score", a, "--action", "超时未取件"});
    if (r.status != 0) return r.out;
    // With points the service warns him: his centre shows the score, which opens his penalties.
    world_.sandboxCommand({"set", "--key", "standing." + user, "--value", "{\"handle_status\": 1}"});
    return "";
  }
  if (verb == "@operator") {
    // (Nothing under review, the submission never having reached the service: refused, as asked of it.)
    auto r = world_.sandboxCommand(a == "approve" ? std::vector<std::string>{"verification", "approve"}
                                                  : std::vector<std::string>{"verification", "refuse", "--remark", "截图不清晰"},
                                   true);
    return r.status == 0 ? "" : r.out.substr(0, r.out.find('\n'));
  }
  if (verb == "@type-code") {
    // (No code sent to that number, the app having refused to send one: none to type.)
    auto r = world_.sandboxCommand({"sms", "--mobile", a}, true);
    std::string code = r.out.substr(0, r.out.find_first_of("\r\n"));
    if (r.status != 0 || code.empty()) return "no code";
    if (!world_.running()) return "(the app is not running)";
    return world_.send("type " + code, 30).value_or(world_.error());
  }
  if (verb == "@settle") return settle();
  return "unknown line";
}

// The sandbox carries out what it holds (as `body` says): the requests it carries out meanwhile are
// noted by their numbers, as released (their answers are no reads of the app's).
std::optional<os::Value> Runner::release(const os::Value& body) {
  auto maxSeq = [&] {
    auto rows = world_.query("SELECT COALESCE(MAX(seq), 0) FROM carried_out");
    return rows.empty() ? 0LL : std::atoll(rows[0][0].c_str());
  };
  // The held requests the app still awaits: sent by the process running now (stamped since its launch)
  // and not yet given up (its time-out not passed on the phone's clock, with a second to spare: the stamp
  // is whole seconds). Their answers reach it: reads like any other.
  std::set<std::pair<std::string, std::string>> awaited;
  if (world_.running()) {
    if (auto held = world_.control("/control/held", os::Value())) {
      for (const auto& h : (*held)["requests"]) {
        std::string stamp = os::stringValue(h["stamp"]);
        std::tm t{};
        if (!strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &t)) continue;
        double sent = static_cast<double>(timegm(&t)) - 8 * 3600;  // the service's zone
        // (A sign-out since ends what his session had out: no longer awaited. The stamp is whole seconds,
        // so a courier's request is judged by his own last sign-out: one of the courier signed in now,
        // sent within a second of the other courier's sign-out, is of his session begun since; one sent
        // before he himself last signed out is not; another courier's never is.)
        std::string by = os::stringValue(h["courier"]), now = courier_.empty() ? "" : userOf(courier_);
        bool since = by.empty() ? sent > signedOutAt_ + 1 : by == now && sent > signedOutAtOf_[by] + 1;
        if (sent + 1 >= launchedAt_ && since && world_.phoneClock() - sent + 1 < world_.requestTimeout()) {
          awaited.emplace(os::stringValue(h["api"]), stamp);
        }
      }
    }
  }
  long long before = maxSeq();
  // Several released at once are carried out one by one, oldest first (each answered once it is carried
  // out): released together, the service's threads would carry them out in any order, and two couriers'
  // grabs of one group would go either way on a replay of the same road.
  std::optional<os::Value> r;
  if (!body.contains("oldest") && !body.contains("newest")) {
    os::Value one = body;
    one["oldest"] = true;
    // (What is held now, no more: an answer may bring the app to send another the service holds.)
    std::string api = body.contains("api") ? os::stringValue(body["api"]) : "";
    std::string courier = body.contains("courier") ? os::stringValue(body["courier"]) : "";
    int held = 0;
    if (auto now = world_.control("/control/held", os::Value())) {
      for (const auto& h : (*now)["requests"]) {
        held += (api.empty() || os::stringValue(h["api"]) == api) && (courier.empty() || os::stringValue(h["courier"]) == courier);
      }
    }
    long long total = 0;
    for (int i = 0;; ++i) {
      if (i >= held) {
        r = os::Value{{"released", total}};
        break;
      }
      auto step = world_.control("/control/release", one);
      if (!step) {
        r = step;
        break;
      }
      long long n = os::longLongValue((*step)["released"]);
      total += n;
      if (n == 0) {
        r = os::Value{{"released", total}};
        break;
      }
    }
  } else {
    r = world_.control("/control/release", body);
  }
  for (const auto& row : world_.query("SELECT seq, api, stamp FROM carried_out WHERE seq > " + std::to_string(before))) {
    if (!awaited.count({row[1], row[2]})) releasedSeqs_.insert(std::atoll(row[0].c_str()));
  }
  return r;
}

// Network on, faults off, every held request released, the clocks past every read.
std::string Runner::settle() {
  if (world_.running()) world_.send("network on", 30);
  world_.setNetworkOn(true);
  for (const char* key : {"fault.slow-reply", "fault.drop-reply", "fault.drop-request"}) {
    world_.sandboxCommand({"set", "--key", key, "--value", ""});
  }
  faults_.clear();
  slowReply_.clear();
  release(os::Value::object());
  if (!world_.running() && !launch()) failure_ = Failure{5, "the app did not start", world_.error(), 0};
  // On past the gateway's stamp window (10 minutes) and the app's longest wait between two reads of a
  // held action: a withdrawal whose answer was lost and whose signed request cannot be sent again (a
  // relaunch opened a new session, so the gateway refuses the old one's) is settled only once the
  // gateway refuses its stamp, and by nothing before. And on past the app's own window (20 minutes:
  // the gateway's 10 and the 10 a phone's clock may be off from the gateway's): an order action whose
  // answer was lost and whose order still waits at its step is held, ready to be sent again, until
  // then, and only then said "not made" (a wrong code's refusal lost on its way is told so).
  for (double step : {1.0, 5.0, 30.0, 120.0, 300.0, 300.0, 300.0, 300.0}) {
    if (!world_.running()) break;
    world_.waitIdle(options_.idleSeconds);
    release(os::Value::object());
    world_.moveClocks(step, true);
  }
  // A read that came due in the middle of a long move timed out in it on a day whose requests time out
  // after half a second, and the next waits up to a minute: the network going off and coming back has
  // the app read every held action at once, with the clocks still.
  if (world_.running()) {
    world_.waitIdle(options_.idleSeconds);
    world_.send("network off", 30);
    world_.waitIdle(options_.idleSeconds);
    world_.send("network on", 30);
  }
  return "";
}

// ---- What the tester knows of the courier's side ----

// A tap that asks for a duty switch, a binding, an unbinding or a change of mobile (or types the new
// number), noted for the courier signed in, or signing in (a new account binds its mobile first).
void Runner::noteAsked(const std::string& step) {
  if (signInPage(screen_)) return;
  std::string user = userOf(courier_.empty() ? payAs_ : courier_);
  if (user.empty()) return;
  if (homePage(screen_) && (tapsButton(step, "上班") || tapsButton(step, "下班"))) {
    asked_["duty"].push_back({user, tapsButton(step, "上班") ? "1" : "0"});
  }
  if (screen_.has("解绑后，需要重新绑定方可提现") && tapsView(step, "解绑")) asked_["unbind"].push_back({user, ""});
  if (screen_.has("手机验证") && tapsView(step, "确认")) asked_["bind"].push_back({user, ""});
  bool mobilePage = screen_.has("更换手机号") || screen_.has("确认绑定");
  if (mobilePage && (tapsView(step, "提交") || tapsView(step, "确认绑定"))) asked_["mobile"].push_back({user, ""});
  static const std::regex mobile("^type (1[0-9]{10})$");
  std::smatch m;
  if (mobilePage && std::regex_match(step, m, mobile)) asked_["mobile-number"].push_back({user, m[1]});
}

void Runner::noteBlind() {
  bool dropped = faults_.count("fault.drop-request") > 0;
  // (The reads of the line being played are noted as the next line: blind too.)
  if (!world_.networkOn() || dropped) blindAt_ = lineNow_ + 1;
}

bool Runner::statementRead(const std::string& user) {
  static const std::string income = "vendrel.nbbalance.trellis.mywallet";  // its first page carries the statement
  if (screen_.any("加载中") || !world_.networkOn()) return false;
  for (const auto& [key, value] : faults_) {
    if (value.find(income) != std::string::npos || value.find('*') != std::string::npos) return false;
  }
  if (heldCount(income, user) > 0) return false;
  auto latest = world_.query("SELECT COALESCE(MAX(seq), 0) FROM carried_out WHERE api = " + q(income) + " AND courier = " + q(user));
  long long seq = latest.empty() ? 0 : std::atoll(latest[0][0].c_str());
  if (seq == 0) return false;
  for (auto it = readsLog_.rbegin(); it != readsLog_.rend(); ++it) {
    if (it->seq == seq) return it->line > blindAt_;
  }
  return false;
}

// A withdrawal tap, noted for the courier signed in: whether one of his was held by the service then.
void Runner::noteTap(const std::string& step) {
  noteAsked(step);
  if (courier_.empty() || !withdrawPage(screen_) || !tapsButton(step, "提现")) return;
  std::string user = userOf(courier_);
  if (user.empty()) return;
  // The amount he typed (the page's field), in cents; -1 when the field shows none the tester reads.
  std::int64_t typed = -1;
  static const std::regex amount("^([0-9]{1,9})(\\.([0-9]{1,2}))?$");
  for (const auto& v : screen_.views) {
    std::smatch m;
    if (v.kind != "TextField" || !std::regex_match(v.text, m, amount)) continue;
    std::string fraction = m[3].str();
    while (fraction.size() < 2) fraction += '0';
    typed = std::atoll(m[1].str().c_str()) * 100 + std::atoll(fraction.c_str());
  }
  withdrawTaps_[user].push_back(WithdrawTap{outstandingWithdrawals(user) > 0, typed});
}

// Whether the step taps the enabled button showing `title` on the screen now (by its text, or a point in it).
bool Runner::tapsButton(const std::string& step, const std::string& title) const {
  for (const auto& v : screen_.views) {
    if (v.text != title || v.kind != "Button" || !v.enabled) continue;
    if (step == "tap-text " + title) return true;
    double x = 0, y = 0;
    if (std::sscanf(step.c_str(), "tap %lf %lf", &x, &y) == 2 && x >= v.x && x <= v.x + v.w && y >= v.y && y <= v.y + v.h) return true;
  }
  return false;
}

bool Runner::tapsView(const std::string& step, const std::string& title) const {
  for (const auto& v : screen_.views) {
    if (v.text != title || !v.enabled) continue;
    if (step == "tap-text " + title) return true;
    double x = 0, y = 0;
    if (std::sscanf(step.c_str(), "tap %lf %lf", &x, &y) == 2 && x >= v.x && x <= v.x + v.w && y >= v.y && y <= v.y + v.h) return true;
  }
  return false;
}

void Runner::noteSignIn() {
  if (signInPage(screen_)) {
    if (!courier_.empty() || signedOutAt_ == 0) {
      signedOutAt_ = world_.phoneClock();
      if (!courier_.empty()) signedOutAtOf_[userOf(courier_)] = signedOutAt_;
    }
    courier_.clear();
    pendingSignIn_ = true;
  } else if (pendingSignIn_ && (homePage(screen_) || centrePage(screen_) || pickupPage(screen_))) {
    // Signed in: only his own pages follow, and a grab of his settled while he was away is told on its
    // order's page, pushed over the home page at once.
    courier_ = payAs_;
    pendingSignIn_ = false;
  } else if (courier_.empty() && !pendingSignIn_ && homePage(screen_)) {
    courier_ = payAs_;
  }
}

int Runner::carriedOk(const std::string& api, const std::string& user) { return carriedOkAny({api}, user); }

int Runner::carriedOkAny(const std::vector<std::string>& apis, const std::string& user) {
  std::string list;
  for (const auto& api : apis) list += (list.empty() ? "" : ", ") + q(api);
  auto rows = world_.query("SELECT COUNT(*) FROM carried_out WHERE api IN (" + list + ") AND courier = " + q(user) + " AND verdict = 'ok'");
  return rows.empty() ? 0 : std::atoi(rows[0][0].c_str());
}

int Runner::withdrawalsMade(const std::string& user) {
  // (The day's: the fixture's own withdrawals are older than the day's clock.)
  auto rows = world_.query("SELECT COUNT(*) FROM ledger WHERE qz_user_id = " + q(user) +
                           " AND stream = 'withdraw' AND occurred >= (SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'clock.stopped')");
  return rows.empty() ? 0 : std::atoi(rows[0][0].c_str());
}

std::int64_t Runner::serviceNowMs() {
  auto rows = world_.query("SELECT (SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'clock.stopped') + "
                           "COALESCE((SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'clock.offset'), 0)");
  return rows.empty() ? 0 : std::atoll(rows[0][0].c_str());
}

// ---- The checks ----

void Runner::checkAfterLine(size_t n) {
  // 5: a sanitizer's report in what the app or the sandbox wrote.
  for (const std::string& text : {world_.appOutput(), world_.sandboxErrors()}) {
    for (const char* mark : {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "runtime error:", "ERROR: LeakSanitizer"}) {
      if (text.find(mark) != std::string::npos) {
        failure_ = Failure{5, "a sanitizer's report", tail(text.substr(text.find(mark))), n};
        return;
      }
    }
  }
  auto seenNow = world_.seen();
  ++checks_;
  checkOutcomesSeen(seenNow, n);
  if (failure_) return;
  ++checks_;
  checkCarriedOnce(n);
  if (failure_) return;
  ++checks_;
  checkScreenAgrees(n);
}

// The requests the service carried out since the last line whose answers the app heard: a read of what
// they tell (a request released late, or held for a kill, or answered into a fault, is not).
void Runner::readsOfLine(Played* played) {
  ++lineNow_;
  auto rows = world_.query("SELECT seq, api, courier, verdict, COALESCE(json_extract(subject, '$.order_id'), '') FROM carried_out WHERE seq > " +
                           std::to_string(seqSeen_) + " ORDER BY seq");
  for (const auto& r : rows) {
    seqSeen_ = std::max(seqSeen_, std::atoll(r[0].c_str()));
    if (r[3] == "ok") ++played->acts["carried out: " + r[1].substr(r[1].find('.', r[1].find('.') + 1) + 1)];
    if (r[3] != "ok") continue;
    // A request the service carried out on its release is no read: its answer came late or to a killed
    // app. Every other request of the line is (a relaunched app's reads, the reads after a settling).
    long long seq = std::atoll(r[0].c_str());
    if (releasedSeqs_.count(seq)) continue;
    bool faulted = false;
    // (An answer dropped on its way back is none; one held back is carried out only when released, which
    // the release judges: awaited by the app, or not.)
    for (const auto& [key, value] : faults_) faulted = faulted || (key != "fault.slow-reply" && value.find(r[1]) != std::string::npos);
    if (!faulted) readsLog_.push_back({lineNow_, r[1], r[2], seq, r[4]});
  }
}

// What the line played, for the day's tally: the world's events that found something to act on, the
// phone's own (printer, camera, network), and the pages, sheets and alerts that came up with it.
void Runner::noteActs(const std::string& text, const std::string& answer, const Screen& before, Played* played) {
  // His unbinding out (its answer held by the service, or carried out unheard) and the withdrawal page,
  // which names the account it pays into: opened while it is held, and the unbinding carried out on a line
  // (a release, the settling, a tap) that ends on that page.
  std::string me = courier_.empty() ? "" : userOf(courier_);
  int unbinds = 0;
  if (!me.empty()) {
    auto rows = world_.query("SELECT COUNT(*) FROM carried_out WHERE api = " + q(kUnbindApi) + " AND courier = " + q(me));
    unbinds = rows.empty() ? 0 : std::atoi(rows[0][0].c_str());
  }
  bool carried = me == unbindsOf_.first && unbinds > unbindsOf_.second;
  unbindsOf_ = {me, unbinds};
  if (withdrawPage(screen_) && !withdrawPage(before) && !me.empty() && heldCount(kUnbindApi, me) > 0) {
    ++played->acts["unbind held: the withdrawal page opened"];
  }
  if (withdrawPage(screen_) && carried) ++played->acts["unbind carried out: under the withdrawal page"];
  if (walletPage(screen_) && carried) ++played->acts["unbind carried out: under the wallet"];
  if (carried) ++played->acts["unbind carried out: under any page"];
  if (text.rfind("@", 0) == 0) {
    std::string verb = text.substr(0, text.find(' '));
    if (verb == "@set" || verb == "@time" || verb == "@pay-as" || verb == "@launch") return;
    if (answer.rfind("no ", 0) != 0 && answer != "nobody's" && answer != "released 0") ++played->acts[verb];
    return;
  }
  // The printer's and the network's lines by their words; a picture shown to the camera or picked, by
  // the step (the file is the same every time).
  for (const char* own : {"printer ", "network "}) {
    if (text.rfind(own, 0) == 0) ++played->acts[text];
  }
  if (text.rfind("camera ", 0) == 0) ++played->acts["camera: a picture shown"];
  if (text.rfind("pick ", 0) == 0) ++played->acts["pick: a picture picked"];
  struct Page {
    const char* name;
    std::function<bool(const Screen&)> shows;
  };
  static const std::vector<Page> pages = {
      {"page: the call sheet", [](const Screen& s) { return s.any("呼叫 1"); }},
      {"page: the privacy notice of a call", [](const Screen& s) { return s.has("暂不呼叫"); }},
      {"page: the cancel reasons", [](const Screen& s) { return s.has("请选择取消原因:"); }},
      {"page: the waybill chooser", [](const Screen& s) { return s.has("选择回传运单方式"); }},
      {"page: the scanner", [](const Screen& s) { return s.has("将码放入框内，即可自动扫描"); }},
      {"page: the paper waybill", [](const Screen& s) { return s.has("确认回传") && s.has("快递公司"); }},
      {"page: the printer", [](const Screen& s) { return s.has("KM-300BU"); }},
      {"page: the order detail", [](const Screen& s) { return s.has("寄件详情"); }},
      {"page: the wallet", walletPage},
      {"page: the withdrawal", withdrawPage},
      {"page: the profile", profilePage},
      {"page: the payment account's SMS card", [](const Screen& s) { return s.has("手机验证"); }},
      {"page: the unbinding alert", [](const Screen& s) { return s.has("解绑后，需要重新绑定方可提现"); }},
      {"page: the change of mobile", [](const Screen& s) { return s.has("更换手机号") && (s.has("下一步") || s.has("提交")); }},
      {"page: the messages", [](const Screen& s) { return s.has("我的消息"); }},
      {"page: the penalties", [](const Screen& s) { return s.has("我的处罚"); }},
      {"page: the identification", [](const Screen& s) { return s.has("身份认证") || s.has("开始工作") || s.has("重新认证") || s.has("人工认证"); }},
      {"page: the mobile binding", [](const Screen& s) { return s.has("确认绑定"); }},
      {"alert: 知道了", [](const Screen& s) { return s.has("知道了"); }},
      {"hint: a printer's fault", [](const Screen& s) { return s.any("打印机没有纸张") || s.any("打印机机盖未关闭") || s.any("打印机未连接") || s.any("打印机卡纸") || s.any("打印头未合上"); }},
      {"hint: printing", [](const Screen& s) { return s.any("打印中"); }},
  };
  for (const auto& p : pages) {
    if (p.shows(screen_) && !p.shows(before)) ++played->acts[p.name];
  }
  // Two couriers' actions of one kind held by the service at once (each courier's own), counted as it begins.
  std::set<std::string> both;
  if (auto held = world_.control("/control/held", os::Value())) {
    std::map<std::string, std::set<std::string>> couriers;
    for (const auto& r : (*held)["requests"]) couriers[os::stringValue(r["api"])].insert(os::stringValue(r["courier"]));
    for (const auto& [api, who] : couriers) {
      if (who.size() >= 2) both.insert(api);
    }
  }
  for (const auto& api : both) {
    if (!bothOut_.count(api)) ++played->acts["both out: " + api.substr(api.find('.', api.find('.') + 1) + 1)];
  }
  bothOut_ = std::move(both);
}

// A quantity's value this line, noted whether or not its page is on screen.
void Runner::noteHeld(const std::string& key, const std::string& value) {
  auto& log = heldLog_[key];
  if (log.empty() || log.back().second != value) log.emplace_back(lineNow_, value);
}

// Whether the screen agrees with the service within one read: `shows(value)` says whether the screen
// shows a value; it may show the value now or one the quantity held since the app last heard of it.
bool Runner::agrees(const std::string& key, const std::string& current, const std::vector<std::string>& readers,
                    const std::function<bool(const std::string& value)>& shows) {
  // Read since the quantity was last looked at (its page may have been away meanwhile).
  std::string user = key.substr(key.rfind(':') + 1);
  long long since = checkedAt_.count(key) ? checkedAt_[key] : 0;
  checkedAt_[key] = lineNow_;
  long long readAt = 0;  // the line of the latest read since
  // (An order's status is read by what reads his orders, not by a read of another order alone: its
  // detail, its take; the statuses of all his orders together only by what reads them all.)
  std::string order = key.rfind("order:", 0) == 0 ? key.substr(6, key.rfind(':') - 6) : "";
  bool all = key.rfind("my-orders:", 0) == 0;
  for (auto it = readsLog_.rbegin(); it != readsLog_.rend() && it->line > since && !readAt; ++it) {
    bool reads = (it->user == user || user.empty()) && std::find(readers.begin(), readers.end(), it->api) != readers.end() &&
                 (it->order.empty() || (!all && (order.empty() || it->order == order)));
    if (reads) readAt = it->line;
  }
  auto& allowed = allowed_[key];
  if (readAt || allowed.empty()) {
    allowed.clear();
    // A quantity noted on every line: what it held when the read was made and every value since,
    // though its page met none of them. (A value that changed on the read's own line is taken as read
    // after the change: the one noted at the end of that line.)
    auto log = heldLog_.find(key);
    if (readAt && log != heldLog_.end()) {
      const std::string* before = nullptr;
      bool changedOnTheReadsLine = false;
      for (const auto& [line, value] : log->second) {
        if (line < readAt) {
          before = &value;
        } else {
          changedOnTheReadsLine = changedOnTheReadsLine || line == readAt;
          allowed.insert(value);
        }
      }
      if (before && !changedOnTheReadsLine) allowed.insert(*before);
    }
  }
  allowed.insert(current);
  ++checks_;
  for (const auto& value : allowed) {
    if (shows(value)) return true;
  }
  return false;
}

// 4: every outcome with words (the app's own, of every kind: successes, refusals, "not made") is told
// to the courier signed in, never with nobody signed in; a success no more often than the service did
// it for him (else it was another courier's, or told twice). Words gone within a second of coming
// (another page came over theirs) were not read: told again, the two are one telling (Tellings.h).
void Runner::checkOutcomesSeen(const std::vector<World::Seen>& seen, size_t n) {
  // (Each line of a view telling several outcomes, one a line, is named apart within its view.)
  auto named = [](long long view, int line) { return view * 64 + std::min(line, 63); };
  for (const auto& shown : seen) {
    if (shown.gone) {
      for (const auto& [o, line] : outcomesOfView(shown.text)) tellings_.gone(o->words, world_.launches(), named(shown.view, line), shown.at);
      continue;
    }
    // An outcome is told by a HUD, a hint or an alert; a message's title with the same words is not one.
    // (The app's hint toasts are a plain box laid straight on the window, over every page: "View".)
    static const std::regex telling("(^|/)([A-Za-z]*HUD|QZToastView|[A-Za-z]*Alert[A-Za-z]*|[A-Za-z]*Prompt[A-Za-z]*|[A-Za-z]*Hint[A-Za-z]*)(/|$)");
    if (!std::regex_search(shown.within, telling) && shown.within != "View") continue;
    for (const auto& [o, line] : outcomesOfView(shown.text)) {
      // (On the line that signs him out, what came into sight may have come before the sign-out: his.)
      const std::string& who = courier_.empty() ? lineCourier_ : courier_;
      std::string user = who.empty() ? "" : userOf(who);
      // A HUD covered and uncovered is still the one telling; a relaunched app numbers its views anew, so
      // a number names one view of one process.
      if (!tellings_.said(o->words, user, world_.launches(), named(shown.view, line), shown.at)) continue;
      if (playing_) ++playing_->acts["told: " + o->kind + " " + o->outcome];
      if (user.empty()) {
        failure_ = Failure{4, "\"" + o->words + "\" told with nobody signed in", shown.text, n};
        return;
      }
    }
  }
  countTellings(screen_.now > 0 ? screen_.now : world_.phoneClock(), n);
}

void Runner::killApp() {
  if (world_.running()) tellings_.ended(world_.launches(), world_.phoneClock());
  world_.kill();
}

void Runner::countTellings(double now, size_t n) {
  for (const auto& t : tellings_.judged(now)) {
    if (failure_) return;
    const OutcomeWords* o = outcomeOfText(t.words);
    if (!o) continue;
    if (!t.read) {
      if (playing_) ++playing_->acts["told again, covered within a second: " + o->kind + " " + o->outcome];
      continue;
    }
    if (!o->success()) continue;
    const std::string& user = t.user;
    int told = tellings_.read(user, o->words);
    int carried = doneFor(o->kind, user, true);
    if (carried < 0 || told <= carried) continue;
    std::string who;
    for (const auto& a : accounts()) {
      if (userOf(a.name) == user) who = a.name;
    }
    // Another courier's, when one of his is carried out and untold.
    std::string other;
    for (const auto& a : accounts()) {
      std::string u = userOf(a.name);
      if (!u.empty() && u != user &&
          doneFor(o->kind, u, true) > tellings_.read(u, o->words) + tellings_.glimpsed(u, o->words)) {
        other = a.name;
      }
    }
    if (!other.empty()) {
      failure_ = Failure{4, "\"" + o->words + "\" told to another courier",
                         who + " was told " + std::to_string(told) + " times, the service carried out " + std::to_string(carried) +
                             " for him; " + other + " has one untold",
                         n};
    } else {
      failure_ = Failure{4, "\"" + o->words + "\" told more often than carried out for the courier signed in",
                         who + " was told " + std::to_string(told) + " times (read: up a second or more), the service carried out " +
                             std::to_string(carried),
                         n};
    }
    return;
  }
}

// How often the service did `kind` for `user` (by his ledger for the withdrawal); -1: a kind whose
// doing the service's record does not count.
int Runner::doneFor(const std::string& kind, const std::string& user, bool atMost) {
  for (const auto& k : kindsCarriedOut()) {
    if (k.kind != kind || k.outcome != "done") continue;
    if (k.byLedger) return withdrawalsMade(user);
    std::string list;
    for (const auto& api : k.apis) list += (list.empty() ? "" : ", ") + q(api);
    auto rows = world_.query("SELECT COUNT(*) FROM carried_out WHERE api IN (" + list + ") AND courier = " + q(user) +
                             " AND verdict = " + q(k.verdict) +
                             (k.subjectHas.empty() ? "" : " AND json_extract(subject, '$." + k.subjectHas + "') IS NOT NULL"));
    int n = rows.empty() ? 0 : std::atoi(rows[0][0].c_str());
    // (His cancellation held when the service cancelled the order reads it cancelled: done, though the
    // service carried out none of his. One for each order the service cancelled is allowed.)
    if (atMost && kind == "cancel") n += cancelledByService_[user];
    // (And a group he grabbed on another phone may be told grabbed on this one.)
    if (atMost && kind == "grab") n += grabbedElsewhere_[user];
    return n;
  }
  return -1;
}

// 1: nothing carried out twice.
void Runner::checkCarriedOnce(size_t n) {
  // One take, one waybill number, one cancellation per order; one grab per group.
  struct PerSubject {
    const char* what;
    const char* sql;
  };
  static const PerSubject perSubject[] = {
      {"a take package carried out twice for one order",
       "SELECT json_extract(subject, '$.order_id'), COUNT(*) FROM carried_out WHERE api = "
       "'vendrel.pobble.graborder.takepackage' AND verdict = 'ok' GROUP BY 1 HAVING COUNT(*) > 1"},
      {"a waybill number returned twice for one order",
       "SELECT json_extract(subject, '$.order_id'), COUNT(*) FROM carried_out WHERE api IN "
       "('vendrel.pobble.graborder.submitmailno', 'vendrel.pobble.graborder.submitmailnowithcpcode') AND verdict = 'ok' "
       "GROUP BY 1 HAVING COUNT(*) > 1"},
      {"a cancellation carried out twice for one order",
       "SELECT json_extract(subject, '$.order_id'), COUNT(*) FROM carried_out WHERE api IN "
       "('vendrel.pardo.order.validateandcancel', 'vendrel.pardo.order.cancel') AND verdict = 'ok' GROUP BY 1 HAVING COUNT(*) > 1"},
      {"a group grabbed twice",
       "SELECT json_extract(subject, '$.task_group'), COUNT(*) FROM carried_out WHERE api = "
       "'vendrel.pobble.graborder.applytask' AND verdict = 'ok' GROUP BY 1 HAVING COUNT(*) > 1"},
  };
  for (const auto& p : perSubject) {
    auto rows = world_.query(p.sql);
    if (!rows.empty()) {
      failure_ = Failure{1, p.what, rows[0][0] + " x" + rows[0][1], n};
      return;
    }
  }
  // The ledger's withdrawals are those the service carried out; and a withdrawal tapped while an earlier
  // one of his was still held by the service, that went through beside it, is one withdrawal carried
  // out twice (the page let him withdraw again before the first was settled).
  for (const auto& a : accounts()) {
    std::string user = userOf(a.name);
    if (user.empty()) continue;
    int ledgerCount = withdrawalsMade(user);
    int carried = carriedOk(kWithdrawApi, user);
    // (A withdrawal the service carried out and refused, as when his account was unbound meanwhile, is
    // in no ledger: carried out, the ledger may hold fewer, never more.)
    if (ledgerCount > carried) {
      failure_ = Failure{1, "the ledger's withdrawals differ from those carried out",
                         std::string(a.name) + ": ledger " + std::to_string(ledgerCount) + ", carried out " + std::to_string(carried), n};
      return;
    }
    // Each withdrawal in his ledger is of an amount he typed (each typing once): the quantity carried out
    // is the one asked, not another (the withdrawal's own field, a rounding, an earlier one's).
    std::multiset<std::int64_t> typed;
    int unread = 0;
    for (const auto& tap : withdrawTaps_[user]) {
      if (tap.cents < 0) ++unread;
      else typed.insert(tap.cents);
    }
    auto amounts = world_.query("SELECT cash_cents + pobmi_cents FROM ledger WHERE qz_user_id = " + q(user) +
                                " AND stream = 'withdraw' AND occurred >= (SELECT CAST(value AS INTEGER) FROM settings WHERE key = "
                                "'clock.stopped') ORDER BY occurred");
    for (const auto& row : amounts) {
      std::int64_t made = std::llabs(std::atoll(row[0].c_str()));
      auto it = typed.find(made);
      if (it != typed.end()) {
        typed.erase(it);
      } else if (unread > 0) {
        // A tap whose amount the tester could not read went through: no comparison made, said as such.
        world_.noteTesterFault("the amount typed for a withdrawal that went through (" + cents(made) + ") could not be read");
        --unread;
      } else {
        failure_ = Failure{1, "a withdrawal went into the ledger with an amount never typed",
                           std::string(a.name) + ": the ledger holds " + cents(made) + ", typed: " + typedList(withdrawTaps_[user]), n};
        return;
      }
    }
    // His mobile is his first or a number he typed for it: not another courier's new number.
    auto mobile = world_.query("SELECT COALESCE(mobile, '') FROM couriers WHERE qz_user_id = " + q(user));
    if (!mobile.empty()) {
      auto first = firstMobile_.emplace(user, mobile[0][0]).first->second;
      if (auto beyond = heldNeverAsked("his mobile at the service is a number", user, mobile[0][0], first, asked_["mobile-number"])) {
        failure_ = Failure{1, beyond->what, std::string(a.name) + ": " + beyond->detail, n};
        return;
      }
    }
    int clean = 0;
    for (const auto& tap : withdrawTaps_[user]) clean += !tap.earlierHeld;
    if (ledgerCount > clean) {
      failure_ = Failure{1, "a withdrawal carried out twice: a second one went through while the first was still out",
                         std::string(a.name) + ": " + std::to_string(withdrawTaps_[user].size()) + " taps (" + std::to_string(clean) +
                             " while none of his was held by the service), " + std::to_string(ledgerCount) + " went through",
                         n};
      return;
    }
  }
  // The actions of one tap each: the duty switch (the state tapped), the binding, the unbinding and the
  // change of mobile, each carried out at most as often as its own courier asked for it.
  struct OneTap {
    const char* kind;
    const char* words;
    const char* api;
    const char* value;  // the subject's key that tells what was asked ("" : none)
  };
  static const OneTap oneTap[] = {
      {"duty", "a duty switch", "vendrel.pobble.courier.online.update", "online_state"},
      {"bind", "a binding of the payment account", "vendrel.pardo.mirelle.certify", ""},
      {"unbind", "an unbinding of the payment account", "vendrel.pardo.mirelle.unbind.auth.new", ""},
      {"mobile", "a change of mobile", "vendrel.member.wireless.courier.checkbindingmobilecode", ""},
  };
  for (const auto& k : oneTap) {
    std::string value = *k.value ? "COALESCE(json_extract(subject, '$." + std::string(k.value) + "'), '')" : "''";
    std::vector<CarriedAction> carried;
    for (const auto& r : world_.query("SELECT courier, " + value + " FROM carried_out WHERE api = " + q(k.api) +
                                      " AND verdict = 'ok' ORDER BY seq")) {
      carried.push_back({r[0], r[1]});
    }
    if (auto beyond = carriedBeyondAsked(k.words, asked_[k.kind], carried)) {
      failure_ = Failure{1, beyond->what, beyond->detail, n};
      return;
    }
  }
}

// The statuses of his orders as the service holds them ("待取件,待回单,"), in order.
std::string Runner::myOrdersHeld(const std::string& user) {
  auto service = world_.query(
      "SELECT COALESCE(l.status, 20) FROM order_parties p JOIN orders o ON o.task_group_id = p.task_group_id LEFT JOIN "
      "order_life l ON l.order_id = p.order_id WHERE o.courier_id = " + q(user) + " ORDER BY 1");
  std::string current;
  for (const auto& r : service) current += statusText(std::atoi(r[0].c_str())) + ",";
  return current;
}

// What the quantities check 2 follows hold now, noted (noteHeld) whether or not their pages are on
// screen: a read tells the value held when it was made, not the one its page meets later.
Runner::Quantities Runner::noteQuantities(const std::string& user) {
  Quantities h;
  auto duty = world_.query("SELECT online, auto_online FROM duty WHERE qz_user_id = " + q(user));
  h.online = duty.empty() ? "1" : duty[0][0];
  h.autoOnline = duty.empty() ? "0" : duty[0][1];
  noteHeld("auto-duty:" + user, h.autoOnline);
  noteHeld("duty:" + user, h.online);
  h.myOrders = myOrdersHeld(user);
  noteHeld("my-orders:" + user, h.myOrders);
  // Each of his orders' status, by its number: a row of my orders is its order's.
  h.orders.clear();
  for (const auto& r : world_.query("SELECT p.order_id, COALESCE(l.status, 20), COALESCE(p.mail_no, '') FROM order_parties p JOIN orders o ON "
                                    "o.task_group_id = p.task_group_id LEFT JOIN order_life l ON l.order_id = p.order_id WHERE o.courier_id = " +
                                    q(user))) {
    h.orders[r[0]] = statusText(std::atoi(r[1].c_str()));
    noteHeld("order:" + r[0] + ":" + user, h.orders[r[0]]);
    h.mailNos[r[0]] = r[2];
    noteHeld("mail-no:" + r[0] + ":" + user, r[2]);
  }
  // The groups the service offers ("|address|address|"): a list read while its page was away (the
  // keeper reading a held grab's state) shows what was open then.
  h.offered = "|";
  for (const auto& r : world_.query("SELECT json_extract(record, '$.task_list.task_dto[0].sender_address') FROM orders WHERE "
                                    "courier_id IS NULL ORDER BY 1")) {
    h.offered += r[0] + "|";
  }
  noteHeld("list:" + user, h.offered);
  // His penalty score as the centre shows it ("当前扣分：-N分"): a read of his information on another
  // page (the wallet's, the penalties') before a fine tells the score from before it.
  auto points = world_.query("SELECT COALESCE(SUM(score), 0) FROM penalties WHERE current = 1 AND qz_user_id = " + q(user));
  h.score = "当前扣分：-" + (points.empty() ? std::string("0") : points[0][0]) + "分";
  noteHeld("score:" + user, h.score);
  auto mobileRow = world_.query("SELECT COALESCE(mobile, '') FROM couriers WHERE qz_user_id = " + q(user));
  h.mobile = maskedMobile(mobileRow.empty() ? "" : mobileRow[0][0]);
  noteHeld("mobile:" + user, h.mobile);
  auto pay = world_.query("SELECT bound_account, auth_login FROM payment_accounts WHERE qz_user_id = " + q(user));
  h.bound = pay.empty() || !pay[0][0].empty() || pay[0][1] == "1" ? "bound" : "unbound";
  noteHeld("bound:" + user, h.bound);
  // The wallet's statement, newest first: each row as its cell shows it (the minute in the service's
  // zone, the description, the amount signed as the app signs it, the order's reward).
  h.statement.clear();
  for (const auto& r : world_.query("SELECT strftime('%Y-%m-%d %H:%M', occurred / 1000 + 28800, 'unixepoch'), description, kind, "
                                    "cash_cents + pobmi_cents, COALESCE(reward_pobmi_cents, '') FROM ledger WHERE qz_user_id = " +
                                    q(user) + " ORDER BY id DESC LIMIT " + std::to_string(kStatementRows))) {
    h.statement += statementRow(r[0], r[1], r[2] == "CASH", std::atoll(r[3].c_str()), r[4]);
  }
  noteHeld("statement:" + user, h.statement);
  // His penalties as the page lists them (newest handled first): the current ones' total, the current
  // ones and the history.
  std::string current, history;
  for (const auto& r : world_.query("SELECT order_id, score, current FROM penalties WHERE qz_user_id = " + q(user) +
                                    " ORDER BY handled DESC, id DESC")) {
    (r[2] == "1" ? current : history) += r[0] + ":" + r[1] + ",";
  }
  h.penalties = std::to_string(std::atoi(points.empty() ? "0" : points[0][0].c_str())) + "|" + current + "|" + history;
  noteHeld("penalties:" + user, h.penalties);
  // The unread messages (the home screen's badge: none, 1 to 99, "99+") and the box's groups.
  auto unread = world_.query("SELECT COUNT(*) FROM messages WHERE is_read = 0 AND qz_user_id = " + q(user));
  long long count = unread.empty() ? 0 : std::atoll(unread[0][0].c_str());
  h.badge = badgeText(count);
  noteHeld("badge:" + user, h.badge);
  auto groups = world_.query("SELECT group_title, SUM(is_read = 0) FROM messages WHERE qz_user_id = " + q(user) +
                             " GROUP BY group_id ORDER BY group_title");
  h.box = std::to_string(groups.size()) + "|";
  for (const auto& g : groups) h.box += g[0] + "=" + g[1] + ";";
  noteHeld("box:" + user, h.box);
  return h;
}

// Before the world changes what the service holds in the middle of a line (a fine, an order cancelled,
// a group grabbed by another): the reads so far and the values they read are noted as a step of their
// own, so a read made before the change counts from the value before it.
void Runner::tick() {
  if (!playing_ || courier_.empty()) return;
  std::string user = userOf(courier_);
  if (user.empty()) return;
  readsOfLine(playing_);
  noteQuantities(user);
}

// 2: the screen agrees with the service, within one read.
void Runner::checkScreenAgrees(size_t n) {
  checkIdentification(n);
  if (failure_ || courier_.empty()) return;
  std::string user = userOf(courier_);
  if (user.empty()) return;
  auto fail2 = [&](const std::string& what, const std::string& detail) { failure_ = Failure{2, what, detail, n}; };

  Quantities held = noteQuantities(user);
  const std::string &online = held.online, &autoOnline = held.autoOnline, &myOrders = held.myOrders, &offered = held.offered;

  // The automatic duty switch of the personal centre.
  if (centrePage(screen_)) {
    const View* label = screen_.find("自动上班");
    for (const auto& v : screen_.views) {
      if (!v.isSwitch || !label || std::fabs(v.cy() - label->cy()) > 20) continue;
      if (!agrees("auto-duty:" + user, autoOnline, kAutoDutyReaders, [&](const std::string& value) { return v.on == (value == "1"); })) {
        return fail2("the automatic duty switch shows the opposite of the service",
                     std::string("switch ") + (v.on ? "on" : "off") + ", service " + (autoOnline == "1" ? "on" : "off"));
      }
    }
  }
  // The centre's penalty score ("当前扣分：-N分"): his current points.
  if (centrePage(screen_)) {
    for (const auto& v : screen_.views) {
      if (v.text.rfind("当前扣分：-", 0) != 0) continue;
      const std::string& current = held.score;
      if (!agrees("score:" + user, current, {"vendrel.pobble.delivery.userinfo"}, [&](const std::string& value) { return value == v.text; })) {
        return fail2("the centre's penalty score is not the service's", "shown " + v.text + ", the service: " + current);
      }
    }
  }
  // The duty button of the home screen.
  if (homePage(screen_)) {
    for (const auto& v : screen_.views) {
      if ((v.text != "上班" && v.text != "下班") || v.kind != "Button") continue;
      if (!agrees("duty:" + user, online, kDutyReaders, [&](const std::string& value) { return (v.text == "下班") == (value == "1"); })) {
        return fail2("the duty button shows the opposite of the service",
                     "button " + v.text + ", service " + (online == "1" ? "on" : "off") + " duty");
      }
    }
  }
  // My orders, row by row: each row ("订单号: N" and its status) is one of his orders, shown once, at the
  // status its order held within one read; and a list that says he has none while the service holds
  // some (within one read) is an empty list of his orders.
  if (homePage(screen_)) {
    std::set<std::string> rowsShown;
    for (const auto& v : screen_.views) {
      if (v.text.rfind("订单号: ", 0) != 0) continue;
      std::string id = v.text.substr(std::string("订单号: ").size());
      ++checks_;
      if (!held.orders.count(id)) return fail2("my orders show an order that is not his", v.text);
      if (!rowsShown.insert(id).second) return fail2("my orders show an order twice", v.text);
      const View* status = nearest(screen_, v, 80, isStatusText);
      if (!status) continue;
      if (!agrees("order:" + id + ":" + user, held.orders[id], kOrderReaders, [&](const std::string& value) { return value == status->text; })) {
        return fail2("a row of my orders shows a status its order does not hold",
                     v.text + " shows " + status->text + ", the service holds " + held.orders[id]);
      }
    }
    if (screen_.has("当前没有订单") && !held.orders.empty() &&
        !agrees("my-orders:" + user, myOrders, kOrderReaders, [](const std::string& value) { return value.empty(); })) {
      return fail2("my orders are empty while the service holds his orders", "the service holds " + myOrders);
    }
  }
  // My orders: the rows' statuses (a row may be out of sight: no more rows of a status than orders).
  if (homePage(screen_)) {
    std::map<std::string, int> shown;
    int rows = 0;
    for (const auto& v : screen_.views) {
      if (isStatusText(v.text) && v.kind == "Label") ++shown[v.text], ++rows;
    }
    if (rows > 0) {
      const std::string& current = myOrders;
      bool ok = agrees("my-orders:" + user, current, kOrderReaders, [&](const std::string& value) {
        for (const auto& [text, count] : shown) {
          int held = 0;
          for (size_t at = value.find(text); at != std::string::npos; at = value.find(text, at + 1)) ++held;
          if (count > held) return false;
        }
        return true;
      });
      if (!ok) {
        std::string said;
        for (const auto& [text, count] : shown) said += std::to_string(count) + " " + text + " ";
        return fail2("my orders show a status the service does not hold", "rows: " + said + "; the service holds " + current);
      }
    }
  }
  // The list of orders to grab: every group shown is one the service offers (by its sender's address).
  // A row's grab label reads "抢" or "抢N单"; a hint that merely starts with it ("抢单成功" over my
  // orders) is no list.
  static const std::regex grabLabel("^抢([0-9]+单)?$");
  auto grabRow = [&] {
    return std::any_of(screen_.views.begin(), screen_.views.end(), [](const View& v) { return std::regex_match(v.text, grabLabel); });
  };
  if (homePage(screen_) && (screen_.has("2小时") || screen_.has("20分钟") || grabRow())) {
    static const std::regex address("^杭州市.*[0-9]+号$");
    for (const auto& v : screen_.views) {
      if (!std::regex_match(v.text, address)) continue;
      // A group whose grab is held ("确认中" in its row) is the hold's: whether it holds too long is check 3's.
      bool held = false;
      for (const auto& h : screen_.views) held = held || (h.text == "确认中" && std::fabs(h.cy() - v.cy()) < 60);
      if (held) continue;
      if (!agrees("list:" + user, offered, kListReaders, [&](const std::string& value) { return value.find("|" + v.text + "|") != std::string::npos; })) {
        return fail2("the list offers a group the service no longer offers", v.text);
      }
    }
  }
  // An order's page: the step it offers is its order's state (to take: 确认取件; to return: 回传运单号).
  if (pickupPage(screen_) || screen_.has("回传运单号")) {
    static const std::regex address("^杭州市.*[0-9]+号$");
    const View* at = nullptr;
    for (const auto& v : screen_.views) {
      if (std::regex_match(v.text, address)) at = &v;
    }
    if (at) {
      auto rows = world_.query(
          "SELECT p.order_id, COALESCE(l.status, 20) FROM order_parties p JOIN orders o ON o.task_group_id = p.task_group_id LEFT JOIN "
          "order_life l ON l.order_id = p.order_id WHERE o.courier_id = " + q(user) +
          " AND json_extract(o.record, '$.task_list.task_dto[0].sender_address') = " + q(at->text) + " ORDER BY 2, 1");
      if (!rows.empty()) {
        std::string current;
        for (const auto& r : rows) current += statusText(std::atoi(r[1].c_str())) + ",";
        const View* take = nullptr;
        const View* ret = nullptr;
        for (const auto& v : screen_.views) {
          if (v.text == "确认取件" && v.kind == "Button") take = &v;
          if (v.text == "回传运单号" && v.kind == "Button") ret = &v;
        }
        const char* step = take ? "待取件" : ret ? "待回单" : nullptr;
        // Each order at that address by its own status as noted line by line, so that a read counts from
        // when it was made (a read before a release that cancelled the order still showed it to take).
        bool agreed = false;
        for (const auto& r : rows) {
          if (!step) break;
          agreed = agrees("order:" + r[0] + ":" + user, statusText(std::atoi(r[1].c_str())), kOrderReaders,
                          [&](const std::string& value) { return value == step; }) ||
                   agreed;
        }
        if (step && !agreed) {
          return fail2("an order's page offers a step its order is not at", std::string("offers ") + (take ? "确认取件" : "回传运单号") +
                                                                                 ", the service holds " + current);
        }
      }
    }
  }
  // The wallet: the balance and what may still be withdrawn today; the centre's balance too. Both follow
  // the ledger and the service's day, so the value the app last read is the ledger's as of that read
  // (the time the service answered it), whatever came after within the same line.
  if (walletPage(screen_) || centrePage(screen_) || withdrawPage(screen_)) {
    auto limitRow = world_.query("SELECT value FROM settings WHERE key = 'wallet.daily_limit'");
    std::int64_t limit = limitRow.empty() ? 50000 : static_cast<std::int64_t>(std::llround(std::atof(limitRow[0][0].c_str()) * 100));
    // The balance and what may still be withdrawn today as of `at`, without `laterCents` of withdrawals
    // carried out after the read at that same instant (a read and a withdrawal within one millisecond).
    auto walletAt = [&](std::int64_t at, std::int64_t laterCents) {
      std::int64_t day = ((at + 8 * 3600000LL) / 86400000LL) * 86400000LL - 8 * 3600000LL;
      auto rows = world_.query(
          "SELECT COALESCE(SUM(CASE WHEN stream = 'withdraw' THEN -(cash_cents + pobmi_cents) WHEN frozen = 0 THEN cash_cents + "
          "pobmi_cents ELSE 0 END), 0), COALESCE(SUM(CASE WHEN stream = 'withdraw' AND occurred >= " + std::to_string(day) +
          " THEN cash_cents + pobmi_cents ELSE 0 END), 0) FROM ledger WHERE qz_user_id = " + q(user) + " AND occurred <= " + std::to_string(at));
      std::int64_t balance = (rows.empty() ? 0 : std::atoll(rows[0][0].c_str())) + laterCents;
      std::int64_t today = (rows.empty() ? 0 : std::atoll(rows[0][1].c_str())) - laterCents;
      return std::make_pair(cents(balance), "今日还可提现" + cents(std::max<std::int64_t>(0, limit - today)) + "元");
    };
    auto now = walletAt(serviceNowMs(), 0);
    auto lastRead = world_.query("SELECT COALESCE(MAX(seq), 0), COALESCE(MAX(at), 0) FROM carried_out WHERE api = "
                                 "'vendrel.nbbalance.trellis.mywallet' AND courier = " + q(user) + " AND verdict = 'ok'");
    std::string readSeq = lastRead.empty() ? "0" : lastRead[0][0], readAt = lastRead.empty() ? "0" : lastRead[0][1];
    auto later = world_.query("SELECT COALESCE(SUM(CAST(ROUND(CAST(json_extract(subject, '$.money') AS REAL) * 100) AS INTEGER)), 0) "
                              "FROM carried_out WHERE api = " + q(kWithdrawApi) + " AND courier = " + q(user) +
                              " AND verdict = 'ok' AND seq > " + readSeq + " AND at <= " + readAt);
    auto atRead = walletAt(std::atoll(readAt.c_str()), later.empty() ? 0 : std::atoll(later[0][0].c_str()));
    const View* caption = screen_.find(walletPage(screen_) ? "账户余额" : "余额");
    if (caption) {
      if (const View* shown = nearest(screen_, *caption, 90, isMoney)) {
        if (shown->text != atRead.first &&
            !agrees("balance:" + user, now.first, kWalletReaders, [&](const std::string& value) { return value == shown->text; })) {
          return fail2("the wallet's balance is not the service's", "shown " + shown->text + ", the service holds " + now.first);
        }
      }
    }
    // The withdrawal page's "当前可提现X": the balance.
    for (const auto& v : screen_.views) {
      if (v.text.rfind("当前可提现", 0) != 0) continue;
      std::string shown = v.text.substr(std::string("当前可提现").size());
      if (shown != atRead.first &&
          !agrees("balance:" + user, now.first, kWalletReaders, [&](const std::string& value) { return value == shown; })) {
        return fail2("the withdrawal page's balance is not the service's", "shown " + v.text + ", the service holds " + now.first);
      }
    }
    for (const auto& v : screen_.views) {
      if (v.text.rfind("今日还可提现", 0) != 0) continue;
      if (v.text != atRead.second &&
          !agrees("limit:" + user, now.second, kWalletReaders, [&](const std::string& value) { return value == v.text; })) {
        return fail2("the wallet's limit for today is not the service's", "shown " + v.text + ", the service: " + now.second);
      }
    }
  }
  // An order's detail ("订单编号:N"): the waybill number it shows ("HLKD:889000000001") is the one the
  // service holds for N, and "该订单已取消" only for an order the service cancelled (within one read).
  if (screen_.has("寄件详情")) {
    static const std::regex idLine("^订单编号:([0-9]+)$"), numberLine("^[A-Z]{2,8}:([0-9A-Za-z]{6,32})$");
    std::string id;
    std::smatch m;
    for (const auto& v : screen_.views) {
      if (std::regex_match(v.text, m, idLine)) id = m[1];
    }
    if (!id.empty() && held.orders.count(id)) {
      for (const auto& v : screen_.views) {
        if (!std::regex_match(v.text, m, numberLine)) continue;
        std::string number = m[1];
        if (!agrees("mail-no:" + id + ":" + user, held.mailNos[id], kOrderReaders, [&](const std::string& value) { return value == number; })) {
          return fail2("an order's detail shows a waybill number the service does not hold for it",
                       "订单编号:" + id + " shows " + v.text + ", the service holds " + (held.mailNos[id].empty() ? "none" : held.mailNos[id]));
        }
      }
      if (screen_.has("该订单已取消") &&
          !agrees("order:" + id + ":" + user, held.orders[id], kOrderReaders, [](const std::string& value) { return value == "已取消"; })) {
        return fail2("an order's detail says it is cancelled while the service holds it open", "订单编号:" + id + ", the service: " + held.orders[id]);
      }
    }
  }
  // The wallet and the withdrawal page offer "提现" only to a courier whose payment account is bound (as
  // the service held it within one read): one unbound meanwhile (his profile, another phone) is no
  // account to pay into.
  if (walletPage(screen_) || withdrawPage(screen_)) {
    for (const auto& v : screen_.views) {
      // (The withdrawal page names the account it pays into, "Mirello账号 cou***@pay.example": offered.)
      bool offers = (v.text == "提现" && v.kind == "Button" && v.enabled) ||
                    (withdrawPage(screen_) && v.text.rfind("Mirello账号 ", 0) == 0 && v.text.find('*') != std::string::npos);
      if (!offers) continue;
      if (!agrees("bound:" + user, held.bound, kBindReaders, [](const std::string& value) { return value == "bound"; })) {
        return fail2(std::string(walletPage(screen_) ? "the wallet" : "the withdrawal page") + " offers 提现 with his payment account unbound",
                     "the service: unbound");
      }
    }
  }
  checkListsAgree(held, user, n);
  if (failure_) return;
  // The profile: the mobile, masked, and the payment account bound or not.
  if (profilePage(screen_)) {
    const View* caption = screen_.find("手机号");
    static const std::regex digits("^[0-9*]{11}$");
    const View* shown = caption ? nearest(screen_, *caption, 400, [](const std::string& t) { return std::regex_match(t, digits); }) : nullptr;
    if (shown) {
      ++checks_;
      if (shown->text.find('*') == std::string::npos) {
        return fail2("the profile shows the mobile unmasked", shown->text);
      }
      if (!agrees("mobile:" + user, held.mobile, kMobileReaders, [&](const std::string& value) { return value == shown->text; })) {
        return fail2("the profile's mobile is not the service's", "shown " + shown->text + ", the service holds " + held.mobile);
      }
    }
    bool bound = held.bound == "bound";
    bool showsUnbound = screen_.has("绑定本人Mirello");
    bool showsBound = screen_.has("解绑") || screen_.any("cou***");
    // (A row under a hold, "确认中", shows no account of its own: whether it holds too long is check 3's.)
    if ((showsUnbound || showsBound) && !screen_.has("确认中")) {
      if (!agrees("bound:" + user, bound ? "bound" : "unbound", kBindReaders,
                  [&](const std::string& value) { return value == (showsUnbound ? "unbound" : "bound"); })) {
        return fail2("the profile's payment account is not the service's",
                     std::string("shown ") + (showsUnbound ? "unbound" : "bound") + ", the service: " + (bound ? "bound" : "unbound"));
      }
    }
  }
}

// The wallet's statement, his penalties, the unread badge and the message box, each within one read
// (Lists.h reads them from the screen).
void Runner::checkListsAgree(const Quantities& held, const std::string& user, size_t n) {
  auto fail2 = [&](const std::string& what, const std::string& detail) { failure_ = Failure{2, what, detail, n}; };
  // The statement: the cells its page shows, top to bottom, are his newest rows as the service held them
  // within one read: none missing, none another's, none changed.
  if (walletPage(screen_)) {
    std::string shown = statementShown(screen_);
    // (None shown is compared once the page's statement has been read: an empty page then is a statement
    // the service did not hold.)
    bool read = shown.empty() && statementRead(user);
    if ((!shown.empty() || read) && !agrees("statement:" + user, held.statement, kWalletReaders,
                                            [&](const std::string& value) { return statementAgrees(shown, value, read); })) {
      return fail2("the wallet's statement is not the service's", "shown (top first):\n" + shown + "the service's newest:\n" + held.statement);
    }
  }
  // His penalties: the current total, and each section's rows top to bottom his, in the service's order,
  // none missing (the current ones all, when the history's header shows below them).
  if (screen_.has("我的处罚")) {
    PenaltiesShown shown = penaltiesShown(screen_);
    if (shown.shown && !screen_.any("加载中") &&
        !agrees("penalties:" + user, held.penalties, kPenaltyReaders, [&](const std::string& value) { return penaltiesAgree(shown, value); })) {
      return fail2("his penalties are not the service's", "shown total " + (shown.total.empty() ? "?" : shown.total) + ", current " +
                                                             shown.current + " history " + shown.history + "; the service: " + held.penalties);
    }
  }
  // The home screen's unread badge: the number of his unread messages.
  if (homePage(screen_)) {
    std::string shown = badgeShown(screen_);
    if (!agrees("badge:" + user, held.badge, kMessageReaders, [&](const std::string& value) { return value == shown; })) {
      return fail2("the unread badge is not the service's", "shown " + (shown.empty() ? "none" : shown) + ", unread at the service: " +
                                                               (held.badge.empty() ? "none" : held.badge));
    }
  }
  // The message box: how many groups, and each group's unread count.
  if (screen_.has("消息规则") && !boxGroupsShown(screen_).empty() &&
      !agrees("box:" + user, held.box, kMessageReaders, [&](const std::string& value) { return boxAgrees(screen_, value); })) {
    return fail2("the message box is not the service's", boxGroupsShown(screen_) + " groups shown; the service: " + held.box);
  }
}

// The identification page of the account signing in: under review, verified ("开始工作") or refused
// ("重新认证") as the service holds his verification, within one read of it.
void Runner::checkIdentification(size_t n) {
  if (!screen_.has("身份识别")) return;
  const char* shown = screen_.any("您的认证资料正在审核中") ? "5" : screen_.has("开始工作") ? "7" : screen_.has("重新认证") ? "6" : nullptr;
  const Account* account = accountNamed(payAs_);
  if (!shown || !account) return;
  auto rows = world_.query("SELECT status FROM couriers WHERE account_id = " + std::string(account->accountId));
  if (rows.empty()) return;
  std::string status = rows[0][0] == "10" ? "7" : rows[0][0];
  static const std::vector<std::string> readers = {"vendrel.pardo.app.verificationstatus.query", "vendrel.pardo.postman.verify"};
  // (Any account's read: one account signs in at a time, and its reads may name it by account.)
  if (!agrees("identification:" + std::string(account->accountId) + ":", status, readers,
              [&](const std::string& value) { return value == shown; })) {
    static const std::map<std::string, std::string> words = {{"5", "under review"}, {"6", "refused"}, {"7", "verified"}};
    auto said = [&](const std::string& v) { return words.count(v) ? words.at(v) : "status " + v; };
    failure_ = Failure{2, "the identification page is not the service's verification",
                       "shown " + said(shown) + ", the service: " + said(status), n};
  }
}

// ---- At the end of a day ----

// Once settled, on whatever page the line left (check 3): no hold outlives its window, no switch or duty
// button stays disabled, and an open order's page offers its next step.
void Runner::checkSettled(size_t n) {
  std::string page = homePage(screen_) ? "the home screen" : centrePage(screen_) ? "the personal centre" : walletPage(screen_) ? "the wallet"
                     : withdrawPage(screen_)                                                     ? "the withdrawal page"
                     : pickupPage(screen_) || screen_.has("寄件订单")                            ? "an order's page"
                     : screen_.has("寄件详情")                                                   ? "an order's detail"
                     : profilePage(screen_)                                                      ? "the profile"
                     : screen_.has("我的消息")                                                   ? "the messages"
                     : screen_.has("我的处罚")                                                   ? "the penalties"
                                                                                                 : "";
  if (walletPage(screen_)) pagesAfterSettle_.insert("wallet");
  if (pickupPage(screen_)) pagesAfterSettle_.insert("order pages");
  if (profilePage(screen_)) pagesAfterSettle_.insert("profile");
  if (homePage(screen_) && (screen_.any("订单号") || screen_.has("当前没有订单"))) pagesAfterSettle_.insert("my orders");
  if (page.empty()) return;
  ++checks_;
  for (const auto& v : screen_.views) {
    if (v.text.find("确认中") != std::string::npos) {
      failure_ = Failure{3, "a hold outlives its window on " + page, v.text, n};
      return;
    }
    // The switches, the duty button and the buttons of actions that a hold disables.
    static const std::set<std::string> actions = {"上班", "下班", "回传运单号", "打印面单", "重新打印", "解绑", "更换", "绑定本人Mirello"};
    bool control = v.isSwitch || (actions.count(v.text) && v.kind == "Button");
    if (control && !v.enabled) {
      failure_ = Failure{3, "a control stays disabled on " + page, v.text.empty() ? "(a switch)" : v.text, n};
      return;
    }
  }
  // The withdrawal page names where the money would go as the service holds it, and offers 提现 only into
  // a bound account (an unbinding settled under the open page included).
  if (page == "the withdrawal page" && !courier_.empty()) {
    std::string user = userOf(courier_);
    auto pay = world_.query("SELECT bound_account, auth_login FROM payment_accounts WHERE qz_user_id = " + q(user));
    bool bound = pay.empty() || !pay[0][0].empty() || pay[0][1] == "1";
    std::string said = withdrawalPageDisagrees(screen_, bound);
    if (!said.empty()) {
      auto cut = said.find('\n');
      std::string shown = cut == std::string::npos ? "" : said.substr(cut + 1);
      failure_ = Failure{3, said.substr(0, cut), "shown \"" + shown + "\", the service: " + (bound ? "bound" : "unbound"), n};
      return;
    }
  }
  if (page == "an order's page") {
    bool offers = false, open = false;
    for (const auto& v : screen_.views) {
      // (确认取件 waits for the code to be typed: offered all the same.)
      if ((v.text == "确认取件" || v.text == "回传运单号") && v.kind == "Button") offers = true;
      if (v.text == "确认取件" || v.text == "回传运单号" || v.text == "取件码") open = true;
    }
    if (open && !offers) failure_ = Failure{3, "an open order's page offers no next step", "", n};
  }
}

// At the very end of a settled day: every outcome with words the service carried out for the courier
// signed in has been told by now (check 4: never lost).
// Every label the printer printed, read back from its picture with zbar (zbarimg), is the waybill number
// the service holds for one of the couriers' orders (check 2: what was printed is what was returned).
void Runner::checkLabels(Played* played) {
  std::error_code ec;
  std::vector<fs::path> labels;
  for (const auto& entry : fs::directory_iterator(world_.labelsDir(), ec)) {
    if (entry.path().extension() == ".png") labels.push_back(entry.path());
  }
  std::sort(labels.begin(), labels.end());
  for (const auto& label : labels) {
    ++played->acts["label: read back"];
    // (Its standard output alone: what it says of the system bus on its error stream is no barcode.)
    Ran read = runProgram({"/bin/sh", "-c", "exec /usr/bin/zbarimg -q \"$0\" 2>/dev/null", label.string()}, 30);
    // Each symbol a line, "TYPE:DATA": the label's barcode is its number (its QR code is the app's address).
    std::string number;
    std::istringstream symbols(read.out);
    for (std::string symbol; std::getline(symbols, symbol) && number.empty();) {
      auto colon = symbol.find(':');
      if (colon != std::string::npos && symbol.rfind("QR-Code:", 0) != 0) number = symbol.substr(colon + 1);
    }
    if (read.status == 127 || read.status < 0) {
      world_.noteTesterFault("zbarimg could not read " + label.string() + " (status " + std::to_string(read.status) + ")");
      return;
    }
    if (read.status != 0 || number.empty()) {
      failure_ = Failure{2, "a printed label's barcode does not read", label.filename().string(), played->road.size()};
      return;
    }
    auto held = world_.query("SELECT COUNT(*) FROM order_parties WHERE mail_no = " + q(number));
    if (held.empty() || held[0][0] == "0") {
      failure_ = Failure{2, "a printed label's number is no waybill number the service holds",
                         label.filename().string() + " reads " + number, played->road.size()};
      return;
    }
  }
}

void Runner::finish(Played* played) {
  // The waybills the day returned, by the orders they returned (a reprint fetches a label again): against
  // the takes carried out, how often a parcel taken was returned.
  for (const auto& [name, apis] : std::vector<std::pair<std::string, std::string>>{
           {"waybill returned (orders): the paper page", "'vendrel.pobble.graborder.submitmailno', 'vendrel.pobble.graborder.submitmailnowithcpcode'"},
           {"waybill returned (orders): the label", "'vendrel.pobble.graborder.getwaybilldata'"}}) {
    auto rows = world_.query("SELECT COUNT(DISTINCT json_extract(subject, '$.order_id')) FROM carried_out WHERE api IN (" + apis +
                             ") AND verdict = 'ok'");
    if (!rows.empty() && rows[0][0] != "0") played->acts[name] += std::atoi(rows[0][0].c_str());
  }
  if (!played->failure && settled_) {
    checkLabels(played);
    if (failure_) played->failure = failure_;
  }
  if (!played->failure) {
    // What is still up at the day's end is judged by the clock now.
    countTellings(world_.phoneClock() + Tellings::kReadAfter, played->road.size());
    for (const auto& known : options_.known) {
      if (failure_ && failure_->what.find(known) != std::string::npos) {
        played->known.push_back("end: " + failure_->what);
        failure_.reset();
      }
    }
    if (failure_) played->failure = failure_;
  }
  if (!played->failure) {
    finishOutcomes(played);
    testerFaults(played->road.size());
    if (failure_ && !played->failure) played->failure = failure_;
  }
}

void Runner::finishOutcomes(Played* played) {
  if (!settled_ || played->failure || courier_.empty()) return;
  std::string user = userOf(courier_);
  if (user.empty()) return;
  // Each outcome is told by the page that asked or the page that shows its thing: checked once that
  // page was opened after the day settled.
  for (const auto& k : kindsCarriedOut()) {
    if (k.pageAtEnd.empty() || !pagesAfterSettle_.count(k.pageAtEnd)) continue;
    int carried = 0;
    {
      std::string list;
      for (const auto& api : k.apis) list += (list.empty() ? "" : ", ") + q(api);
      if (k.byLedger) {
        carried = withdrawalsMade(user);
      } else {
        std::string open = k.stillOpen ? " AND EXISTS (SELECT 1 FROM orders o JOIN order_parties p ON p.task_group_id = o.task_group_id "
                                         "LEFT JOIN order_life l ON l.order_id = p.order_id WHERE o.task_group_id = json_extract(c.subject, "
                                         "'$.task_group') AND o.courier_id = c.courier AND COALESCE(l.status, 20) IN (20, 30))"
                                       : "";
        auto rows = world_.query("SELECT COUNT(*) FROM carried_out c WHERE api IN (" + list + ") AND courier = " + q(user) +
                                 " AND verdict = " + q(k.verdict) + open);
        carried = rows.empty() ? 0 : std::atoi(rows[0][0].c_str());
      }
    }
    std::vector<std::string> owed;
    std::string words;
    for (const auto& o : outcomeWords()) {
      if (o.kind == k.kind && o.outcome == k.outcome) {
        owed.push_back(o.words);
        words += (words.empty() ? "" : "\" or \"") + o.words;
      }
    }
    // (A retelling of covered words was shown him too: not lost. A grab's toast and its order's alert
    // said together are its one telling; a grab told by the alert alone and another by the toast alone
    // are two.)
    int told = tellings_.outcomesTold(user, owed, Tellings::kSaidTogether);
    // A refusal whose answer was lost is said as its kind's "not made": told too.
    if (k.outcome != "done") {
      for (const auto& o : outcomeWords()) {
        if (o.kind == k.kind && o.outcome == "notMade") told += tellings_.read(user, o.words) + tellings_.glimpsed(user, o.words);
      }
    }
    if (told >= carried) continue;
    failure_ = Failure{4, "\"" + words + "\" never told to the courier it was carried out for",
                       courier_ + ": carried out " + std::to_string(carried) + ", told " + std::to_string(told), played->road.size()};
    for (const auto& known : options_.known) {
      if (failure_->what.find(known) != std::string::npos) {
        played->known.push_back("end: " + failure_->what);
        failure_.reset();
        return;
      }
    }
    played->failure = failure_;
    return;
  }
}

// The withdrawal page with an amount in its field (typed when it is empty and takes one), so that its 提现
// shows whether it would send; each line checked as it is played (check 3 once settled). False once a
// line failed.
bool Runner::typeAnAmount(Played* played) {
  const View* field = nullptr;
  for (const auto& v : screen_.views) {
    if (v.text.rfind("当前可提现", 0) == 0 && v.enabled) field = &v;
  }
  if (!field) return true;  // an amount in it already, or none taken (a withdrawal out or made)
  if (!line(tapAt(*field), played)) return false;
  if (!withdrawPage(screen_)) return true;
  if (!line("type 1", played)) return false;
  // (Typed, the field shows the amount instead of its placeholder: else 提现 was never put to the test.)
  if (withdrawPage(screen_) && screen_.any("当前可提现")) {
    world_.noteTesterFault("the withdrawal page's amount could not be typed");
    testerFaults(played->road.size());
    return fail(played, played->road.size());
  }
  return true;
}

// The lines of the end of a day once settled: the pages that show the service's state opened anew (the
// home screen, my orders and each open order's page, the personal centre, the wallet), checked as they
// are played.
void Runner::settledPages(Played* played) {
  auto go = [&](const std::string& line) { return this->line(line, played); };
  // The withdrawal page he was on as the day settled (an unbinding may have settled under it): an amount
  // typed, so that its 提现 shows whether it would send, and checked as it stands.
  if (withdrawPage(screen_) && !typeAnAmount(played)) return;
  for (int i = 0; i < 6 && world_.running() && !homePage(screen_) && !signInPage(screen_); ++i) {
    if (!go("key back")) return;
  }
  if (!homePage(screen_)) return;
  if (!go("tap-text 我的订单")) return;
  std::vector<std::string> taps;
  bool finished = false;
  for (const auto& v : screen_.views) {
    if ((v.text == "待取件" || v.text == "待回单") && v.kind == "Label") taps.push_back(tapAt(v));
    // One finished order's detail too (its reprint).
    if (v.text == "已完成" && v.kind == "Label" && !finished) finished = true, taps.push_back(tapAt(v));
  }
  for (const auto& tap : taps) {
    if (!homePage(screen_)) break;
    if (!go(tap) || !go("key back")) return;
  }
  if (!homePage(screen_) && !go("key back")) return;
  // His messages.
  if (homePage(screen_) && (!go("tap 346 42") || (!homePage(screen_) && !go("key back")))) return;
  // The list pulled down: read anew (another courier's grab shows only then).
  if (!go("tap-text 待抢单") || !go("drag 187 300 187 620 20")) return;
  if (!go("tap 293 42")) return;
  // His profile (the mobile, the payment account and their holds), then the wallet.
  if (centrePage(screen_) && (!go("tap-text 个人资料") || (profilePage(screen_) && !go("key back")))) return;
  // His penalties, from the standing under his name (when he has one).
  if (centrePage(screen_) && screen_.any("当前扣分") && (!go("tap 187 193") || (!centrePage(screen_) && !go("key back")))) return;
  if (centrePage(screen_) && !go("tap-text 我的钱包")) return;
  // He looks at the wallet a few seconds: what it tells after its loading HUD is told by then.
  if (walletPage(screen_) && !go("@time +3")) return;
  // The withdrawal page, when the wallet offers it; then back to the wallet, which the day ends on.
  if (walletPage(screen_) && !screen_.has("绑定本人Mirello后才能提现")) {
    if (!go("tap 306 143")) return;
    if (withdrawPage(screen_) && typeAnAmount(played)) go("key back");
  }
}

// ---- Playing ----

Played playRoad(const Programs& programs, const fs::path& dir, const std::vector<std::string>& road, const RoadSettings& settings,
                const DayOptions& options) {
  Played played;
  Runner run(programs, dir, settings, options);
  if (!run.start(&played)) return played;
  for (const auto& line : road) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "@settle") run.markSettled();
    if (!run.line(line, &played)) break;
  }
  run.finish(&played);
  run.stop();
  return played;
}

}  // namespace roads
