// Every kind of the one keeper, as the app registers them: two couriers on one phone (each answer settles
// only its own courier's action), readers that answer once whatever their request gives (no gateway
// context), the records an earlier build kept itself adopted once, and the manual verification's status
// judged against the status it was sent from. No network: with no gateway context every read fails for
// the network, in a later turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCTakingOrder/GrabOrder/QZCDutyActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/TransportError.h"
#include "os/security/Keychain.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"
#include "shell/Business/Auth/DWKReviewModel.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"

namespace {

struct KindsRow {
  const char* kind;
  const char* subject;
};

// Every kind the app registers, with a subject of each.
const KindsRow kEveryKind[] = {
    {kQZCDutyActionKind, ""},          {kQZCAutoOnlineActionKind, ""},   {kQZCGrabActionKind, "TG1"},
    {kQZCTakePackageKind, "9000001"},  {kQZCWaybillKind, "9000001"},     {kQZCCancelKind, "9000001"},
    {kQZCMobileChangeActionKind, ""},  {kQZCMirelleBindActionKind, ""},  {kQZCMirelleUnbindActionKind, ""},
    {kQZCWithdrawalKind, ""},          {kDWKManualVerificationKind, ""},
};

class KeeperKindsOwnersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = os::useManualClock();
    os::UserDefaults::resetStandardUserDefaults();
    clearDefaults();
    QZCTrellisContext::setContext(nullptr);  // no gateway: every read fails for the network
    keeper().resetForTests();
    signIn("10001");
    registerAll();
  }
  void TearDown() override {
    keeper().resetForTests();
    clearDefaults();
    for (const char* courier : {"10001", "10002"}) {
      os::security::Keychain::standard().remove(QZCUnconfirmedWithdrawal::kKeychainService, courier);
    }
    QZCSessionFacts::sharedInstance().reset();
    os::RunLoop::main().drain();
    os::setClock(nullptr);
  }
  static QZCActionKeeper& keeper() { return QZCActionKeeper::shared(); }
  static void registerAll() {
    QZCTakingOrderRegisterOrderActionKinds();
    QZCGrabOrderRegisterActionKinds();
    QZCPersonelRegisterActionKinds();
    QZCProfileRegisterActionKinds();
    DWKAuthRegisterActionKinds();
  }
  static void clearDefaults() {
    auto& defaults = os::UserDefaults::standardUserDefaults();
    const os::Value all = defaults.dictionaryRepresentation();
    for (const auto& item : all.items()) defaults.removeObjectForKey(item.key());
    defaults.synchronize();
  }
  // The courier signs in: the module's profile and the shell's account alike.
  static void signIn(const std::string& courier) {
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = courier;
    QZCSessionFacts::sharedInstance().setProfile(profile);
    DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, os::Value(std::stoll(courier)));
  }
  // Another courier signs in on the phone, as the session service tells it.
  static void switchCourier(const std::string& courier) {
    QZCSessionFacts::sharedInstance().reset();
    DWKUserDefaults::setUserDefaulstWithKey(kDWKAccountIDKey, os::Value());
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLogoutNotification);
    os::RunLoop::main().drain();
    signIn(courier);
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
    os::RunLoop::main().drain();
  }
  // The subjects kept for `courier` in his stored record of `kind`.
  static std::vector<std::string> storedSubjects(const std::string& kind, const std::string& courier) {
    std::vector<std::string> subjects;
    auto text = os::UserDefaults::standardUserDefaults().stringForKey(QZCActionKeeper::defaultsKey(kind, courier));
    if (!text) return subjects;
    auto record = QZCActionKeeper::parse(*text, kind, courier);
    if (record) {
      for (const auto& action : record->actions) subjects.push_back(action.subject);
    }
    return subjects;
  }
  static os::ErrorRef lostAnswer() { return os::net::makeTransportError(os::net::TransportErrorCode::timedOut); }
  // The withdrawal of `courier` kept in the keychain, as a build before the keeper kept it.
  static void keychainWithdrawal(const std::string& courier, double signedAt) {
    os::Value record = {{"user_id", courier},
                        {"money", "5.00"},
                        {"cents", 500},
                        {"request", {{"money", "5.00"}, {"sign", "x"}}},
                        {"signed_at", signedAt},
                        {"before", {{"balance_cents", 10000}, {"newest_id", 7}, {"newest", ""}, {"newest_cents", nullptr}}}};
    os::ErrorRef error;
    ASSERT_TRUE(os::security::Keychain::standard().set(QZCUnconfirmedWithdrawal::kKeychainService, courier,
                                                       os::jsonText(record), &error));
  }

  std::shared_ptr<os::ManualClock> clock_;
};

// A's action is out; he signs out; B signs in and sends his of the same kind and subject. A's answer
// then comes while B's is out, and B's answer after it: each settles its own, B's in memory and A's in
// his stored record. A's answered: his record holds nothing, B's stays out. A's answer lost: his record
// keeps his alone, for his next sign-in, and B's answer forgets B's only.
TEST_F(KeeperKindsOwnersTest, EachAnswerSettlesOnlyItsOwnCouriersActionOfEveryKind) {
  for (const auto& row : kEveryKind) {
    for (bool aAnswered : {true, false}) {
      SCOPED_TRACE(std::string(row.kind) + (aAnswered ? ", A's answered" : ", A's answer lost"));
      const bool withdrawal = std::string(row.kind) == kQZCWithdrawalKind;
      // The withdrawal's signed request, kept in the keychain just before it is begun, as its service
      // does: what its reader reads.
      auto signedRequest = [&](const char* courier) {
        if (withdrawal) keychainWithdrawal(courier, os::Date::now().timeIntervalSince1970());
      };
      // As the withdrawal's service does with an answer: its signed request goes before the keeper hears.
      auto answeredFor = [&](const char* courier) {
        if (withdrawal) os::security::Keychain::standard().remove(QZCUnconfirmedWithdrawal::kKeychainService, courier);
      };
      switchCourier("10001");
      signedRequest("10001");
      auto a = keeper().begin(row.kind, row.subject, {{"courier", "A"}});
      ASSERT_EQ(a, QZCActionKeeper::Begin::send);
      switchCourier("10002");
      EXPECT_FALSE(keeper().isHeld(row.kind, row.subject)) << "B sees A's action";
      signedRequest("10002");
      auto b = keeper().begin(row.kind, row.subject, {{"courier", "B"}});
      ASSERT_EQ(b, QZCActionKeeper::Begin::send) << "A's action holds B's";

      if (aAnswered) answeredFor("10001");
      keeper().sent(a.ticket, aAnswered ? nullptr : lostAnswer());
      os::RunLoop::main().drain();
      auto held = keeper().held(row.kind, row.subject);
      ASSERT_TRUE(held) << "A's answer settled B's action";
      EXPECT_EQ(held->owner, "10002");
      EXPECT_TRUE(held->inFlight);
      EXPECT_EQ(held->asked.value("courier", ""), "B");
      EXPECT_EQ(storedSubjects(row.kind, "10001"),
                aAnswered ? std::vector<std::string>{} : std::vector<std::string>{row.subject});
      EXPECT_EQ(storedSubjects(row.kind, "10002"), std::vector<std::string>{row.subject});

      // B's answer: lost after A's answered (held for B, and read); answered after A's was lost.
      if (!aAnswered) answeredFor("10002");
      keeper().sent(b.ticket, aAnswered ? lostAnswer() : nullptr);
      os::RunLoop::main().drain();
      EXPECT_EQ(keeper().isHeld(row.kind, row.subject), aAnswered);
      EXPECT_EQ(storedSubjects(row.kind, "10002"),
                aAnswered ? std::vector<std::string>{row.subject} : std::vector<std::string>{});
      EXPECT_EQ(storedSubjects(row.kind, "10001"),
                aAnswered ? std::vector<std::string>{} : std::vector<std::string>{row.subject});

      // A back: his own only, if his answer left it unknown.
      switchCourier("10001");
      auto his = keeper().held(row.kind, row.subject);
      EXPECT_EQ(his.has_value(), !aAnswered);
      if (his) {
        EXPECT_EQ(his->asked.value("courier", ""), "A");
      }
      keeper().resetForTests();
      clearDefaults();
      for (const char* courier : {"10001", "10002"}) answeredFor(courier);
      registerAll();
    }
  }
}

// Without a gateway context nothing can be sent: every kind's reader answers, once, as a read that
// failed for the network, so no action is left "reading" for the life of the process, and the next read
// goes.
TEST_F(KeeperKindsOwnersTest, EveryReaderAnswersOnceWhateverItsRequestGives) {
  keychainWithdrawal("10001", os::Date::now().timeIntervalSince1970());  // the withdrawal's reader reads it
  std::vector<std::string> seen;
  auto token = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCActionKeeperNotification, {}, [&](const os::Notification& note) {
        seen.push_back(note.userInfo.value("state", std::string()) + (note.userInfo.value("reading", false) ? "+" : ""));
      });
  int n = 0;
  for (const auto& row : kEveryKind) {
    SCOPED_TRACE(row.kind);
    // (The three order kinds hold each other on one order: each on its own here.)
    std::string subject = *row.subject ? row.subject + std::to_string(++n) : "";
    auto begun = keeper().begin(row.kind, subject);
    ASSERT_EQ(begun, QZCActionKeeper::Begin::send);
    seen.clear();
    ASSERT_EQ(keeper().sent(begun.ticket, lostAnswer()), QZCActionKeeper::Fate::held);
    EXPECT_TRUE(keeper().held(row.kind, subject)->reading);
    os::RunLoop::main().drain();
    auto held = keeper().held(row.kind, subject);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->reading) << "its reader never answered";
    EXPECT_EQ(seen, (std::vector<std::string>{"held", "held+", "held"}));
    // The next read goes (a page's tap), and ends too.
    keeper().readNow(row.kind, subject);
    EXPECT_TRUE(keeper().held(row.kind, subject)->reading);
    os::RunLoop::main().drain();
    EXPECT_FALSE(keeper().held(row.kind, subject)->reading);
    keeper().forgetForTests(row.kind, subject);  // (bind and unbind hold each other)
  }
  os::NotificationCenter::defaultCenter().removeObserver(token);
}

// Records the removed keepers of an earlier build kept themselves, and a withdrawal in the keychain the
// keeper does not hold: each is held for its courier when the keeper loads his record (read as any
// other), stored by the keeper, and the earlier record goes; another courier's stays for him. A withdrawal
// begun while the keychain holds one is never sent: the keychain's is held, and read.
TEST_F(KeeperKindsOwnersTest, RecordsAnEarlierBuildKeptAreAdoptedOnceForTheirCourier) {
  keeper().resetForTests();
  auto& defaults = os::UserDefaults::standardUserDefaults();
  const std::int64_t sent = static_cast<std::int64_t>(os::Date::now().timeIntervalSince1970() * 1000) - 60000;
  const std::string at = std::to_string(sent);
  defaults.setObject(os::Value(R"({"courier_id":"10001","online":false,"sent_at_ms":)" + at + "}"),
                     std::string(kQZCUnconfirmedDutyKeyPrefix) + "10001");
  defaults.setObject(os::Value(R"({"courier_id":"10001","auto_online":true,"sent_at_ms":)" + at + "}"),
                     kQZCAutoOnlineAskedKey);
  defaults.setBool(true, kQZCAutoOnlineUnsettledKey);
  defaults.setObject(os::Value(R"({"courier_id":"10001","grabs":[{"group_id":"TG1","order_ids":["9000001"],"tasks":1,"sent_at_ms":)" +
                               at + R"(},{"group_id":7},{"group_id":"TG2","order_ids":[],"tasks":2,"sent_at_ms":)" + at + "}]}"),
                     std::string(kQZCUnconfirmedGrabsKeyPrefix) + "10001");
  defaults.setObject(os::Value(R"({"account_id":10001,"sent_at_ms":)" + at + "}"),
                     std::string(DWKManualVerificationKind::kEarlierRecordKeyPrefix) + "10001");
  // Another courier's, kept for him.
  defaults.setObject(os::Value(R"({"courier_id":"10002","online":true,"sent_at_ms":)" + at + "}"),
                     std::string(kQZCUnconfirmedDutyKeyPrefix) + "10002");
  defaults.synchronize();
  keychainWithdrawal("10001", static_cast<double>(sent) / 1000);

  os::UserDefaults::resetStandardUserDefaults();  // a new process
  registerAll();
  struct Adopted {
    const char* kind;
    const char* subject;
    os::Value asked;
  };
  const Adopted adopted[] = {
      {kQZCDutyActionKind, "", {{"online", false}}},
      {kQZCAutoOnlineActionKind, "", {{"auto_online", true}}},
      {kQZCGrabActionKind, "TG1", {{"order_ids", {"9000001"}}, {"tasks", 1}}},
      {kQZCGrabActionKind, "TG2", {{"order_ids", os::Value::array()}, {"tasks", 2}}},
      {kDWKManualVerificationKind, "", os::Value::object()},
      {kQZCWithdrawalKind, "", {{"money", "5.00"}, {"cents", 500}}},
  };
  for (const auto& a : adopted) {
    SCOPED_TRACE(std::string(a.kind) + " " + a.subject);
    auto held = keeper().held(a.kind, a.subject);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->inFlight);
    EXPECT_EQ(held->asked, a.asked);
    EXPECT_EQ(held->sentAtMs, sent);
    EXPECT_EQ(storedSubjects(a.kind, "10001").size(), std::string(a.kind) == kQZCGrabActionKind ? 2u : 1u);
  }
  os::RunLoop::main().drain();  // read, as any other held action (and failed: no network)
  EXPECT_TRUE(keeper().isHeld(kQZCDutyActionKind, ""));
  // The earlier records are gone; another courier's stays, and the keychain keeps the signed request.
  os::UserDefaults::resetStandardUserDefaults();
  auto& reread = os::UserDefaults::standardUserDefaults();
  for (const std::string& key : {std::string(kQZCUnconfirmedDutyKeyPrefix) + "10001", std::string(kQZCAutoOnlineAskedKey),
                                std::string(kQZCAutoOnlineUnsettledKey), std::string(kQZCUnconfirmedGrabsKeyPrefix) + "10001",
                                std::string(DWKManualVerificationKind::kEarlierRecordKeyPrefix) + "10001"}) {
    EXPECT_TRUE(reread.objectForKey(key).is_null()) << key;
  }
  EXPECT_FALSE(reread.objectForKey(std::string(kQZCUnconfirmedDutyKeyPrefix) + "10002").is_null());
  EXPECT_TRUE(os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001"));

  // Adopted once: a relaunch finds the keeper's own record, nothing twice.
  keeper().resetForRelaunch();
  EXPECT_EQ(storedSubjects(kQZCGrabActionKind, "10001"), (std::vector<std::string>{"TG1", "TG2"}));

  // B's earlier duty record is his at his sign-in.
  switchCourier("10002");
  ASSERT_TRUE(keeper().held(kQZCDutyActionKind, ""));
  EXPECT_EQ(keeper().held(kQZCDutyActionKind, "")->asked, (os::Value{{"online", true}}));
  EXPECT_TRUE(os::UserDefaults::standardUserDefaults().objectForKey(std::string(kQZCUnconfirmedDutyKeyPrefix) + "10002").is_null());
}

// The keychain holds a signed withdrawal the keeper does not hold: adopted when the keeper loads his
// record (his sign-in, the app's start), and a new withdrawal never writes over it, whenever the item
// came: nothing is sent, the keychain's is held and read.
TEST_F(KeeperKindsOwnersTest, AWithdrawalNeverWritesOverOneTheKeychainHolds) {
  ASSERT_FALSE(keeper().isHeld(kQZCWithdrawalKind, ""));  // his record loaded: nothing
  keychainWithdrawal("10001", os::Date::now().timeIntervalSince1970() - 30);
  std::optional<QZCWithdrawOutcome> outcome;
  QZCUnconfirmedWithdrawal::shared().withdraw("8.00", 800, QZCWithdrawFacts{},
                                              [&](QZCWithdrawOutcome o, const std::optional<std::string>&) { outcome = o; });
  auto held = keeper().held(kQZCWithdrawalKind, "");
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->inFlight);  // nothing sent
  EXPECT_EQ(held->asked.value("money", ""), "5.00");
  os::RunLoop::main().drain();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, QZCWithdrawOutcome::Unknown);
  auto kept = os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001");
  ASSERT_TRUE(kept);
  EXPECT_NE(kept->find("\"5.00\""), std::string::npos);
  EXPECT_EQ(kept->find("8.00"), std::string::npos);
}

// The manual verification's status judged against the one it was sent from: a review after the
// submission settles it (under review, approved, or refused where it was not refused before); a status it
// had already shows it not made yet, and so does any status when none was known before.
TEST_F(KeeperKindsOwnersTest, TheVerificationStatusSettlesTheSubmissionByWhatItWasBefore) {
  using V = QZCActionRead::Verdict;
  struct Case {
    std::optional<long long> before;
    long long now;
    V verdict;
  };
  const Case cases[] = {
      {1, 5, V::settled},  {std::nullopt, 5, V::settled}, {6, 5, V::settled},
      {1, 7, V::settled},  {6, 7, V::settled},            {7, 7, V::notMadeYet},  {std::nullopt, 7, V::notMadeYet},
      {1, 6, V::settled},  {6, 6, V::notMadeYet},         {std::nullopt, 6, V::notMadeYet},
      {1, 1, V::notMadeYet}, {6, 10, V::settled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before.value_or(-1)) + " -> " + std::to_string(c.now));
    QZCKeptAction action;
    action.owner = "10001";
    if (c.before) action.asked = {{DWKManualVerificationKind::kStatusBeforeKey, *c.before}};
    auto review = std::make_shared<DWKReviewModel>();
    review->status = c.now;
    auto read = DWKManualVerificationKind::judge(action, review);
    EXPECT_EQ(read.verdict, c.verdict);
    if (read.verdict == V::settled) {
      EXPECT_EQ(read.outcome, QZCActionKeeper::kDoneOutcome);
      EXPECT_FALSE(read.message) << "a settling told as not made";
    }
  }
  // What a submission asks: the status last read of the account.
  DWKManualVerificationKind::noteStatus(10001, 6);
  EXPECT_EQ(DWKManualVerificationKind::asked(), (os::Value{{DWKManualVerificationKind::kStatusBeforeKey, 6}}));
}

}  // namespace

// Every kind's words, answered in time or refused, after the page that asked has gone: they wait for the
// courier whose request it was (the ticket's, not whoever is signed in when the answer comes), are taken
// once by the first page showing the thing that he sees, and words covered as they are said are put back
// and taken once more. Rows: every kind; cells: answered / refused, while he is still signed in or after
// he signed out and another courier signed in (a sign-out with words waiting), and covered words.
TEST_F(KeeperKindsOwnersTest, EveryKindsWordsWaitForTheirCourierAndAreTakenOnce) {
  struct Cell {
    const char* name;
    const char* outcome;
    bool otherCourierMeanwhile;  // A signed out, B signed in, before the answer came
  };
  const Cell cells[] = {
      {"answered in time, page gone", QZCActionKeeper::kDoneOutcome, false},
      {"refused, page gone", QZCActionKeeper::kRefusedOutcome, false},
      {"answered in time after he signed out, another courier on the phone", QZCActionKeeper::kDoneOutcome, true},
      {"refused after he signed out, another courier on the phone", QZCActionKeeper::kRefusedOutcome, true},
  };
  for (const auto& row : kEveryKind) {
    for (const auto& cell : cells) {
      SCOPED_TRACE(std::string(row.kind) + ": " + cell.name);
      const bool withdrawal = std::string(row.kind) == kQZCWithdrawalKind;
      switchCourier("10001");
      if (withdrawal) keychainWithdrawal("10001", os::Date::now().timeIntervalSince1970());
      auto a = keeper().begin(row.kind, row.subject);
      ASSERT_EQ(a, QZCActionKeeper::Begin::send);
      if (cell.otherCourierMeanwhile) switchCourier("10002");
      const std::string words = std::string(row.kind) + "：" + cell.outcome;
      if (withdrawal) os::security::Keychain::standard().remove(QZCUnconfirmedWithdrawal::kKeychainService, "10001");
      keeper().sent(a.ticket, QZCActionKeeper::Fate::answered, cell.outcome, words);
      os::RunLoop::main().drain();
      if (cell.otherCourierMeanwhile) {
        EXPECT_FALSE(keeper().hasUntold(row.kind, row.subject)) << "the other courier is told A's words";
        EXPECT_TRUE(keeper().takeEveryUntold(row.kind, row.subject).empty());
        switchCourier("10001");
      }
      // He sees a page showing the thing: told once.
      auto told = keeper().takeEveryUntold(row.kind, row.subject);
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].message, words);
      EXPECT_EQ(told[0].outcome, cell.outcome);
      EXPECT_TRUE(keeper().takeEveryUntold(row.kind, row.subject).empty()) << "told twice";
      // Covered as they were said: put back, told once more, and then no more.
      keeper().putBack("10001", told);
      auto again = keeper().takeEveryUntold(row.kind, row.subject);
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0].message, words);
      EXPECT_TRUE(keeper().takeEveryUntold(row.kind, row.subject).empty());
      // Seen: forgotten, not told after a relaunch.
      keeper().seen("10001", again);
      keeper().resetForRelaunch();
      EXPECT_FALSE(keeper().hasUntold(row.kind, row.subject));
      EXPECT_FALSE(keeper().isHeld(row.kind, row.subject));
      keeper().resetForTests();
      clearDefaults();
      registerAll();
    }
  }
}
