#include "tools/roads/Day.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <fstream>
#include <sstream>

namespace roads {

namespace {

// The fixture couriers a day signs in as through "授权登录", and their user ids.
const std::map<std::string, std::string> kUserIds = {{"registered", "10001"}, {"partner", "10007"}};
constexpr const char* kRightCode = "246810";  // the sandbox's pick-up code of every order (pickup.code)
constexpr const char* kWrongCode = "111111";

// The APIs of the courier's actions, where a fault lands.
const std::vector<std::string> kActionApis = {
    "vendrel.pobble.courier.online.update",       "vendrel.pobble.courier.autoonline.update",
    "vendrel.pobble.graborder.applytask",          "vendrel.pobble.graborder.takepackage",
    "vendrel.pobble.graborder.submitmailnowithcpcode", "vendrel.pardo.order.validateandcancel",
    "vendrel.pobble.accout.cashwithtype",         "vendrel.nbbalance.trellis.mywallet",
    "vendrel.pobble.graborder.querymygrouporders", "vendrel.pobble.graborder.queryorderdetailinfo"};

std::string statusText(int status) {
  switch (status) {
    case 20: return "待取件";
    case 30: return "待回单";
    case 40: return "已完成";
    case -1: return "已取消";
    default: return "";
  }
}

bool isStatusText(const std::string& t) { return t == "待取件" || t == "待回单" || t == "已完成" || t == "已取消"; }

// The pages a person tells apart by what they show.
bool signInPage(const Screen& s) { return s.has("授权登录"); }
bool homePage(const Screen& s) { return s.has("待抢单") && s.has("我的订单"); }
bool centrePage(const Screen& s) { return s.has("自动上班") && s.has("我的钱包"); }
bool walletPage(const Screen& s) { return s.has("账户余额"); }
bool withdrawPage(const Screen& s) { return s.has("提现金额"); }
bool pickupPage(const Screen& s) { return s.has("呼叫寄件人") || s.has("确认取件"); }

std::string quoteTap(const View& v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "tap %.0f %.0f", v.cx(), v.cy());
  return buf;
}

// A tap on the view: by its text when it is the only one showing it, else at its middle.
std::string tapOn(const Screen& s, const View& v) {
  if (!v.text.empty() && s.count(v.text) == 1) return "tap-text " + v.text;
  return quoteTap(v);
}

class Runner {
 public:
  Runner(const Programs& programs, const fs::path& dir, RoadSettings settings, DayOptions options)
      : world_(programs, dir, std::move(settings)), options_(options) {}

  bool start(Played* played) {
    if (!world_.start()) {
      played->failure = Failure{5, "the world did not start", world_.error(), 0};
      return false;
    }
    // Every order's pick-up code is one the courier knows; the account and the fixture are fresh.
    world_.sandboxCommand({"set", "--key", "pickup.code", "--value", kRightCode});
    // The second courier on the phone has money to withdraw too.
    world_.sandboxCommand({"credit", "--courier", "10007", "--amount", "120"});
    return true;
  }

  // Plays one line and checks; false once a check failed (played->failure set).
  bool line(const std::string& text, Played* played) {
    played->road.push_back(text);
    ++played->steps;
    size_t n = played->road.size();
    std::string answer = perform(text);
    if (failure_) return fail(played, n);
    bool idle = world_.running() ? waitIdleAndPushes() : true;
    // A person looks at the screen some half a second after a touch: pages slide in, sheets open.
    if (idle && world_.running() && !text.empty() && text[0] != '@' && text.rfind("clock ", 0) != 0) {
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
    if (world_.running()) {
      screen_ = world_.screen().value_or(Screen{});
      if (options_.shots && n >= options_.shotsFrom) world_.send("shot line-" + std::to_string(n), 30);
      noteSignIn();
      checkAfterLine(n);
    }
    std::string shown;
    for (const auto& v : screen_.views) {
      if (!v.text.empty()) shown += v.text + " | ";
      if (v.isSwitch) shown += std::string(v.on ? "[on]" : "[off]") + " | ";
    }
    played->transcript.push_back(std::to_string(n) + ": " + text + (answer.empty() ? "" : "  => " + answer) + "\n   " + shown);
    played->checks += checks_;
    checks_ = 0;
    ++stepsSince_;
    if (failure_ && failure_->check != 5) {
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

  const Screen& screen() const { return screen_; }
  const std::string& courier() const { return courier_; }
  World& world() { return world_; }
  std::map<std::string, std::string> faults;  // the fault settings on now: key -> value

 private:
  bool fail(Played* played, size_t n) {
    if (failure_->line == 0) failure_->line = n;
    // A sanitizer's report names itself.
    played->failure = failure_;
    return false;
  }

  static std::string tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

  // ---- Pushes ----
  // The pushes the service sent to the courier signed in (their data ids), waited for after the line
  // that sent them: taken by the app before the screen is looked at, as a person's phone would have by
  // then. One that does not come within a few seconds (the app not connected, another courier's
  // session) is waited for at most once more.
  struct PendingPush {
    std::string user, id;
    int waits = 0;
  };
  std::vector<PendingPush> pendingPushes_;
  void expectPushes(const std::string& user, const os::Value& ids) {
    for (const auto& id : ids) {
      std::string text = os::stringValue(id);
      auto slash = text.rfind('/');
      if (slash != std::string::npos) text = text.substr(slash + 1);
      if (text.empty() || text.find(' ') != std::string::npos) continue;
      bool known = false;
      for (const auto& p : pendingPushes_) known = known || p.id == text;
      if (!known) pendingPushes_.push_back({user, text});
    }
  }
  bool waitIdleAndPushes() {
    std::vector<std::string> ids;
    std::string user = kUserIds.count(courier_) ? kUserIds.at(courier_) : "";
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
    std::erase_if(pendingPushes_, [](const PendingPush& p) { return p.waits >= 2; });
    return world_.waitIdle(options_.idleSeconds);
  }

  // A person opens the app a moment after it ended: the clocks move on a little first (two launches
  // at one time of the clock would sign their first requests alike, which the service refuses as
  // replays).
  bool launch() {
    world_.moveClocks(2, true);
    return world_.launch();
  }

  // ---- Doing a line ----
  std::string perform(const std::string& text) {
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
      if (answer && *answer == "ok" && (text == "network off" || text == "network on")) world_.setNetworkOn(text == "network on");
      if (!answer) {
        failure_ = Failure{5, "the app did not answer a step (a hang)", world_.error(), 0};
        return "";
      }
      return *answer == "ok" ? "" : *answer;
    }
    std::istringstream words(text);
    std::string verb, a, b;
    words >> verb >> a >> b;
    disturbed_ = 0;
    if (verb == "@launch") {
      if (!launch()) failure_ = Failure{5, "the app did not start", world_.error(), 0};
      return "";
    }
    if (verb == "@kill") {
      world_.kill();
      killed_ = true;
      return "";
    }
    if (verb == "@relaunch") {
      world_.kill();
      killed_ = true;
      if (!launch()) failure_ = Failure{5, "the app did not start", world_.error(), 0};
      return "";
    }
    if (verb == "@kill-after") {
      // The step, then the app killed while what it sent is out (held by the service, which carries it
      // out once the app is gone: no answer reaches it) and started anew. Every API is held for the
      // step, so the kill comes at the same point on every play.
      std::string step = text.substr(verb.size() + 1);
      if (world_.running()) {
        std::size_t before = world_.held().size();
        world_.sandboxCommand({"set", "--key", "fault.slow-reply", "--value", "*:3600" + (slowReply_.empty() ? "" : "," + slowReply_)});
        noteTap(step);
        world_.send(step, 60);
        world_.waitIdle(options_.idleSeconds);
        world_.kill();
        world_.sandboxCommand({"set", "--key", "fault.slow-reply", "--value", slowReply_});
        std::size_t now = world_.held().size();
        if (now > before) world_.control("/control/release", os::Value{{"newest", static_cast<long long>(now - before)}});
      }
      world_.kill();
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
      std::string value = text.substr(text.find(a) + a.size());
      value.erase(0, value.find_first_not_of(' '));
      if (a == "fault.slow-reply") slowReply_ = value;
      if (value.empty()) faults.erase(a);
      else faults[a] = value;
      auto r = world_.sandboxCommand({"set", "--key", a, "--value", value});
      return r.status == 0 ? "" : r.out;
    }
    if (verb == "@release") {
      os::Value body = os::Value::object();
      if (!a.empty() && a != "oldest") body["api"] = a;
      if (a == "oldest" || b == "oldest") body["oldest"] = true;
      auto r = world_.control("/control/release", body);
      if (r && os::longLongValue((*r)["released"]) > 0) {
        auto held = world_.held();
        // What is still held of the withdrawals: the newest of those noted.
        size_t still = static_cast<size_t>(std::count(held.begin(), held.end(), "vendrel.pobble.accout.cashwithtype"));
        while (heldWithdrawals_.size() > still) heldWithdrawals_.erase(heldWithdrawals_.begin());
      }
      return r ? "released " + os::stringValue((*r)["released"]) : world_.error();
    }
    if (verb == "@time") {
      double seconds = std::atof(a.c_str() + (a[0] == '+' ? 1 : 0));
      return world_.moveClocks(seconds, true) ? "" : world_.error();
    }
    if (verb == "@other-grabs") {
      auto open = world_.query("SELECT task_group_id FROM orders WHERE courier_id IS NULL ORDER BY created LIMIT 1");
      if (open.empty()) return "no open group";
      auto r = world_.control("/control/grab", os::Value{{"group", open[0][0]}, {"courier", "10002"}});
      return r ? "grabbed " + open[0][0] : world_.error();
    }
    if (verb == "@service-cancels") {
      std::string user = kUserIds.count(courier_) ? kUserIds.at(courier_) : "10001";
      auto rows = world_.query(
          "SELECT p.order_id FROM order_parties p JOIN orders o ON o.task_group_id = p.task_group_id LEFT JOIN order_life l "
          "ON l.order_id = p.order_id WHERE o.courier_id = '" + user + "' AND COALESCE(l.status, 20) IN (20, 30) ORDER BY o.grabbed DESC LIMIT 1");
      if (rows.empty()) return "no open order";
      auto r = world_.control("/control/order", os::Value{{"id", rows[0][0]}, {"status", -1}});
      if (r) expectPushes(user, (*r)["push"]["dataIds"]);
      return r ? "cancelled " + rows[0][0] : world_.error();
    }
    if (verb == "@new-order") {
      std::string user = kUserIds.count(courier_) ? kUserIds.at(courier_) : "10001";
      auto r = world_.control("/control/orders", os::Value{{"to", user}});
      if (r) expectPushes(user, (*r)["push"]["topics"]);
      return r ? "" : world_.error();
    }
    if (verb == "@operator") {
      auto r = world_.sandboxCommand(a == "approve" ? std::vector<std::string>{"verification", "approve"}
                                                    : std::vector<std::string>{"verification", "refuse", "--remark", "截图不清晰"});
      return r.out;
    }
    if (verb == "@type-code") {
      auto r = world_.sandboxCommand({"sms", "--mobile", a});
      std::string code = r.out.substr(0, r.out.find_first_of("\r\n"));
      if (r.status != 0 || code.empty()) return "no code";
      return world_.send("type " + code, 30).value_or(world_.error());
    }
    if (verb == "@settle") return settle();
    return "unknown line";
  }

  // Network on, faults off, every held request released, the clocks past every read.
  std::string settle() {
    settling_ = true;
    if (world_.running()) world_.send("network on", 30);
    world_.setNetworkOn(true);
    for (const char* key : {"fault.slow-reply", "fault.drop-reply", "fault.drop-request"}) {
      world_.sandboxCommand({"set", "--key", key, "--value", ""});
    }
    faults.clear();
    slowReply_.clear();
    world_.control("/control/release", os::Value::object());
    heldWithdrawals_.clear();
    if (!world_.running() && !launch()) failure_ = Failure{5, "the app did not start", world_.error(), 0};
    for (double step : {1.0, 5.0, 30.0, 120.0, 300.0}) {
      if (!world_.running()) break;
      world_.waitIdle(options_.idleSeconds);
      world_.control("/control/release", os::Value::object());
      world_.moveClocks(step, true);
    }
    return "";
  }

  // ---- What the tester knows of the courier's side ----
  // A tap that sends one of the counted actions, noted for the courier signed in.
  void noteTap(const std::string& step) {
    if (courier_.empty()) return;
    if (withdrawPage(screen_) && tapsButton(step, "提现")) {
      // Tapped while an earlier withdrawal of his was still out (held by the service, or carried out
      // and not yet told): if this one is carried out too, one of the two was a tap carried out twice.
      bool earlierOut = outstandingWithdrawals(courier_) > 0;
      withdrawTaps_[courier_].push_back(earlierOut);
      // Held by the sandbox, its courier is known in the order it came (the sandbox releases oldest first).
      if (slowReply_.find("vendrel.pobble.accout.cashwithtype") != std::string::npos && world_.networkOn()) heldWithdrawals_.push_back(courier_);
    }
  }
  // Whether the step taps the button showing `title` on the screen now (by its text, or a point in it).
  bool tapsButton(const std::string& step, const std::string& title) {
    if (step == "tap-text " + title) return true;
    double x = 0, y = 0;
    if (std::sscanf(step.c_str(), "tap %lf %lf", &x, &y) != 2) return false;
    for (const auto& v : screen_.views) {
      if (v.text == title && v.kind == "Button" && x >= v.x && x <= v.x + v.w && y >= v.y && y <= v.y + v.h) return true;
    }
    return false;
  }

  // Carried-out withdrawals of the courier not yet told to him ("提现成功" seen while he was signed in),
  // plus those the sandbox holds now (the tester holds only his own courier's, by the road).
  int outstandingWithdrawals(const std::string& courier) {
    int carried = carriedOk("vendrel.pobble.accout.cashwithtype", courier);
    int told = toldCount_[courier]["提现成功"];
    int held = static_cast<int>(std::count(heldWithdrawals_.begin(), heldWithdrawals_.end(), courier));
    return std::max(0, carried - told) + held;
  }

  int carriedOk(const std::string& api, const std::string& courier) {
    std::string user = kUserIds.count(courier) ? kUserIds.at(courier) : courier;
    auto rows = world_.query("SELECT COUNT(*) FROM carried_out WHERE api = '" + api + "' AND courier = '" + user +
                             "' AND verdict = 'ok'");
    return rows.empty() ? 0 : std::atoi(rows[0][0].c_str());
  }

  void noteSignIn() {
    if (signInPage(screen_)) {
      courier_.clear();
      pendingSignIn_ = true;
    } else if (pendingSignIn_ && (homePage(screen_) || centrePage(screen_))) {
      courier_ = payAs_;
      pendingSignIn_ = false;
      disturbed_ = 0;
    } else if (courier_.empty() && !pendingSignIn_ && homePage(screen_)) {
      courier_ = payAs_;
    }
  }

  // ---- The checks ----
  void checkAfterLine(size_t n) {
    // 5: a sanitizer's report in what the app or the sandbox wrote.
    for (const std::string* text : {&appLogTail(), &sandboxLogTail()}) {
      for (const char* mark : {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "runtime error:", "ERROR: LeakSanitizer"}) {
        if (text->find(mark) != std::string::npos) {
          failure_ = Failure{5, "a sanitizer's report", tail(*text), n};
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
  std::string appLog_, sandboxLog_;
  const std::string& appLogTail() { return appLog_ = world_.appOutput(); }
  const std::string& sandboxLogTail() { return sandboxLog_ = world_.sandboxErrors(); }

  // 4: every outcome with words is seen once, by the courier whose it is.
  void checkOutcomesSeen(const std::vector<std::string>& seen, size_t n) {
    struct Outcome {
      const char* text;
      const char* api;
    };
    static const Outcome outcomes[] = {{"提现成功", "vendrel.pobble.accout.cashwithtype"},
                                       {"抢单成功！", "vendrel.pobble.graborder.applytask"},
                                       {"订单取消成功", "vendrel.pardo.order.validateandcancel"}};
    for (const auto& text : seen) {
      for (const auto& o : outcomes) {
        if (text != o.text) continue;
        if (courier_.empty()) {
          failure_ = Failure{4, std::string("\"") + o.text + "\" told with nobody signed in", "", n};
          return;
        }
        int told = ++toldCount_[courier_][o.text];
        int carried = carriedOk(o.api, courier_);
        if (std::string(o.api) == "vendrel.pobble.graborder.applytask") carried += carriedOk("vendrel.pobble.graborder.applyorder", courier_);
        if (told > carried) {
          failure_ = Failure{4, std::string("\"") + o.text + "\" told more often than carried out for the courier signed in",
                             courier_ + " was told " + std::to_string(told) + " times, the service carried out " +
                                 std::to_string(carried),
                             n};
          return;
        }
      }
    }
  }

  // 1: nothing carried out twice.
  void checkCarriedOnce(size_t n) {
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
    // The ledger's withdrawals are those the service carried out, and no more of them than taps that
    // were made while none of his was still out.
    for (const auto& [account, user] : kUserIds) {
      auto ledger = world_.query("SELECT COUNT(*) FROM ledger WHERE qz_user_id = '" + user + "' AND stream = 'withdraw' AND occurred > " +
                                 std::to_string(dayStartMs()));
      int ledgerCount = ledger.empty() ? 0 : std::atoi(ledger[0][0].c_str());
      int carried = carriedOk("vendrel.pobble.accout.cashwithtype", account);
      if (ledgerCount != carried) {
        failure_ = Failure{1, "the ledger's withdrawals differ from those carried out",
                           account + ": ledger " + std::to_string(ledgerCount) + ", carried out " + std::to_string(carried), n};
        return;
      }
      int clean = 0;
      for (bool earlierOut : withdrawTaps_[account]) clean += !earlierOut;
      if (carried > clean) {
        failure_ = Failure{1, "a withdrawal carried out twice: a second one went through while the first was still out",
                           account + ": " + std::to_string(withdrawTaps_[account].size()) + " taps (" + std::to_string(clean) +
                               " while none of his was out), " + std::to_string(carried) + " carried out",
                           n};
        return;
      }
    }
  }
  std::int64_t dayStartMs() {
    if (dayStart_ == 0) {
      auto rows = world_.query("SELECT COALESCE(MAX(occurred), 0) FROM ledger");
      dayStart_ = rows.empty() ? 1 : std::atoll(rows[0][0].c_str());
      if (dayStart_ == 0) dayStart_ = 1;
    }
    return dayStart_;
  }
  std::int64_t dayStart_ = 0;

  // Whether the screen may still show what the service held before its latest change: something
  // changed behind the page's back lately (a fault, a held request, the network, a kill, the world).
  bool mayLag() {
    if (!world_.networkOn() || !faults.empty() || disturbed_ < 3) return true;
    return !world_.held().empty();
  }

  // 2: the screen agrees with the service, within one read.
  void checkScreenAgrees(size_t n) {
    if (courier_.empty()) return;
    std::string user = kUserIds.at(courier_);
    auto duty = world_.query("SELECT online, auto_online FROM duty WHERE qz_user_id = '" + user + "'");
    bool online = duty.empty() ? true : duty[0][0] == "1";
    bool autoOnline = duty.empty() ? false : duty[0][1] == "1";
    bool lag = mayLag() && !settled_;
    // The automatic duty switch of the personal centre.
    if (centrePage(screen_)) {
      const View* label = screen_.find("自动上班");
      for (const auto& v : screen_.views) {
        if (!v.isSwitch || !label || std::fabs(v.cy() - label->cy()) > 20) continue;
        ++checks_;
        if (v.on != autoOnline && !(lag && v.on == lastAutoOnline_[user])) {
          failure_ = Failure{2, "the automatic duty switch shows the opposite of the service",
                             std::string("switch ") + (v.on ? "on" : "off") + ", service " + (autoOnline ? "on" : "off"), n};
          return;
        }
      }
    }
    // The duty button of the home screen.
    if (homePage(screen_)) {
      for (const auto& v : screen_.views) {
        if ((v.text != "上班" && v.text != "下班") || v.kind != "Button") continue;
        ++checks_;
        bool shownOn = v.text == "下班";
        if (shownOn != online && !(lag && shownOn == lastOnline_[user])) {
          failure_ = Failure{2, "the duty button shows the opposite of the service",
                             std::string("button ") + v.text + ", service " + (online ? "on" : "off") + " duty", n};
          return;
        }
      }
    }
    // My orders: each row's status.
    if (homePage(screen_)) {
      std::map<std::string, int> shown;
      int rows = 0;
      for (const auto& v : screen_.views) {
        if (isStatusText(v.text) && v.kind == "Label") ++shown[v.text], ++rows;
      }
      if (rows > 0) {
        auto service = world_.query(
            "SELECT COALESCE(l.status, 20) FROM order_parties p JOIN orders o ON o.task_group_id = p.task_group_id LEFT JOIN "
            "order_life l ON l.order_id = p.order_id WHERE o.courier_id = '" + user + "'");
        std::map<std::string, int> held;
        for (const auto& r : service) ++held[statusText(std::atoi(r[0].c_str()))];
        ++checks_;
        for (const auto& [text, count] : shown) {
          // A row may still show the status before the latest change only while a change is due to
          // be read; the number of rows with a status can never exceed the orders in it now or before.
          int allowed = held[text] + (lag ? lastStatuses_[user][text] : 0);
          if (count > allowed) {
            failure_ = Failure{2, "my orders show a status the service does not hold",
                               std::to_string(count) + " rows say " + text + ", the service holds " + std::to_string(held[text]), n};
            return;
          }
        }
        lastStatuses_[user] = held;
      }
    }
    lastOnline_[user] = online;
    lastAutoOnline_[user] = autoOnline;
  }

 public:
  void markSettled() { settled_ = true; }
  int disturbed_ = 100;  // lines since something changed behind the pages' back
  void tick() { ++disturbed_; }
  bool settled_ = false;
  bool settling_ = false;
  std::map<std::string, std::map<std::string, int>> toldCount_;
  std::optional<Failure> failure_;
  void failAtSettle(int check, const std::string& what, const std::string& detail) {
    if (!failure_) failure_ = Failure{check, what, detail, 0};
  }

 private:
  World world_;
  DayOptions options_;
  Screen screen_;
  std::string courier_, payAs_ = "registered";
  bool pendingSignIn_ = true, killed_ = false;
  size_t checks_ = 0, stepsSince_ = 0;
  std::map<std::string, std::vector<bool>> withdrawTaps_;
  std::vector<std::string> heldWithdrawals_;  // the couriers of the withdrawals the sandbox holds, oldest first
  std::string slowReply_;                     // the setting fault.slow-reply now
  std::map<std::string, bool> lastOnline_, lastAutoOnline_;
  std::map<std::string, std::map<std::string, int>> lastStatuses_;
};

// ---- Made-up days ----

class Person {
 public:
  Person(Runner& runner, std::uint64_t seed) : run_(runner), rng_(seed) {}

  // The next line of the day, from the page on screen.
  std::string next() {
    const Screen& s = run_.screen();
    if (!run_.world().running()) return "@launch";
    // What stands over everything is answered first, most of the time.
    if (s.has("平台公告") && s.has("确定")) return "tap-text 确定";
    if (s.has("知道了") && chance(0.8)) return "tap-text 知道了";
    if (s.any("呼叫 1") && s.has("取消") && chance(0.7)) return "tap-text 取消";
    if (signInPage(s)) {
      if (!asked_) {
        asked_ = true;
        return "@pay-as " + std::string(chance(0.7) ? "registered" : "partner");
      }
      asked_ = false;
      return "tap-text 授权登录";
    }
    if (s.has("确定要退出?") && s.has("退出")) return "tap-text 退出";
    if (s.has("暂不呼叫")) return chance(0.75) ? "tap-text 暂不呼叫" : "tap-text 呼叫寄件人";
    if (s.has("确认抢单")) return chance(0.85) ? "tap-text 确认抢单" : "key back";
    // A goal in progress goes on.
    if (!goal_.empty() && goalLines_ < 10) {
      ++goalLines_;
      if (auto line = goalStep(s)) return *line;
    }
    goal_.clear();
    goalLines_ = 0;
    // The world acts now and then; a fault often lands just before the courier's next action.
    double r = uniform();
    if (r < 0.22) return worldEvent();
    if (r < 0.30) return faultBefore();
    static const std::vector<std::pair<const char*, double>> goals = {
        {"duty", 1.0},       {"auto-duty", 1.2}, {"grab", 1.6},     {"my-orders", 1.0}, {"open-row", 1.2},
        {"take", 1.6},       {"waybill", 1.0},   {"cancel", 0.6},   {"wallet", 0.8},    {"withdraw", 1.6},
        {"withdraw-big", 0.4}, {"switch", 1.0},  {"call", 0.3},     {"back", 0.5},      {"relaunch", 0.4}};
    double total = 0;
    for (const auto& g : goals) total += g.second;
    double pick = uniform() * total;
    for (const auto& g : goals) {
      pick -= g.second;
      if (pick <= 0) {
        goal_ = g.first;
        break;
      }
    }
    if (goal_.empty()) goal_ = "back";
    ++goalLines_;
    if (auto line = goalStep(s)) return *line;
    goal_.clear();
    return homePage(s) ? "tap-text 待抢单" : "key back";
  }

 private:
  bool chance(double p) { return uniform() < p; }
  double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
  template <class T>
  const T& pickOf(const std::vector<T>& v) {
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng_)];
  }

  std::string worldEvent() {
    double r = uniform();
    if (r < 0.18) return "@time +" + pickOf(std::vector<std::string>{"2", "10", "45", "200", "700"});
    if (r < 0.30) return run_.world().networkOn() ? "network off" : "network on";
    if (r < 0.48) return chance(0.5) ? "@release oldest" : "@release";
    if (r < 0.58) return "@other-grabs";
    if (r < 0.66) return "@service-cancels";
    if (r < 0.74) return "@new-order";
    if (r < 0.84) return "@relaunch";
    if (r < 0.92) return clearFault();
    return "@time +" + pickOf(std::vector<std::string>{"1", "3"});
  }

  std::string faultBefore() {
    const std::string& api = pickOf(kActionApis);
    double r = uniform();
    std::string key = r < 0.55 ? "fault.slow-reply" : r < 0.85 ? "fault.drop-reply" : "fault.drop-request";
    std::string value = key == "fault.slow-reply" ? api + ":3600" : api;
    return "@set " + key + " " + value;
  }
  std::string clearFault() {
    if (run_.faults.empty()) return "@time +1";
    return "@set " + run_.faults.begin()->first;
  }

  // A tap that sends an action: now and then the phone kills the app right after it.
  std::string action(const std::string& tap) {
    if (chance(0.12)) return "@kill-after " + tap;
    return tap;
  }

  const View* firstMatching(const Screen& s, const std::regex& re, bool enabledOnly = true) {
    for (const auto& v : s.views) {
      if (std::regex_match(v.text, re) && (!enabledOnly || v.enabled)) return &v;
    }
    return nullptr;
  }

  // Toward the home screen: back until it shows.
  std::optional<std::string> toHome(const Screen& s) {
    if (homePage(s)) return std::nullopt;
    return "key back";
  }
  std::optional<std::string> toCentre(const Screen& s) {
    if (centrePage(s)) return std::nullopt;
    if (homePage(s)) return "tap 293 42";
    return "key back";
  }
  std::optional<std::string> toWallet(const Screen& s) {
    if (walletPage(s)) return std::nullopt;
    if (centrePage(s)) return "tap-text 我的钱包";
    return toCentre(s);
  }

  std::optional<std::string> goalStep(const Screen& s) {
    const std::string& g = goal_;
    // The back gesture on the home screen would leave for the sign-in page under it, which no
    // courier's phone offers: a person goes back from the pages over it only.
    if (g == "back") return goalLines_ > 1 || homePage(s) || signInPage(s) ? std::nullopt : std::optional<std::string>("key back");
    if (g == "relaunch") return goalLines_ > 1 ? std::nullopt : std::optional<std::string>("@relaunch");
    if (g == "duty") {
      if (auto step = toHome(s)) return step;
      if (goalLines_ > 2 && done_) return std::nullopt;
      for (const auto& v : s.views) {
        if ((v.text == "上班" || v.text == "下班") && v.kind == "Button" && v.enabled) {
          done_ = true;
          return action("tap-text " + v.text);
        }
      }
      return std::nullopt;
    }
    if (g == "auto-duty") {
      if (auto step = toCentre(s)) return step;
      const View* label = s.find("自动上班");
      for (const auto& v : s.views) {
        if (v.isSwitch && label && std::fabs(v.cy() - label->cy()) < 20 && v.enabled) {
          goal_.clear();
          return action(quoteTap(v));
        }
      }
      return std::nullopt;
    }
    if (g == "grab") {
      if (!homePage(s)) return toHome(s);
      static const std::regex grabs("^(2小时|20分钟|抢|抢[0-9]+单)$");
      if (!s.has("2小时") && !s.has("20分钟") && !firstMatching(s, grabs)) {
        if (goalLines_ <= 2) return "tap-text 待抢单";
        return std::nullopt;
      }
      std::vector<const View*> offers;
      for (const auto& v : s.views) {
        if (std::regex_match(v.text, grabs) && v.enabled) offers.push_back(&v);
      }
      if (offers.empty()) return std::nullopt;
      goal_.clear();
      return action(tapOn(s, *pickOf(offers)));
    }
    if (g == "my-orders") {
      if (!homePage(s)) return toHome(s);
      goal_.clear();
      return "tap-text 我的订单";
    }
    if (g == "open-row" || g == "take" || g == "waybill" || g == "cancel" || g == "call") {
      if (pickupPage(s) || s.has("回传运单号") || s.has("更多")) return onOrderPage(s);
      if (s.has("确认回传") || s.has("请选择取消原因:")) return onOrderPage(s);
      if (!homePage(s)) return toHome(s);
      // His orders: a row to open.
      std::vector<const View*> rows;
      for (const auto& v : s.views) {
        if (isStatusText(v.text) && v.kind == "Label" && (g == "open-row" || v.text == "待取件" || v.text == "待回单")) rows.push_back(&v);
      }
      if (rows.empty()) {
        if (goalLines_ <= 2) return "tap-text 我的订单";
        return std::nullopt;
      }
      return quoteTap(*pickOf(rows));
    }
    if (g == "wallet") {
      if (auto step = toWallet(s)) return step;
      goal_.clear();
      return std::nullopt;
    }
    if (g == "withdraw" || g == "withdraw-big") {
      if (withdrawPage(s)) {
        if (!typed_) {
          typed_ = true;
          return std::string("type ") + (g == "withdraw" ? pickOf(std::vector<std::string>{"5", "1", "2.5"}) : "100000");
        }
        typed_ = false;
        goal_.clear();
        const View* submit = nullptr;
        for (const auto& v : s.views) {
          if (v.text == "提现" && v.kind == "Button") submit = &v;
        }
        return action(submit ? quoteTap(*submit) : std::string("tap 187 425"));
      }
      if (walletPage(s)) {
        if (goalLines_ > 6) return std::nullopt;
        return std::string("tap 306 143");  // the header's withdrawal button (an image)
      }
      return toWallet(s);
    }
    if (g == "switch") {
      if (s.has("确定要退出?")) return "tap-text 退出";
      if (auto step = toCentre(s)) return step;
      if (s.has("退出登录")) {
        goal_.clear();
        return "tap-text 退出登录";
      }
      return "drag 187 600 187 100 30";
    }
    return std::nullopt;
  }

  // On an order's pages: the step the goal wants.
  std::optional<std::string> onOrderPage(const Screen& s) {
    const std::string& g = goal_;
    if (s.has("请选择取消原因:")) {
      for (const auto& v : s.views) {
        if (v.text == "寄件人要求取消" || v.text == "寄件人联系不上") {
          if (!reasonPicked_) {
            reasonPicked_ = true;
            return "tap-text " + v.text;
          }
        }
      }
      reasonPicked_ = false;
      goal_.clear();
      return action("tap 187 620");
    }
    if (s.has("确认回传")) {
      goal_.clear();
      return action("tap-text 确认回传");
    }
    if (s.has("确认") && s.has("取消") && g == "waybill") return action("tap-text 确认");
    if (g == "call") {
      goal_.clear();
      return s.has("呼叫寄件人") ? std::optional<std::string>("tap-text 呼叫寄件人") : std::nullopt;
    }
    if (g == "cancel") {
      if (s.has("取消订单")) return "tap-text 取消订单";
      if (s.has("更多")) return "tap-text 更多";
      return std::nullopt;
    }
    if (g == "take" && s.has("确认取件")) {
      if (!focused_) {
        focused_ = true;
        if (s.has("请输入寄件人提供的取件码")) return "tap-text 请输入寄件人提供的取件码";
      }
      if (!typed_) {
        typed_ = true;
        return std::string("type ") + (chance(0.8) ? kRightCode : kWrongCode);
      }
      typed_ = focused_ = false;
      goal_.clear();
      return action("tap-text 确认取件");
    }
    if (g == "waybill" && s.has("回传运单号")) return "tap-text 回传运单号";
    if (g == "waybill" && s.has("手动输入")) return "tap-text 手动输入";
    goal_.clear();
    return std::nullopt;
  }

  Runner& run_;
  std::mt19937_64 rng_;
  std::string goal_;
  int goalLines_ = 0;
  bool asked_ = false, done_ = false, typed_ = false, focused_ = false, reasonPicked_ = false;
};

// At the end of the day, once settled: the pages that show the service's state, each opened anew,
// agree with it exactly, and nothing on them is still being confirmed (checks 2 and 3).
void settledPages(Runner& run, Played* played) {
  auto go = [&](const std::string& line) { return run.line(line, played); };
  for (int i = 0; i < 6 && run.world().running() && !homePage(run.screen()) && !signInPage(run.screen()); ++i) {
    if (!go("key back")) return;
  }
  if (!homePage(run.screen())) return;
  auto noHold = [&](const char* page) {
    for (const auto& v : run.screen().views) {
      if (v.text.find("确认中") != std::string::npos) {
        run.failAtSettle(3, std::string("a hold outlives its window on ") + page, v.text);
        played->failure = run.failure_;
        return false;
      }
    }
    return true;
  };
  if (!noHold("the home screen")) return;
  if (!go("tap-text 我的订单") || !noHold("my orders")) return;
  if (!go("tap-text 待抢单")) return;
  if (!go("tap 293 42") || !noHold("the personal centre")) return;
  if (centrePage(run.screen()) && (!go("tap-text 我的钱包") || !noHold("the wallet"))) return;
}

}  // namespace

Played playRoad(const Programs& programs, const fs::path& dir, const std::vector<std::string>& road,
                const RoadSettings& settings, const DayOptions& options) {
  Played played;
  Runner run(programs, dir, settings, options);
  if (!run.start(&played)) return played;
  for (const auto& line : road) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "@settle") run.markSettled();
    if (!run.line(line, &played)) break;
    run.tick();
  }
  run.world().stop();
  return played;
}

Played playDay(const Programs& programs, const fs::path& dir, std::uint64_t seed, const DayOptions& options) {
  Played played;
  Runner run(programs, dir, settingsOf(seed), options);
  if (!run.start(&played)) return played;
  Person person(run, seed);
  std::mt19937_64 lengths(seed ^ 0x9e3779b97f4a7c15ULL);
  size_t length = 30 + lengths() % 31;
  bool ok = run.line("@launch", &played);
  while (ok && played.road.size() < length) {
    ok = run.line(person.next(), &played);
    run.tick();
  }
  if (ok) {
    run.markSettled();
    ok = run.line("@settle", &played);
  }
  if (ok) settledPages(run, &played);
  run.world().stop();
  return played;
}

}  // namespace roads
