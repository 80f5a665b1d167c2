// The one keeper of actions whose answer may be lost, with a kind whose reads the test answers: kept
// before the request goes out (as jq reads the defaults file), held after a kill or a lost answer and
// read by itself, settled by the state or the window, told once, per courier, and reads that end.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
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
#include "os/foundation/Value.h"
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
    auto begun = keeper().begin("duty", "", {{"online", false}});
    ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
    EXPECT_EQ(stored("duty", "10001", "[.owner, (.actions[] | .subject, (.asked.online|tostring))] | join(\" \")"),
              "10001  false\n");
    // Out now: a second tap for the same intent sends nothing, and nothing is read while it is out.
    EXPECT_EQ(keeper().begin("duty", "", {{"online", true}}), QZCActionKeeper::Begin::held);
    os::RunLoop::main().drain();
    EXPECT_TRUE(kind_->reads.empty());

    EXPECT_EQ(keeper().sent(begun.ticket, c.error), c.fate);
    // Told once: a second word of the same sending changes nothing.
    EXPECT_EQ(keeper().sent(begun.ticket, nullptr), QZCActionKeeper::Fate::answered);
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
  auto begun = keeper().begin("duty", "", {{"online", false}});
  ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
  keeper().resetForRelaunch();
  ASSERT_TRUE(keeper().isHeld("duty", ""));
  os::RunLoop::main().drain();
  ASSERT_EQ(kind_->reads.size(), 1u);
  EXPECT_EQ(keeper().sent(begun.ticket, nullptr), QZCActionKeeper::Fate::answered);
  EXPECT_EQ(keeper().sent(begun.ticket, lostAnswer()), QZCActionKeeper::Fate::held);
  EXPECT_EQ(keeper().sent(begun.ticket, neverLeft()), QZCActionKeeper::Fate::plainFailure);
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
  auto begun = keeper().begin("duty", "TG1", asked);
  ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
  keeper().sent(begun.ticket, lostAnswer());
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

// Words an answer in time is told with are kept as an untold outcome for the ticket's courier, as a
// settling's are, and none is dropped: two outcomes on one subject are both kept, in the order they
// came. A plain failure's words are kept too ("notSent"); a held one's come with its settling. Words of
// an answer that comes after its courier signed out wait in his record for him, never another's.
TEST_F(ActionKeeperTest, WordsOfAnAnswerInTimeAreKeptForItsCourierAndNoOutcomeReplacesAnother) {
  auto first = keeper().begin("duty", "", {{"online", true}});
  keeper().sent(first.ticket, lostAnswer());
  kind_->answer(QZCActionRead::settled("done", "已上班"));
  auto second = keeper().begin("duty", "", {{"online", false}});
  ASSERT_EQ(second, QZCActionKeeper::Begin::send);
  EXPECT_EQ(keeper().sent(second.ticket, QZCActionKeeper::Fate::answered, "done", std::string("已下班")),
            QZCActionKeeper::Fate::answered);
  EXPECT_EQ(states_.back(), "duty:settled:done");
  auto third = keeper().begin("duty", "", {{"online", true}});
  EXPECT_EQ(keeper().sent(third.ticket, neverLeft(), std::string("网络不可用")), QZCActionKeeper::Fate::plainFailure);
  EXPECT_EQ(states_.back(), "duty:forgotten:notSent");
  auto fourth = keeper().begin("duty", "", {{"online", true}});
  EXPECT_EQ(keeper().sent(fourth.ticket, lostAnswer(), std::string("不该记下")), QZCActionKeeper::Fate::held);
  EXPECT_EQ(stored("duty", "10001", ".untold[] | [.outcome, .message] | join(\" \")"),
            "done 已上班\ndone 已下班\nnotSent 网络不可用\n");
  auto told = keeper().takeEveryUntold("duty", "");
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].message, "已上班");
  EXPECT_EQ(told[1].message, "已下班");
  EXPECT_EQ(told[2].message, "网络不可用");
  EXPECT_FALSE(keeper().hasUntold("duty", ""));
  // Told, not yet seen: still stored (a kill now tells them after the relaunch), never given twice.
  EXPECT_EQ(stored("duty", "10001", ".untold | length"), "3\n");
  EXPECT_TRUE(keeper().takeEveryUntold("duty", "").empty());
  keeper().seen("10001", told);
  EXPECT_EQ(stored("duty", "10001", ".untold | length"), "0\n");  // the held fourth keeps the record
  kind_->answer(QZCActionRead::unknown());
  keeper().forgetForTests("duty", "");

  // Answered after its courier signed out: kept in his record, told to him, not to the next courier.
  auto his = keeper().begin("duty", "", {{"online", true}});
  switchCourier("10002");
  keeper().sent(his.ticket, QZCActionKeeper::Fate::answered, "done", std::string("已上班"));
  EXPECT_FALSE(keeper().hasUntold("duty", ""));
  EXPECT_EQ(stored("duty", "10001", ".untold[] | .message"), "已上班\n");
  switchCourier("10001");
  auto back = keeper().takeUntold("duty", "");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->message, "已上班");
}

// The window: once the request can no longer be carried out, a read that still does not show it made
// ends it "not made", said once, by whichever page takes it first, after a relaunch too.
TEST_F(ActionKeeperTest, AfterTheStampWindowAnUnchangedStateEndsItNotMadeAndTheWordsAreToldOnce) {
  auto begun = keeper().begin("duty", "", {{"online", false}});
  ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
  keeper().sent(begun.ticket, lostAnswer());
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
  auto begun = keeper().begin("duty", "", {{"online", false}});
  ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
  keeper().sent(begun.ticket, lostAnswer());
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
  auto begun = keeper().begin("ownWindow", "", {{"cents", 500}});
  ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
  keeper().sent(begun.ticket, lostAnswer());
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
  auto first = keeper().begin("duty", "", {{"online", false}});
  ASSERT_EQ(first, QZCActionKeeper::Begin::send);
  keeper().sent(first.ticket, lostAnswer());
  ASSERT_EQ(kind_->reads.size(), 1u);

  switchCourier("10002");
  EXPECT_FALSE(keeper().isHeld("duty", ""));
  kind_->answer(QZCActionRead::settled("done"));  // 10001's read, answered under 10002
  EXPECT_EQ(stored("duty", "10001", ".actions | length"), "1\n");
  auto second = keeper().begin("duty", "", {{"online", true}});
  EXPECT_EQ(second, QZCActionKeeper::Begin::send);
  EXPECT_EQ(keeper().sent(second.ticket, nullptr), QZCActionKeeper::Fate::answered);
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
  auto first = keeper().begin("duty", "", {});
  ASSERT_EQ(first, QZCActionKeeper::Begin::send);
  switchCourier("");
  keeper().sent(first.ticket, nullptr);
  EXPECT_EQ(stored("duty", "10001", ".actions | length"), "");

  switchCourier("10001");
  auto second = keeper().begin("duty", "", {});
  ASSERT_EQ(second, QZCActionKeeper::Begin::send);
  switchCourier("10002");
  keeper().sent(second.ticket, lostAnswer());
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
  auto begun = keeper().begin("takePackage", "9000001");
  ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
  keeper().sent(begun.ticket, lostAnswer());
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

namespace {

// Two couriers on one phone with an action of the same kind and subject out at once (A's sent, he signs
// out, B signs in and sends his): each answer settles only its own courier's action, B's in memory
// while he is signed in, A's in his stored record. Whatever A's answer says, B's stays out, and B's
// answer then holds or forgets B's only.
TEST_F(ActionKeeperTest, EachAnswerSettlesOnlyItsOwnCouriersActionWhenTwoShareThePhone) {
  struct Case {
    const char* name;
    os::ErrorRef aAnswer;
    bool aKept;  // A's record still holds his after his answer
  };
  const Case cases[] = {
      {"A's answered", nullptr, false},
      {"A's refused", refusal(2004), false},
      {"A's never left", neverLeft(), false},
      {"A's answer lost", lostAnswer(), true},
      {"A's already done", refusal(2303), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    switchCourier("10001");
    auto a = keeper().begin("duty", "", {{"online", false}});
    ASSERT_EQ(a, QZCActionKeeper::Begin::send);
    EXPECT_EQ(a.ticket.owner, "10001");
    switchCourier("");
    switchCourier("10002");
    auto b = keeper().begin("duty", "", {{"online", true}});
    ASSERT_EQ(b, QZCActionKeeper::Begin::send) << "A's action held B's";

    keeper().sent(a.ticket, c.aAnswer);
    os::RunLoop::main().drain();
    auto held = keeper().held("duty", "");
    ASSERT_TRUE(held) << "A's answer settled B's action";
    EXPECT_TRUE(held->inFlight);
    EXPECT_EQ(held->owner, "10002");
    EXPECT_TRUE(kind_->reads.empty()) << "A's action read under B";
    EXPECT_EQ(stored("duty", "10002", "[.actions[] | .asked.online | tostring] | join(\" \")"), "true\n");
    EXPECT_EQ(stored("duty", "10001", "[.actions[] | .asked.online | tostring] | join(\" \")"),
              c.aKept ? "false\n" : "");

    // B's answer is lost: his, and only his, is held and read.
    EXPECT_EQ(keeper().sent(b.ticket, lostAnswer()), QZCActionKeeper::Fate::held);
    ASSERT_EQ(kind_->reads.size(), 1u);
    EXPECT_EQ(kind_->reads.front().first.owner, "10002");
    EXPECT_TRUE(kind_->reads.front().first.asked.value("online", false));
    kind_->answer(QZCActionRead::settled("done"));
    EXPECT_FALSE(keeper().isHeld("duty", ""));
    EXPECT_EQ(stored("duty", "10001", ".actions | length"), c.aKept ? "1\n" : "");

    // A back: his own, if his answer left it unknown, is held and read for him.
    switchCourier("");
    switchCourier("10001");
    EXPECT_EQ(keeper().isHeld("duty", ""), c.aKept);
    if (c.aKept) {
      ASSERT_EQ(kind_->reads.size(), 1u);
      EXPECT_EQ(kind_->reads.front().first.owner, "10001");
      kind_->answer(QZCActionRead::settled("done"));
    }
    EXPECT_TRUE(kind_->reads.empty());
    EXPECT_FALSE(keeper().isHeld("duty", ""));
    switchCourier("");
  }
}

// A read that shows the action not made (the state is still the old one) leaves it ready again: the
// notification and the kept action say so, and a tap for the same kind sends it again at once, the
// action staying kept (its window from the new sending) until that sending's answer settles it. The
// late answer of the first sending changes nothing; another kind of the group still only reads.
TEST_F(ActionKeeperTest, AReadThatShowsTheActionNotMadeLetsTheSameActionBeSentAgain) {
  auto cancel = std::make_shared<KeeperTestKind>("cancelDuty", "duty");
  keeper().registerKind(cancel);
  std::vector<bool> notMadeYet;
  auto seen = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCActionKeeperNotification, {}, [&](const os::Notification& note) {
        if (note.userInfo.value("state", std::string()) == "held") notMadeYet.push_back(note.userInfo.value("notMadeYet", false));
      });
  auto first = keeper().begin("duty", "", {{"online", true}});
  ASSERT_EQ(first, QZCActionKeeper::Begin::send);
  keeper().sent(first.ticket, lostAnswer());
  ASSERT_EQ(kind_->reads.size(), 1u);
  kind_->answer(QZCActionRead::unknown());  // could not tell: still only a read
  EXPECT_FALSE(keeper().held("duty", "")->notMadeYet);
  EXPECT_EQ(keeper().begin("duty", "", {{"online", true}}), QZCActionKeeper::Begin::held);
  ASSERT_EQ(kind_->reads.size(), 1u);
  kind_->answer(QZCActionRead::notMadeYet());
  ASSERT_TRUE(keeper().held("duty", "")->notMadeYet);
  EXPECT_TRUE(notMadeYet.back());
  EXPECT_EQ(keeper().begin("cancelDuty", ""), QZCActionKeeper::Begin::held);  // another kind of the group reads
  ASSERT_EQ(kind_->reads.size(), 1u);
  kind_->answer(QZCActionRead::notMadeYet());

  clock_->set(os::Date::now().addingTimeInterval(QZCConfirmRetry::kStampLifetime - 60));
  auto again = keeper().begin("duty", "", {{"online", true}, {"again", 1}});
  ASSERT_EQ(again, QZCActionKeeper::Begin::send);
  EXPECT_NE(again.ticket.serial, first.ticket.serial);
  auto held = keeper().held("duty", "");
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->inFlight);
  EXPECT_FALSE(held->notMadeYet);
  EXPECT_EQ(stored("duty", "10001", ".actions[] | [.asked.again, (.sent_at_ms == " + std::to_string(held->sentAtMs) +
                                        ")] | map(tostring) | join(\" \")"),
            "1 true\n");
  EXPECT_EQ(states_.back(), "duty:sending");
  // The first sending's late answer: nothing (the one out now settles it).
  EXPECT_EQ(keeper().sent(first.ticket, nullptr), QZCActionKeeper::Fate::answered);
  EXPECT_TRUE(keeper().held("duty", "")->inFlight);

  // Lost again: held, and its window counts from the new sending.
  keeper().sent(again.ticket, lostAnswer());
  advance(QZCConfirmRetry::kStampLifetime / 2);
  while (!kind_->reads.empty()) kind_->answer(QZCActionRead::notMadeYet());
  EXPECT_TRUE(keeper().isHeld("duty", ""));
  // A read that cannot tell clears the word.
  keeper().readNow("duty", "");
  ASSERT_EQ(kind_->reads.size(), 1u);
  kind_->answer(QZCActionRead::unknown());
  EXPECT_FALSE(keeper().held("duty", "")->notMadeYet);
  EXPECT_EQ(keeper().begin("duty", "", {{"online", true}}), QZCActionKeeper::Begin::held);
  ASSERT_EQ(kind_->reads.size(), 1u);
  kind_->answer(QZCActionRead::settled("done"));
  EXPECT_FALSE(keeper().isHeld("duty", ""));
  os::NotificationCenter::defaultCenter().removeObserver(seen);
}

// Observers may call the keeper from its notification: one that begins more actions of the kind while
// the keeper tells of a read (its actions move in memory), or settles the action being read, leaves the
// keeper's own work whole: the read goes for the action as it was (or not at all once it has gone), and
// a reader's second answer counts for nothing.
TEST_F(ActionKeeperTest, AnObserverThatChangesTheKindsActionsDuringANotificationLeavesTheKeepersWorkWhole) {
  std::vector<QZCActionTicket> begun;
  bool forgetOnRead = false;
  auto busy = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCActionKeeperNotification, {}, [&](const os::Notification& note) {
        if (note.userInfo.value("subject", std::string()) != "TG1" || !note.userInfo.value("reading", false)) return;
        if (forgetOnRead) return keeper().forgetForTests("duty", "TG1");
        for (int i = 0; i < 8; ++i) begun.push_back(keeper().begin("duty", "TG" + std::to_string(100 + i)).ticket);
      });
  auto first = keeper().begin("duty", "TG1", {{"order_ids", {"9000001"}}});
  ASSERT_EQ(first, QZCActionKeeper::Begin::send);
  keeper().sent(first.ticket, lostAnswer());
  ASSERT_EQ(begun.size(), 8u);
  ASSERT_EQ(kind_->reads.size(), 1u);
  EXPECT_EQ(kind_->reads.front().first.subject, "TG1");
  EXPECT_EQ(kind_->reads.front().first.asked["order_ids"][0], "9000001");
  auto done = std::move(kind_->reads.front().second);
  kind_->reads.clear();
  done(QZCActionRead::unknown());
  done(QZCActionRead::settled("done"));  // a second answer of the same read
  EXPECT_TRUE(keeper().isHeld("duty", "TG1"));
  for (const auto& ticket : begun) keeper().sent(ticket, nullptr);

  // The action read is forgotten while the keeper tells of its read: no read goes.
  forgetOnRead = true;
  keeper().readNow("duty", "TG1");
  EXPECT_FALSE(keeper().isHeld("duty", "TG1"));
  EXPECT_TRUE(kind_->reads.empty());
  os::NotificationCenter::defaultCenter().removeObserver(busy);
}

}  // namespace

namespace {

// A record far beyond the most a record keeps (a damaged or hostile defaults file): what reads is kept,
// the newest first (by when each was sent), in bounded time and memory, the rest left out with a word in
// the log; the record is written back at once with what was kept, so the next start reads it quickly.
// Entries that do not read are left out and the others kept; a record of another owner is nothing.
TEST_F(ActionKeeperTest, ARecordBeyondTheLimitsKeepsItsNewestEntriesAndReadsInBoundedTime) {
  constexpr std::size_t kEntries = 200000;
  const std::int64_t base = static_cast<std::int64_t>(os::Date::now().timeIntervalSince1970() * 1000) - 3600000;
  std::string text = R"({"actions":[)";
  text.reserve(kEntries * 64);
  for (std::size_t i = 0; i < kEntries; ++i) {
    // The newest in the middle of the text, not at its end; every hundredth does not read.
    std::int64_t sent = base + static_cast<std::int64_t>((i * 7919) % kEntries);  // (7919 is prime to kEntries)
    if (i) text += ',';
    if (i % 100 == 0) {
      text += R"({"subject":7})";
      continue;
    }
    text += R"({"subject":"G)" + std::to_string(i) + R"(","asked":{},"sent_at_ms":)" + std::to_string(sent) + "}";
  }
  text += R"(],"kind":"duty","owner":"10001","untold":[]})";
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.setObject(os::Value(text), QZCActionKeeper::defaultsKey("duty", "10001"));
  ASSERT_TRUE(defaults.synchronize());

  // Bounded against reading the same text once on this machine, in this build: a sanitizer build on a
  // busy machine reads both several times slower, a keeper that does more than a few passes over its
  // record far more than that.
  auto parseStarted = std::chrono::steady_clock::now();
  bool parsedWhole = false;
  os::parseJSON(text, &parsedWhole);
  double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - parseStarted).count();
  ASSERT_TRUE(parsedWhole);
  auto started = std::chrono::steady_clock::now();
  keeper().resetForRelaunch();
  auto held = keeper().heldOf("duty");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(held.size(), QZCActionKeeper::kMostActions);
  std::int64_t oldestKept = INT64_MAX;
  for (const auto& action : held) oldestKept = std::min(oldestKept, action.sentAtMs);
  // The newest kMostActions that read: sent at base + kEntries - 1 down to about base + kEntries - 1010
  // (every hundredth left out).
  EXPECT_GE(oldestKept, base + static_cast<std::int64_t>(kEntries) - 1020);
  EXPECT_LT(seconds, 10 * once + 1.0) << "far slower than reading the text once (" << once << " s)";
  // Written back with what was kept: the next start reads a record of the limits.
  EXPECT_EQ(stored("duty", "10001", ".actions | length"), std::to_string(QZCActionKeeper::kMostActions) + "\n");
  EXPECT_FALSE(QZCActionKeeper::parse(text, "duty", "10002"));
  keeper().resetForTests();
  clearDefaults();
}

}  // namespace
