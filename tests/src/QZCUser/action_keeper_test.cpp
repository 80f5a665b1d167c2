// The one keeper of actions whose answer may be lost, with a kind whose reads the test answers: kept
// before the request goes out (as jq reads the defaults file), held after a kill or a lost answer and
// read by itself, settled by the state or the window, told once, per courier, and reads that end.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXError.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/Reachability.h"
#include "os/net/TransportError.h"
#include "tests/support/TestSupport.h"

namespace {

// A kind whose reads wait for the test to answer them.
class KeeperTestKind : public QZCActionKind {
 public:
  explicit KeeperTestKind(std::string name, std::string group = {}) : name_(std::move(name)), group_(std::move(group)) {}
  std::string name() const override { return name_; }
  std::string group() const override { return group_.empty() ? name_ : group_; }
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override {
    reads.push_back({action, std::move(done)});
  }
  std::string notMadeMessage(const QZCKeptAction&) const override { return "没有成功，请重试"; }
  bool isAlreadyDone(const QZCKeptAction&, const os::ErrorRef& error) const override {
    return error && error->code() == 2303;
  }
  // Answers the oldest read waiting.
  void answer(QZCActionRead result) {
    ASSERT_FALSE(reads.empty());
    auto read = std::move(reads.front());
    reads.pop_front();
    read.second(std::move(result));
  }
  std::deque<std::pair<QZCKeptAction, std::function<void(QZCActionRead)>>> reads;

 private:
  std::string name_, group_;
};

class ActionKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = os::useManualClock();
    keeper().resetForTests();
    os::UserDefaults::resetStandardUserDefaults();
    clearDefaults();
    signIn("10001");
    kind_ = std::make_shared<KeeperTestKind>("duty");
    keeper().registerKind(kind_);
    observer_ = os::NotificationCenter::defaultCenter().addObserverForName(
        kQZCActionKeeperNotification, {}, [this](const os::Notification& note) {
          states_.push_back(note.userInfo.value("kind", std::string()) + ":" + note.userInfo.value("state", std::string()) +
                            (note.userInfo.contains("outcome") ? ":" + note.userInfo["outcome"].get<std::string>() : ""));
        });
  }
  void TearDown() override {
    os::NotificationCenter::defaultCenter().removeObserver(observer_);
    keeper().resetForTests();
    clearDefaults();
    QZCSessionFacts::sharedInstance().reset();
    os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
    os::RunLoop::main().drain();
    os::setClock(nullptr);
  }
  static QZCActionKeeper& keeper() { return QZCActionKeeper::shared(); }
  static void clearDefaults() {
    auto& defaults = os::UserDefaults::standardUserDefaults();
    const os::Value all = defaults.dictionaryRepresentation();
    for (const auto& item : all.items()) {
      if (item.key().rfind(QZCActionKeeper::kDefaultsKeyPrefix, 0) == 0) defaults.removeObjectForKey(item.key());
    }
    defaults.synchronize();
  }
  static void signIn(const std::string& courier) {
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = courier;
    QZCSessionFacts::sharedInstance().setProfile(profile);
  }
  // Another courier signs in on the phone (or out, with an empty id), as the session service tells it.
  static void switchCourier(const std::string& courier) {
    if (courier.empty()) {
      QZCSessionFacts::sharedInstance().reset();
      os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLogoutNotification);
    } else {
      signIn(courier);
      os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
    }
    os::RunLoop::main().drain();
  }
  // What the defaults file on disk holds for the kind and courier, as jq reads it.
  static std::string stored(const std::string& kind, const std::string& courier, const std::string& filter) {
    std::string file = os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName());
    return testsupport::run("jq -r '.\"" + QZCActionKeeper::defaultsKey(kind, courier) + "\" // empty | fromjson | " +
                            filter + "' " + file);
  }
  static os::ErrorRef lostAnswer() { return os::net::makeTransportError(os::net::TransportErrorCode::timedOut); }
  static os::ErrorRef neverLeft() {
    return os::net::makeTransportError(os::net::TransportErrorCode::notConnectedToInternet);
  }
  static os::ErrorRef refusal(long long code) { return os::makeError(kQZDovovezIVEErrorDomain, code, "refused"); }
  void advance(double seconds) { os::RunLoop::main().advance(seconds); }

  std::shared_ptr<os::ManualClock> clock_;
  std::shared_ptr<KeeperTestKind> kind_;
  std::shared_ptr<os::ObserverToken> observer_;
  std::vector<std::string> states_;
};

// Kept in the defaults file before the request goes out; an answer forgets it, and how the request went
// decides whether it is held: a time-out holds, a refusal or a request that never left forgets.
TEST_F(ActionKeeperTest, AnActionIsStoredBeforeItIsSentAndItsAnswerDecidesWhetherItIsHeld) {
  struct Case {
    const char* name;
    os::ErrorRef error;
    QZCActionKeeper::Fate fate;
    bool held;
  };
  const Case cases[] = {
      {"answered", nullptr, QZCActionKeeper::Fate::answered, false},
      {"refused", refusal(2004), QZCActionKeeper::Fate::answered, false},
      {"never left", neverLeft(), QZCActionKeeper::Fate::plainFailure, false},
      {"answer lost", lostAnswer(), QZCActionKeeper::Fate::held, true},
      {"already done", refusal(2303), QZCActionKeeper::Fate::held, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(keeper().begin("duty", "", {{"online", false}}), QZCActionKeeper::Begin::send);
    EXPECT_EQ(stored("duty", "10001", "[.owner, (.actions[] | .subject, (.asked.online|tostring))] | join(\" \")"),
              "10001  false\n");
    // Out now: a second tap for the same intent sends nothing, and nothing is read while it is out.
    EXPECT_EQ(keeper().begin("duty", "", {{"online", true}}), QZCActionKeeper::Begin::held);
    os::RunLoop::main().drain();
    EXPECT_TRUE(kind_->reads.empty());

    EXPECT_EQ(keeper().sent("duty", "", c.error), c.fate);
    os::RunLoop::main().drain();
    EXPECT_EQ(keeper().isHeld("duty", ""), c.held);
    if (c.held) {
      ASSERT_EQ(kind_->reads.size(), 1u);  // read at once
      EXPECT_EQ(kind_->reads.front().first.asked.value("online", true), false);
      kind_->answer(QZCActionRead::settled("done"));
    }
    EXPECT_FALSE(keeper().isHeld("duty", ""));
    EXPECT_EQ(stored("duty", "10001", ".owner"), "");  // the key is gone
  }
}

// An app killed while the request was out: the next process finds it kept, holds it and reads it by
// itself, with no page asking; a tap meanwhile only reads.
TEST_F(ActionKeeperTest, AnActionOutWhenTheAppIsKilledIsHeldAndReadByTheNextProcess) {
  ASSERT_EQ(keeper().begin("duty", "", {{"online", false}}), QZCActionKeeper::Begin::send);
  os::UserDefaults::resetStandardUserDefaults();  // the file is all that outlives the process
  keeper().resetForRelaunch();
  auto held = keeper().held("duty", "");
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->inFlight);
  os::RunLoop::main().drain();
  ASSERT_EQ(kind_->reads.size(), 1u);
  EXPECT_TRUE(keeper().held("duty", "")->reading);
  EXPECT_EQ(keeper().begin("duty", "", {{"online", true}}), QZCActionKeeper::Begin::held);
  EXPECT_EQ(kind_->reads.size(), 1u);  // a read is on its way already

  // Still as before: read again after a growing wait, 2 s then 4 s.
  kind_->answer(QZCActionRead::unknown());
  advance(1.9);
  EXPECT_TRUE(kind_->reads.empty());
  advance(0.2);
  ASSERT_EQ(kind_->reads.size(), 1u);
  kind_->answer(QZCActionRead::unknown());
  advance(3.9);
  EXPECT_TRUE(kind_->reads.empty());
  advance(0.2);
  ASSERT_EQ(kind_->reads.size(), 1u);
  kind_->answer(QZCActionRead::settled("done"));
  EXPECT_FALSE(keeper().isHeld("duty", ""));
  EXPECT_EQ(states_.back(), "duty:settled:done");
  // A settling without words leaves nothing to tell.
  EXPECT_FALSE(keeper().takeUntold("duty", ""));
}

// The answer of a request sent by an app killed since (the test's process goes on: a real one would
// never hear it) changes nothing kept: the new process holds the action and its reads settle it.
TEST_F(ActionKeeperTest, TheAnswerOfAKilledAppsRequestChangesNothingKept) {
  ASSERT_EQ(keeper().begin("duty", "", {{"online", false}}), QZCActionKeeper::Begin::send);
  keeper().resetForRelaunch();
  ASSERT_TRUE(keeper().isHeld("duty", ""));
  os::RunLoop::main().drain();
  ASSERT_EQ(kind_->reads.size(), 1u);
  EXPECT_EQ(keeper().sent("duty", "", nullptr), QZCActionKeeper::Fate::answered);
  EXPECT_EQ(keeper().sent("duty", "", lostAnswer()), QZCActionKeeper::Fate::held);
  EXPECT_EQ(keeper().sent("duty", "", neverLeft()), QZCActionKeeper::Fate::plainFailure);
  EXPECT_TRUE(keeper().isHeld("duty", ""));
  EXPECT_EQ(stored("duty", "10001", ".actions | length"), "1\n");
  EXPECT_EQ(kind_->reads.size(), 1u);
  kind_->answer(QZCActionRead::settled("done"));
  EXPECT_FALSE(keeper().isHeld("duty", ""));
}

// An outcome with words keeps what its action asked, for the page that tells it (a grab's order to
// open), across a relaunch too.
TEST_F(ActionKeeperTest, AnUntoldOutcomeKeepsWhatItsActionAsked) {
  const os::Value asked = {{"order_ids", {"9000001"}}, {"tasks", 1}};
  ASSERT_EQ(keeper().begin("duty", "TG1", asked), QZCActionKeeper::Begin::send);
  keeper().sent("duty", "TG1", lostAnswer());
  kind_->answer(QZCActionRead::settled("done", "抢单成功"));
  EXPECT_EQ(stored("duty", "10001", ".untold[] | [.subject, .asked.order_ids[0]] | join(\" \")"), "TG1 9000001\n");
  os::UserDefaults::resetStandardUserDefaults();
  keeper().resetForRelaunch();
  auto told = keeper().takeUntold("duty", "TG1");
  ASSERT_TRUE(told);
  EXPECT_EQ(told->message, "抢单成功");
  EXPECT_EQ(told->asked, asked);
  // A record written before outcomes kept it reads as having asked nothing.
  auto old = QZCActionKeeper::parse(
      R"({"kind":"duty","owner":"10001","actions":[],"untold":[{"subject":"","outcome":"notMade","message":"x","settled_at_ms":1}]})",
      "duty", "10001");
  ASSERT_TRUE(old);
  ASSERT_EQ(old->untold.size(), 1u);
  EXPECT_EQ(old->untold[0].asked, os::Value::object());
}

// The window: once the request can no longer be carried out, a read that still does not show it made
// ends it "not made", said once, by whichever page takes it first, after a relaunch too.
TEST_F(ActionKeeperTest, AfterTheStampWindowAnUnchangedStateEndsItNotMadeAndTheWordsAreToldOnce) {
  ASSERT_EQ(keeper().begin("duty", "", {{"online", false}}), QZCActionKeeper::Begin::send);
  keeper().sent("duty", "", lostAnswer());
  kind_->answer(QZCActionRead::unknown());
  advance(QZCConfirmRetry::kStampLifetime + 1);  // reads on the way answer nothing
  while (!kind_->reads.empty()) kind_->answer(QZCActionRead::unknown());
  EXPECT_FALSE(keeper().isHeld("duty", ""));
  EXPECT_EQ(states_.back(), "duty:settled:notMade");
  EXPECT_EQ(stored("duty", "10001", ".untold[] | [.outcome, .message] | join(\" \")"), "notMade 没有成功，请重试\n");

  os::UserDefaults::resetStandardUserDefaults();
  keeper().resetForRelaunch();
  EXPECT_TRUE(keeper().hasUntold("duty", ""));
  auto told = keeper().takeUntold("duty");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].message, "没有成功，请重试");
  EXPECT_FALSE(keeper().takeUntold("duty", ""));
  advance(120);
  EXPECT_TRUE(kind_->reads.empty());  // nothing read any more
}

// Reads that keep failing: within the window they go on with the growing wait; past it a failure of the
// network schedules none (the network coming back reads again), and a refusal of the read ends it.
TEST_F(ActionKeeperTest, ReadsThatKeepFailingEndOnceTheWindowHasPassed) {
  ASSERT_EQ(keeper().begin("duty", "", {{"online", false}}), QZCActionKeeper::Begin::send);
  keeper().sent("duty", "", lostAnswer());
  kind_->answer(QZCActionRead::failed(true));
  advance(2.1);
  ASSERT_EQ(kind_->reads.size(), 1u);  // a refusal within the window proves nothing yet
  clock_->set(os::Date::now().addingTimeInterval(QZCConfirmRetry::kStampLifetime));
  kind_->answer(QZCActionRead::failed(false));
  advance(3600);
  EXPECT_TRUE(kind_->reads.empty()) << "read on after the window while reads fail";
  EXPECT_TRUE(keeper().isHeld("duty", ""));

  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::notReachable);
  os::RunLoop::main().drain();
  os::net::Reachability::shared().setStatus(os::net::Reachability::Status::viaWiFi);
  os::RunLoop::main().drain();
  ASSERT_EQ(kind_->reads.size(), 1u);  // the network came back
  kind_->answer(QZCActionRead::failed(true));
  EXPECT_FALSE(keeper().isHeld("duty", ""));
  EXPECT_EQ(states_.back(), "duty:settled:notMade");
}

// A kind that judges the window itself (its reader asks the service whether the request can still be
// carried out): a phone clock gone far ahead never ends it "not made"; reads go on with the growing wait
// until its reader settles it, and past the window a failed read still waits for the network.
class KeeperOwnWindowKind : public KeeperTestKind {
 public:
  KeeperOwnWindowKind() : KeeperTestKind("ownWindow") {}
  bool judgesOwnWindow() const override { return true; }
};

TEST_F(ActionKeeperTest, AKindThatJudgesItsOwnWindowIsNeverEndedNotMadeByThePhonesClock) {
  auto own = std::make_shared<KeeperOwnWindowKind>();
  keeper().registerKind(own);
  ASSERT_EQ(keeper().begin("ownWindow", "", {{"cents", 500}}), QZCActionKeeper::Begin::send);
  keeper().sent("ownWindow", "", lostAnswer());
  ASSERT_EQ(own->reads.size(), 1u);
  clock_->set(os::Date::now().addingTimeInterval(QZCConfirmRetry::kStampLifetime * 10));
  own->answer(QZCActionRead::unknown());
  EXPECT_TRUE(keeper().isHeld("ownWindow", ""));
  advance(QZCConfirmRetry::kFirstWait + 0.1);
  ASSERT_EQ(own->reads.size(), 1u) << "an unknown state past the window is read again";
  own->answer(QZCActionRead::failed(true));
  EXPECT_TRUE(keeper().isHeld("ownWindow", ""));
  advance(3600);
  EXPECT_TRUE(own->reads.empty()) << "read on after the window while reads fail";
  keeper().readNow("ownWindow", "");
  own->answer(QZCActionRead::settled("didNotGoThrough", std::string("未成功")));
  EXPECT_FALSE(keeper().isHeld("ownWindow", ""));
  EXPECT_EQ(states_.back(), "ownWindow:settled:didNotGoThrough");
  EXPECT_EQ(stored("ownWindow", "10001", ".untold[] | [.outcome, .message] | join(\" \")"), "didNotGoThrough 未成功\n");
}

// Kept per courier: another courier signing in on the phone neither sees nor reads the first one's, and
// the first one's answers on their way count no more; his action is read again when he is back.
TEST_F(ActionKeeperTest, AnotherCourierOnThePhoneNeitherSeesNorSettlesTheFirstOnes) {
  ASSERT_EQ(keeper().begin("duty", "", {{"online", false}}), QZCActionKeeper::Begin::send);
  keeper().sent("duty", "", lostAnswer());
  ASSERT_EQ(kind_->reads.size(), 1u);

  switchCourier("10002");
  EXPECT_FALSE(keeper().isHeld("duty", ""));
  kind_->answer(QZCActionRead::settled("done"));  // 10001's read, answered under 10002
  EXPECT_EQ(stored("duty", "10001", ".actions | length"), "1\n");
  EXPECT_EQ(keeper().begin("duty", "", {{"online", true}}), QZCActionKeeper::Begin::send);
  EXPECT_EQ(keeper().sent("duty", "", nullptr), QZCActionKeeper::Fate::answered);
  EXPECT_TRUE(kind_->reads.empty());

  switchCourier("");
  switchCourier("10001");
  ASSERT_EQ(kind_->reads.size(), 1u);  // his own, read at his sign-in
  EXPECT_EQ(kind_->reads.front().first.owner, "10001");
  kind_->answer(QZCActionRead::settled("done"));
  EXPECT_FALSE(keeper().isHeld("duty", ""));
}

// A sign-out while the request is out: its answer still reaches his record, and a lost one stays kept
// for him, held at his next sign-in.
TEST_F(ActionKeeperTest, AnAnswerThatComesAfterTheCourierSignedOutReachesHisRecord) {
  ASSERT_EQ(keeper().begin("duty", "", {}), QZCActionKeeper::Begin::send);
  switchCourier("");
  keeper().sent("duty", "", nullptr);
  EXPECT_EQ(stored("duty", "10001", ".actions | length"), "");

  switchCourier("10001");
  ASSERT_EQ(keeper().begin("duty", "", {}), QZCActionKeeper::Begin::send);
  switchCourier("10002");
  keeper().sent("duty", "", lostAnswer());
  EXPECT_EQ(stored("duty", "10001", ".actions | length"), "1\n");
  EXPECT_TRUE(kind_->reads.empty());
  switchCourier("10001");
  EXPECT_EQ(kind_->reads.size(), 1u);
}

// Kinds of one group hold each other on one subject (a take package and a cancellation of one order);
// other subjects and other groups go on.
TEST_F(ActionKeeperTest, KindsOfOneGroupHoldEachOtherOnOneSubject) {
  auto take = std::make_shared<KeeperTestKind>("takePackage", "order");
  auto cancel = std::make_shared<KeeperTestKind>("cancel", "order");
  keeper().registerKind(take);
  keeper().registerKind(cancel);
  ASSERT_EQ(keeper().begin("takePackage", "9000001"), QZCActionKeeper::Begin::send);
  keeper().sent("takePackage", "9000001", lostAnswer());
  EXPECT_EQ(keeper().begin("cancel", "9000001"), QZCActionKeeper::Begin::held);
  EXPECT_EQ(keeper().held("cancel", "9000001")->kind, "takePackage");
  EXPECT_EQ(keeper().begin("cancel", "9000002"), QZCActionKeeper::Begin::send);
  EXPECT_EQ(keeper().begin("duty", "9000001"), QZCActionKeeper::Begin::send);
  EXPECT_EQ(take->reads.size(), 1u);
  EXPECT_TRUE(cancel->reads.empty());
}

// Without a courier, or when the defaults cannot be written, nothing is begun (so nothing is sent).
TEST_F(ActionKeeperTest, NothingIsBegunWithoutACourierOrAKind) {
  EXPECT_EQ(keeper().begin("unknownKind", ""), QZCActionKeeper::Begin::notStored);
  switchCourier("");
  EXPECT_EQ(keeper().begin("duty", ""), QZCActionKeeper::Begin::notStored);
}

// What the defaults hold is read with care: another kind's or owner's text is nothing, an entry that
// does not read is left out, a time stamp ahead of the phone's clock is brought back to now.
TEST_F(ActionKeeperTest, AStoredTextThatDoesNotReadCountsAsNothingKept) {
  const std::string good = R"({"subject":"","asked":{"online":false},"sent_at_ms":1765584000000})";
  struct Case {
    std::string text;
    std::size_t actions;
  };
  const Case cases[] = {
      {"not json", 0},
      {R"({"kind":"duty","owner":"10002","actions":[)" + good + "]}", 0},
      {R"({"kind":"grab","owner":"10001","actions":[)" + good + "]}", 0},
      {R"({"kind":"duty","owner":"10001","actions":)" + good + "}", 0},
      {R"({"kind":"duty","owner":"10001","actions":[)" + good + "]}", 1},
      {R"({"kind":"duty","owner":"10001","actions":[1,{"subject":7},)" + good + "]}", 1},
      {R"({"kind":"duty","owner":"10001","actions":[{"subject":"","asked":[],"sent_at_ms":1}]})", 0},
      {R"({"kind":"duty","owner":"10001","actions":[{"subject":"","asked":{},"sent_at_ms":1.5}]})", 0},
      {R"({"kind":"duty","owner":"10001","actions":[{"subject":"","asked":{},"sent_at_ms":99999999999999999999}]})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto record = QZCActionKeeper::parse(c.text, "duty", "10001");
    EXPECT_EQ(record ? record->actions.size() : 0u, c.actions);
  }
  // Sent "an hour from now" by a clock since set back: held, and too old after the window from now.
  auto& defaults = os::UserDefaults::standardUserDefaults();
  std::int64_t ahead = static_cast<std::int64_t>((os::Date::now().timeIntervalSince1970() + 3600) * 1000);
  defaults.setObject(os::Value(R"({"kind":"duty","owner":"10001","actions":[{"subject":"","asked":{},"sent_at_ms":)" +
                               std::to_string(ahead) + "}]}"),
                     QZCActionKeeper::defaultsKey("duty", "10001"));
  keeper().resetForRelaunch();
  auto held = keeper().held("duty", "");
  ASSERT_TRUE(held);
  EXPECT_LE(held->sentAt().timeIntervalSince1970(), os::Date::now().timeIntervalSince1970());
}

}  // namespace
