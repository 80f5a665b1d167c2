// The account centre's actions as kinds of the action keeper, each sent from its own page against the
// loopback test gateway on the manual clock, one table over the kinds (the change of mobile, the bind and
// the unbind of the payment account): stored before the request goes out (as the gateway finds the
// defaults file when the request comes in, and as jq reads it), a lost answer held and shown in the page
// while the state is read, out when the app is killed and read by itself after the relaunch with no page,
// ended "not made" after the stamp window and said once, the service's "already done" answer, another
// courier on the phone, and reads that keep failing. And the one rule of the bind status on both pages.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/PostmanInfo/QZCChangeMobileViewControllers.h"
#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Wallet/QZMyWalletNewViewController.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Auth/QZCMobileVerifyView.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZCConfirmRetry.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/TransportError.h"
#include "os/ui/AlertController.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/src/QZCUser/KeptActions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"
#include "ui/QZCHUD.h"
#include "ui/QZInternalBaseViewController.h"

namespace {

using os::Value;

constexpr const char* kAccountsStatusAPI = "vendrel.pardo.mirelle.bind.status.get";
constexpr const char* kAccountsUserInfoAPI = "vendrel.pobble.delivery.userinfo";
constexpr const char* kAccountsCheckAPI = "vendrel.member.wireless.courier.checkbindingmobilecode";
constexpr const char* kAccountsCertifyAPI = "vendrel.pardo.mirelle.certify";
constexpr const char* kAccountsUnbindAPI = "vendrel.pardo.mirelle.unbind.auth.new";
constexpr const char* kAccountsWalletAPI = "vendrel.nbbalance.trellis.mywallet";
constexpr const char* kAccountsOldMobile = "13800000001";
constexpr const char* kAccountsNewMobile = "13900000099";
constexpr const char* kAccountsAccount = "courier1@pay.example";

enum class AccountKind { mobileChange, bind, unbind };

// One kind: its request, the read that settles it, its words, the service's "already done".
struct AccountRow {
  const char* name;
  AccountKind kind;
  const char* keeperKind;
  const char* send;
  const char* read;
  const char* saidByItsPage;   // by the page that asked
  const char* saidByTheOther;  // by the page that shows it, when the asking page is gone
  const char* notMade;
  long long alreadyDone;  // the service's "already done" code (0: it has none)

  // Test names and failures name the row, not its bytes. A hidden friend: found for this type only,
  // never beside another file's PrintTo in a unity batch.
  friend void PrintTo(const AccountRow& row, std::ostream* out) { *out << row.name; }
};

const AccountRow kAccountRows[] = {
    {"MobileChange", AccountKind::mobileChange, kQZCMobileChangeActionKind, kAccountsCheckAPI, kAccountsUserInfoAPI,
     "验证成功", kQZCMobileChangeDoneText, kQZCMobileChangeNotDoneText, 0},
    {"Bind", AccountKind::bind, kQZCMirelleBindActionKind, kAccountsCertifyAPI, kAccountsStatusAPI, "绑定成功", "绑定成功",
     kQZRealNameNotDoneText, kQZRealNameAlreadyBoundCode},
    {"Unbind", AccountKind::unbind, kQZCMirelleUnbindActionKind, kAccountsUnbindAPI, kAccountsStatusAPI, "解绑成功",
     "解绑成功", kQZRealNameNotDoneText, kQZRealNameNotBoundCode},
};

// A reply whose connection drops after the request was taken: the answer is lost.
testsupport::TestGateway::Reply accountsLostAnswer() {
  testsupport::TestGateway::Reply cut;
  cut.contentType = "application/octet-stream";
  cut.chunks = {"{\"lost", "\":{}}"};
  cut.announceLength = true;
  cut.beforeChunk = [](std::size_t) { return false; };
  return cut;
}

Value accountsStatus(bool opened, bool bound) {
  Value status = {{"opened", opened}, {"mirelle_auth_login", false}, {"binded", bound}};
  if (bound) status["mirelle_login_account"] = kAccountsAccount;
  return status;
}

class AccountActionsTest : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    os::ui::driver::reset();
    qz_HUDFeedback().reset();
    forgetKept();
    signIn("10001");
    gateway_.succeed(kAccountsWalletAPI, {{"total_deposit", "10.00"},
                                          {"could_withdraw", true},
                                          {"list_result", {{"is_end", true}, {"list", {{"statement", Value::array()}}}}}});
  }
  void TearDown() override {
    fresh_.reset();
    profile_.reset();
    nav_.reset();
    window_.reset();
    os::ui::driver::reset();
    forgetKept();
    QZCSessionFacts::sharedInstance().reset();
    GatewayTest::TearDown();
  }
  static void forgetKept() { keepertest::forgetKeptActions(); }
  static void signIn(const std::string& courier) {
    auto profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = courier;
    profile->mobile = kAccountsOldMobile;
    profile->mirelleAccount = kAccountsAccount;
    QZCSessionFacts::sharedInstance().setProfile(profile);
    QZCTrellisContext::currentContext()->setUserId(courier);
  }
  // Another courier signs in on the phone, as the session service tells it.
  static void switchCourier(const std::string& courier) {
    signIn(courier);
    os::NotificationCenter::defaultCenter().postNotificationName(QZCUserLoginNotification);
  }
  // What the defaults file on disk holds for the kind and courier, as jq reads it.
  static std::string stored(const std::string& kind, const std::string& courier, const std::string& filter) {
    std::string file = os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName());
    std::string out = testsupport::run("jq -r '.\"" + QZCActionKeeper::defaultsKey(kind, courier) + "\" // empty | fromjson | " +
                                       filter + "' " + file);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // No action of the kind kept for him (its outcome's words may still be, until they have been seen).
  static bool noActionKept(const std::string& kind, const std::string& courier) {
    std::string n = stored(kind, courier, ".actions | length");
    return n.empty() || n == "0";
  }
  static std::string defaultsFile() {
    return testsupport::readFile(os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName()));
  }
  // The service's state for the row: made or not.
  void answerState(const AccountRow& row, bool made) {
    switch (row.kind) {
      case AccountKind::mobileChange:
        gateway_.succeed(kAccountsUserInfoAPI, {{"mobile", made ? kAccountsNewMobile : kAccountsOldMobile}});
        break;
      case AccountKind::bind:
        gateway_.succeed(kAccountsStatusAPI, accountsStatus(true, made));
        break;
      case AccountKind::unbind:
        gateway_.succeed(kAccountsStatusAPI, accountsStatus(true, !made));
        break;
    }
  }
  // The profile page (and, for the change of mobile, its new-number page over it), the state not made.
  void show(const AccountRow& row) {
    // The bind status the profile page reads: the row's own, or (for the change of mobile) one bound.
    if (row.kind == AccountKind::mobileChange) gateway_.succeed(kAccountsStatusAPI, accountsStatus(true, true));
    answerState(row, false);
    showRoot();
    showProfile();
    if (row.kind == AccountKind::mobileChange) {
      fresh_ = std::make_shared<QZCChangeMobileVerifyNewPhoneViewController>();
      nav_->pushViewController(fresh_, false);
      os::RunLoop::main().advance(0.5);
    }
  }
  void showRoot() {
    auto root = std::make_shared<os::ui::ViewController>();
    nav_ = std::make_shared<os::ui::NavigationController>(root);
    window_ = os::ui::driver::show(nav_);
  }
  // The app is killed (or quits): no page, nothing in memory; then it starts again on an empty stack.
  void relaunch() {
    fresh_.reset();
    profile_.reset();
    nav_.reset();
    window_.reset();
    os::ui::driver::reset();
    QZCActionKeeper::shared().resetForRelaunch();
  }
  // The reads of the row's state fail (a proxy's 502): they cannot tell whether it was made.
  void failReads(const AccountRow& row) {
    gateway_.answerRaw(row.read, testsupport::net::Reply::json("Bad Gateway", 502));
  }
  // Moves the phone's clock past the stamp window of what was sent before.
  void pastTheWindow() { clock_->set(os::Date::now().addingTimeInterval(QZCConfirmRetry::kStampLifetime)); }
  void showProfile() {
    profile_ = std::make_shared<QZPostmanInfoNewViewController>();
    nav_->pushViewController(profile_, false);
    ASSERT_TRUE(waitFor([&] { return !profile_->isLoading() && !profile_->dataSource().empty(); }));
    os::RunLoop::main().advance(0.5);
  }
  // The page's own action, as its button sends it.
  void send(const AccountRow& row) {
    switch (row.kind) {
      case AccountKind::mobileChange:
        fresh_->bindNewMobile(kAccountsNewMobile, "123456");
        break;
      case AccountKind::bind:
        profile_->bindMirelleWithAuthCode("auth-code");
        break;
      case AccountKind::unbind:
        profile_->unBindMirelleWithAuthCode("auth-code");
        break;
    }
  }
  // The page that asked: the new-number page, or the profile page.
  QZCInternalBaseNavigationViewController& asking(const AccountRow& row) {
    if (row.kind == AccountKind::mobileChange) return *fresh_;
    return *profile_;
  }
  // The profile page's row of the action.
  const QZPostmanInfoItem& row(const AccountRow& r) const {
    return profile_->dataSource()[0][r.kind == AccountKind::mobileChange ? 1 : 2];
  }
  // Whether the pages show the action held: its row's button (and the new-number page's "提交").
  bool holdShown(const AccountRow& r) {
    // The payment row without its status (its read failed) says the hold in place of the account.
    bool shown = row(r).actionButtonTitle == std::optional<std::string>("确认中") ||
                 (r.kind != AccountKind::mobileChange && !row(r).isMirelleItem &&
                  row(r).heldDetail == std::optional<std::string>("确认中"));
    // The row's own value stays what the service holds; the hold's words only stand in its place.
    if (r.kind != AccountKind::mobileChange && !row(r).isMirelleItem) {
      EXPECT_NE(row(r).detail, std::optional<std::string>("确认中"));
    }
    if (r.kind == AccountKind::mobileChange && fresh_) {
      shown = shown && fresh_->mobileVerifyView()->submitButton()->titleForState(os::ui::ControlState::normal) ==
                           "确认中";
    }
    return shown;
  }
  // Whether the profile page shows the state made.
  bool madeShown(const AccountRow& r) {
    const auto& item = row(r);
    switch (r.kind) {
      case AccountKind::mobileChange:
        // The new number, masked as every mobile on the page.
        return item.detail == std::optional<std::string>("139****0099") && item.actionButtonTitle == std::optional<std::string>("更换");
      case AccountKind::bind:
        return item.isMirelleItem && item.hasBindedMirelle && item.actionButtonTitle == std::optional<std::string>("解绑");
      case AccountKind::unbind:
        return item.isMirelleItem && !item.hasBindedMirelle && !item.actionButtonTitle;
    }
    return false;
  }
  static std::string saying(os::ui::View& view) {
    auto hud = qz_HUDFeedback().getExistHUD(view);
    if (!hud || hud->superview().get() != &view || hud->alpha() == 0) return "";
    return hud->detailsLabelText().empty() ? hud->labelText() : hud->detailsLabelText();
  }
  static bool held(const AccountRow& r) {
    auto action = QZCActionKeeper::shared().held(r.keeperKind, "");
    return action && !action->inFlight;
  }
  void idle() {
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    os::RunLoop::main().advance(0.01);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  }
  // Sends the row's action with its answer lost; the page shows the hold once the first read has told
  // nothing.
  void sendLost(const AccountRow& r) {
    gateway_.answerRaw(r.send, accountsLostAnswer());
    send(r);
    idle();
    ASSERT_TRUE(held(r));
  }

  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
  std::shared_ptr<QZPostmanInfoNewViewController> profile_;
  std::shared_ptr<QZCChangeMobileVerifyNewPhoneViewController> fresh_;
};

class AccountKindsTest : public AccountActionsTest, public testing::WithParamInterface<AccountRow> {};

// Kept before the request goes out, with nothing of the number in it; its answer lost, held: the rows
// say "确认中" while the reads cannot tell; a read that shows the state unchanged (not made yet) shows the
// row ready again, and a tap sends again; the state made settles it, every page follows and the asking
// page says it, once.
TEST_P(AccountKindsTest, KeptBeforeItIsSentAndALostAnswerIsHeldInThePageUntilTheStateSettlesIt) {
  const AccountRow& r = GetParam();
  show(r);
  std::string key = QZCActionKeeper::defaultsKey(r.keeperKind, "10001");
  std::atomic<bool> keptWhenSent{false};
  gateway_.on(r.send, [&keptWhenSent, key](const Value&) {
    keptWhenSent = testsupport::readFile(os::UserDefaults::filePathForSuite(os::UserDefaults::standardSuiteName())).find(key) !=
                   std::string::npos;
    return accountsLostAnswer();
  });
  failReads(r);
  send(r);
  EXPECT_EQ(stored(r.keeperKind, "10001", ".actions | length"), "1");
  EXPECT_EQ(stored(r.keeperKind, "10001", ".actions[0].subject"), "");
  if (r.kind == AccountKind::mobileChange) {
    EXPECT_EQ(stored(r.keeperKind, "10001", ".actions[0].asked.mobile_hmac | length"), "64");
    EXPECT_EQ(defaultsFile().find(kAccountsNewMobile), std::string::npos);  // only the digest
  }
  idle();
  EXPECT_TRUE(keptWhenSent);
  ASSERT_TRUE(held(r));
  EXPECT_GE(gateway_.count(r.read), 1u);  // read at once
  EXPECT_TRUE(holdShown(r));
  os::RunLoop::main().advance(0.1);
  testsupport::saveScreen(*window_, std::string("account_action_held_") + r.name);

  // A read shows it not made: the rows are ready again, and a tap sends the same request again at once
  // (a repeat is harmless: should the first be carried out after all, the service answers it "already
  // done"). Its answer lost too, it is held again and read.
  answerState(r, false);
  os::RunLoop::main().advance(2);  // the first message goes
  QZCActionKeeper::shared().readNow(r.keeperKind, "");
  idle();
  ASSERT_TRUE(QZCActionKeeper::shared().held(r.keeperKind, "")->notMadeYet);
  EXPECT_FALSE(holdShown(r));
  EXPECT_NE(row(r).actionButtonTitle, std::optional<std::string>("确认中"));
  size_t reads = gateway_.count(r.read);
  send(r);
  idle();
  EXPECT_EQ(gateway_.count(r.send), 2u);
  EXPECT_GT(gateway_.count(r.read), reads);
  // Each named as what it is (its kind's words).
  EXPECT_EQ(saying(*asking(r).view()), r.kind == AccountKind::mobileChange ? kQZCMobileChangeUnconfirmedText
                                       : r.kind == AccountKind::bind       ? kQZRealNameUnconfirmedText
                                                                           : kQZCMirelleUnbindUnconfirmedText);

  // The service carried it out: the next read, on the growing wait, settles it.
  answerState(r, true);
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait);
  idle();
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  EXPECT_TRUE(madeShown(r));
  EXPECT_EQ(saying(*asking(r).view()), r.saidByItsPage);
  EXPECT_TRUE(noActionKept(r.keeperKind, "10001"));
  if (r.kind == AccountKind::mobileChange) {
    EXPECT_EQ(QZCSessionFacts::sharedInstance().profile()->mobile, kAccountsNewMobile);
    os::RunLoop::main().advance(1.6);  // back on the profile page, which says nothing more
    idle();
    ASSERT_EQ(nav_->topViewController(), profile_);
  }
  os::RunLoop::main().advance(2.5);
  EXPECT_EQ(saying(*profile_->view()), "");
  EXPECT_EQ(gateway_.count(r.send), 2u);
}

// No network: the request never left the phone, a plain failure with the network's words; nothing is
// kept, nothing held, and the next tap sends.
TEST_P(AccountKindsTest, NoNetworkIsAPlainFailureAndNothingIsKept) {
  const AccountRow& r = GetParam();
  show(r);
  QZCTrellisContext::currentContext()->setBaseURL(std::string("https://127.0.0.1:1/router/rest"));  // nothing listens
  send(r);
  idle();
  EXPECT_EQ(saying(*asking(r).view()), os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect));
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  EXPECT_TRUE(noActionKept(r.keeperKind, "10001"));
  EXPECT_FALSE(holdShown(r));
  QZCTrellisContext::currentContext()->setBaseURL(gateway_.baseURL());
  answerState(r, true);
  gateway_.succeed(r.send, r.kind == AccountKind::bind ? Value{{"mirelle_login_account", kAccountsAccount}} : Value());
  os::RunLoop::main().advance(2.5);
  send(r);
  idle();
  EXPECT_EQ(gateway_.count(r.send), 1u);
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
}

// The same failure comes while another page covers the page that asked, and the courier leaves before
// he saw it: the keeper keeps its words for him; the profile page he opens next says them, once.
TEST_P(AccountKindsTest, APlainFailureWhosePageWentUnseenIsSaidByTheNextProfileOnce) {
  const AccountRow& r = GetParam();
  show(r);
  const std::string said = os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect);
  QZCTrellisContext::currentContext()->setBaseURL(std::string("https://127.0.0.1:1/router/rest"));  // nothing listens
  send(r);
  nav_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  idle();
  os::RunLoop::main().advance(2);
  EXPECT_EQ(saying(*asking(r).view()), "");
  EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(r.keeperKind, ""));
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  QZCTrellisContext::currentContext()->setBaseURL(gateway_.baseURL());
  std::weak_ptr<QZPostmanInfoNewViewController> gone = profile_;
  fresh_.reset();
  profile_.reset();
  nav_->setViewControllers({std::make_shared<os::ui::ViewController>()}, false);
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(gone.expired());

  ASSERT_NO_FATAL_FAILURE(showProfile());
  EXPECT_EQ(saying(*profile_->view()), said);
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(r.keeperKind, ""));
  os::RunLoop::main().advance(2.5);
  nav_->popViewControllerAnimated(false);
  ASSERT_NO_FATAL_FAILURE(showProfile());
  EXPECT_EQ(saying(*profile_->view()), "");
}

// The action settles while an alert is up over the page that asked: nothing is said under the alert; once
// it is dismissed, the page says the outcome, once.
TEST_P(AccountKindsTest, SettledUnderAnAlertItIsSaidOnceTheAlertHasGone) {
  const AccountRow& r = GetParam();
  show(r);
  sendLost(r);
  os::RunLoop::main().advance(2.5);  // the first message goes
  idle();                            // the read on the growing wait has come back
  auto alert = os::ui::AlertController::alertControllerWithTitle(std::string("提示"), std::string("别的事"),
                                                                 os::ui::AlertControllerStyle::alert);
  alert->addAction(os::ui::AlertAction::actionWithTitle(std::string("知道了"), os::ui::AlertActionStyle::defaultStyle, nullptr));
  asking(r).presentViewController(alert, false);
  os::RunLoop::main().advance(0.5);
  answerState(r, true);
  QZCActionKeeper::shared().readNow(r.keeperKind, "");
  idle();
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  EXPECT_EQ(saying(*asking(r).view()), "");
  ASSERT_TRUE(os::ui::driver::pressAlertButton("知道了"));
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(saying(*asking(r).view()), r.saidByItsPage);
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(r.keeperKind, ""));
}

// The app is killed while the request is out: after the relaunch it is held and read with no page open;
// made, the page that shows it says so when it is opened, once.
TEST_P(AccountKindsTest, KilledInFlightItIsHeldAfterTheRelaunchAndReadWithNoPage) {
  const AccountRow& r = GetParam();
  show(r);
  gateway_.answerRaw(r.send, accountsLostAnswer());
  send(r);
  // Killed: no page, nothing in memory, the request's answer never seen by this process.
  relaunch();
  answerState(r, true);
  size_t reads = gateway_.count(r.read);
  QZCActionKeeper::shared().ownersChanged();  // the courier's sign-in at the start
  idle();
  EXPECT_GT(gateway_.count(r.read), reads);
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  EXPECT_TRUE(QZCActionKeeper::shared().hasUntold(r.keeperKind, ""));

  // The profile page shows the state, and says the outcome once.
  showRoot();
  showProfile();
  EXPECT_TRUE(r.kind == AccountKind::mobileChange ? row(r).detail == std::optional<std::string>("139****0099")
                                                  : madeShown(r));
  EXPECT_EQ(saying(*profile_->view()), r.saidByTheOther);
  testsupport::saveScreen(*window_, std::string("account_action_told_after_relaunch_") + r.name);
  os::RunLoop::main().advance(2.5);
  nav_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  os::RunLoop::main().advance(0.5);
  nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(saying(*profile_->view()), "");
  EXPECT_EQ(gateway_.count(r.send), 1u);
}

// Held at a relaunch, the pages opened afterwards show the hold (while the reads cannot tell), and the
// state once it is settled.
TEST_P(AccountKindsTest, HeldAtARelaunchThePagesShowTheHoldAndThenTheState) {
  const AccountRow& r = GetParam();
  show(r);
  sendLost(r);
  failReads(r);
  relaunch();
  showRoot();
  showProfile();
  idle();
  ASSERT_TRUE(held(r));
  EXPECT_TRUE(holdShown(r));
  testsupport::saveScreen(*window_, std::string("account_action_held_after_relaunch_") + r.name);
  answerState(r, true);
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  idle();
  EXPECT_FALSE(held(r));
  // The new number, masked as every mobile on the page ("139****0099"), never the whole number.
  EXPECT_TRUE(r.kind == AccountKind::mobileChange ? row(r).detail == std::optional<std::string>("139****0099")
                                                  : madeShown(r));
  EXPECT_EQ(saying(*profile_->view()), r.saidByTheOther);
}

// Not made within the stamp window: the next read ends it "not made", said once by the asking page; the
// page offers the action again.
TEST_P(AccountKindsTest, PastTheStampWindowItEndsNotMadeSaidOnce) {
  const AccountRow& r = GetParam();
  show(r);
  sendLost(r);
  os::RunLoop::main().advance(2);
  pastTheWindow();
  QZCActionKeeper::shared().readNow(r.keeperKind, "");
  idle();
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  EXPECT_EQ(saying(*asking(r).view()), r.notMade);
  EXPECT_FALSE(holdShown(r));
  EXPECT_EQ(row(r).actionButtonTitle, r.kind == AccountKind::mobileChange ? std::optional<std::string>("更换")
                                      : r.kind == AccountKind::unbind    ? std::optional<std::string>("解绑")
                                                                         : std::nullopt);
  testsupport::saveScreen(*window_, std::string("account_action_not_made_") + r.name);
  os::RunLoop::main().advance(2.5);
  nav_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  os::RunLoop::main().advance(0.5);
  nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  EXPECT_EQ(saying(*asking(r).view()), "");
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(r.keeperKind, ""));
}

// The service's "already done" answer (an account bound already to a bind, none to an unbind) is no
// refusal: held, and settled by the read at once.
class AccountAlreadyDoneTest : public AccountKindsTest {};

TEST_P(AccountAlreadyDoneTest, TheServicesAlreadyDoneAnswerIsSettledByARead) {
  const AccountRow& r = GetParam();
  show(r);
  answerState(r, true);  // made meanwhile (on his other phone, or a late request)
  gateway_.failBusiness(r.send, std::to_string(r.alreadyDone), "already");
  send(r);
  idle();
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  EXPECT_TRUE(madeShown(r));
  EXPECT_EQ(saying(*asking(r).view()), r.saidByItsPage);
  // A plain refusal is the outcome: said, nothing held.
  os::RunLoop::main().advance(2.5);
  answerState(r, false);
  if (r.kind == AccountKind::bind) profile_->generateDataSourceWithDic(accountsStatus(true, false));
  if (r.kind == AccountKind::unbind) profile_->generateDataSourceWithDic(accountsStatus(true, true));
  gateway_.failBusiness(r.send, "2007", "授权失败，请重试");
  send(r);
  idle();
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  EXPECT_EQ(saying(*asking(r).view()), "授权失败，请重试");
  EXPECT_FALSE(holdShown(r));
}

// Another courier on the phone neither sees nor reads the first one's held action, and his own goes out;
// the first one finds his held, and read, when he is back.
TEST_P(AccountKindsTest, AnotherCourierOnThePhoneNeitherSeesNorReadsIt) {
  const AccountRow& r = GetParam();
  show(r);
  sendLost(r);
  os::RunLoop::main().advance(2);
  switchCourier("10002");
  idle();
  size_t reads = gateway_.count(r.read);
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  os::RunLoop::main().advance(120);
  idle();
  EXPECT_EQ(gateway_.count(r.read), reads);  // his is not read for him
  profile_->generateDataSourceWithDic(r.kind == AccountKind::unbind ? accountsStatus(true, true) : accountsStatus(true, false));
  EXPECT_FALSE(holdShown(r));
  EXPECT_EQ(stored(r.keeperKind, "10001", ".actions | length"), "1");

  // The first courier is back: his is held and read at once.
  answerState(r, true);
  switchCourier("10001");
  idle();
  EXPECT_GT(gateway_.count(r.read), reads);
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  EXPECT_EQ(stored(r.keeperKind, "10002", ".actions | length"), "");
}

// His answer, or the read of his held action, comes after another courier signed in on the phone: it
// writes nothing into the other one's profile (number, payment account), and what it tells is his.
TEST_P(AccountKindsTest, AnAnswerOrAReadComingAfterAnotherCourierSignedInLeavesTheOthersProfileAlone) {
  const AccountRow& r = GetParam();
  // The service's answer to the row's request (made), or to its read (the state made).
  Value answered = r.kind == AccountKind::bind ? Value{{"mirelle_login_account", kAccountsAccount}} : Value();
  Value read = r.kind == AccountKind::mobileChange ? Value{{"mobile", kAccountsNewMobile}}
                                                   : accountsStatus(true, r.kind == AccountKind::bind);
  for (bool byRead : {false, true}) {
    SCOPED_TRACE(byRead ? "a read" : "the answer");
    show(r);
    if (byRead) sendLost(r);
    // The request is taken and its answer waits until the second courier has signed in; what his own
    // pages read after that is his (his number, his account).
    Value hisStatus = accountsStatus(true, true);
    hisStatus["mirelle_login_account"] = "courier2@pay.example";
    Value hisInfo = {{"mobile", "13800000002"}};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::string api = byRead ? r.read : r.send;
    Value data = byRead ? read : answered;
    Value his = api == kAccountsStatusAPI ? hisStatus : hisInfo;
    auto first = std::make_shared<std::atomic<bool>>(true);
    gateway_.on(api, [released, api, data, his, first](const Value&) {
      bool mine = first->exchange(false);
      if (mine) released.wait();
      return testsupport::TestGateway::Reply::json(
          Value{{testsupport::TestGateway::responseKey(api), {{"is_success", true}, {"data", mine ? data : his}}}}.dump());
    });
    if (api != kAccountsStatusAPI) gateway_.succeed(kAccountsStatusAPI, hisStatus);
    if (api != kAccountsUserInfoAPI) gateway_.succeed(kAccountsUserInfoAPI, hisInfo);
    size_t asked = gateway_.count(api);
    if (byRead) {
      QZCActionKeeper::shared().readNow(r.keeperKind, "");
    } else {
      send(r);
    }
    bool taken = waitFor([&] { return gateway_.count(api) > asked; });
    switchCourier("10002");
    auto other = QZCSessionFacts::sharedInstance().profile();
    other->mobile = "13800000002";
    other->mirelleAccount = "courier2@pay.example";
    release.set_value();
    ASSERT_TRUE(taken);
    idle();
    EXPECT_EQ(other->mobile, std::optional<std::string>("13800000002"));
    EXPECT_EQ(other->mirelleAccount, std::optional<std::string>("courier2@pay.example"));
    EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));

    // The first courier is back: his action is not held for him any more once the state is read.
    answerState(r, true);
    switchCourier("10001");
    idle();
    EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
    relaunch();
    forgetKept();
  }
}

// Reads that keep failing: within the window they go on with a growing wait; past it a read failing for
// the network schedules none (the network's return, a tap or a sign-in reads again), and a read the
// service refuses ends it "not made". Nothing reads for the life of the process.
TEST_P(AccountKindsTest, ReadsThatKeepFailingEndOnceTheWindowHasPassed) {
  const AccountRow& r = GetParam();
  show(r);
  gateway_.answerRaw(r.read, testsupport::TestGateway::Reply::json("not json", 502));
  sendLost(r);
  size_t reads = gateway_.count(r.read);
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait + 0.1);
  idle();
  EXPECT_EQ(gateway_.count(r.read), reads + 1);  // the growing wait
  pastTheWindow();
  os::RunLoop::main().advance(QZCConfirmRetry::kLongestWait + 1);
  idle();
  reads = gateway_.count(r.read);
  os::RunLoop::main().advance(3600);
  idle();
  EXPECT_EQ(gateway_.count(r.read), reads);  // no read for an hour
  ASSERT_TRUE(held(r));
  EXPECT_TRUE(holdShown(r));

  // A tap reads; the service refuses the read: it ends not made.
  gateway_.failGateway(r.read, 27, "Invalid session");
  QZCActionKeeper::shared().readNow(r.keeperKind, "");
  idle();
  EXPECT_FALSE(QZCActionKeeper::shared().isHeld(r.keeperKind, ""));
  EXPECT_EQ(saying(*asking(r).view()), r.notMade);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccountKindsTest, testing::ValuesIn(kAccountRows),
                         [](const testing::TestParamInfo<AccountRow>& info) { return std::string(info.param.name); });
// The change of mobile has no "already done" answer of the service.
INSTANTIATE_TEST_SUITE_P(Kinds, AccountAlreadyDoneTest, testing::Values(kAccountRows[1], kAccountRows[2]),
                         [](const testing::TestParamInfo<AccountRow>& info) { return std::string(info.param.name); });

// One rule for the bind status on both pages: "binded" alone says a bind was made. A bind whose answer
// was lost, read as "opened" false and nothing bound, is not told "绑定成功" by the wallet (which shows no
// bind action in that state, as "个人资料" does): it is not made yet, kept, and neither page says the hold;
// past the window both say it was not made.
TEST_F(AccountActionsTest, ABindReadAsNotOpenAndNotBoundIsNotToldBoundOnEitherPage) {
  gateway_.succeed(kAccountsStatusAPI, accountsStatus(true, false));
  auto wallet = std::make_shared<QZMyWalletNewViewController>();
  nav_ = std::make_shared<os::ui::NavigationController>(wallet);
  window_ = os::ui::driver::show(nav_);
  ASSERT_TRUE(waitFor([&] { return wallet->accountIncome() && !wallet->accountListLoading(); }));
  idle();
  ASSERT_EQ(wallet->headerType(), QZMyWalletHeaderTypeBindFirst);
  gateway_.answerRaw(kAccountsCertifyAPI, accountsLostAnswer());
  gateway_.succeed(kAccountsStatusAPI, accountsStatus(false, false));
  wallet->bindMirelleWithAuthCode("auth-code");
  idle();
  os::RunLoop::main().advance(0.5);
  ASSERT_TRUE(QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, ""));
  EXPECT_TRUE(QZCActionKeeper::shared().held(kQZCMirelleBindActionKind, "")->notMadeYet);
  EXPECT_FALSE(wallet->isBindingUnconfirmed());
  EXPECT_NE(saying(*wallet->view()), "绑定成功");
  EXPECT_NE(wallet->walletHeaderView()->bindMirelleTipLabel()->text(), kQZRealNameUnconfirmedText);
  testsupport::saveScreen(*window_, "wallet_bind_read_not_open");

  // "个人资料" over it reads the same status: no bind action, and no hold said.
  showProfile();
  EXPECT_FALSE(profile_->dataSource()[0][2].isMirelleItem);
  EXPECT_FALSE(profile_->dataSource()[0][2].heldDetail);
  EXPECT_FALSE(profile_->isMirelleUnconfirmed());

  // Past the window: not made, said once by the page the courier sees; back on the wallet, nothing more.
  os::RunLoop::main().advance(2);
  pastTheWindow();
  QZCActionKeeper::shared().readNow(kQZCMirelleBindActionKind, "");
  idle();
  EXPECT_FALSE(wallet->isBindingUnconfirmed());
  EXPECT_EQ(saying(*profile_->view()), kQZRealNameNotDoneText);
  nav_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.5);
  EXPECT_NE(saying(*wallet->view()), "绑定成功");
  EXPECT_NE(saying(*wallet->view()), kQZRealNameNotDoneText);
  auto note = wallet->walletHeaderView()->bindMirelleTipLabel();
  EXPECT_TRUE(note->isHidden() || note->text() != kQZRealNameUnconfirmedText) << note->text();
}

TEST(MirelleBindStatusTest, OnlyBindedSaysWhetherAnAccountIsBound) {
  struct Case {
    const char* status;
    bool offersBind, offersUnbind, bindShown, unbindShown;
  } cases[] = {
      {R"({"opened": true})", true, false, false, true},
      {R"({"opened": true, "binded": true})", false, true, true, false},
      {R"({"opened": false})", false, false, false, true},
      {R"({"opened": false, "binded": true})", false, false, true, false},
      {R"({"opened": true, "mirelle_auth_login": true})", false, false, false, true},
      {R"({"opened": "yes", "binded": 1})", false, true, true, false},
      {"null", false, false, false, true},
  };
  for (const auto& c : cases) {
    auto status = QZCMirelleBindStatus::from(os::parseJSON(c.status));
    EXPECT_EQ(status.offersBind(), c.offersBind) << c.status;
    EXPECT_EQ(status.offersUnbind(), c.offersUnbind) << c.status;
    EXPECT_EQ(status.shows(QZMirelleOperationTypeBind), c.bindShown) << c.status;
    EXPECT_EQ(status.shows(QZMirelleOperationTypeUnbind), c.unbindShown) << c.status;
  }
}

}  // namespace
