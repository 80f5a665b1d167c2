// The page-side piece above the keeper (QZCActionWatch), with two kinds of one group whose reads the
// test answers, on pages in a window: the hold a page shows in its kind's words (never a request out
// now, never another courier's), a read awaited to its end, what became of an action told once by the
// first page showing it that the courier sees (on screen, under another page, under an alert, or after
// the page that asked has gone), and the pages that list the thing read again after a settling, and
// again when the network comes back until that read came back.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXError.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "os/ui/AlertController.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/src/QZCUser/KeptActions.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZToastView.h"

namespace {

// One of two kinds of group "parcel" (say a take package and a cancellation of one parcel), with reads
// the test answers and its own words.
class WatchStandInKind : public QZCActionKind {
 public:
  WatchStandInKind(std::string name, QZCHoldWords words) : name_(std::move(name)), words_(std::move(words)) {}
  std::string name() const override { return name_; }
  std::string group() const override { return "parcel"; }
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override {
    reads.push_back({action, std::move(done)});
  }
  std::string notMadeMessage(const QZCKeptAction&) const override { return name_ + "未成功，请重试"; }
  QZCHoldWords holdWords(const QZCKeptAction&) const override { return words_; }
  std::optional<std::string> unreadMessage() const override { return unread; }
  std::optional<std::string> unread;  // said by a page waiting on the group when a read cannot tell
  std::optional<std::string> lostAnswerMessage() const override { return lostAnswer; }
  std::optional<std::string> lostAnswer;  // said by the page whose own request's answer was lost
  // The service's "already done" answer of the stand-in kinds.
  static constexpr long kAlreadyDoneCode = 2303;
  bool isAlreadyDone(const QZCKeptAction&, const os::ErrorRef& error) const override {
    return error && error->code() == kAlreadyDoneCode;
  }
  void answer(QZCActionRead result) {
    ASSERT_FALSE(reads.empty());
    auto read = std::move(reads.front());
    reads.pop_front();
    read.second(std::move(result));
  }
  std::deque<std::pair<QZCKeptAction, std::function<void(QZCActionRead)>>> reads;

 private:
  std::string name_;
  QZCHoldWords words_;
};

// A page showing the parcel's actions: what its watch tells, and how often it reads its list again.
class WatchShowingPage : public QZInternalBaseViewController {
 public:
  WatchShowingPage() : watch_({"take", "cancel"}) {}
  void viewDidLoad() override {
    QZInternalBaseViewController::viewDidLoad();
    watch_.setSubject(std::string("P1"));
    watch_.onChange([this](const QZCActionWatch::Change& change) { changes.push_back(change.kind + ":" + change.state); });
    watch_.setReload([this] {
      ++reloads;
      watch_.stateRead();  // its reading comes back at once
    });
    watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
      for (const auto& outcome : outcomes) told.push_back(outcome.message);
    });
    watch_.setPage(shared_from_this_as<WatchShowingPage>());
  }
  QZCActionWatch& watch() { return watch_; }
  std::vector<std::string> told, changes;
  int reloads = 0;

 private:
  QZCActionWatch watch_;
};

class ActionWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    os::ui::driver::reset();
    keepertest::forgetKeptActions();
    signIn("10001");
    take_ = std::make_shared<WatchStandInKind>("take", QZCHoldWords{"确认中", "取件结果确认中", "取件结果确认中，请稍候"});
    cancel_ = std::make_shared<WatchStandInKind>("cancel", QZCHoldWords{"确认中", "取消结果确认中", "取消结果确认中，请稍候"});
    keeper().registerKind(take_);
    keeper().registerKind(cancel_);
    root_ = std::make_shared<QZInternalBaseViewController>();
    nav_ = std::make_shared<os::ui::NavigationController>(root_);
    window_ = os::ui::driver::show(nav_);
    settle();
  }
  void TearDown() override {
    window_.reset();
    nav_.reset();
    root_.reset();
    os::ui::driver::reset();
    keepertest::forgetKeptActions();
    QZCSessionFacts::sharedInstance().reset();
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    os::RunLoop::main().drain();
  }
  static QZCActionKeeper& keeper() { return QZCActionKeeper::shared(); }
  static void signIn(const std::string& courier) {
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = courier;
    QZCSessionFacts::sharedInstance().setProfile(profile);
  }
  static void switchCourier(const std::string& courier) {
    signIn(courier);
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
    os::RunLoop::main().drain();
  }
  static void settle() { os::RunLoop::main().advance(1); }
  static os::ErrorRef lostAnswer() { return os::net::makeTransportError(os::net::TransportErrorCode::timedOut); }
  std::shared_ptr<WatchShowingPage> push() {
    auto page = std::make_shared<WatchShowingPage>();
    nav_->pushViewController(page, false);
    settle();
    return page;
  }
  // Sent from elsewhere on the parcel and its answer lost: held, its first read on its way.
  void holdOne(WatchStandInKind& kind) {
    auto begun = keeper().begin(kind.name(), "P1");
    ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
    ASSERT_EQ(keeper().sent(begun.ticket, lostAnswer()), QZCActionKeeper::Fate::held);
  }
  // Sent and answered (or failed) at once: its ticket told with `error`.
  static QZCActionKeeper::Fate sendAndAnswer(const std::string& kind, const std::string& subject, const os::ErrorRef& error) {
    auto begun = keeper().begin(kind, subject);
    EXPECT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
    return keeper().sent(begun.ticket, error);
  }

  std::shared_ptr<WatchStandInKind> take_, cancel_;
  std::shared_ptr<QZInternalBaseViewController> root_;
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace

// The hold is the action kept on the subject in the watched kinds' group, in its own kind's words (a
// take package held for the parcel is named as a take package on a page of its cancellation), never
// one out now (its page shows it as its loading) and never another subject's.
TEST_F(ActionWatchTest, TheHoldIsTheKeptActionOfTheGroupInItsOwnKindsWords) {
  auto page = push();
  QZCActionWatch& watch = page->watch();
  EXPECT_FALSE(watch.hold());

  // The page's own request out now: its loading, not a hold.
  auto own = watch.begin("cancel", "P1");
  ASSERT_EQ(own.verdict, QZCActionKeeper::Begin::send);
  EXPECT_TRUE(watch.isOwnOut("cancel", "P1"));
  EXPECT_FALSE(watch.hold());
  EXPECT_EQ(watch.sent(own.ticket, lostAnswer()), QZCActionKeeper::Fate::held);
  EXPECT_FALSE(watch.isOwnOut("cancel", "P1"));
  auto hold = watch.hold();
  ASSERT_TRUE(hold);
  EXPECT_EQ(hold->action.kind, "cancel");
  EXPECT_EQ(hold->words.line, "取消结果确认中");
  EXPECT_EQ(hold->words.message, "取消结果确认中，请稍候");
  EXPECT_EQ(hold->words.title, "确认中");
  EXPECT_FALSE(watch.hold("P2"));
  cancel_->answer(QZCActionRead::settled("done"));
  EXPECT_FALSE(watch.hold());

  // A take package of the parcel, sent from another page: shown here as what it is once its answer is
  // lost, not while it is out.
  auto take = keeper().begin("take", "P1");
  ASSERT_EQ(take.verdict, QZCActionKeeper::Begin::send);
  EXPECT_FALSE(watch.hold());
  keeper().sent(take.ticket, lostAnswer());
  ASSERT_TRUE(watch.hold());
  EXPECT_EQ(watch.hold()->words.line, "取件结果确认中");
  EXPECT_EQ(watch.holdOf("cancel", "P1")->action.kind, "take");
  EXPECT_EQ(QZCActionWatch::words("take").message, "取件结果确认中，请稍候");
  // Every change of the group reached the page, parsed.
  EXPECT_NE(std::find(page->changes.begin(), page->changes.end(), "take:held"), page->changes.end());
  EXPECT_NE(std::find(page->changes.begin(), page->changes.end(), "cancel:settled"), page->changes.end());
}

// A tap on a held action reads it and the page waits: the wait ends with the read, still held (a read
// that told the state, or one that failed), or settled; with nothing to read it ends at once.
TEST_F(ActionWatchTest, AReadIsAwaitedToItsEndAndSaysWhetherTheActionIsStillHeld) {
  auto page = push();
  QZCActionWatch& watch = page->watch();
  std::vector<QZCActionWatch::ReadEnd> ends;
  auto ended = [&](const QZCActionWatch::ReadEnd& end) { ends.push_back(end); };

  watch.waitForRead("cancel", "P1", ended);  // nothing kept
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_FALSE(ends[0].stillHeld);

  holdOne(*take_);
  watch.waitForRead("cancel", "P1", ended);  // the first read is on its way
  EXPECT_TRUE(watch.isWaiting());
  EXPECT_EQ(ends.size(), 1u);
  take_->answer(QZCActionRead::unknown(std::string("still 20")));
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_TRUE(ends[1].stillHeld);
  EXPECT_TRUE(ends[1].stateRead);
  EXPECT_EQ(ends[1].kind, "take");  // the page says the take package's words
  EXPECT_FALSE(watch.isWaiting());

  watch.readAndWait("cancel", "P1", ended);  // the tap: a read now
  ASSERT_EQ(take_->reads.size(), 1u);
  take_->answer(QZCActionRead::failed(false));
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_TRUE(ends[2].stillHeld);
  EXPECT_FALSE(ends[2].stateRead);  // the state is not known: the network's failure

  watch.readAndWait("cancel", "P1", ended);
  take_->answer(QZCActionRead::settled("done", std::nullopt, std::string("30")));
  ASSERT_EQ(ends.size(), 4u);
  EXPECT_FALSE(ends[3].stillHeld);
  EXPECT_EQ(ends[3].outcome, "done");
  ASSERT_TRUE(ends[3].read);
}

// A read that shows the action not made (yet) leaves it kept but ready again: the page shows no hold
// (its button is its own again), a wait ends as not held (no "确认中" words), and a tap sends it.
TEST_F(ActionWatchTest, AnActionAReadShowedNotMadeIsShownReadyAgain) {
  auto page = push();
  QZCActionWatch& watch = page->watch();
  holdOne(*take_);
  ASSERT_TRUE(watch.hold());
  std::vector<QZCActionWatch::ReadEnd> ends;
  watch.waitForRead("take", "P1", [&](const QZCActionWatch::ReadEnd& end) { ends.push_back(end); });
  take_->answer(QZCActionRead::notMadeYet(std::string("still 20")));
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_FALSE(ends[0].stillHeld);
  EXPECT_TRUE(keeper().held("take", "P1"));  // kept: the first may still be carried out
  EXPECT_FALSE(watch.hold());
  EXPECT_EQ(watch.begin("take", "P1").verdict, QZCActionKeeper::Begin::send);
}

// What became of a held action is said once, by the first page showing it that the courier sees: at
// once when it is on screen; under another page or an alert, once it is seen again; after the page
// that asked has gone, by the next page showing the thing. Never twice, and never by a second page.
TEST_F(ActionWatchTest, AnOutcomeIsToldOnceByTheFirstPageShowingItThatTheCourierSees) {
  enum class Cover { none, page, alert, gone };
  for (Cover cover : {Cover::none, Cover::page, Cover::alert, Cover::gone}) {
    SCOPED_TRACE(static_cast<int>(cover));
    auto page = push();
    holdOne(*take_);
    std::shared_ptr<os::ui::ViewController> over;
    if (cover == Cover::page) {
      over = std::make_shared<QZInternalBaseViewController>();
      nav_->pushViewController(over, false);
      settle();
    } else if (cover == Cover::alert) {
      auto alert = os::ui::AlertController::alertControllerWithTitle(std::nullopt, std::string("确定要退出?"),
                                                                     os::ui::AlertControllerStyle::alert);
      alert->addAction(os::ui::AlertAction::actionWithTitle("取消", os::ui::AlertActionStyle::cancel, nullptr));
      page->presentViewController(alert, false);
      settle();
    } else if (cover == Cover::gone) {
      nav_->popViewControllerAnimated(false);
      settle();
    }
    take_->answer(QZCActionRead::settled("cancelled", std::string("订单已取消")));
    settle();
    if (cover == Cover::none) {
      EXPECT_EQ(page->told, std::vector<std::string>{"订单已取消"});
    } else {
      EXPECT_TRUE(page->told.empty());  // not seen: nothing said, nothing taken
      EXPECT_TRUE(keeper().hasUntold("take", "P1"));
    }
    if (cover == Cover::page) {
      nav_->popViewControllerAnimated(false);
      settle();
    } else if (cover == Cover::alert) {
      ASSERT_TRUE(os::ui::driver::pressAlertButton("取消"));
      settle();
    }
    std::shared_ptr<WatchShowingPage> next;
    if (cover == Cover::gone) {
      EXPECT_TRUE(page->told.empty());
      next = push();  // the next page showing the parcel tells it
      EXPECT_EQ(next->told, std::vector<std::string>{"订单已取消"});
    } else {
      EXPECT_EQ(page->told, std::vector<std::string>{"订单已取消"});
      next = push();  // another page showing it afterwards: already told
      EXPECT_TRUE(next->told.empty());
      nav_->popViewControllerAnimated(false);
      settle();
      EXPECT_EQ(page->told.size(), 1u);  // seen again: not again
    }
    EXPECT_FALSE(keeper().hasUntold("take", "P1"));
    nav_->popToRootViewControllerAnimated(false);
    settle();
  }
}

// Once an action settles (answered in time, or by a read) every page listing the thing reads it again,
// once per turn; a request that never left the phone changed nothing and asks for no reading. A reading
// that did not come back is asked again each time the network comes back, until one did.
TEST_F(ActionWatchTest, AfterASettlingTheListingPagesReadAgainUntilTheirReadCameBack) {
  auto page = push();
  QZCActionWatch lists({"take"});  // a second page listing it, with no page of its own
  int listReloads = 0;
  lists.setReload([&] { ++listReloads; });

  sendAndAnswer("take", "P1", nullptr);  // answered in time
  sendAndAnswer("take", "P2", nullptr);  // another parcel's, in the same turn
  EXPECT_EQ(page->reloads, 0);           // in the next turn
  os::RunLoop::main().drain();
  EXPECT_EQ(page->reloads, 1);  // its own parcel's only
  EXPECT_EQ(listReloads, 1);    // both, read once
  EXPECT_TRUE(lists.isStale());

  // The reading did not come back (no network): asked again when the network comes back.
  auto& reachability = os::net::Reachability::shared();
  reachability.setStatus(os::net::Reachability::Status::notReachable);
  os::RunLoop::main().drain();
  EXPECT_EQ(listReloads, 1);
  reachability.setStatus(os::net::Reachability::Status::viaWiFi);
  os::RunLoop::main().drain();
  EXPECT_EQ(listReloads, 2);
  lists.stateRead();  // this one came back
  reachability.setStatus(os::net::Reachability::Status::notReachable);
  reachability.setStatus(os::net::Reachability::Status::viaWiFi);
  os::RunLoop::main().drain();
  EXPECT_EQ(listReloads, 2);

  // Never left the phone: nothing to read again.
  EXPECT_EQ(sendAndAnswer("take", "P1", os::net::makeTransportError(os::net::TransportErrorCode::notConnectedToInternet)),
            QZCActionKeeper::Fate::plainFailure);
  os::RunLoop::main().drain();
  EXPECT_EQ(listReloads, 2);
  EXPECT_EQ(page->reloads, 1);
}

// Everything shown belongs to the signed-in courier: another courier on the phone sees none of the first
// one's holds and is told none of his outcomes; back, the first one finds his hold and hears his outcome.
TEST_F(ActionWatchTest, ASecondCouriersPagesNeitherShowNorTellTheFirstOnesActions) {
  holdOne(*take_);
  ASSERT_EQ(take_->reads.size(), 1u);

  switchCourier("10002");
  auto page = push();
  EXPECT_FALSE(page->watch().hold());
  take_->answer(QZCActionRead::settled("cancelled", std::string("订单已取消")));  // 10001's read, come late
  settle();
  EXPECT_TRUE(page->told.empty());
  // His own.
  EXPECT_EQ(sendAndAnswer("take", "P1", lostAnswer()), QZCActionKeeper::Fate::held);
  EXPECT_EQ(page->watch().hold()->action.owner, "10002");
  take_->answer(QZCActionRead::settled("done", std::string("取件成功")));
  settle();
  EXPECT_EQ(page->told, std::vector<std::string>{"取件成功"});
  nav_->popViewControllerAnimated(false);
  settle();

  switchCourier("10001");
  auto again = push();
  ASSERT_TRUE(again->watch().hold());  // kept for him, read again at his sign-in
  EXPECT_EQ(again->watch().hold()->action.owner, "10001");
  ASSERT_EQ(take_->reads.size(), 1u);
  take_->answer(QZCActionRead::settled("cancelled", std::string("订单已取消")));
  settle();
  EXPECT_EQ(again->told, std::vector<std::string>{"订单已取消"});
}

namespace {

// A kind of another group ("label": say a label printed for the parcel), watched beside the parcel's.
std::shared_ptr<WatchStandInKind> registerLabelKind() {
  struct OwnGroup : WatchStandInKind {
    using WatchStandInKind::WatchStandInKind;
    std::string group() const override { return "label"; }
  };
  auto own = std::make_shared<OwnGroup>("label", QZCHoldWords{"确认中", "打印结果确认中", "打印结果确认中，请稍候"});
  QZCActionKeeper::shared().registerKind(own);
  return own;
}

}  // namespace

// A wait for the read of one group's action ends with that group's read only: another watched group's
// read of the same subject is not the one awaited.
TEST_F(ActionWatchTest, AWaitEndsWithTheReadOfItsOwnGroupOnly) {
  auto label = registerLabelKind();
  QZCActionWatch watch({"take", "label"});
  watch.setSubject(std::string("P1"));
  holdOne(*take_);
  holdOne(*label);
  std::vector<QZCActionWatch::ReadEnd> ends;
  watch.waitForRead("take", "P1", [&](const QZCActionWatch::ReadEnd& end) { ends.push_back(end); });
  ASSERT_TRUE(watch.isWaiting());
  label->answer(QZCActionRead::unknown());  // the label's read, not the take package's
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(watch.isWaiting());
  take_->answer(QZCActionRead::unknown());
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].kind, "take");
  EXPECT_TRUE(ends[0].stillHeld);
}

// A hold's words waiting behind another toast stay while the action they name is still being confirmed,
// whichever watched kind it is (not only the first one the page watches).
TEST_F(ActionWatchTest, HoldWordsOfASecondWatchedKindStayWhileItIsHeld) {
  auto label = registerLabelKind();
  auto page = push();
  QZCActionWatch watch({"take", "label"});
  watch.setSubject(std::string("P1"));
  holdOne(*label);
  watch.sayHoldsAsToasts(page->view(), 2);
  QZToastView::presentToastWithin(page->view(), QZToastIconType::none, "其他提示", 3);
  // A tap finds the label held: the watch says its words (in the turn after the tap).
  ASSERT_EQ(watch.begin("label", "P1").verdict, QZCActionKeeper::Begin::held);
  os::RunLoop::main().drain();
  auto waiting = [&] { return QZToastView::waitingToasts(*page->view()) > 0; };
  ASSERT_TRUE(waiting());
  label->answer(QZCActionRead::unknown());  // read, still held: its words are not stale
  EXPECT_TRUE(watch.holdOf("label", "P1"));
  EXPECT_TRUE(waiting());
  // Once it settles they are.
  keeper().readNow("label", "P1");
  label->answer(QZCActionRead::settled("done"));
  EXPECT_FALSE(waiting());
}

// A sign-out ends a page's wait and its pending reading: the next courier's action never ends the first
// one's wait, and a network coming back reads nothing for a settling of the courier who left.
TEST_F(ActionWatchTest, ASignOutEndsThePagesWaitAndItsStaleReading) {
  QZCActionWatch watch({"take"});
  int reloads = 0;
  watch.setReload([&] { ++reloads; });
  holdOne(*take_);
  int ended = 0;
  watch.waitForRead("take", "P1", [&](const QZCActionWatch::ReadEnd&) { ++ended; });
  ASSERT_TRUE(watch.isWaiting());
  sendAndAnswer("take", "P2", nullptr);  // a settling whose reading never comes back
  os::RunLoop::main().drain();
  ASSERT_EQ(reloads, 1);
  ASSERT_TRUE(watch.isStale());

  QZCSessionFacts::sharedInstance().reset();
  os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLogoutNotification);
  os::RunLoop::main().drain();
  EXPECT_FALSE(watch.isWaiting());
  EXPECT_FALSE(watch.isStale());
  switchCourier("10002");
  ASSERT_EQ(take_->reads.size(), 1u);  // the first courier's read, come late: counts for nothing
  take_->answer(QZCActionRead::unknown());
  EXPECT_EQ(sendAndAnswer("take", "P1", lostAnswer()), QZCActionKeeper::Fate::held);
  ASSERT_FALSE(take_->reads.empty());
  take_->answer(QZCActionRead::unknown());  // the second courier's read ends
  EXPECT_EQ(ended, 0);
  auto& reachability = os::net::Reachability::shared();
  reachability.setStatus(os::net::Reachability::Status::notReachable);
  reachability.setStatus(os::net::Reachability::Status::viaWiFi);
  os::RunLoop::main().drain();
  EXPECT_EQ(reloads, 1);
}

// Outcomes of different kinds are told in the order they settled, whatever the phone's clock did in
// between (set back by hours).
TEST_F(ActionWatchTest, OutcomesAreToldInTheOrderTheySettledAfterTheClockIsSetBack) {
  auto page = push();
  auto over = std::make_shared<QZInternalBaseViewController>();
  nav_->pushViewController(over, false);
  settle();
  auto clock = os::useManualClock(os::Date::now());
  holdOne(*take_);
  take_->answer(QZCActionRead::settled("done", std::string("取件成功")));
  clock->set(os::Date::now().addingTimeInterval(-2 * 3600));
  holdOne(*cancel_);
  cancel_->answer(QZCActionRead::settled("cancelled", std::string("订单已取消")));
  settle();
  EXPECT_TRUE(page->told.empty());
  nav_->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(page->told, (std::vector<std::string>{"取件成功", "订单已取消"}));
}

// A repeat sent once a read showed the action not made may be refused because the original was carried
// out in between (a spent code): the refusal is not taken for the outcome. The action is held and read;
// the state read decides: made (told with the kind's words, never the refusal's), or still not made (the
// refusal stands, with its words).
TEST_F(ActionWatchTest, ARefusedRepeatIsReadAndTheStateReadDecides) {
  for (bool madeMeanwhile : {true, false}) {
    SCOPED_TRACE(madeMeanwhile);
    holdOne(*take_);
    take_->answer(QZCActionRead::notMadeYet());
    auto again = keeper().begin("take", "P1");
    ASSERT_EQ(again.verdict, QZCActionKeeper::Begin::send);
    auto refused = os::makeError(kQZDovovezIVEErrorDomain, 3001, "验证码已使用，请重新获取");
    EXPECT_EQ(keeper().sent(again.ticket, refused, std::string("验证码已使用，请重新获取")), QZCActionKeeper::Fate::held);
    EXPECT_TRUE(keeper().held("take", "P1"));
    EXPECT_FALSE(keeper().hasUntold("take", "P1"));
    ASSERT_EQ(take_->reads.size(), 1u);  // read at once
    if (madeMeanwhile) {
      take_->answer(QZCActionRead::settled("done", std::string("取件成功")));
    } else {
      take_->answer(QZCActionRead::notMadeYet());
    }
    EXPECT_FALSE(keeper().held("take", "P1"));
    auto told = keeper().takeEveryUntold("take", "P1");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].outcome, madeMeanwhile ? "done" : "refused");
    EXPECT_EQ(told[0].message, madeMeanwhile ? "取件成功" : "验证码已使用，请重新获取");
  }
  // A first sending refused is the outcome at once: nothing was made before it.
  auto first = keeper().begin("take", "P2");
  EXPECT_EQ(keeper().sent(first.ticket, os::makeError(kQZDovovezIVEErrorDomain, 3001, "x"), std::string("x")),
            QZCActionKeeper::Fate::answered);
}

// A move told where the courier is (a grab made opens its pick-up page over whatever page is on top)
// waits while an alert is up over the window (the sign-out's): nothing is taken under it; once the alert
// has gone it is told. Answered "退出" instead, the outcome stays with the keeper for his next sign-in.
TEST_F(ActionWatchTest, AnOutcomeToldWhereTheCourierIsWaitsForTheAlertOverTheWindow) {
  auto page = push();
  auto over = std::make_shared<QZInternalBaseViewController>();
  nav_->pushViewController(over, false);
  settle();
  auto alert = os::ui::AlertController::alertControllerWithTitle(std::nullopt, std::string("确定要退出?"),
                                                                 os::ui::AlertControllerStyle::alert);
  alert->addAction(os::ui::AlertAction::actionWithTitle("取消", os::ui::AlertActionStyle::cancel, nullptr));
  over->presentViewController(alert, false);
  settle();
  auto begun = keeper().begin("take", "P1");
  ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
  keeper().sent(begun.ticket, nullptr, std::string("取件成功"));
  page->watch().tellNow();
  settle();
  EXPECT_TRUE(page->told.empty());
  EXPECT_TRUE(keeper().hasUntold("take", "P1"));
  ASSERT_TRUE(os::ui::driver::pressAlertButton("取消"));
  settle();
  EXPECT_EQ(page->told, std::vector<std::string>{"取件成功"});
  EXPECT_FALSE(keeper().hasUntold("take", "P1"));
}

// Words said at the instant another page covers their page (a grab's pick-up page pushed over it as they
// are said) were never seen: they go back to the keeper and are told again once the page is seen; words
// that stayed in sight for their time are not told again when the page is covered later.
TEST_F(ActionWatchTest, WordsCoveredAsTheyAreSaidAreToldAgainWhenThePageIsSeen) {
  auto page = push();
  sendAndAnswer("take", "P1", nullptr);  // answered, no words: nothing to tell
  auto begun = keeper().begin("take", "P1");
  keeper().sent(begun.ticket, nullptr, std::string("取件成功"));
  ASSERT_EQ(page->told, std::vector<std::string>{"取件成功"});
  auto over = std::make_shared<QZInternalBaseViewController>();
  nav_->pushViewController(over, false);  // at that very instant
  settle();
  EXPECT_TRUE(keeper().hasUntold("take", "P1"));
  nav_->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(page->told, (std::vector<std::string>{"取件成功", "取件成功"}));
  EXPECT_FALSE(keeper().hasUntold("take", "P1"));
  // Seen for their time: covered later, they stay told.
  os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter + 0.5);
  nav_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  settle();
  nav_->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(page->told.size(), 2u);
  EXPECT_FALSE(keeper().hasUntold("take", "P1"));
}

// A toast of its own (owedTo) that went with its page as the courier went back within its second was
// never seen: its outcome goes back to the keeper, and the page below that shows the thing tells it,
// once. One up its second stays told when he leaves later.
TEST_F(ActionWatchTest, AToastOfItsOwnGoneWithItsPageWithinItsSecondIsToldByThePageBelowShowingIt) {
  auto below = push();
  auto tellsByToast = [](WatchShowingPage& page) {
    page.watch().setTeller([&page](const std::vector<QZCActionOutcome>& outcomes) {
      for (const auto& outcome : outcomes) {
        page.told.push_back(outcome.message);
        QZToastView::presentOwnToastWithin(page.view(), QZToastIconType::none, outcome.message, 2,
                                           QZCActionWatch::owedTo(outcome));
      }
    });
  };
  auto page = push();
  tellsByToast(*page);
  auto begun = keeper().begin("take", "P1");
  keeper().sent(begun.ticket, nullptr, std::string("取件成功"));
  ASSERT_EQ(page->told, std::vector<std::string>{"取件成功"});
  EXPECT_TRUE(below->told.empty());
  nav_->popViewControllerAnimated(false);  // back at that very instant
  page.reset();
  os::RunLoop::main().advance(QZToastView::kSeenAfter + 0.1);
  settle();
  EXPECT_EQ(below->told, std::vector<std::string>{"取件成功"});
  EXPECT_FALSE(keeper().hasUntold("take", "P1"));
  // Up its second, then left: told for good, the page below says nothing more.
  page = push();
  tellsByToast(*page);
  begun = keeper().begin("cancel", "P1");
  keeper().sent(begun.ticket, nullptr, std::string("取消成功"));
  ASSERT_EQ(page->told, std::vector<std::string>{"取消成功"});
  os::RunLoop::main().advance(QZToastView::kSeenAfter + 0.1);
  nav_->popViewControllerAnimated(false);
  page.reset();
  settle();
  EXPECT_EQ(below->told, std::vector<std::string>{"取件成功"});
  EXPECT_FALSE(keeper().hasUntold("cancel", "P1"));
}

// Words a page lays on the window (its hints, over every page) stay in sight when another page is pushed
// over it as they are said: they are not given back, and neither that page nor this one says them again.
TEST_F(ActionWatchTest, WordsLaidOnTheWindowAreNotGivenBackWhenThePageIsCovered) {
  auto page = push();
  page->watch().setWordsOnTheWindow();
  auto begun = keeper().begin("take", "P1");
  keeper().sent(begun.ticket, nullptr, std::string("取件码错误"));
  ASSERT_EQ(page->told, std::vector<std::string>{"取件码错误"});
  auto over = push();  // a page showing the parcel too, at that very instant
  EXPECT_FALSE(keeper().hasUntold("take", "P1"));
  EXPECT_TRUE(over->told.empty());
  nav_->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(page->told.size(), 1u);
  os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter);
  keeper().resetForRelaunch();  // seen: a relaunch tells nothing
  EXPECT_FALSE(keeper().hasUntold("take", "P1"));
}

// Words told as a toast that waits its turn (another toast up, then the page covered) are owed to the
// courier they were told for (owedTo): should he sign out, or another courier sign in, before they are
// shown, the page's toasts go to the window (the page gone with his pages) and his are never shown there;
// the outcome goes back into his record, never the one signed in now, and is told once he is back.
TEST_F(ActionWatchTest, WordsWaitingAsAToastAtASignOutAreNeverShownAndGoBackToTheirCourier) {
  for (const std::string next : {"", "10002"}) {
    SCOPED_TRACE("next: " + next);
    auto page = push();
    std::weak_ptr<QZToastView> toast;
    page->watch().setTeller([&page, &toast](const std::vector<QZCActionOutcome>& outcomes) {
      for (const auto& outcome : outcomes) {
        page->told.push_back(outcome.message);
        toast = QZToastView::presentOwnToastWithin(page->view(), QZToastIconType::success, outcome.message, 2,
                                                   QZCActionWatch::owedTo(outcome));
      }
    });
    auto before = QZToastView::presentToastWithin(page->view(), QZToastIconType::none, "网络未连接", 2);
    auto begun = keeper().begin("take", "P1");
    keeper().sent(begun.ticket, nullptr, std::string("取件成功"));
    ASSERT_EQ(page->told, std::vector<std::string>{"取件成功"});
    ASSERT_TRUE(toast.lock() && toast.lock()->isWaiting());
    os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter + 0.1);  // told for good, still waiting
    nav_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);  // his centre
    settle();
    os::RunLoop::main().advance(3);
    ASSERT_TRUE(toast.lock() && toast.lock()->isWaiting());
    EXPECT_FALSE(keeper().hasUntold("take", "P1"));
    // He signs out (or another signs in): the pages he saw go.
    if (next.empty()) {
      QZCSessionFacts::sharedInstance().setProfile(nullptr);
      os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLogoutNotification);
      os::RunLoop::main().drain();
    } else {
      switchCourier(next);
    }
    page->watch().setTeller(nullptr);
    nav_->setViewControllers({root_}, false);
    page.reset();
    settle();
    EXPECT_TRUE(toast.expired()) << "shown on the window: " << (toast.lock() && toast.lock()->superview() != nullptr);
    EXPECT_EQ(os::ui::driver::findByText(window_, "取件成功"), nullptr);
    if (!next.empty()) {
      EXPECT_FALSE(keeper().hasUntold("take", "P1"));  // never the one signed in now's
    }
    switchCourier("10001");
    EXPECT_TRUE(keeper().hasUntold("take", "P1"));
    auto back = push();  // the next page showing the parcel tells it, once
    EXPECT_EQ(back->told, std::vector<std::string>{"取件成功"});
    EXPECT_FALSE(keeper().hasUntold("take", "P1"));
    nav_->popToRootViewControllerAnimated(false);
    settle();
    before.reset();
  }
}

// The words of the page's own request whose answer was lost, once the read after it told the state and
// nothing else is to be said (the read showed it not made yet, or made without words of its own), are the
// watch's too: the kind's (lostAnswerMessage), said the way the page declared, after the page's handler of
// the wait's end, once, while the courier sees the page. Not when the read settled it with words (its
// teller says those), nor when it is still held (the hold's words), nor for a request another page sent,
// nor to a courier who does not see the page (nor later, once he does: the page shows the state read).
TEST_F(ActionWatchTest, ALostAnswersWordsAreSaidByTheWatchAtTheEndOfTheReadAfterIt) {
  auto page = push();
  QZCActionWatch& watch = page->watch();
  std::vector<std::string> said;
  watch.sayHoldsWith([&](const std::string& message) { said.push_back(message); });
  auto ended = [&](const QZCActionWatch::ReadEnd&) { said.push_back("(end)"); };
  const std::string lost = "网络异常，包裹状态已刷新";
  take_->lostAnswer = lost;
  struct Case {
    const char* name;
    bool own;      // sent through this page's watch
    bool covered;  // another page pushed over this one before the read's end
    QZCActionRead read;
    std::vector<std::string> said, told;
  };
  const std::vector<Case> cases = {
      {"not made yet", true, false, QZCActionRead::notMadeYet(std::string("still 20")), {"(end)", lost}, {}},
      {"made, without words", true, false, QZCActionRead::settled("done"), {"(end)", lost}, {}},
      {"settled with words", true, false, QZCActionRead::settled("notMade", std::string("take未成功，请重试")), {"(end)"},
       {"take未成功，请重试"}},
      {"still held", true, false, QZCActionRead::unknown(std::string("still 20")), {"(end)", "取件结果确认中，请稍候"}, {}},
      {"not made yet, page covered", true, true, QZCActionRead::notMadeYet(std::string("still 20")), {"(end)"}, {}},
      {"another page's request", false, false, QZCActionRead::notMadeYet(std::string("still 20")), {"(end)"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    said.clear();
    page->told.clear();
    auto begun = c.own ? watch.begin("take", "P1") : keeper().begin("take", "P1");
    ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
    std::shared_ptr<QZInternalBaseViewController> over;
    if (c.covered) {
      over = std::make_shared<QZInternalBaseViewController>();
      nav_->pushViewController(over, false);
      settle();
    }
    ASSERT_EQ(QZCActionWatch::sent(begun.ticket, lostAnswer()), QZCActionKeeper::Fate::held);
    watch.waitForRead("take", "P1", ended);
    ASSERT_EQ(take_->reads.size(), 1u);
    take_->answer(c.read);
    os::RunLoop::main().drain();
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(page->told, c.told);
    if (over) {
      nav_->popViewControllerAnimated(false);
      settle();
    }
    EXPECT_EQ(said, c.said);  // once, and not when the page is seen again
    take_->reads.clear();
    keeper().forgetForTests("take", "P1");
  }
}

// A page that shows a hold's words outside the watch's toasts (its HUD) declares how they are taken
// down (setHoldWordsTakeDown), and takes them down nowhere itself: the watch does it when an action of
// its kinds settles while the courier sees the page, and before its teller says what became of one,
// also of one settled while the page was covered, told once he sees it again (the words he comes back
// to are no longer true). Never while he does not see the page (the window's words are another page's).
TEST_F(ActionWatchTest, TheHoldsWordsAPageShowsAreTakenDownByTheWatchAtASettlingAndBeforeItsTeller) {
  auto page = push();
  QZCActionWatch& watch = page->watch();
  std::vector<std::string> events;
  watch.setHoldWordsTakeDown([&] { events.push_back("(down)"); });
  watch.setTeller([&](const std::vector<QZCActionOutcome>& outcomes) {
    for (const auto& outcome : outcomes) events.push_back(outcome.message);
  });
  struct Case {
    const char* name;
    bool covered;                   // another page over this one as it settles
    std::optional<std::string> words;  // what it settles with
  };
  const std::vector<Case> cases = {
      {"seen, with words", false, std::string("订单已取消")},
      {"seen, without words", false, std::nullopt},
      {"covered, with words", true, std::string("订单已取消")},
      {"covered, without words", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    holdOne(*take_);
    std::shared_ptr<QZInternalBaseViewController> over;
    if (c.covered) {
      over = std::make_shared<QZInternalBaseViewController>();
      nav_->pushViewController(over, false);
      settle();
    }
    take_->answer(QZCActionRead::settled("cancelled", c.words));
    os::RunLoop::main().drain();
    if (c.covered) {
      EXPECT_TRUE(events.empty());  // he does not see the page
      nav_->popViewControllerAnimated(false);
      settle();
    }
    if (c.words) {
      // Taken down before the words are said, and the words said once.
      ASSERT_GE(events.size(), 2u);
      EXPECT_EQ(events.back(), *c.words);
      EXPECT_EQ(events[events.size() - 2], "(down)");
      EXPECT_EQ(std::count(events.begin(), events.end(), *c.words), 1);
    } else if (c.covered) {
      EXPECT_TRUE(events.empty());  // nothing told: the page draws the state when he is back
    } else {
      EXPECT_EQ(events, std::vector<std::string>{"(down)"});
    }
    EXPECT_FALSE(keeper().hasUntold("take", "P1"));
    os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter + 0.5);  // seen for their time
  }
}

// A tap whose begin() finds one held says its words once: in the turn after the tap, seen or not (he
// tapped); a page that waits for the read the tap started has them said at the wait's end instead, after
// its handler, should it end still held, and none should the read show it not made or settle it (no hold
// to speak of then): never at the tap and again at the wait's end.
TEST_F(ActionWatchTest, ATapThatFindsOneHeldAndWaitsForItsReadSaysItsWordsOnce) {
  auto page = push();
  QZCActionWatch& watch = page->watch();
  std::vector<std::string> said;
  watch.sayHoldsWith([&](const std::string& message) { said.push_back(message); });
  auto ended = [&](const QZCActionWatch::ReadEnd&) { said.push_back("(end)"); };
  const std::string words = "取件结果确认中，请稍候";
  struct Case {
    const char* name;
    bool waits;  // the page waits for the read its tap started
    QZCActionRead read;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"no wait", false, QZCActionRead::unknown(std::string("still 20")), {words}},
      {"waits, still held", true, QZCActionRead::unknown(std::string("still 20")), {"(end)", words}},
      {"waits, not made yet", true, QZCActionRead::notMadeYet(std::string("still 20")), {"(end)"}},
      {"waits, settled", true, QZCActionRead::settled("done"), {"(end)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    holdOne(*take_);  // another page's, its answer lost
    take_->answer(QZCActionRead::unknown(std::string("still 20")));
    os::RunLoop::main().drain();
    said.clear();
    ASSERT_EQ(watch.begin("take", "P1").verdict, QZCActionKeeper::Begin::held);  // the tap: read now
    if (c.waits) watch.waitForRead("take", "P1", ended);
    EXPECT_TRUE(said.empty());
    os::RunLoop::main().drain();  // the turn after the tap
    if (!c.waits) {
      EXPECT_EQ(said, c.said);
    }
    ASSERT_EQ(take_->reads.size(), 1u);
    take_->answer(c.read);
    os::RunLoop::main().drain();
    EXPECT_EQ(said, c.said);
    take_->reads.clear();
    keeper().forgetForTests("take", "P1");
  }
}

// A page whose reading again puts up its loading over its words (a list's HUD) says when it can tell: the
// words of a settling that has it read again wait for that reading to have begun, and then for its end,
// instead of being said at once and covered by the loading at once (gone under it, never seen). Settled
// by a read, and answered in time with words, alike; each told once, when the page says it can.
TEST_F(ActionWatchTest, ASettlingsWordsWaitForTheLoadingOfTheReadingAgainItCauses) {
  struct Row {
    const char* how;
    std::function<void()> settleIt;
    std::string words;
  };
  const std::vector<Row> rows = {
      {"settled by a read",
       [&] {
         holdOne(*take_);
         take_->answer(QZCActionRead::settled(QZCActionKeeper::kNotMadeOutcome, std::string("take未成功，请重试")));
       },
       "take未成功，请重试"},
      {"answered in time",
       [&] {
         auto begun = keeper().begin("take", "P1");
         keeper().sent(begun.ticket, nullptr, std::string("取件成功"));
       },
       "取件成功"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    auto page = push();
    WatchShowingPage* shown = page.get();
    bool loading = false;
    shown->watch().setReload([shown, &loading] {
      ++shown->reloads;
      loading = true;  // its HUD is up until the read comes back
    });
    shown->watch().setTellWhen([&loading] { return !loading; });
    row.settleIt();
    EXPECT_TRUE(page->told.empty());  // not in the settling's turn, before the reading's loading
    os::RunLoop::main().drain();
    EXPECT_EQ(page->reloads, 1);
    EXPECT_TRUE(page->told.empty());  // not under the loading
    EXPECT_TRUE(keeper().hasUntold("take", "P1"));
    // The read came back, the loading has gone: the page asks, and they are said, once.
    loading = false;
    shown->watch().stateRead();
    shown->watch().tellUntold();
    EXPECT_EQ(page->told, std::vector<std::string>{row.words});
    shown->watch().tellUntold();
    EXPECT_EQ(page->told.size(), 1u);
    EXPECT_FALSE(keeper().hasUntold("take", "P1"));
    shown->watch().setTellWhen(nullptr);
    shown->watch().setReload(nullptr);
    nav_->popToRootViewControllerAnimated(false);
    settle();
  }
}

// A hold's words are the watch's to say, in the way the page declared: when a tap's begin() finds one
// kept (the kept one's words), and when the page's own request comes back held while the courier sees
// the page; never for a request the page did not send, never to a courier who does not see the page,
// never for the service's "already done" (its read settles it at once). heldAnswer() says them for a
// request a service sent for the page, by the same rule.
TEST_F(ActionWatchTest, AHoldsWordsAreSaidByTheWatchOnlyForItsOwnRequestWhileThePageIsSeen) {
  auto page = push();
  QZCActionWatch& watch = page->watch();
  std::vector<std::string> said;
  watch.sayHoldsWith([&](const std::string& message) { said.push_back(message); });
  const os::ErrorRef alreadyDone = os::makeError(kQZDovovezIVEErrorDomain, WatchStandInKind::kAlreadyDoneCode, "已取件");
  struct Case {
    const char* name;
    bool covered;        // another page pushed over this one before the answer
    bool own;            // sent through this page's watch
    os::ErrorRef error;  // how its answer went
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"own, lost, seen", false, true, lostAnswer(), {"取件结果确认中，请稍候"}},
      {"own, lost, covered", true, true, lostAnswer(), {}},
      {"own, already done, seen", false, true, alreadyDone, {}},
      {"another page's, lost, seen", false, false, lostAnswer(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    said.clear();
    auto begun = c.own ? watch.begin("take", "P1") : keeper().begin("take", "P1");
    ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
    std::shared_ptr<QZInternalBaseViewController> over;
    if (c.covered) {
      over = std::make_shared<QZInternalBaseViewController>();
      nav_->pushViewController(over, false);
      settle();
    }
    ASSERT_EQ(QZCActionWatch::sent(begun.ticket, c.error), QZCActionKeeper::Fate::held);
    os::RunLoop::main().drain();  // said in the turn after the answer
    EXPECT_EQ(said, c.said);
    // A tap on the page finds it held: the kept one's words, seen or not (he tapped), and it is read.
    if (over) {
      nav_->popViewControllerAnimated(false);
      settle();
    }
    said.clear();
    EXPECT_EQ(watch.begin("take", "P1").verdict, QZCActionKeeper::Begin::held);
    os::RunLoop::main().drain();  // in the turn after the tap
    EXPECT_EQ(said, std::vector<std::string>{"取件结果确认中，请稍候"});
    take_->reads.clear();
    keeper().forgetForTests("take", "P1");
  }

  // Sent for the page by a service: said while the courier sees the page, not under another one.
  holdOne(*cancel_);
  said.clear();
  watch.heldAnswer("take", "P1");  // the group's kept one: the cancellation
  EXPECT_EQ(said, std::vector<std::string>{"取消结果确认中，请稍候"});
  nav_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  settle();
  said.clear();
  watch.heldAnswer("take", "P1");
  EXPECT_TRUE(said.empty());
}

// The hold's words at a wait's end and at a tap are the watch's too, said the way the page declared, once:
// after the page's own handler of the end (which takes its loading down); for its own request come back
// held and waited on, at the wait's end only (not at the answer as well); with the waited kind's words
// for a read that could not tell; nothing for a read that showed it not made, or to a courier who does
// not see the page. A tap on a flow that would start it, while one is held, says them and reads it.
TEST_F(ActionWatchTest, AHoldsWordsAtAWaitsEndOrATapAreSaidByTheWatchOnceAfterThePagesHandler) {
  auto page = push();
  QZCActionWatch& watch = page->watch();
  std::vector<std::string> said;
  watch.sayHoldsWith([&](const std::string& message) { said.push_back(message); });
  auto ended = [&](const QZCActionWatch::ReadEnd&) { said.push_back("(end)"); };
  take_->unread = "包裹状态确认中，网络恢复后将自动刷新";

  // Its own request's answer lost, and the page waits for the read that follows.
  auto begun = watch.begin("take", "P1");
  ASSERT_EQ(begun.verdict, QZCActionKeeper::Begin::send);
  ASSERT_EQ(QZCActionWatch::sent(begun.ticket, lostAnswer()), QZCActionKeeper::Fate::held);
  watch.waitForRead("take", "P1", ended);
  os::RunLoop::main().drain();
  EXPECT_TRUE(said.empty()) << "said at the answer as well as at the wait's end";
  take_->answer(QZCActionRead::unknown(std::string("still 20")));
  EXPECT_EQ(said, (std::vector<std::string>{"(end)", "取件结果确认中，请稍候"}));

  struct Case {
    const char* name;
    const char* waitedKind;
    QZCActionRead read;
    bool covered;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"read told it still held", "take", QZCActionRead::unknown(std::string("still 20")), false,
       {"(end)", "取件结果确认中，请稍候"}},
      {"read could not tell, waited on the take", "take", QZCActionRead::failed(false), false,
       {"(end)", "包裹状态确认中，网络恢复后将自动刷新"}},
      {"read could not tell, waited on the cancellation", "cancel", QZCActionRead::failed(false), false,
       {"(end)", "取件结果确认中，请稍候"}},
      {"read showed it not made yet", "take", QZCActionRead::notMadeYet(std::string("still 20")), false, {"(end)"}},
      {"read told it still held, page covered", "take", QZCActionRead::unknown(std::string("still 20")), true, {"(end)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    said.clear();
    std::shared_ptr<QZInternalBaseViewController> over;
    if (c.covered) {
      over = std::make_shared<QZInternalBaseViewController>();
      nav_->pushViewController(over, false);
      settle();
    }
    watch.readAndWait(c.waitedKind, "P1", ended);
    ASSERT_EQ(take_->reads.size(), 1u);
    take_->answer(c.read);
    EXPECT_EQ(said, c.said);
    if (over) {
      nav_->popViewControllerAnimated(false);
      settle();
    }
  }

  // A tap that would start a take of the parcel finds the kept one (ready again or not: read not made
  // yet above, so first held again by a read).
  said.clear();
  keeper().readNow("take", "P1");
  take_->answer(QZCActionRead::unknown(std::string("still 20")));
  ASSERT_TRUE(QZCActionWatch::stopsSending("take", "P1"));
  EXPECT_TRUE(watch.tapFindsHeld("cancel", "P1"));
  EXPECT_EQ(said, std::vector<std::string>{"取件结果确认中，请稍候"});
  ASSERT_EQ(take_->reads.size(), 1u) << "the tap reads it";
  take_->answer(QZCActionRead::settled("done"));
  said.clear();
  EXPECT_FALSE(watch.tapFindsHeld("cancel", "P1"));
  EXPECT_TRUE(said.empty());
}

// A thing changed past the keeper (an answer in time carrying it, a page's own read) travels on the one
// channel the settlings do: every page following it gets it as read (onChange, "changed") and reads what
// it lists again; the page that found it does not hear itself; another subject's page neither; nothing
// kept, waited for or out of the page's changes.
TEST_F(ActionWatchTest, AThingChangedPastTheKeeperReachesEveryPageFollowingItWithWhatWasRead) {
  auto page = push();  // the parcel P1's page, waiting on a held take package
  QZCActionWatch lists({"cancel"});  // a page listing every parcel (another kind of the group)
  std::vector<std::string> listed;
  int listReloads = 0;
  lists.onChange([&](const QZCActionWatch::Change& change) {
    if (const auto* read = change.readAs<std::string>()) listed.push_back(change.state + ":" + change.subject + ":" + *read);
  });
  lists.setReload([&] { ++listReloads; });
  QZCActionWatch other({"take"});  // the parcel P2's page
  other.setSubject(std::string("P2"));
  int otherChanges = 0;
  other.onChange([&](const QZCActionWatch::Change&) { ++otherChanges; });
  holdOne(*take_);
  int ended = 0;
  page->watch().waitForRead("take", "P1", [&](const QZCActionWatch::ReadEnd&) { ++ended; });
  page->changes.clear();

  // P1's page finds its parcel moved on by its own read: the others follow it, not itself.
  page->watch().changedByOwnRead("take", "P1", std::string("taken"));
  os::RunLoop::main().drain();
  EXPECT_EQ(listed, std::vector<std::string>{"changed:P1:taken"});
  EXPECT_EQ(listReloads, 1);
  EXPECT_TRUE(page->changes.empty());
  EXPECT_EQ(page->reloads, 0);
  EXPECT_EQ(otherChanges, 0);

  // An answer in time, told by a service with the page gone: every page following P1 follows it.
  QZCActionWatch::changedElsewhere("take", "P1", std::string("waybill back"));
  os::RunLoop::main().drain();
  EXPECT_EQ(listed.back(), "changed:P1:waybill back");
  EXPECT_EQ(listReloads, 2);
  EXPECT_EQ(page->changes, std::vector<std::string>{"take:changed"});
  EXPECT_EQ(page->reloads, 1);
  EXPECT_EQ(otherChanges, 0);
  // Nothing kept changed: the hold, the wait and what is out stay as they were.
  EXPECT_TRUE(page->watch().hold());
  EXPECT_TRUE(page->watch().isWaiting());
  EXPECT_EQ(ended, 0);
}
