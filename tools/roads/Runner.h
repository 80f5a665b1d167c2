#pragma once
// Inside the tester: the Runner plays a road's lines in a World and checks after each one (Day.cpp);
// the Person makes up a day's lines from the page on screen (Person.cpp). Both run on one thread.
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/roads/Asked.h"
#include "tools/roads/Day.h"
#include "tools/roads/Tellings.h"

namespace roads {

// The fixture accounts a day signs in as (docs/sandbox.md): their account ids and mobiles.
struct Account {
  const char* name;
  const char* accountId;
  const char* mobile;
};
const std::vector<Account>& accounts();
const Account* accountNamed(const std::string& name);

inline constexpr const char* kRightCode = "246810";  // the sandbox's pick-up code of every order (pickup.code)
inline constexpr const char* kWrongCode = "111111";
inline constexpr const char* kWithdrawApi = "vendrel.pobble.accout.cashwithtype";

// The pages a person tells apart by what they show.
bool signInPage(const Screen& s);
bool homePage(const Screen& s);
bool centrePage(const Screen& s);
bool walletPage(const Screen& s);
bool withdrawPage(const Screen& s);
bool pickupPage(const Screen& s);
bool profilePage(const Screen& s);
bool isStatusText(const std::string& t);
// "tap X Y" at the middle of the view.
std::string tapAt(const View& v);

class Runner {
 public:
  Runner(const Programs& programs, const fs::path& dir, RoadSettings settings, DayOptions options);
  bool start(Played* played);
  // Plays one line and checks; false once a check failed (played->failure set).
  bool line(const std::string& text, Played* played);
  // At the end of a day once settled: the pages that show the service's state opened anew and checked
  // exactly, the open orders' pages and the outcomes still untold (checks 2, 3 and 4).
  void settledPages(Played* played);
  bool typeAnAmount(Played* played);
  // The day's end: the checks that wait for it (an outcome never told).
  void finish(Played* played);
  void finishOutcomes(Played* played);
  void checkLabels(Played* played);
  void stop() { world_.stop(); }

  const Screen& screen() const { return screen_; }
  World& world() { return world_; }
  // The account signed in (empty: nobody), and his user id (empty until the service made one).
  const std::string& courier() const { return courier_; }
  std::string userOf(const std::string& account);
  const std::map<std::string, std::string>& faults() const { return faults_; }
  // How many requests of `api` the service holds now (of `user` only, when given).
  int heldCount(const std::string& api, const std::string& user = "");
  // His withdrawals held by the service that it has not carried out yet.
  int outstandingWithdrawals(const std::string& user);
  bool settled() const { return settled_; }
  void markSettled() { settled_ = true; }

 private:
  bool fail(Played* played, size_t n);
  void testerFaults(size_t n);
  std::string perform(const std::string& text);
  std::string worldLine(const std::string& text);
  std::string settle();
  bool launch();
  void expectPushes(const std::string& user, const os::Value& ids);
  bool waitIdleAndPushes();
  void noteTap(const std::string& step);
  bool tapsButton(const std::string& step, const std::string& title) const;
  // Whether the step taps an enabled view (a button, an alert's action) showing `title`.
  bool tapsView(const std::string& step, const std::string& title) const;
  // The taps that ask for an action of one tap each, for check 1 (Asked.h).
  void noteAsked(const std::string& step);
  void noteSignIn();
  int carriedOk(const std::string& api, const std::string& user);
  int carriedOkAny(const std::vector<std::string>& apis, const std::string& user);
  // The day's withdrawals in his ledger (those that went through).
  int withdrawalsMade(const std::string& user);
  // How many times a kind's success is owed to him (Outcomes.h).
  // (atMost: as often as it may be told; else as often as it must be, by the day's end.)
  int doneFor(const std::string& kind, const std::string& user, bool atMost);

  // The checks.
  void checkAfterLine(size_t n);
  void readsOfLine(Played* played);
  void noteActs(const std::string& text, const std::string& answer, const Screen& before, Played* played);
  void checkOutcomesSeen(const std::vector<World::Seen>& seen, size_t n);
  // The tellings judged by `now` counted: a success read more often than done fails.
  void countTellings(double now, size_t n);
  // The app killed (SIGKILL): the words it had up are judged by now.
  void killApp();
  void checkCarriedOnce(size_t n);
  void checkScreenAgrees(size_t n);
  void checkIdentification(size_t n);
  void checkSettled(size_t n);
  void noteHeld(const std::string& key, const std::string& value);
  struct Quantities {
    std::string online, autoOnline, myOrders, offered, score, mobile, bound;
    // The wallet's statement (its newest rows, one a line), the penalties ("total|current|history"), the
    // unread badge and the message box ("groups|title=unread;...").
    std::string statement, penalties, badge, box;
    std::map<std::string, std::string> orders;   // his orders' statuses by number
    std::map<std::string, std::string> mailNos;  // the waybill numbers the service holds for them
  };
  Quantities noteQuantities(const std::string& user);
  void checkListsAgree(const Quantities& held, const std::string& user, size_t n);
  void tick();
  Played* playing_ = nullptr;  // the day the line being played belongs to
  std::string myOrdersHeld(const std::string& user);
  bool agrees(const std::string& key, const std::string& current, const std::vector<std::string>& readers,
              const std::function<bool(const std::string& value)>& shows);
  std::int64_t serviceNowMs();

  World world_;
  DayOptions options_;
  Screen screen_;
  std::string courier_, payAs_ = "registered";
  std::string lineCourier_;  // the courier signed in as the line began
  bool pendingSignIn_ = true, killed_ = false, settled_ = false;
  size_t checks_ = 0;
  std::optional<Failure> failure_;
  std::map<std::string, std::string> faults_;  // the fault settings on now: key -> value
  std::string slowReply_;                      // the setting fault.slow-reply now
  std::map<std::string, std::string> users_;   // account -> user id, once known

  struct PendingPush {
    std::string user, id;
    int waits = 0;
    bool owed = false;  // sent while his phone was running, online, with him signed in
  };
  std::vector<PendingPush> pendingPushes_;

  // Check 1: each withdrawal tap (its courier), and whether one of his was held by the service then.
  struct WithdrawTap {
    bool earlierHeld = false;
    std::int64_t cents = -1;  // the amount typed (-1: not read)
  };
  std::map<std::string, std::vector<WithdrawTap>> withdrawTaps_;  // by user id
  // The duty switches, bindings, unbindings and changes of mobile asked for ("duty", "bind", "unbind",
  // "mobile"), and the numbers typed for a new mobile ("mobile-number"); each courier's mobile at first.
  std::map<std::string, std::vector<Asked>> asked_;
  std::map<std::string, std::string> firstMobile_;  // by user id
  // Check 2: what each quantity may show (the values it held since the app last read it), and the
  // requests the service carried out this line (API -> users) that the app heard the answer of.
  std::map<std::string, std::set<std::string>> allowed_;
  struct Read {
    long long line;
    std::string api, user;
    long long seq = 0;
    std::string order;  // the one order it reads, when it names one (an order's detail, its take, ...)
  };
  std::vector<Read> readsLog_;                  // the reads that reached the app, by line
  // The last line on which a request could be lost without a trace at the service (the network off, or
  // requests dropped on their way in): a page's read failed then leaves no row in `carried_out`.
  long long blindAt_ = 0;
  void noteBlind();
  // Whether the wallet's statement has been read and shown: its latest read reached the service after
  // the last blind line, was answered to the app, and none is out now.
  bool statementRead(const std::string& user);
  std::set<long long> releasedSeqs_;  // carried out on a release with no app awaiting them: no reads
  double launchedAt_ = 0;              // the phone's clock at the running app's launch
  double signedOutAt_ = 0;             // the phone's clock when the sign-in page last came (a sign-out)
  std::map<std::string, double> signedOutAtOf_;  // by user id: the phone's clock when he last signed out
  std::optional<os::Value> release(const os::Value& body);
  std::map<std::string, long long> checkedAt_;  // the line each quantity was last looked at
  // The values the quantities noted on every line held (line, value; each change), whether or not their
  // page was on screen: a read tells the value held when it was made, not the one its page meets later.
  std::map<std::string, std::vector<std::pair<long long, std::string>>> heldLog_;
  long long lineNow_ = 0;
  long long seqSeen_ = 0;
  // Check 4: the outcomes' tellings (read, or glimpsed: up less than a second) per user and words.
  Tellings tellings_;
  std::map<std::string, int> cancelledByService_;  // his orders the service cancelled (@service-cancels), by user
  std::map<std::string, int> grabbedElsewhere_;    // the groups he grabbed on another phone (@grabs-elsewhere), by user
  std::set<std::string> pagesAfterSettle_;  // the pages that tell outcomes opened once settled
  std::pair<std::string, int> unbindsOf_;  // the courier signed in and his unbindings carried out (the tally)
  std::set<std::string> bothOut_;  // the APIs of which two couriers' requests are held now (the tally)
};

}  // namespace roads
