// The keeper below the pages on the road, against the sandbox: two couriers on one phone with a
// withdrawal out each (each answer settles its own courier's only, and nothing is carried out twice), a
// withdrawal in the keychain that the keeper does not hold (held, read, carried out once, never written
// over), and a hold that would have kept the courier at the sender's door (the late original and the
// repeat: one carried out, and he never waits out the stamp window). On the manual clock; the sandbox
// holds requests back ("fault.slow-reply") and lets them go when the road wants.
#include <gtest/gtest.h>

#include <sstream>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCDutyActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCProfile/Withdraw/Service/QZCWithdrawService.h"
#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZCConfirmRetry.h"
#include "os/foundation/UserDefaults.h"
#include "os/security/Keychain.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tests/tools/sandbox/SignOutRow.h"
#include "tools/sandbox/Account.h"
#include "tools/sandbox/Gateway.h"
#include "tools/sandbox/OrderLife.h"

namespace {

constexpr const char* kOwnersRoadCash = "vendrel.pobble.accout.cashwithtype";
constexpr const char* kOwnersRoadTake = "vendrel.pobble.graborder.takepackage";
constexpr const char* kSecondCourier = "10008";

class KeeperOwnersRoadTest : public grabroad::GrabRoadTest {
 protected:
  static constexpr const char* kOwnersRoadGrab = "vendrel.pobble.graborder.applytask";
  // A group of one order, shown on the list, its grab pressed and held back by the sandbox. Call it under
  // ASSERT_NO_FATAL_FAILURE.
  void grabHeldByTheService(std::string& id) {
    id = createGroup(1, 31);
    showScreen(4);
    sandbox_->state().setSetting("fault.slow-reply", std::string(kOwnersRoadGrab) + ":3600");
    ASSERT_NO_FATAL_FAILURE(grabWaitsForTheRoad(id));
    pressGrab(id);
    ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kOwnersRoadGrab) == 1; }));
  }
  // The held grab carried out and answered: the sandbox has made it for the first courier. Call it under
  // ASSERT_NO_FATAL_FAILURE.
  void releaseTheHeldGrab(const std::string& id) {
    sandbox_->state().setSetting("fault.slow-reply", "");
    sandbox_->gateway().releaseDelayed();
    ASSERT_TRUE(waitFor([&] { return sandbox_->state().grabbingCourier(id).has_value(); }));
    settle();
    EXPECT_EQ(sandbox_->state().grabbingCourier(id), "10001");
  }
  // His list has opened the pick-up page of the group `id` he grabbed, on top of it (a page that waited for
  // him while he was away). Call it under ASSERT_NO_FATAL_FAILURE.
  void hisGrabsPickUpPageIsOnTop(const std::string& id) {
    showScreen(3);
    ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().size() == 2; }));
    auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isGetOrder());
    auto group = sandbox_->state().order(id);
    EXPECT_EQ(page->orderId(), std::to_string((*group)["task_list"]["task_dto"][0]["order_id"].get<long long>()));
    // Its words come with it: once the page has read its order it asks him to call the sender (however
    // late that read is answered), and the prompt slides in over the page, where he sees it.
    ASSERT_TRUE(waitFor([&] { return page->shownAlert() != nullptr; }));
    os::RunLoop::main().advance(QZCActionWatch::kWordsSeenAfter + 0.5);
    settle();
    EXPECT_TRUE(os::ui::driver::findByText(page->view(), QZSenderOrderViewController::kGrabbedTitle));
    // Seen: the keeper keeps nothing of it any more (a relaunch would not tell it again).
    auto stored = os::UserDefaults::standardUserDefaults().stringForKey(QZCActionKeeper::defaultsKey(kQZCGrabActionKind, "10001"));
    EXPECT_TRUE(!stored || stored->find("抢单成功") == std::string::npos) << *stored;
  }
  void SetUp() override {
    GrabRoadTest::SetUp();
    forgetWithdrawals();
    QZCProfileRegisterActionKinds();
    QZCTakingOrderRegisterOrderActionKinds();
    for (const char* courier : {"10001", kSecondCourier}) {
      sql(std::string("DELETE FROM ledger WHERE qz_user_id = '") + courier + "'");
      sandbox::Credit credit;
      credit.cashCents = 10000;
      sandbox::creditLedger(sandbox_->state(), courier, credit);
    }
  }
  void TearDown() override {
    QZCUnconfirmedWithdrawal::shared().service()->sessionManager()->transport()->setTimeoutInterval(30);
    sandbox_->gateway().releaseDelayed();
    forgetWithdrawals();
    GrabRoadTest::TearDown();
  }
  static void forgetWithdrawals() {
    QZCUnconfirmedWithdrawal::shared().resetForRelaunch();
    for (const char* courier : {"10001", kSecondCourier}) {
      os::security::Keychain::standard().remove(QZCUnconfirmedWithdrawal::kKeychainService, courier);
    }
  }
  std::string sql(const std::string& query) {
    std::string out = testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() + " \"" + query + "\"");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The withdrawals of the courier the ledger holds, as sqlite3 reads them ("500 300").
  std::string withdrawalsOf(const std::string& courier) {
    return sql("SELECT group_concat(cash_cents + pobmi_cents, ' ') FROM ledger WHERE stream = 'withdraw' AND qz_user_id = '" +
               courier + "'");
  }
  void settle() {
    waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
    os::RunLoop::main().advance(0.1);
  }
  // The statement's facts before a withdrawal, as the withdrawal page reads them.
  QZCWithdrawFacts factsNow() {
    std::optional<QZCWithdrawFacts> facts;
    QZCUnconfirmedWithdrawal::shared().service()->readFacts([&](os::Result<QZCWithdrawFacts> read) {
      EXPECT_TRUE(read);
      facts = read ? *read : QZCWithdrawFacts{};
    });
    EXPECT_TRUE(waitFor([&] { return facts.has_value(); }));
    return facts.value_or(QZCWithdrawFacts{});
  }
  struct Asked {
    std::optional<QZCWithdrawOutcome> outcome;
  };
  // A withdrawal of the signed-in courier, as the withdrawal page sends it; its first answer lands in
  // the returned record (the page may have gone by then).
  std::shared_ptr<Asked> withdraw(const std::string& money, std::int64_t cents) {
    auto asked = std::make_shared<Asked>();
    auto before = factsNow();
    QZCUnconfirmedWithdrawal::shared().withdraw(money, cents, before,
                                                [asked](QZCWithdrawOutcome o, const std::optional<std::string>&) { asked->outcome = o; });
    return asked;
  }
  // A second later, the second fixture courier's sign-in starts; `done` and `ok` (which must outlive it)
  // say when it ended and whether it went through.
  void secondCourierSignsIn(bool& done, bool& ok) {
    auto profile = sandboxtest::fixtureCourier();
    profile->cpUserId = "SBX1008";
    profile->qzUserId = kSecondCourier;
    profile->name = "吴十";
    profile->mobile = "13800000008";
    aSecondLater();
    QZCAuthService::sharedInstance().setAccessToken(tokenOf(10008));
    done = ok = false;
    QZCAuthService::sharedInstance().loginWithUserInfo(
        profile, [&](auto) { done = ok = true; }, [&](const os::ErrorRef&) { done = true; });
  }
  // The courier signs out on the phone, and the second fixture courier signs in.
  void handOverToTheSecondCourier() {
    QZCAuthService::sharedInstance().logoutWithCompletion(nullptr);
    os::RunLoop::main().drain();
    bool done = false, ok = false;
    secondCourierSignsIn(done, ok);
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(ok);
    os::RunLoop::main().drain();
    ASSERT_EQ(QZCActionKeeper::signedInCourier(), kSecondCourier);
  }
  // The second courier signs out and the first signs in again. His own sign-out at the hand-over revoked
  // his token once the service heard of it: he signs in with a new one, as a sign-in gets. Call it under
  // ASSERT_NO_FATAL_FAILURE.
  void handBackToTheFirstCourier() {
    const std::string shared = validToken();
    QZCAuthService::sharedInstance().logoutWithCompletion(nullptr);
    os::RunLoop::main().drain();
    ASSERT_TRUE(waitForThread([&] { return !sandbox_->state().tokenValid(sandbox::kValidAccountId, shared); }));
    ASSERT_NO_FATAL_FAILURE(signIn());
    os::RunLoop::main().drain();
  }
  static std::optional<QZCKeptAction> heldWithdrawal() { return QZCActionKeeper::shared().held(kQZCWithdrawalKind, ""); }
  static std::optional<std::string> storedRecordOf(const std::string& courier) {
    return os::UserDefaults::standardUserDefaults().stringForKey(QZCActionKeeper::defaultsKey(kQZCWithdrawalKind, courier));
  }
};

// Courier A's withdrawal of 5.00 is out (the sandbox holds it back); he signs out; courier B signs in on
// the same phone and withdraws 3.00, held back too. A's is carried out and answered while B's is still
// out: it settles A's alone (his withdrawal and his keychain item go; his record keeps only how it went,
// for him), and B's stays his, out, then held when his answer is lost. B's wallet stays locked: a second
// withdrawal of his sends nothing. B's is settled by its own read (the signed request sent again), and
// when the sandbox lets the original go it is refused as a repeat: each courier is paid once. A, back,
// holds nothing, and is told once that his went through (he never saw its answer).
TEST_F(KeeperOwnersRoadTest, TwoCouriersWithdrawingOnOnePhoneAreEachPaidOnce) {
  auto& gateway = sandbox_->gateway();
  auto& transport = *QZCUnconfirmedWithdrawal::shared().service()->sessionManager()->transport();
  sandbox_->state().setSetting("fault.slow-reply", std::string(kOwnersRoadCash) + ":3600");
  transport.setTimeoutInterval(60);  // A's request waits for its answer through the hand-over
  auto a = withdraw("5.00", 500);
  ASSERT_TRUE(waitFor([&] { return gateway.heldBack(kOwnersRoadCash) == 1; }));
  ASSERT_TRUE(heldWithdrawal() && heldWithdrawal()->inFlight);

  ASSERT_NO_FATAL_FAILURE(handOverToTheSecondCourier());
  EXPECT_FALSE(heldWithdrawal()) << "B sees A's withdrawal";
  transport.setTimeoutInterval(10);  // B's gives up after A's answer
  auto b = withdraw("3.00", 300);
  ASSERT_TRUE(waitFor([&] { return gateway.heldBack(kOwnersRoadCash) == 2; }));
  ASSERT_TRUE(heldWithdrawal() && heldWithdrawal()->inFlight);

  // A's is carried out and answered while B's is out.
  ASSERT_EQ(gateway.releaseDelayed(kOwnersRoadCash, 1), 1u);
  ASSERT_TRUE(waitFor([&] { return a->outcome.has_value(); }));
  EXPECT_EQ(*a->outcome, QZCWithdrawOutcome::Accepted);
  EXPECT_EQ(withdrawalsOf("10001"), "500");
  auto held = heldWithdrawal();
  ASSERT_TRUE(held) << "A's answer settled B's withdrawal";
  EXPECT_EQ(held->owner, kSecondCourier);
  EXPECT_TRUE(held->inFlight);
  EXPECT_EQ(held->asked.value("money", ""), "3.00");
  ASSERT_TRUE(storedRecordOf("10001"));
  bool ok = false;
  os::Value record = os::parseJSON(*storedRecordOf("10001"), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(record["actions"].size(), 0u) << "A's record keeps his answered withdrawal";
  ASSERT_EQ(record["untold"].size(), 1u);
  EXPECT_EQ(record["untold"][0]["message"], "提现成功");
  EXPECT_FALSE(os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001"));
  EXPECT_TRUE(os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, kSecondCourier));

  // B's answer is lost: held for him, and its read sends the same signed request again (held back too).
  ASSERT_TRUE(waitFor([&] { return b->outcome.has_value(); }, 20));
  EXPECT_EQ(*b->outcome, QZCWithdrawOutcome::Unknown);
  ASSERT_TRUE(heldWithdrawal());
  EXPECT_FALSE(heldWithdrawal()->inFlight);
  ASSERT_TRUE(waitFor([&] { return gateway.heldBack(kOwnersRoadCash) == 2; }, 20));
  // A second withdrawal of his sends nothing.
  auto again = withdraw("3.00", 300);
  ASSERT_TRUE(waitFor([&] { return again->outcome.has_value(); }));
  EXPECT_EQ(*again->outcome, QZCWithdrawOutcome::Unknown);
  EXPECT_EQ(gateway.heldBack(kOwnersRoadCash), 2u);
  EXPECT_EQ(heldWithdrawal()->asked.value("money", ""), "3.00");

  // B's original is carried out late; the repeat, let go after it, is refused as a repeat; B's read then
  // finds his withdrawal in the statement.
  sandbox_->state().setSetting("fault.slow-reply", "");
  ASSERT_EQ(gateway.releaseDelayed(kOwnersRoadCash, 1), 1u);
  ASSERT_TRUE(waitFor([&] { return withdrawalsOf(kSecondCourier) == "300"; }));
  ASSERT_EQ(gateway.releaseDelayed(kOwnersRoadCash), 1u);
  for (int i = 0; i < 10 && heldWithdrawal(); ++i) {
    os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);
    settle();
  }
  EXPECT_FALSE(heldWithdrawal());
  EXPECT_EQ(withdrawalsOf(kSecondCourier), "300");
  EXPECT_EQ(withdrawalsOf("10001"), "500");
  auto told = QZCActionKeeper::shared().takeUntold(kQZCWithdrawalKind, "");
  ASSERT_TRUE(told);
  EXPECT_EQ(told->outcome, "wentThrough");

  EXPECT_FALSE(QZCActionKeeper::shared().takeUntold(kQZCWithdrawalKind, ""));  // B was told his only

  // A back: nothing held; how his went, once.
  ASSERT_NO_FATAL_FAILURE(handBackToTheFirstCourier());
  EXPECT_FALSE(heldWithdrawal());
  auto his = QZCActionKeeper::shared().takeUntold(kQZCWithdrawalKind, "");
  ASSERT_TRUE(his);
  EXPECT_EQ(his->outcome, "wentThrough");
  EXPECT_EQ(his->message, "提现成功");
  EXPECT_FALSE(QZCActionKeeper::shared().takeUntold(kQZCWithdrawalKind, ""));
}

// A withdrawal out whose keeper record is gone (an update from the build before the keeper, a reinstall
// that kept the keychain, a defaults file that did not read): the signed request in the keychain is the
// fact that it may be out. At the next start the keeper holds it: a new withdrawal sends nothing and
// writes nothing over it; its read sends the same signed request again, which is carried out once; the
// original, let go late, is refused as a repeat. Paid once, and told so.
TEST_F(KeeperOwnersRoadTest, AWithdrawalInTheKeychainTheKeeperDoesNotHoldIsHeldAndPaidOnce) {
  auto& gateway = sandbox_->gateway();
  QZCUnconfirmedWithdrawal::shared().service()->sessionManager()->transport()->setTimeoutInterval(2);
  sandbox_->state().setSetting("fault.slow-reply", std::string(kOwnersRoadCash) + ":3600");
  auto first = withdraw("5.00", 500);
  ASSERT_TRUE(waitFor([&] { return gateway.heldBack(kOwnersRoadCash) == 1; }));

  // Killed; started again with the keeper's record gone, the keychain item kept.
  QZCUnconfirmedWithdrawal::shared().resetForRelaunch();
  QZCActionKeeper::shared().resetForTests();
  auto& defaults = os::UserDefaults::standardUserDefaults();
  defaults.removeObjectForKey(QZCActionKeeper::defaultsKey(kQZCWithdrawalKind, "10001"));
  ASSERT_TRUE(defaults.synchronize());
  os::UserDefaults::resetStandardUserDefaults();
  QZCProfileRegisterActionKinds();
  auto held = heldWithdrawal();
  ASSERT_TRUE(held) << "the keychain's withdrawal is ignored";
  EXPECT_EQ(held->asked.value("money", ""), "5.00");
  EXPECT_TRUE(storedRecordOf("10001"));

  // A second withdrawal meanwhile: nothing sent, nothing written over.
  auto second = withdraw("8.00", 800);
  ASSERT_TRUE(waitFor([&] { return second->outcome.has_value(); }));
  EXPECT_EQ(*second->outcome, QZCWithdrawOutcome::Unknown);
  auto kept = os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->find("8.00"), std::string::npos);

  // Its read sends the same signed request again (held back too). The original is carried out late;
  // the repeat, let go after it, is refused as a repeat; the next read finds it in the statement.
  ASSERT_TRUE(waitFor([&] { return gateway.heldBack(kOwnersRoadCash) == 2; }, 20));
  sandbox_->state().setSetting("fault.slow-reply", "");
  ASSERT_EQ(gateway.releaseDelayed(kOwnersRoadCash, 1), 1u);
  ASSERT_TRUE(waitFor([&] { return withdrawalsOf("10001") == "500"; }));
  ASSERT_EQ(gateway.releaseDelayed(kOwnersRoadCash), 1u);
  for (int i = 0; i < 10 && heldWithdrawal(); ++i) {
    os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);
    settle();
  }
  EXPECT_FALSE(heldWithdrawal());
  EXPECT_EQ(withdrawalsOf("10001"), "500");
  auto told = QZCActionKeeper::shared().takeUntold(kQZCWithdrawalKind, "");
  ASSERT_TRUE(told);
  EXPECT_EQ(told->outcome, "wentThrough");
  EXPECT_FALSE(os::security::Keychain::standard().get(QZCUnconfirmedWithdrawal::kKeychainService, "10001"));
}

// At the sender's door: the take package's answer comes after the app gave up, and the read then shows
// the order still to be picked up (the sandbox holds the request back): not made yet. The courier does
// not wait out the stamp window: his next tap sends it again at once, and it is carried out. The
// original, let go late, is answered "already taken" and changes nothing: taken once. The same with a
// wrong code first: its late refusal changes nothing, the right code takes it.
TEST_F(KeeperOwnersRoadTest, AHoldAtTheSendersDoorLetsTheSameTakeGoAgainAndItIsCarriedOutOnce) {
  for (bool wrongFirst : {false, true}) {
    SCOPED_TRACE(wrongFirst ? "a wrong code first" : "the right code first");
    std::string group = createGroup(1, 60);
    ASSERT_EQ(sandbox_->state().grabOrder(group, "10001"), sandbox::GrabOutcome::Grabbed);
    auto record = sandbox_->state().order(group);
    ASSERT_TRUE(record);
    std::string orderId = std::to_string((*record)["task_list"]["task_dto"][0]["order_id"].get<long long>());
    auto life = [&] { return *sandbox::orderLife(sandbox_->state(), orderId); };
    std::string code = life().pickupCode;
    std::optional<std::string> sender = os::stringValue(life().task.value("sender_user_id", os::Value()));
    std::size_t takesBefore = 0;
    for (const auto& line : logLines()) takesBefore += line.find(" " + std::string(kOwnersRoadTake) + " ") != std::string::npos;
    std::string wrong = code == "000000" ? "111111" : "000000";
    auto service = std::make_shared<QZCCollectOrderService>();
    service->sessionManager()->transport()->setTimeoutInterval(2);
    auto& keeper = QZCActionKeeper::shared();
    const auto startedAt = os::Date::now();

    // The first take, held back by the sandbox past the app's time-out.
    sandbox_->state().setSetting("fault.slow-reply", std::string(kOwnersRoadTake) + ":3600");
    auto first = keeper.begin(kQZCTakePackageKind, orderId);
    ASSERT_EQ(first, QZCActionKeeper::Begin::send);
    bool firstAnswered = false;
    service->takePackageByCode(wrongFirst ? wrong : code, orderId, sender,
                               [&, ticket = first.ticket](QZOrderRef, std::optional<std::string>, os::ErrorRef error) {
                                 EXPECT_EQ(keeper.sent(ticket, error), QZCActionKeeper::Fate::held);
                                 firstAnswered = true;
                               });
    ASSERT_TRUE(waitFor([&] { return firstAnswered; }, 20));
    settle();
    auto held = QZCOrderActions::held(orderId);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->notMadeYet) << "the order still to be picked up: not made yet";
    EXPECT_EQ(life().status, 20);
    if (wrongFirst) {  // the wrong code reaches the sandbox late: refused, to nobody
      ASSERT_EQ(sandbox_->gateway().releaseDelayed(kOwnersRoadTake), 1u);
      ASSERT_TRUE(waitFor([&] { return life().status == 20 && sandbox::wrongPickupCodes(sandbox_->state(), orderId) == 1; }));
    }

    // The next tap sends the same take again at once (a new request, stamped a second later), and it is
    // carried out.
    sandbox_->state().setSetting("fault.slow-reply", "");
    aSecondLater();
    auto again = keeper.begin(kQZCTakePackageKind, orderId);
    ASSERT_EQ(again, QZCActionKeeper::Begin::send);
    std::optional<QZCActionKeeper::Fate> fate;
    service->takePackageByCode(code, orderId, sender,
                               [&, ticket = again.ticket](QZOrderRef, std::optional<std::string>, os::ErrorRef error) {
                                 fate = keeper.sent(ticket, error);
                               });
    ASSERT_TRUE(waitFor([&] { return fate.has_value(); }));
    EXPECT_EQ(*fate, QZCActionKeeper::Fate::answered);
    EXPECT_FALSE(QZCOrderActions::held(orderId));
    EXPECT_EQ(life().status, 30);
    EXPECT_LT(os::Date::now().timeIntervalSince(startedAt), 60) << "the courier waited";

    // The original, let go late: "already taken", to nobody; taken once.
    if (!wrongFirst) {
      ASSERT_EQ(sandbox_->gateway().releaseDelayed(kOwnersRoadTake), 1u);
    }
    auto takes = [&] {
      std::size_t n = 0;
      for (const auto& line : logLines()) n += line.find(" " + std::string(kOwnersRoadTake) + " ") != std::string::npos;
      return n;
    };
    ASSERT_TRUE(waitFor([&] { return takes() == takesBefore + 2; }));
    settle();
    EXPECT_EQ(life().status, 30);
    std::vector<std::string> verdicts;  // the sandbox's word on each take of this road, in its log's order
    for (const auto& line : logLines()) {
      auto at = line.find(" " + std::string(kOwnersRoadTake) + " ");
      if (at == std::string::npos) continue;
      std::istringstream fields(line.substr(at + std::string(kOwnersRoadTake).size() + 2));
      std::string verdict, code;
      fields >> verdict >> code;
      verdicts.push_back(verdict == "ok" ? verdict : verdict + " " + code);
    }
    ASSERT_EQ(verdicts.size(), takesBefore + 2);
    std::vector<std::string> road(verdicts.begin() + static_cast<long>(takesBefore), verdicts.end());
    // The right code first: the repeat carried out, the original "already taken". A wrong code first: its
    // refusal, then the right code.
    EXPECT_EQ(road, wrongFirst ? (std::vector<std::string>{"failed 2302", "ok"}) : (std::vector<std::string>{"ok", "failed 2303"}));
    EXPECT_FALSE(QZCOrderActions::held(orderId));
  }
}

}  // namespace

// The first courier signs out while the broker has not acknowledged his unbinding (the broker is away
// here; on the road, his broker login, revoked as his sign-out is read, drops the link before the
// acknowledgement comes), and the second courier's broker login is in place before the link is back,
// his own bind not yet asked (his sign-in waits for its profile update). The first courier's emptied
// record would speak for the second courier's login, ending his fresh session ("Invalid session" on
// his first pages) and his broker login: it is not sent under it. His session stays and he ends bound.
TEST_F(KeeperOwnersRoadTest, TheFirstCouriersUnbindingHeldUpAtTheBrokerDoesNotSignTheSecondOneOut) {
  sandbox_->broker().stop();
  QZCAuthService::sharedInstance().logoutWithCompletion(nullptr);
  os::RunLoop::main().drain();

  const std::string update = "vendrel.member.wireless.courier.updateuserinfo";
  sandbox_->state().setSetting("fault.slow-reply", update + ":3600");
  bool done = false, ok = false;
  secondCourierSignsIn(done, ok);
  // His login is answered (his session and broker login are the app's now); its profile update is held.
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(update) == 1; }));
  std::string error;
  ASSERT_TRUE(sandbox_->broker().start(&error)) << error;
  ASSERT_TRUE(waitForThread([&] { return brokerLogHas("-" + std::string(kSecondCourier) + "')"); }))
      << "the phone never connected under the second courier's broker login\n"
      << [&] { auto log = testsupport::readFile(dir_ / "mosquitto" / "mosquitto.log"); return log.substr(log.size() > 3000 ? log.size() - 3000 : 0); }();

  sandbox_->state().setSetting("fault.slow-reply", "");
  EXPECT_EQ(sandbox_->gateway().releaseDelayed(update), 1u);
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_TRUE(ok);
  // Records of one connection reach the service in order: once his bind is in, an emptied record sent
  // before it has been read.
  ASSERT_TRUE(waitFor([&] {
    return sql(std::string("SELECT COUNT(*) FROM push_bindings WHERE user_id = '") + kSecondCourier + "'") == "1";
  })) << "the second courier was never bound";
  settle();
  auto context = QZCTrellisContext::currentContext();
  ASSERT_TRUE(context && context->sessionId() && context->userId());
  EXPECT_EQ(*context->userId(), kSecondCourier);
  EXPECT_TRUE(sandbox_->state().sessionValid(*context->sessionId(), kSecondCourier))
      << "the second courier's session was ended by the first one's sign-out record";
  EXPECT_EQ(testsupport::readFile(dir_ / "requests.log").find("sessions of " + std::string(kSecondCourier)), std::string::npos);
}

// A grab answered in time, but after its courier signed out and another courier signed in on the phone:
// its words and its pick-up page are his, kept for him (the second courier is told nothing of it); when he
// is back, his list says "抢单成功" and opens the pick-up page of his grab, once.
TEST_F(KeeperOwnersRoadTest, AGrabAnsweredAfterItsCourierSignedOutOpensItsPickUpPageWhenHeIsBack) {
  std::string id;
  ASSERT_NO_FATAL_FAILURE(grabHeldByTheService(id));
  // He signs out (his list goes with his session), and the second courier signs in.
  navigation_->setViewControllers({std::make_shared<os::ui::ViewController>()}, false);
  screen_.reset();
  ASSERT_NO_FATAL_FAILURE(handOverToTheSecondCourier());
  ASSERT_NO_FATAL_FAILURE(releaseTheHeldGrab(id));
  EXPECT_TRUE(QZCActionKeeper::shared().takeUntold(kQZCGrabActionKind).empty());  // nothing for the second
  auto stored = os::UserDefaults::standardUserDefaults().stringForKey(QZCActionKeeper::defaultsKey(kQZCGrabActionKind, "10001"));
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("抢单成功"), std::string::npos);

  // He is back: his list tells it and opens the pick-up page of his grab.
  ASSERT_NO_FATAL_FAILURE(handBackToTheFirstCourier());
  ASSERT_NO_FATAL_FAILURE(hisGrabsPickUpPageIsOnTop(id));
  EXPECT_TRUE(QZCActionKeeper::shared().takeUntold(kQZCGrabActionKind).empty());
}

// His "下班" is held back by the service; he signs out and in again, and his new list reads him still on
// duty. Then the service carries the switch out and its answer comes: the list that sent it has gone with
// his session, so its echo moves nothing, and the list shown now reads the duty state again and shows
// him off duty ("上班"), as the service holds him.
TEST_F(KeeperOwnersRoadTest, ADutySwitchAnsweredAfterHeSignedOutAndInAgainMovesTheListShownNow) {
  constexpr const char* kSwitch = "vendrel.pobble.courier.online.update";
  showScreen(3);
  settle();
  ASSERT_TRUE(sandbox_->state().duty("10001").online);
  ASSERT_TRUE(screen_->isOnDuty());
  sandbox_->state().setSetting("fault.slow-reply", std::string(kSwitch) + ":3600");
  // Its answer is awaited for as long as the road holds it back (the app's own time-out, on the
  // machine's clock, would end it first on a loaded machine).
  screen_->viewModel()->grabOrderService()->sessionManager()->transport()->setTimeoutInterval(3600);
  ASSERT_TRUE(os::ui::driver::tap(screen_->onDutyButton()));
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kSwitch) == 1; }));

  // He signs out (his list goes with his session) and signs in again: the service still has him on duty.
  navigation_->setViewControllers({std::make_shared<os::ui::ViewController>()}, false);
  screen_.reset();
  ASSERT_NO_FATAL_FAILURE(handBackToTheFirstCourier());
  showScreen(3);
  // Its reads answered (the duty state among them): the switch alone is out.
  ASSERT_TRUE(waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 1; }));
  os::RunLoop::main().advance(0.1);
  ASSERT_TRUE(screen_->isOnDuty());
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "下班");

  // The switch is carried out and answered.
  sandbox_->state().setSetting("fault.slow-reply", "");
  ASSERT_EQ(sandbox_->gateway().releaseDelayed(kSwitch), 1u);
  ASSERT_TRUE(waitFor([&] { return !sandbox_->state().duty("10001").online; }));
  settle();
  EXPECT_TRUE(waitFor([&] { return !screen_->isOnDuty(); })) << "the list shows him on duty; the service has him off";
  settle();
  EXPECT_EQ(screen_->onDutyButton()->titleForState(os::ui::ControlState::normal), "上班");
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(kQZCDutyActionKind, ""));
  testsupport::saveScreen(*delegate_->window_, "keeper_duty_answered_after_sign_in_again");
}

namespace {

class KeeperSignOutAlertRoadTest : public KeeperOwnersRoadTest {
 protected:
  void TearDown() override {
    QZCUIEntryService::sharedInstance().setLogoutButtonHidden(hiddenBefore_);
    KeeperOwnersRoadTest::TearDown();
  }
  bool hiddenBefore_ = QZCUIEntryService::sharedInstance().isLogoutButtonHidden();
};

// A grab answered while the sign-out's alert ("确定要退出?") is up over his centre: nothing moves under
// the alert (no pick-up page is pushed beneath it), "退出" signs him out with the grab's outcome kept for
// him, and once he signs in again his list tells it where he is: its pick-up page opens, once.
TEST_F(KeeperSignOutAlertRoadTest, AGrabSettledWhileTheSignOutAlertIsUpIsToldAfterHeSignsInAgain) {
  std::string id;
  ASSERT_NO_FATAL_FAILURE(grabHeldByTheService(id));
  // He opens his centre over the list and taps "退出登录": the alert is up.
  QZCUIEntryService::sharedInstance().setLogoutButtonHidden(false);
  auto centre = std::make_shared<QZPersonelViewController>();
  navigation_->pushViewController(centre, false);
  ASSERT_TRUE(waitFor([&] { return centre->viewModel()->successTimes() >= 1; }));
  ASSERT_NO_FATAL_FAILURE(sandboxtest::tapTheSignOutRow(centre));
  auto alert = os::ui::driver::visibleAlert();
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->message, std::optional<std::string>("确定要退出?"));

  // The grab is carried out and answered under the alert: told to nobody yet.
  ASSERT_NO_FATAL_FAILURE(releaseTheHeldGrab(id));
  EXPECT_EQ(navigation_->topViewController(), centre) << "a page was pushed beneath the alert";
  ASSERT_TRUE(os::ui::driver::visibleAlert());
  testsupport::saveScreen(*delegate_->window_, "keeper_grab_under_sign_out_alert");

  // "退出": he is signed out, and the grab's words stay kept for him.
  const std::string shared = validToken();
  ASSERT_TRUE(os::ui::driver::pressAlertButton("退出"));
  ASSERT_TRUE(waitFor([] { return QZCActionKeeper::signedInCourier().empty(); }));
  settle();
  EXPECT_EQ(navigation_->topViewController(), centre) << "the grab was told as he signed out";
  auto stored = os::UserDefaults::standardUserDefaults().stringForKey(QZCActionKeeper::defaultsKey(kQZCGrabActionKind, "10001"));
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("抢单成功"), std::string::npos) << *stored;

  // He signs in again: his list opens the pick-up page of his grab.
  ASSERT_TRUE(waitForThread([&] { return !sandbox_->state().tokenValid(sandbox::kValidAccountId, shared); }));
  centre.reset();
  navigation_->setViewControllers({std::make_shared<os::ui::ViewController>()}, false);
  screen_.reset();
  ASSERT_NO_FATAL_FAILURE(signIn());
  os::RunLoop::main().drain();
  ASSERT_NO_FATAL_FAILURE(hisGrabsPickUpPageIsOnTop(id));
  testsupport::saveScreen(*delegate_->window_, "keeper_grab_told_after_sign_in");
  EXPECT_TRUE(QZCActionKeeper::shared().takeUntold(kQZCGrabActionKind).empty());
}

}  // namespace
