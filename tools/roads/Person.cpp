// A made-up courier day (docs/roads.md): each line chosen from the page on screen, as a person would.
#include <cmath>
#include <regex>
#include <utility>

#include "tools/roads/Runner.h"

namespace roads {

namespace {

// The APIs of the courier's actions, where a fault lands now and then.
const std::vector<std::string> kActionApis = {
    "vendrel.pobble.courier.online.update",           "vendrel.pobble.courier.autoonline.update",
    "vendrel.pobble.graborder.applytask",             "vendrel.pobble.graborder.takepackage",
    "vendrel.pobble.graborder.submitmailnowithcpcode", "vendrel.pardo.order.validateandcancel",
    kWithdrawApi,                                      "vendrel.nbbalance.trellis.mywallet",
    "vendrel.pobble.graborder.querymygrouporders",    "vendrel.pobble.graborder.queryorderdetailinfo",
    "vendrel.pardo.mirelle.unbind.auth.new",          "vendrel.pardo.mirelle.certify",
    "vendrel.member.wireless.courier.checkbindingmobilecode"};

// The kinds whose two couriers' actions held at once are hardest to come by (an order or a payment account
// of his own at the right step, a long road to the action): the person makes them more often.
bool bothOutRare(const std::string& goal) { return goal == "take" || goal == "waybill" || goal == "bind" || goal == "unbind"; }

// How often a fault lands on the very action of a goal (for the rare kinds, mostly its answer held). The
// bind most of all: few binds are made in a day, each after an unbinding.
double faultOnAction(const std::string& goal) { return goal == "bind" ? 0.75 : bothOutRare(goal) ? 0.5 : 0.3; }

// The API a goal's action sends (where a fault lands just before it, so that it lands while the action is out).
std::string apiOfGoal(const std::string& goal) {
  static const std::map<std::string, std::string> apis = {
      {"duty", "vendrel.pobble.courier.online.update"},
      {"auto-duty", "vendrel.pobble.courier.autoonline.update"},
      {"grab", "vendrel.pobble.graborder.applytask"},
      {"take", "vendrel.pobble.graborder.takepackage"},
      {"waybill", "vendrel.pobble.graborder.submitmailnowithcpcode"},
      {"cancel", "vendrel.pardo.order.validateandcancel"},
      {"withdraw", kWithdrawApi},
      {"unbind", "vendrel.pardo.mirelle.unbind.auth.new"},
      {"bind", "vendrel.pardo.mirelle.certify"},
      {"mobile", "vendrel.member.wireless.courier.checkbindingmobilecode"},
  };
  auto it = apis.find(goal);
  return it == apis.end() ? "" : it->second;
}

// One step of a scripted road: shown when the screen shows `expect` (empty: always), the line to play.
struct Scripted {
  std::string expect, line;
};

class Person {
 public:
  Person(Runner& run, std::uint64_t seed) : run_(run), rng_(seed), seed_(seed) {}

  // The next line of the day, from the page on screen.
  std::string next() {
    const Screen& s = run_.screen();
    // What his wallet and profile last showed of his payment account: to bind, or bound.
    if (!run_.courier().empty()) {
      if (s.has("绑定本人Mirello后才能提现") || s.has("绑定本人Mirello")) bindOffered_[run_.courier()] = true;
      else if ((profilePage(s) && s.has("解绑")) || (walletPage(s) && enabledButton(s, "提现"))) bindOffered_[run_.courier()] = false;
    }
    if (!run_.world().running()) return "@launch";
    // What stands over everything is answered first, most of the time.
    if (s.has("平台公告") && s.has("确定")) return "tap-text 确定";
    // A relaunch whose sign-in could not reach the service asks to try again: he turns the network on
    // first when it is off, then tries again.
    if (s.has("登录失败") && s.has("确定")) return run_.world().networkOn() ? "tap-text 确定" : "network on";
    if (s.has("知道了") && chance(0.8)) return "tap-text 知道了";
    if (s.any("呼叫 1") && s.has("取消")) return chance(0.75) ? "tap-text 取消" : tapFirst(s, "呼叫 1");
    // (Now and then the phone kills the app in the middle of the sign-out.)
    if (s.has("确定要退出?") && s.has("退出")) return chance(0.15) ? "@kill-after tap-text 退出" : "tap-text 退出";
    if (signInPage(s)) return signIn(s);
    if (!script_.empty()) {
      if (auto line = scriptedStep(s)) return *line;
    }
    // The network off: he notices it now and then and turns it back on.
    if (!run_.world().networkOn() && chance(0.25)) return "network on";
    if (s.has("暂不呼叫")) return chance(0.75) ? "tap-text 暂不呼叫" : "tap-text 呼叫寄件人";
    if (s.has("确认抢单")) return chance(0.85) ? "tap-text 确认抢单" : "key back";
    // A goal in progress goes on, unless it asks for what it just asked on the same screen (the page did
    // not take it: a person tries something else).
    // (The label's road is long: the chooser, the printer's page, connecting, back, printing.)
    if (!goal_.empty() && goalLines_ < (goal_ == "waybill" ? 16 : 9)) {
      ++goalLines_;
      if (auto line = goalStep(s)) {
        std::string look = screenKey(s);
        bool stuck = *line == lastGoalLine_ && look == lastLook_;
        lastGoalLine_ = *line;
        lastLook_ = look;
        if (!stuck) return *line;
      }
    }
    lastGoalLine_.clear();
    goal_.clear();
    goalLines_ = 0;
    secondCourierAction_ = false;  // (a second courier's goal that ended before its action)
    // Right after an action, now and then the other courier signs in on the phone (the action still out).
    if (switchNext_) {
      switchNext_ = false;
      repeatAfterSignIn_ = lastActionGoal_;
      return startGoal("switch", s);
    }
    // The first courier back, a few lines after the second one's take or waybill (his parcel to return).
    if (switchBackIn_ > 0 && --switchBackIn_ == 0 && (homePage(s) || centrePage(s))) return startGoal("switch", s);
    // The courier who signed in does what the one before him did (a second courier's withdrawal while the
    // first's is out), often.
    if (!repeatAfterSignIn_.empty() && (homePage(s) || centrePage(s))) {
      std::string g = repeatAfterSignIn_;
      repeatAfterSignIn_.clear();
      if (std::exchange(preparedRepeat_, false) || chance(g == "withdraw" ? 0.8 : bothOutRare(g) ? 0.95 : 0.7)) {
        // The take, the cancellation and the waybill need an order of his at their step: one he grabbed
        // (and took) on another phone, when he has none here.
        if (g == "take" || g == "cancel" || g == "waybill") {
          int step = g == "waybill" ? 30 : 20;
          if (ordersByStatus()[step] == 0 && !preparedOnce_) {
            preparedOnce_ = preparedRepeat_ = true;
            repeatAfterSignIn_ = g;
            return "@grabs-elsewhere " + run_.courier() + (step == 30 ? " taken" : "");
          }
        }
        // The unbind and the bind need a payment account of his own, bound (or none, the wallet offering
        // to bind one): set so on another phone, when his is not.
        if ((g == "unbind" || g == "bind") && (run_.courier() == "registered" || run_.courier() == "partner")) {
          bool ready = paymentAccount() == (g == "unbind" ? "bound" : "offered");
          if (!ready && !preparedOnce_) {
            preparedOnce_ = preparedRepeat_ = true;
            repeatAfterSignIn_ = g;
            return "@own-account " + run_.courier() + (g == "unbind" ? " bound" : " unbound");
          }
        }
        preparedOnce_ = false;
        secondCourierAction_ = true;
        return startGoal(g, s);
      }
    }

    // Two withdrawals held by the service: one of them answered now, while the other is still out.
    // What comes next once one step is done: the package taken once grabbed, the waybill number once
    // taken; the withdrawal tried again once another's answer came.
    // (What follows an action is its courier's: another signed in since does not take it up.)
    if (!followGoal_.empty() && followFor_ != run_.courier()) followGoal_.clear();
    // (The waybill waits for its take while the service holds it, the bind for the unbinding: he keeps it in
    // mind and takes it up once the step before is done, as a courier with the parcel in hand does.)
    if (!followGoal_.empty() && !followWaits(followGoal_)) {
      std::string g = followGoal_;
      followGoal_.clear();
      // (The waybill number once taken nearly always: the parcel in hand is his to return.)
      if (chance(g == "withdraw" ? 0.9 : g == "waybill" || g == "cancel" ? 0.95 : 0.8)) {
        // A fault often lands on the very action he is about to take (its answer held: the other courier
        // may then do the same while it is out).
        if (std::string api = apiOfGoal(g); !api.empty() && chance(faultOnAction(g))) {
          pendingGoal_ = g;
          return faultBefore(api, bothOutRare(g) && chance(0.85));
        }
        return startGoal(g, s);
      }
    }
    // Two couriers' withdrawals held by the service: the other courier's answered now, while this one's is
    // still out; he then withdraws again if his page offers it (his withdrawal may look settled to it).
    if (!run_.courier().empty()) {
      std::string other = run_.courier() == "partner" ? "registered" : "partner";
      std::string me = run_.userOf(run_.courier()), him = run_.userOf(other);
      if (!me.empty() && !him.empty() && run_.outstandingWithdrawals(me) > 0 && run_.outstandingWithdrawals(him) > 0 && chance(0.6)) {
        pendingGoal_ = "withdraw";  // he tries again at once: his page may look settled now
        return "@release " + std::string(kWithdrawApi) + " newest of " + other;
      }
    }
    if (run_.heldCount(kWithdrawApi) >= 2 && chance(0.3)) {
      // (When one of them is his, he tries again at once, as above.)
      if (!run_.courier().empty() && run_.outstandingWithdrawals(run_.userOf(run_.courier())) > 0) pendingGoal_ = "withdraw";
      return "@release oldest";
    }
    // The withdrawal page offers the form again after a withdrawal: he withdraws again, often.
    if (withdrawPage(s) && lastGoal_ == "withdraw" && enabledButton(s, "提现") && chance(0.6)) return startGoal("withdraw", s);
    // The service cancels his order while his take, waybill number or cancellation of it is held.
    if (!run_.courier().empty()) {
      std::string me = run_.userOf(run_.courier());
      int held = 0;
      for (const char* api : {"vendrel.pobble.graborder.takepackage", "vendrel.pobble.graborder.submitmailnowithcpcode",
                              "vendrel.pobble.graborder.submitmailno", "vendrel.pardo.order.validateandcancel"}) {
        held += me.empty() ? 0 : run_.heldCount(api, me);
      }
      if (held > 0 && chance(0.15)) return "@service-cancels";
      // On the withdrawal page while the service holds his unbinding: its answer comes as he looks at the
      // page, often; then he tries to withdraw, now and then (the page should no longer offer it).
      if (withdrawPage(s) && !me.empty() && run_.heldCount(apiOfGoal("unbind"), me) > 0 && chance(0.6)) {
        if (chance(0.4)) pendingGoal_ = "withdraw";
        return "@release " + apiOfGoal("unbind");
      }
      // The service answers his held take, waybill number or unbinding after a while (the other courier's own
      // of the kind too, out beside it): the parcel is then his to return, the account his to bind again.
      if (repeatAfterSignIn_.empty()) {
        for (const char* api : {"vendrel.pobble.graborder.takepackage", "vendrel.pobble.graborder.submitmailnowithcpcode",
                                "vendrel.pardo.mirelle.unbind.auth.new"}) {
          if (!me.empty() && run_.heldCount(api, me) > 0 && chance(0.3)) return "@release " + std::string(api);
        }
      }
    }
    // The world acts now and then.
    double r = uniform();
    if (r < 0.20) return worldEvent();
    if (r < 0.24) return faultBefore(pick(kActionApis));
    // What he does next, weighted by what he has in hand: his orders waiting for their next step (he
    // knows them, as the person holding the packages does), the payment account he may unbind.
    std::map<int, int> orders = ordersByStatus();
    int toTake = orders[20], toReturn = orders[30], done = orders[40];
    bool ownAccount = run_.courier() == "partner";
    // (His wallet or profile offering to bind his own account, as he last saw them, he binds it, often.)
    bool toBind = bindOffered_[run_.courier()];
    const std::vector<std::pair<const char*, double>> goals = {
        {"duty", 1.0},
        {"auto-duty", 1.0},
        {"grab", toTake + toReturn == 0 ? 3.0 : 1.2},
        {"my-orders", 0.8},
        {"open-row", 1.0},
        {"take", toTake > 0 ? 4.0 : 0.3},
        {"waybill", toReturn > 0 ? 7.0 : 0.3},
        {"reprint", done > 0 ? 1.0 : 0.1},
        // (The service cancels only before the take: after it he tries now and then, and is refused.)
        {"cancel", toTake > 0 ? 2.6 : toReturn > 0 ? 0.5 : 0.2},
        {"call", toTake > 0 ? 1.0 : 0.1},
        {"wallet", 0.7},
        {"withdraw", 1.6},
        {"withdraw-big", 0.3},
        {"bind", toBind ? 6.0 : ownAccount ? 1.0 : 0.2},
        {"unbind", ownAccount ? 1.5 : 0.2},
        {"mobile", 0.5},
        {"messages", 0.6},
        {"penalty", 0.4},
        {"switch", 0.7},
        {"back", 0.4},
        {"relaunch", 0.4}};
    double total = 0;
    for (const auto& g : goals) total += g.second;
    double at = uniform() * total;
    std::string chosen = "back";
    for (const auto& g : goals) {
      at -= g.second;
      if (at <= 0) {
        chosen = g.first;
        break;
      }
    }
    // A fault often lands on the very action the courier is about to take.
    std::string api = apiOfGoal(chosen == "withdraw-big" ? "withdraw" : chosen);
    if (!api.empty() && chance(faultOnAction(chosen))) {
      pendingGoal_ = chosen;
      return faultBefore(api, bothOutRare(chosen) && chance(0.85));
    }
    return startGoal(chosen, s);
  }

 private:
  bool chance(double p) { return uniform() < p; }
  double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng_)];
  }

  static std::string screenKey(const Screen& s) {
    std::string key;
    for (const auto& v : s.views) key += v.text + (v.enabled ? "|" : "~");
    return key;
  }
  static bool enabledButton(const Screen& s, const std::string& title) {
    for (const auto& v : s.views) {
      if (v.text == title && v.kind == "Button" && v.enabled) return true;
    }
    return false;
  }
  static std::string tapFirst(const Screen& s, const std::string& prefix) {
    for (const auto& v : s.views) {
      if (v.text.rfind(prefix, 0) == 0) return tapAt(v);
    }
    return "key back";
  }

  std::string startGoal(const std::string& goal, const Screen& s) {
    goal_ = goal;
    goalLines_ = 1;
    done_ = typed_ = focused_ = picked_ = reopened_ = company_ = printerFaulted_ = changedWay_ = pulled_ = waited_ = false;
    printerFault_.clear();
    if (goal != "switch") lastGoal_ = goal;
    if (auto line = goalStep(s)) return *line;
    goal_.clear();
    return homePage(s) ? "tap-text 待抢单" : "key back";
  }

  // ---- Signing in ----
  std::string signIn(const Screen&) {
    goal_.clear();
    if (!asked_) {
      asked_ = true;
      std::string account;
      if (!switchTo_.empty()) {
        account = switchTo_;
        switchTo_.clear();
      } else {
        double r = uniform();
        account = r < 0.5 ? "registered" : r < 0.76 ? "partner" : r < 0.84 ? "new" : r < 0.92 ? "manual" : "changed-device";
      }
      account_ = account;
      firstRoad(account);
      return "@pay-as " + account;
    }
    asked_ = false;
    return "tap-text 授权登录";
  }

  // The first road of an account that starts elsewhere, played after its sign-in.
  void firstRoad(const std::string& account) {
    script_.clear();
    scriptAt_ = 0;
    if (account == "new" || account == "manual") {
      const std::string mobile = accountNamed(account)->mobile;
      script_ = {{"确认绑定", "tap 200 370"}, {"确定", "tap-text 确定"},          {"确认绑定", "tap 200 423"},
                 {"", "type " + mobile},    {"发送验证码", "tap-text 发送验证码"}, {"确认绑定", "tap 200 344"},
                 {"", "@type-code " + mobile}, {"确认绑定", "tap-text 确认绑定"}};
      if (account == "new") {
        script_.push_back({"开始工作", "tap-text 开始工作"});
      } else {
        for (const Scripted& step : std::vector<Scripted>{{"人工认证", "tap-text 人工认证"},
                                                          {"请选择所属公司", "tap-text 请选择所属公司"},
                                                          {"沙盒速递", "tap-text 沙盒速递"},
                                                          {"请选择所属网点", "tap-text 请选择所属网点"},
                                                          {"余杭仓前网点", "tap-text 余杭仓前网点"},
                                                          {"确定", "tap-text 确定"},
                                                          {"请上传截图", "tap-text 请上传截图"},
                                                          {"上传截图", "tap 187 450"},
                                                          {"从相册选择", "tap-text 从相册选择"},
                                                          {"", "pick " + run_.world().programs().pictures.string() + "/waybill.png"},
                                                          {"确定", "tap-text 确定"},
                                                          {"提交", "tap-text 提交"},
                                                          {"", chance(0.7) ? "@operator approve" : "@operator refuse"},
                                                          {"", "@time +2"},
                                                          {"身份识别", "tap 350 42"},  // the page's refresh
                                                          {"开始工作", "tap-text 开始工作"}}) {
          script_.push_back(step);
        }
      }
    } else if (account == "changed-device") {
      script_ = {{"提交", "tap 200 152"}, {"", "@type-code 13800000006"}, {"提交", "tap-text 提交"}};
    }
  }

  std::optional<std::string> scriptedStep(const Screen& s) {
    while (scriptAt_ < script_.size()) {
      const Scripted& step = script_[scriptAt_];
      if (!step.expect.empty() && !s.has(step.expect)) {
        // Not the page the road expects: it is left for the day's other goals (a kill, a refusal).
        if (++scriptMisses_ > 2) break;
        return std::nullopt;
      }
      ++scriptAt_;
      scriptMisses_ = 0;
      // Now and then the world cuts in on a first road too (the phone killed while the code is out).
      if (step.line[0] != '@' && step.line.rfind("type", 0) != 0 && chance(0.06)) return "@kill-after " + step.line;
      return step.line;
    }
    script_.clear();
    scriptAt_ = 0;
    scriptMisses_ = 0;
    return std::nullopt;
  }

  // ---- The world ----
  std::string worldEvent() {
    double r = uniform();
    if (r < 0.15) return "@time +" + pick(std::vector<std::string>{"2", "10", "45", "200", "700"});
    if (r < 0.25) return run_.world().networkOn() ? "network off" : "network on";
    if (r < 0.40) return chance(0.5) ? "@release oldest" : "@release";
    if (r < 0.48) return "@other-grabs";
    if (r < 0.55) return "@service-cancels";
    if (r < 0.62) return "@new-order";
    if (r < 0.66) return "@message";
    if (r < 0.71) {
      followGoal_ = "penalty";  // he looks at it in his centre, often
      followFor_ = run_.courier();
      return "@penalty " + pick(std::vector<std::string>{"1", "2", "5"});
    }
    if (r < 0.77) return "@relaunch";
    if (r < 0.85) return clearFault();
    if (r < 0.93) {
      // The printer in range: out of paper, its cover open, a jam, off, its link slow; and back.
      return pick(std::vector<std::string>{"printer paper out", "printer paper in", "printer cover open", "printer cover closed",
                                           "printer fault jam", "printer fault clear", "printer power off", "printer power on",
                                           "printer rate 20", "printer rate 0"});
    }
    // The phone's clock alone, set wrong by its owner (beyond the service's stamp window too).
    if (r < 0.96) return "clock +" + pick(std::vector<std::string>{"20", "90", "700"});
    return "@time +" + pick(std::vector<std::string>{"1", "3"});
  }

  // (`hold`: its answer held, so that the other courier's own can go out beside it.)
  std::string faultBefore(const std::string& api, bool hold = false) {
    double r = hold ? 0 : uniform();
    std::string key = r < 0.55 ? "fault.slow-reply" : r < 0.85 ? "fault.drop-reply" : "fault.drop-request";
    std::string value = key == "fault.slow-reply" ? api + ":3600" : api;
    // Kept with what is held already: two of one kind held at once is the point.
    auto on = run_.faults().find(key);
    if (on != run_.faults().end() && on->second.find(value) == std::string::npos) value = on->second + "," + value;
    else if (on != run_.faults().end()) value = on->second;
    return "@set " + key + " " + value;
  }
  std::string clearFault() {
    if (run_.faults().empty()) return "@time +1";
    return "@set " + run_.faults().begin()->first;
  }

  // A tap that sends an action: now and then the phone kills the app right after it, or the other
  // courier signs in right after it.
  std::string action(const std::string& tap) {
    lastActionGoal_ = goal_;
    // The second courier's own action, made while the first's is out: no kill or sign-out right after it,
    // so that the first's answer can come while it is out too.
    if (std::exchange(secondCourierAction_, false)) {
      // (The first courier comes back a little later for the parcel he took: its waybill is his.)
      if ((goal_ == "take" || goal_ == "waybill") && chance(0.6)) switchBackIn_ = 4;
      return tap;
    }
    static const std::map<std::string, std::string> follows = {{"grab", "take"}, {"take", "waybill"}, {"waybill", "reprint"}};
    if (auto f = follows.find(goal_); f != follows.end()) followGoal_ = f->second;
    // A grab he thinks better of: cancelled before the take, as often as a courier does.
    if (goal_ == "grab" && chance(0.5)) followGoal_ = "cancel";
    // An unbinding held (its answer held by the service, or lost): he often waits to see it held, then looks
    // at his withdrawal, whose page names the account it pays into, and stays on it.
    bool unbindOut = goal_ == "unbind" && tap == "tap-text 解绑" && (answerHeld(apiOfGoal("unbind")) || answerLost(apiOfGoal("unbind")));
    bool looks = unbindOut && chance(0.5);
    if (looks) followGoal_ = "withdraw-page";
    // An account unbound is often bound again soon (another of his, or the same).
    else if (goal_ == "unbind" && chance(0.85)) followGoal_ = "bind";
    followFor_ = run_.courier();
    followWaited_ = 0;
    double r = uniform();
    if (r < 0.10) return "@kill-after " + tap;
    // Killed with the request lost on its way: the service never heard of it.
    if (r < 0.14) return "@kill-lost " + tap;
    // (After a withdrawal more often: two couriers' withdrawals out at once is what it is about; most often
    // when the service holds its answer.)
    // Every kind alike when the service holds its answer: the second courier's own action of the kind
    // then goes out beside the first's.
    double switching = goal_ == "withdraw"                   ? (answerHeld(kWithdrawApi) ? 0.62 : 0.42)
                       : answerHeld(apiOfGoal(goal_))        ? (bothOutRare(goal_) ? 0.9 : 0.7)
                                                             : 0.24;
    if (r < switching && !looks) switchNext_ = true;
    return tap;
  }

  // The action that ends the goal (its last tap): the goal is over once it is sent, but what follows it
  // (a kill, the other courier signing in and doing the same) is the goal's.
  std::string lastAction(const std::string& tap) {
    std::string line = action(tap);
    goal_.clear();
    return line;
  }

  // ---- Finding the way ----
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
  std::optional<std::string> toProfile(const Screen& s) {
    if (profilePage(s)) return std::nullopt;
    if (centrePage(s)) return "tap-text 个人资料";
    return toCentre(s);
  }

  const View* firstMatching(const Screen& s, const std::regex& re) {
    for (const auto& v : s.views) {
      if (std::regex_match(v.text, re) && v.enabled) return &v;
    }
    return nullptr;
  }

  std::optional<std::string> goalStep(const Screen& s) {
    const std::string& g = goal_;
    // The back gesture on the home screen would leave for the sign-in page under it, which no courier's
    // phone offers: a person goes back from the pages over it only.
    if (g == "back") return goalLines_ > 1 || homePage(s) || signInPage(s) ? std::nullopt : std::optional<std::string>("key back");
    if (g == "relaunch") return goalLines_ > 1 ? std::nullopt : std::optional<std::string>("@relaunch");
    if (g == "duty") {
      if (auto step = toHome(s)) return step;
      if (done_) return std::nullopt;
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
      if (done_) return std::nullopt;
      const View* label = s.find("自动上班");
      for (const auto& v : s.views) {
        if (v.isSwitch && label && std::fabs(v.cy() - label->cy()) < 20 && v.enabled) {
          done_ = true;
          return action(tapAt(v));
        }
      }
      return std::nullopt;
    }
    if (g == "grab") {
      if (!homePage(s)) return toHome(s);
      if (done_) return std::nullopt;
      if (s.any("上班后才能看到")) return std::string("tap-text 上班");
      static const std::regex grabs("^(2小时|20分钟|90分钟|抢|抢[0-9]+单)$");
      std::vector<const View*> offers;
      for (const auto& v : s.views) {
        if (std::regex_match(v.text, grabs) && v.enabled) offers.push_back(&v);
      }
      if (offers.empty()) return goalLines_ <= 2 ? std::optional<std::string>("tap-text 待抢单") : std::nullopt;
      done_ = true;
      const View* v = pick(offers);
      return action(s.count(v->text) == 1 ? "tap-text " + v->text : tapAt(*v));
    }
    if (g == "my-orders") {
      if (!homePage(s)) return toHome(s);
      return done_ ? std::nullopt : (done_ = true, std::optional<std::string>("tap-text 我的订单"));
    }
    if (g == "open-row" || g == "take" || g == "waybill" || g == "cancel" || g == "call" || g == "reprint") return orderGoal(s);
    if (g == "wallet") {
      if (auto step = toWallet(s)) return step;
      return std::nullopt;
    }
    if (g == "withdraw" || g == "withdraw-big") {
      if (withdrawPage(s)) {
        if (done_) return std::nullopt;
        // The page holds a withdrawal still being confirmed: back to the wallet, and the page opened anew.
        bool held = false;
        for (const auto& v : s.views) held = held || (v.text == "提现" && v.kind == "Button" && !v.enabled && typed_);
        if (held || (s.any("提现") && s.has("加载中..."))) {
          typed_ = false;
          return std::string("key back");
        }
        if (!typed_) {
          typed_ = true;
          return std::string("type ") + (g == "withdraw" ? pick(std::vector<std::string>{"5", "1", "2.5"}) : "100000");
        }
        done_ = true;
        for (const auto& v : s.views) {
          if (v.text == "提现" && v.kind == "Button") return action(tapAt(v));
        }
        return action("tap 187 425");
      }
      if (walletPage(s)) {
        if (done_ || s.has("绑定本人Mirello后才能提现")) return std::nullopt;
        // The wallet says a withdrawal is being confirmed: he looks again, once (back, and the wallet anew).
        for (const auto& v : s.views) {
          if (!reopened_ && v.text.find("结果确认中") != std::string::npos) return reopened_ = true, std::string("key back");
        }
        return std::string("tap 306 143");  // the header's withdrawal button
      }
      return toWallet(s);
    }
    // His unbinding out: he sees it held on the profile (the clocks past the request's time-out), then opens
    // the withdrawal page from his wallet and stays on it (an amount typed, now and then).
    if (g == "withdraw-page") {
      if (profilePage(s) && !waited_ && s.any("加载中")) {
        waited_ = true;
        return "@time +" + std::to_string(static_cast<int>(std::ceil(run_.world().requestTimeout())) + 1);
      }
      if (withdrawPage(s)) {
        if (done_) return std::nullopt;
        done_ = true;
        if (chance(0.5)) return std::nullopt;
        typed_ = true;
        return std::string("type 1");
      }
      if (walletPage(s)) {
        if (s.has("绑定本人Mirello后才能提现")) return std::nullopt;
        return std::string("tap 306 143");  // the header's withdrawal button
      }
      return toWallet(s);
    }
    if (g == "bind") {
      if (s.has("手机验证")) {
        if (done_) return std::nullopt;
        done_ = true;
        // The card's code field, the code his phone received, then the payment app approves.
        script_ = {{"手机验证", "tap-text 请输入短信验证码"}, {"", "@type-code " + mobileOfCourier()}, {"手机验证", action("tap-text 确认")}};
        scriptAt_ = 0;
        return scriptedStep(s);
      }
      if (walletPage(s)) {
        if (done_ || !s.has("绑定本人Mirello后才能提现")) return std::nullopt;
        return std::string("tap 306 143");  // the header's bind button
      }
      return toWallet(s);
    }
    if (g == "unbind") {
      if (s.has("解绑后，需要重新绑定方可提现")) {
        done_ = true;
        return action(chance(0.85) ? "tap-text 解绑" : "tap-text 取消");
      }
      if (auto step = toProfile(s)) return step;
      if (done_ || !s.has("解绑")) return std::nullopt;
      return std::string("tap-text 解绑");
    }
    if (g == "mobile") {
      if (s.has("更换手机号") && s.has("下一步")) {
        if (done_) return std::nullopt;
        done_ = true;
        // The code sent to his mobile now, then a new number and the code sent to it.
        char mobile[16];
        std::snprintf(mobile, sizeof mobile, "139%08llu", static_cast<unsigned long long>((seed_ * 7 + ++numbers_) % 100000000));
        std::string fresh = mobile;
        script_ = {{"下一步", "tap-text 请输入短信验证码"},   {"", "@type-code " + mobileOfCourier()},
                   {"下一步", "tap-text 下一步"},             {"请输入工作手机号", "tap-text 请输入工作手机号"},
                   {"", "type " + fresh},                    {"发送验证码", "tap-text 发送验证码"},
                   {"提交", "tap-text 请输入短信验证码"},     {"", "@type-code " + fresh},
                   {"提交", action("tap-text 提交")}};
        scriptAt_ = 0;
        return scriptedStep(s);
      }
      if (auto step = toProfile(s)) return step;
      if (done_) return std::nullopt;
      for (const auto& v : s.views) {
        if (v.text == "更换" && v.enabled) return std::string("tap-text 更换");
      }
      return std::nullopt;
    }
    if (g == "messages") {
      if (s.has("我的消息")) {
        if (done_) return goalLines_ < 6 ? std::optional<std::string>("key back") : std::nullopt;
        done_ = true;
        for (const char* group : {"系统消息", "钱包消息"}) {
          if (s.has(group) && chance(0.6)) return "tap-text " + std::string(group);
        }
        return std::string("key back");
      }
      if (!homePage(s)) return toHome(s);
      if (done_) return std::nullopt;
      return std::string("tap 346 42");  // the messages' envelope
    }
    if (g == "penalty") {
      if (s.has("我的处罚")) return done_ ? std::nullopt : (done_ = true, std::optional<std::string>("key back"));
      if (done_ || goalLines_ > 6) return std::nullopt;
      if (!centrePage(s)) return toCentre(s);
      // His standing under his name ("警告中", "当前扣分：-N分", drawn under one wide control the screen
      // does not list by its words) opens his penalties; the centre opened again reads it anew.
      if (!picked_) {
        picked_ = true;
        return std::string("tap 187 193");
      }
      picked_ = false;
      return std::string("key back");
    }
    if (g == "switch") {
      if (auto step = toCentre(s)) return step;
      if (s.has("退出登录")) {
        goal_.clear();
        switchTo_ = account_ == "partner" ? "registered" : "partner";
        return std::string("tap-text 退出登录");
      }
      return std::string("drag 187 600 187 100 30");
    }
    return std::nullopt;
  }

  // Whether the follow goal waits for the step before it, which the service holds for him still (for a
  // while at most): the waybill for its take, the bind for the unbinding.
  bool followWaits(const std::string& g) {
    if (g != "waybill" && g != "bind") return false;
    if (++followWaited_ > 30 || run_.courier().empty()) return false;
    std::string me = run_.userOf(run_.courier());
    if (g == "waybill") return ordersByStatus()[30] == 0 && run_.heldCount("vendrel.pobble.graborder.takepackage", me) > 0;
    return paymentAccount() != "offered" && run_.heldCount("vendrel.pardo.mirelle.unbind.auth.new", me) > 0;
  }

  // His orders at the service, by status (20 to take, 30 to return, 40 done).
  std::map<int, int> ordersByStatus() {
    std::map<int, int> out;
    std::string user = run_.courier().empty() ? "" : run_.userOf(run_.courier());
    if (user.empty()) return out;
    auto rows = run_.world().query(
        "SELECT COALESCE(l.status, 20), COUNT(*) FROM order_parties p JOIN orders o ON o.task_group_id = p.task_group_id LEFT JOIN "
        "order_life l ON l.order_id = p.order_id WHERE o.courier_id = '" + user + "' GROUP BY 1");
    for (const auto& r : rows) out[std::atoi(r[0].c_str())] = std::atoi(r[1].c_str());
    return out;
  }

  // His payment account as the service holds it: "bound" (an account bound), "offered" (none bound, none
  // by his sign-in: the wallet offers to bind one), "login" (his sign-in's).
  std::string paymentAccount() {
    std::string user = run_.courier().empty() ? "" : run_.userOf(run_.courier());
    auto rows = run_.world().query("SELECT bound_account, auth_login FROM payment_accounts WHERE qz_user_id = '" + user + "'");
    if (rows.empty()) return "login";
    return !rows[0][0].empty() ? "bound" : rows[0][1] == "1" ? "login" : "offered";
  }

  // Whether the service holds the answers of `api` now (fault.slow-reply on it).
  bool answerHeld(const std::string& api) const {
    auto on = run_.faults().find("fault.slow-reply");
    return !api.empty() && on != run_.faults().end() && on->second.find(api) != std::string::npos;
  }

  // Whether the service drops the answers of `api` now (fault.drop-reply on it: carried out, never heard).
  bool answerLost(const std::string& api) const {
    auto on = run_.faults().find("fault.drop-reply");
    return !api.empty() && on != run_.faults().end() && on->second.find(api) != std::string::npos;
  }

  std::string mobileOfCourier() {
    std::string user = run_.userOf(run_.courier());
    auto rows = run_.world().query("SELECT COALESCE(mobile, '') FROM couriers WHERE qz_user_id = '" + user + "'");
    return rows.empty() || rows[0][0].empty() ? "13800000001" : rows[0][0];
  }

  // The goals on an order's pages, found from my orders.
  std::optional<std::string> orderGoal(const Screen& s) {
    const std::string& g = goal_;
    if (s.has("请选择取消原因:")) {
      for (const auto& v : s.views) {
        if ((v.text == "寄件人要求取消" || v.text == "寄件人联系不上") && !picked_) {
          picked_ = true;
          return "tap-text " + v.text;
        }
      }
      return lastAction("tap 187 620");
    }
    if (s.has("确认回传运单号？") || (s.has("确认") && s.has("取消") && g == "waybill")) {
      return lastAction("tap-text 确认");
    }
    // (The paper page when its answer is held: the label's number is fetched, not sent, and holds nothing.)
    if (s.has("选择回传运单方式")) {
      return chance(answerHeld(apiOfGoal("waybill")) ? 0.1 : 0.5) ? "tap-text 选择电子面单" : "tap-text 选择普通面单";
    }
    // The label's page, the app having kept his last choice: now and then he changes to the paper page
    // (nearly always when the paper page's answer is held: the other courier's own goes out beside it).
    if (g == "waybill" && s.has("回传电子面单") && s.has("更换") && !changedWay_ &&
        chance(answerHeld(apiOfGoal("waybill")) ? 0.9 : 0.4)) {
      changedWay_ = true;
      return std::string("tap-text 更换");
    }
    // The label: the printer connected on its page, then printed.
    if (s.has("立即连接")) return std::string("tap-text 立即连接");
    if (s.has("KM-300BU") && !s.has("已连接")) return std::string("tap-text KM-300BU");
    if (s.has("已连接") && !s.has("打印面单")) return std::string("key back");
    if (s.has("打印面单") || s.has("重新打印")) {
      if (done_) return std::nullopt;
      // The printer out of paper, its cover open or off as he is about to print: he sets it right, then prints.
      if (!printerFault_.empty()) {
        static const std::map<std::string, std::string> fixes = {
            {"printer paper out", "printer paper in"}, {"printer cover open", "printer cover closed"}, {"printer power off", "printer power on"}};
        return fixes.at(std::exchange(printerFault_, ""));
      }
      if (!printerFaulted_ && chance(0.2)) {
        printerFaulted_ = true;
        printerFault_ = pick(std::vector<std::string>{"printer paper out", "printer cover open", "printer power off"});
        return printerFault_;
      }
      done_ = true;
      // A fault of the link during the label's job: slowed so that the job times out, or dropped mid-way.
      if (chance(0.25)) {
        script_ = {{"", action(s.has("重新打印") ? "tap-text 重新打印" : "tap-text 打印面单")}, {"", "printer rate 0"}};
        scriptAt_ = 0;
        return pick(std::vector<std::string>{"printer rate 20", "printer drop-after 120", "printer drop"});
      }
      return action(s.has("重新打印") ? "tap-text 重新打印" : "tap-text 打印面单");
    }
    // The paper page: the number scanned from its label, or typed.
    if (s.has("将码放入框内，即可自动扫描")) {
      return chance(0.85) ? "camera " + run_.world().programs().pictures.string() + "/waybill-label.png" : std::string("tap-text 手动输入");
    }
    // Sent with no company picked: the page says so, and its 确定 opens the wheel.
    if (g == "waybill" && s.has("请选择快递公司") && s.has("确定") && !s.has("确认回传")) return std::string("tap-text 确定");
    if (s.has("确认回传") && s.has("快递公司")) {
      // The company first: its row opens a wheel, whose 确定 takes the row shown (now and then he forgets).
      if (s.has("确定") && s.has("取消") && !company_) {
        company_ = true;
        return std::string("tap-text 确定");
      }
      if (!company_ && chance(0.9)) {
        // (The row's button, right of its caption, has no words of its own.)
        if (const View* caption = s.find("快递公司")) return "tap 250 " + std::to_string(static_cast<int>(caption->cy()));
      }
      if (!typed_ && s.has("请输入或扫描运单号")) {
        typed_ = true;
        // (The camera is shown the one label the day has: its number returned once, he types the next.)
        if (chance(scanned_ ? 0.1 : 0.6)) return scanned_ = true, std::string("tap-text 扫码");
        return std::string("tap-text 请输入或扫描运单号");
      }
      if (typed_ && !focused_ && s.has("请输入或扫描运单号")) {
        focused_ = true;
        char number[24];
        std::snprintf(number, sizeof number, "YT7%09llu", static_cast<unsigned long long>((seed_ * 1000 + ++numbers_) % 1000000000));
        return "type " + std::string(number);
      }
      // (It asks first: the action is the confirmation's 确认.)
      return std::string("tap-text 确认回传");
    }
    if (g == "call") {
      // The grab's alert offers the call; an order's page has the phone beside the sender's name.
      if (s.has("呼叫寄件人")) {
        goal_.clear();
        return std::string("tap-text 呼叫寄件人");
      }
      if (pickupPage(s) || s.has("回传运单号")) {
        goal_.clear();
        static const std::regex sender("^.{1,9}(先生|女士)$");
        for (const auto& name : s.views) {
          if (!std::regex_match(name.text, sender)) continue;
          for (const auto& v : s.views) {
            if (v.kind == "Button" && v.text.empty() && v.enabled && v.cx() > name.cx() && std::fabs(v.cy() - name.cy()) < 40) return tapAt(v);
          }
        }
        return std::nullopt;
      }
    }
    if (pickupPage(s) || s.has("回传运单号") || s.has("更多") || s.has("寄件详情")) {
      if (g == "cancel") {
        if (s.has("取消订单")) return std::string("tap-text 取消订单");
        if (s.has("更多") && !done_) return done_ = true, std::string("tap-text 更多");
        return std::nullopt;
      }
      if (g == "take" && s.has("确认取件")) {
        if (!focused_) {
          focused_ = true;
          if (s.has("请输入寄件人提供的取件码")) return std::string("tap-text 请输入寄件人提供的取件码");
        }
        if (!typed_) {
          typed_ = true;
          return std::string("type ") + (chance(0.8) ? kRightCode : kWrongCode);
        }
        return lastAction("tap-text 确认取件");
      }
      if (g == "waybill" && s.has("回传运单号")) {
        for (const auto& v : s.views) {
          if (v.text == "回传运单号" && v.kind == "Button") return std::string("tap-text 回传运单号");
        }
      }
      if (g == "reprint" && s.has("寄件详情") && (s.has("打印面单") || s.has("重新打印"))) {
        return lastAction("tap-text 打印面单");
      }
      return std::nullopt;
    }
    if (!homePage(s)) return toHome(s);
    // His orders: a row to open.
    std::vector<const View*> rows;
    for (const auto& v : s.views) {
      if (!isStatusText(v.text) || v.kind != "Label") continue;
      bool fits = g == "open-row" || g == "call" || (g == "reprint" ? v.text == "已完成" : v.text == "待取件" || v.text == "待回单");
      if (fits) rows.push_back(&v);
    }
    if (rows.empty()) {
      bool onMyOrders = s.has("当前没有订单") || s.any("订单号");
      // His orders not shown yet (one made on another phone): the list pulled down reads them anew, once.
      if (onMyOrders && !pulled_ && (g == "take" || g == "waybill" || g == "cancel")) {
        pulled_ = true;
        return std::string("drag 187 300 187 620 20");
      }
      return goalLines_ <= 2 && !onMyOrders ? std::optional<std::string>("tap-text 我的订单") : std::nullopt;
    }
    return tapAt(*pick(rows));
  }

  Runner& run_;
  std::mt19937_64 rng_;
  std::uint64_t seed_;
  std::string goal_, lastGoal_, pendingGoal_, account_ = "registered", switchTo_, lastGoalLine_, lastLook_;
  std::string lastActionGoal_, repeatAfterSignIn_, followGoal_;
  int goalLines_ = 0;
  bool asked_ = false, done_ = false, typed_ = false, focused_ = false, picked_ = false, switchNext_ = false;
  bool reopened_ = false, secondCourierAction_ = false, company_ = false;
  bool waited_ = false;      // the clocks moved on to see his action held (once a goal)
  bool changedWay_ = false;  // the waybill's way changed from the label to the paper page (once a goal)
  bool pulled_ = false;      // my orders pulled down for rows not shown yet (once a goal)
  bool scanned_ = false;     // the label's number scanned today
  std::string followFor_;    // the courier whose action the follow goal follows
  bool preparedRepeat_ = false, preparedOnce_ = false;  // an order made for the second courier's repeat
  bool printerFaulted_ = false;  // a printer fault came up in this goal's label (once)
  std::string printerFault_;     // the printer's fault he is to set right before printing
  unsigned long long numbers_ = 0;
  int followWaited_ = 0;         // lines the follow goal waited for its step
  std::map<std::string, bool> bindOffered_;  // by courier: his wallet or profile last offered to bind
  int switchBackIn_ = 0;         // lines until the first courier signs in again (0: not)
  bool finishTried_ = false;     // the day's end: the parcel in hand returned (once)
  bool releaseTake_ = false;     // the day's end: his held take answered first
  std::vector<Scripted> script_;
  size_t scriptAt_ = 0;
  int scriptMisses_ = 0;

 public:
  // At the day's end: whether he plays on to return the parcel in his hand (the courier signed in holds an
  // order taken and not returned, none of his order actions held): the waybill goal, once, to its end; or
  // to let the second courier do what the first one did.
  bool finishesHisParcel() {
    if (goal_ == "waybill") return true;
    // (The second courier's action of the first one's kind, signed in to do it or doing it, is played out
    // too: both couriers' actions out at once are what it is for.)
    if ((!repeatAfterSignIn_.empty() && !run_.courier().empty()) || (secondCourierAction_ && !goal_.empty())) return true;
    if (finishTried_ || run_.courier().empty() || !run_.world().running()) return false;
    finishTried_ = true;
    std::string me = run_.userOf(run_.courier());
    for (const char* api : {"vendrel.pobble.graborder.submitmailnowithcpcode", "vendrel.pobble.graborder.submitmailno"}) {
      if (run_.heldCount(api, me) > 0) return false;
    }
    // (His take the service still holds is answered first: the parcel is then in his hand.)
    if (run_.heldCount("vendrel.pobble.graborder.takepackage", me) > 0) {
      finishTried_ = false;
      releaseTake_ = true;
      return true;
    }
    if (ordersByStatus()[30] == 0) return false;
    pendingGoal_ = "waybill";
    return true;
  }

  // The goal a fault was set for: taken up at the next line.
  std::optional<std::string> takePendingGoal(const Screen& s) {
    if (std::exchange(releaseTake_, false)) return "@release vendrel.pobble.graborder.takepackage";
    if (pendingGoal_.empty()) return std::nullopt;
    std::string g = pendingGoal_;
    pendingGoal_.clear();
    return startGoal(g, s);
  }
};

}  // namespace

Played playDay(const Programs& programs, const fs::path& dir, std::uint64_t seed, const DayOptions& options) {
  Played played;
  Runner run(programs, dir, settingsOf(seed), options);
  if (!run.start(&played)) return played;
  Person person(run, seed);
  std::mt19937_64 lengths(seed ^ 0x9e3779b97f4a7c15ULL);
  size_t length = 30 + lengths() % 31;
  bool ok = run.line("@launch", &played);
  // (A day ends at its length, or a few lines past it while he returns the parcel in his hand.)
  auto goesOn = [&] { return played.road.size() < length || (played.road.size() < length + 16 && person.finishesHisParcel()); };
  while (ok && goesOn()) {
    std::string next;
    if (auto pending = person.takePendingGoal(run.screen())) next = *pending;
    else next = person.next();
    ok = run.line(next, &played);
  }
  if (ok) {
    run.markSettled();
    ok = run.line("@settle", &played);
  }
  if (ok) run.settledPages(&played);
  run.finish(&played);
  run.stop();
  return played;
}

}  // namespace roads
