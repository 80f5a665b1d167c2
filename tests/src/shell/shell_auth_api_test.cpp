/*
 * Exercises the sign-in services and two sign-in pages against a local test gateway. Each service
 * test first scripts a reply for an API name, then makes the call, turns the main queue until the
 * callbacks have run, and finally compares what the callbacks received with what the gateway
 * recorded as sent. Requests take their address, key and signer from one shared context, which the
 * fixture installs before each test. The page tests put a page in a window through the UI driver
 * and then read its state, geometry and animations.
 */
#include "tests/src/shell/ShellFixture.h"

#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/Utils/Security/DWKWardelTrellisSignature.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "location/LyrinUp.h"
#include "os/analytics/Analytics.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/location/Location.h"
#include "os/pay/PaymentService.h"
#include "os/push/PushClient.h"
#include "os/push/PushConfiguration.h"
#include "os/ui/AlertView.h"
#include "os/ui/Application.h"
#include "os/ui/Testing.h"
#include "os/ui/TextLayout.h"
#include "os/foundation/Text.h"
#include "tests/support/ui/Screens.h"
#include "shell/Business/Auth/DWKAuthIdentificationViewController.h"
#include "shell/Business/Auth/DWKAuthService.h"
#include "shell/Business/Auth/DWKAuthenticateService.h"
#include "shell/Business/Auth/DWKBindMobileViewController.h"
#include "shell/UI/Base/DWKNavigationController.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Layer.h"
#include "shell/DWKEntry/DWKAppDelegate.h"
#include "shell/Utils/Config/DWKEnvironmentConfig.h"
#include "tests/support/TestSupport.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/push/MosquittoBroker.h"

using os::Value;
using shelltest::ShellGatewayTest;

namespace {

// These tests never launch the app, so the fixture itself puts the shared context in place;
// without it the service would have neither an address nor a signer.
class ShellAuthApi : public ShellGatewayTest {
 protected:
  void SetUp() override {
    // The base goes first because the lines below already use gateway_, which is inherited from
    // it.
    ShellGatewayTest::SetUp();
    auto context = std::make_shared<QZCTrellisContext>();
    context->setAppKey(std::string(kDWKOnlineAppKey));
    context->setBaseURL(gateway_.baseURL());
    context->setBaseURLForHTTPS(gateway_.baseURL());
    context->setSignatureManager(std::make_shared<DWKWardelTrellisSignature>());
    // The context is installed before the service is made, so whether the service reads it when
    // constructed or at its first call, it finds this one.
    QZCTrellisContext::setContext(context);
    service_ = std::make_shared<DWKAuthService>();
  }

  // Runs the main queue until the flag is set.
  void settle(const bool& done) { ASSERT_TRUE(waitFor([&] { return done; })); }

  // Made afresh for each test, since GoogleTest builds a new fixture object every time.
  std::shared_ptr<DWKAuthService> service_;
};

}  // namespace

// The sign-in proof the app login answers goes to the keychain, not into the account record, and every
// later request about the account carries it; log-out takes it away.
TEST_F(ShellAuthApi, TheAppLoginsProofGoesWithEveryRequestAboutTheAccount) {
  gateway_.succeed("vendrel.pardo.app.login",
                   Value{{"account_id", 10001}, {"status", 10}, {"login_token", "PROOF-OF-10001"}});
  // This reply names the account as text while the login reply above gives it as a number; both
  // forms occur in what the gateway answers.
  gateway_.succeed("vendrel.pardo.sdk.login", Value{{"account_id", "10001"}, {"cp_code", "SBX"}, {"token", "T1"}});
  gateway_.succeed("vendrel.pardo.app.mobile.send");
  std::shared_ptr<DWKAuthUserModel> account;
  // Counts finished callbacks over the whole test: 1 after the login, 3 once the two later
  // requests have answered.
  int done = 0;
  auto fail = [](const os::ErrorRef& e) { ADD_FAILURE() << DWKError::description(e); };
  service_->bindMirelle(std::string("code"), [&](auto a) { account = a, ++done; }, fail);
  // The login must have finished before the other requests go out, because the proof they carry
  // comes from its reply.
  ASSERT_TRUE(waitFor([&] { return done == 1; }));
  ASSERT_TRUE(account);
  EXPECT_EQ(DWKAuthTokenStore::loginProof(), "PROOF-OF-10001");
  // Searching the whole serialised record for a piece of the proof catches it under whatever key
  // it might have been written.
  EXPECT_EQ(account->toJSONString().value_or("").find("PROOF"), std::string::npos);
  service_->getPostManInfoWhenAutoLogInWitchAccountId(10001, [&](auto) { ++done; }, fail);
  service_->requestSMSCodeWithMobile(std::string("13800000001"), 10001, [&] { ++done; }, fail);
  ASSERT_TRUE(waitFor([&] { return done == 3; }));
  for (const char* api : {"vendrel.pardo.sdk.login", "vendrel.pardo.app.mobile.send"}) {
    EXPECT_EQ((*gateway_.last(api))["login_token"], "PROOF-OF-10001") << api;
    // The caller passes the number 10001, and the gateway sees the text "10001".
    EXPECT_EQ((*gateway_.last(api))["account_id"], "10001") << api;
  }
  // Removing the token clears the proof as well, so a caller has no second store to empty.
  DWKAuthTokenStore::removeToken();
  EXPECT_FALSE(DWKAuthTokenStore::loginProof());
}

// All nine calls are issued before the queue is turned, and each reply is scripted under its own
// API name, so the result does not depend on the order in which the answers come back.
TEST_F(ShellAuthApi, EveryOperationSendsItsApiWithItsParametersSigned) {
  // This API answers with bare text instead of an object; the text must reach the callback
  // unchanged.
  gateway_.succeed("vendrel.pardo.mirelle.auth.sign", "apiname=x&target_id=T&sign=S");
  // The reply mixes numbers and digit text on purpose: open_id "77" must come out as the number
  // 77, and status 10 as the registered state.
  gateway_.succeed("vendrel.pardo.app.login",
                   Value{{"account_id", 10001}, {"mirelle_user_id", "2088000000000001"}, {"status", 10},
                         {"cp_code", "SBX"}, {"open_id", "77"}});
  gateway_.succeed("vendrel.pardo.postman.verify", Value{{"verify_status", 2}});
  gateway_.succeed("vendrel.pardo.app.mobile.send");
  gateway_.succeed("vendrel.pardo.app.codes.verify", Value{{"ok", true}});
  gateway_.succeed("vendrel.pardo.app.mobile.kick");
  gateway_.succeed("vendrel.pardo.app.register", Value{{"account_id", "1"}, {"cp_code", "SBX"}, {"opened", false}});
  // The reply names account 999 while the call below asks for 10001, so the check on autoLogin can
  // tell which of the two was kept.
  gateway_.succeed("vendrel.pardo.sdk.login", Value{{"account_id", "999"}, {"cp_code", "SBX"}, {"token", "T1"}});
  // The company list sits two levels down, an array under xqcp_info_dto inside support_cp_list.
  // One entry is enough to show that both levels are unwrapped.
  gateway_.succeed("vendrel.pardo.app.cplist.get",
                   Value{{"support_cp_list", {{"xqcp_info_dto", {{{"cp_code", "SBX"}, {"cp_name", "沙盒速递"}}}}}}});

  int done = 0;
  std::optional<std::string> sign;
  std::shared_ptr<DWKAuthUserModel> account;
  Value verify, codes;
  std::shared_ptr<DWKUserInfoTrellisModel> registered, autoLogin;
  std::vector<std::shared_ptr<DWKSupportCPModel>> companies;
  // Shared by every call: an unexpected failure is reported with its description, and as it does
  // not raise the counter, the wait below then fails too.
  auto fail = [](const os::ErrorRef& e) { ADD_FAILURE() << DWKError::description(e); };
  service_->mirelleAuthSign(std::string("T"), [&](const std::optional<std::string>& s) { sign = s, ++done; }, fail);
  service_->bindMirelle(std::string("result-text"), [&](auto a) { account = a, ++done; }, fail);
  service_->authenticateIdentificationWithAccountId(10001, [&](const Value& v) { verify = v, ++done; }, fail);
  // No mobile number is given here. The parameter must then be left out of the request altogether,
  // not sent empty, as the check on "mobile" further down shows.
  service_->requestSMSCodeWithMobile(std::nullopt, 10001, [&] { ++done; }, fail);
  // The last text argument is absent, and cp_code_standard must likewise be missing from the
  // request.
  service_->verifySMSCodeWithSMSCode(std::string("1234"), 10001, std::string("SBX"), std::nullopt,
                                     [&](const Value& v) { codes = v, ++done; }, fail);
  service_->kickBindedUserWithAccountId(10001, [&] { ++done; }, fail);
  service_->getPostmanInfoWithCpCode(std::string("SBX"), 10001, [&](auto r) { registered = r, ++done; }, fail);
  service_->getPostManInfoWhenAutoLogInWitchAccountId(10001, [&](auto r) { autoLogin = r, ++done; }, fail);
  service_->getCPList(3, [&](const auto& list) { companies = list, ++done; }, fail);
  // One count for each of the nine calls above. A call added to this test needs the number raised
  // with it, or the checks could run before its answer is in.
  ASSERT_TRUE(waitFor([&] { return done == 9; }));
  // front() is evaluated only when the check fails, that is when the list has an entry, so the
  // empty list is never read.
  EXPECT_TRUE(gateway_.problems().empty()) << gateway_.problems().front();

  EXPECT_EQ(sign, "apiname=x&target_id=T&sign=S");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->accountId, 10001);
  EXPECT_EQ(account->openId, 77);
  EXPECT_EQ(account->status, DWKAuthAccountStatusRegistered);
  EXPECT_EQ(verify, Value({{"verify_status", 2}}));
  EXPECT_EQ(codes, Value({{"ok", true}}));
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->opened, false);
  ASSERT_TRUE(autoLogin);
  EXPECT_EQ(autoLogin->accountId, "10001");  // the argument wins over the reply
  EXPECT_EQ(autoLogin->token, "T1");
  ASSERT_EQ(companies.size(), 1u);

  // Returns a copy of the latest request under that name. It dereferences without a check, so it
  // may be used only for an API that has already been called.
  auto sent = [&](const char* api) { return *gateway_.last(api); };
  EXPECT_EQ(sent("vendrel.pardo.mirelle.auth.sign")["target_id"], "T");
  EXPECT_EQ(sent("vendrel.pardo.app.login")["auth_info"], "result-text");
  EXPECT_EQ(sent("vendrel.pardo.app.login")["os_type"], "1");
  EXPECT_EQ(sent("vendrel.pardo.postman.verify")["account_id"], "10001");
  EXPECT_FALSE(sent("vendrel.pardo.app.mobile.send").contains("mobile"));
  EXPECT_EQ(sent("vendrel.pardo.app.mobile.send")["account_id"], "10001");
  Value verifySent = sent("vendrel.pardo.app.codes.verify");
  EXPECT_EQ(verifySent["codes"], "1234");
  EXPECT_EQ(verifySent["cp_code"], "SBX");
  EXPECT_FALSE(verifySent.contains("cp_code_standard"));
  EXPECT_EQ(sent("vendrel.pardo.app.mobile.kick")["account_id"], "10001");
  EXPECT_EQ(sent("vendrel.pardo.app.register")["cp_code"], "SBX");
  EXPECT_EQ(sent("vendrel.pardo.sdk.login")["account_id"], "10001");
  // The number 3 given to getCPList travels as the text "3".
  EXPECT_EQ(sent("vendrel.pardo.app.cplist.get")["version"], "3");
  for (const char* api : {"vendrel.pardo.app.login", "vendrel.pardo.sdk.login"}) {
    EXPECT_EQ(gateway_.lastHttpMethod(api), "GET") << api;
    EXPECT_TRUE(sent(api).contains("sign")) << api;
  }
}

// An object where text is expected is no failure: the success block still runs, and it gets an
// empty optional.
TEST_F(ShellAuthApi, AnAuthSignReplyThatIsNotTextGivesNothing) {
  gateway_.succeed("vendrel.pardo.mirelle.auth.sign", Value{{"not", "text"}});
  bool done = false;
  // Starts with a value, so the empty optional checked at the end can only have come from the
  // callback.
  std::optional<std::string> sign = "untouched";
  service_->mirelleAuthSign(std::string("T"), [&](const std::optional<std::string>& s) { sign = s, done = true; },
                            nullptr);
  // settle takes the flag by reference and therefore sees the change the callback makes while the
  // queue turns.
  settle(done);
  EXPECT_FALSE(sign);
}

// Two kinds of refusal are compared, one by the gateway with a numeric code and one by the
// business service with a text code; both must arrive in the shell's own error domain with a
// readable message.
TEST_F(ShellAuthApi, FailuresArriveAsShellErrorsWithTheGatewaysCodeAndDescription) {
  gateway_.failGateway("vendrel.pardo.app.register", 27, "Invalid session");
  gateway_.failBusiness("vendrel.pardo.app.login", "1002", "账号不存在");
  os::ErrorRef gatewayError, businessError;
  // Both success blocks set this one flag, so a single check covers the two calls.
  bool successCalled = false;
  service_->getPostmanInfoWithCpCode(std::string("SBX"), 1, [&](auto) { successCalled = true; },
                                     [&](const os::ErrorRef& e) { gatewayError = e; });
  service_->bindMirelle(std::string("x"), [&](auto) { successCalled = true; },
                        [&](const os::ErrorRef& e) { businessError = e; });
  // An error reference tests true once it is set, so the two references serve as the flags to wait
  // for.
  ASSERT_TRUE(waitFor([&] { return gatewayError && businessError; }));
  EXPECT_FALSE(successCalled);
  for (const auto& e : {gatewayError, businessError}) {
    EXPECT_EQ(e->domain(), "DWKErrorDomain");
    ASSERT_TRUE(DWKError::message(e));
    EXPECT_FALSE(DWKError::message(e)->empty());
  }
  EXPECT_EQ(gatewayError->code(), 27);
  // Looks for the description inside the message instead of comparing the whole, which leaves room
  // for text around it.
  EXPECT_NE(DWKError::message(businessError)->find("账号不存在"), std::string::npos)
      << DWKError::description(businessError);
}

// The identification page's review-status service: its own gateway client, the status query with the
// account and its proof, the reply as a review record (its keys the snake-case forms of the fields), a
// failure as no record and the client's error; the completion in a later turn of the main queue.
TEST_F(ShellAuthApi, TheReviewStatusServiceAnswersWithAReviewRecordOnTheMainQueue) {
  // The proof is stored directly, since no login runs in this test and the query has to carry one.
  ASSERT_TRUE(DWKAuthTokenStore::setLoginProof("PROOF-OF-10009"));
  gateway_.succeed("vendrel.pardo.app.verificationstatus.query",
                   Value{{"account_id", 10009}, {"courier_name", "郑九"}, {"cp_code", "SBX"}, {"remark", "审核中"},
                         {"status", 5}, {"status_desc", "审核中"}, {"cp_url", "https://logo.example/sbx.png"}});
  auto service = std::make_shared<DWKAuthenticateService>();
  ASSERT_TRUE(service->sessionManager());
  // With the next check this shows that the client belongs to the instance: it differs from the
  // auth service's client and from that of a second service of the same class.
  EXPECT_NE(service->sessionManager(), service_->sessionManager());
  EXPECT_NE(service->sessionManager(), std::make_shared<DWKAuthenticateService>()->sessionManager());
  bool done = false;
  std::shared_ptr<DWKReviewModel> review;
  os::ErrorRef error;
  service->manualAuthenticateIdentificationReviewStatus(10009, [&](const auto& r, const os::ErrorRef& e) {
    EXPECT_TRUE(os::RunLoop::isMainThread());
    review = r, error = e, done = true;
  });
  // The flag is still unset when the call returns, so the completion never ran inside it and the
  // caller may finish its own set-up first.
  EXPECT_FALSE(done);
  settle(done);
  EXPECT_FALSE(error);
  ASSERT_TRUE(review);
  EXPECT_EQ(review->accountId, 10009);
  EXPECT_EQ(review->courierName, "郑九");
  EXPECT_EQ(review->cpCode, "SBX");
  EXPECT_EQ(review->remark, "审核中");
  EXPECT_EQ(review->status, 5);
  EXPECT_EQ(review->statusDesc, "审核中");
  EXPECT_EQ(review->cpUrl, "https://logo.example/sbx.png");
  Value sent = *gateway_.last("vendrel.pardo.app.verificationstatus.query");
  EXPECT_EQ(sent["account_id"], "10009");
  EXPECT_EQ(sent["login_token"], "PROOF-OF-10009");
  EXPECT_EQ(gateway_.lastHttpMethod("vendrel.pardo.app.verificationstatus.query"), "GET");

  gateway_.failBusiness("vendrel.pardo.app.verificationstatus.query", "2020", "登录已失效，请重新授权登录");
  // Without this reset settle would return at once on the first round's flag. review still holds
  // the first record here, so finding it empty below proves that the failure overwrote it.
  done = false;
  service->manualAuthenticateIdentificationReviewStatus(10009, [&](const auto& r, const os::ErrorRef& e) {
    review = r, error = e, done = true;
  });
  settle(done);
  EXPECT_FALSE(review);
  ASSERT_TRUE(error);
  // The code was scripted as the text "2020" and arrives as a number; the description below must
  // match exactly.
  EXPECT_EQ(error->code(), 2020);
  EXPECT_EQ(error->localizedDescription(), "登录已失效，请重新授权登录");
}

// The identification page asks for the review status through that service and keeps the record.
TEST_F(ShellAuthApi, TheIdentificationPageTakesTheReviewStatusFromTheReviewService) {
  gateway_.succeed("vendrel.pardo.app.verificationstatus.query",
                   Value{{"account_id", 10004}, {"status", 5}, {"remark", "您的认证资料正在审核中"}});
  auto page = std::make_shared<DWKAuthIdentificationViewController>();
  page->setName(std::string("赵六"));
  // Showing the page is what sets the query off; nothing else in this test asks for the status.
  auto window = os::ui::driver::show(std::make_shared<DWKNavigationController>(page));
  ASSERT_TRUE(page->authService());
  // The page holds two services, and each keeps a gateway client of its own.
  EXPECT_NE(page->authService()->sessionManager(), page->xqAuthService()->sessionManager());
  ASSERT_TRUE(waitFor([&] { return page->reviewModel() != nullptr; }));
  EXPECT_EQ(page->reviewModel()->status, 5);
  // Status 5 leaves the courier nothing to do, so the button is hidden; with status 6 in the next
  // test it has to appear.
  EXPECT_TRUE(page->actionButton()->isHidden());
  EXPECT_TRUE(page->statusView()->loadingImageView()->superview());  // the under-review state
  EXPECT_EQ(page->statusView()->contentLab()->text(), "您的认证资料正在审核中");
  // The driver is reached through free functions and not through the fixture, so the test clears
  // it itself.
  os::ui::driver::reset();
}

// A refusal with a remark of 400 characters: the panel's text is as tall as it is drawn (no blank band
// above the remark), and it scrolls above the button "重新认证", its end reachable there, never under it.
TEST_F(ShellAuthApi, ALongRefusalRemarkScrollsWholeAboveTheReauthenticateButton) {
  // Whole sentences are added while they fit, then single characters. The sentence has 36 units,
  // so 11 of them make 396, a twelfth would make 432, and four characters fill the remark up to
  // 400.
  std::string remark;
  const std::string sentence = "上传的证件照片不清晰，无法辨认姓名与编号，请在光线充足处重新拍摄后提交。";
  while (os::text::utf16Length(remark) + os::text::utf16Length(sentence) <= 400) remark += sentence;
  while (os::text::utf16Length(remark) < 400) remark += "请";
  ASSERT_EQ(os::text::utf16Length(remark), 400u);
  gateway_.succeed("vendrel.pardo.app.verificationstatus.query",
                   Value{{"account_id", 10004}, {"status", 6}, {"remark", remark}});
  auto page = std::make_shared<DWKAuthIdentificationViewController>();
  page->setName(std::string("赵六"));
  auto window = os::ui::driver::show(std::make_shared<DWKNavigationController>(page));
  // The record alone is not enough to wait for: the measurements below also need the button to be
  // visible.
  ASSERT_TRUE(waitFor([&] { return page->reviewModel() != nullptr && !page->actionButton()->isHidden(); }));
  os::RunLoop::main().advance(1);
  auto scroll = page->statusScrollView();
  auto label = page->statusView()->contentLab();
  // The label may hold more than the remark, so the remark is only searched for in its text.
  EXPECT_NE(label->text().find(remark), std::string::npos);
  EXPECT_EQ(page->actionButton()->titleForState(os::ui::ControlState::normal), "重新认证");
  // No blank band: the label is as tall as its text laid out in its width.
  os::ui::Size needed = os::ui::boundingSize(label->attributedText(), {label->frame().width(), 0});
  // A difference of two points is allowed for rounding between the label's frame and the measured
  // text.
  EXPECT_NEAR(label->frame().height(), needed.height, 2);
  // The scroll area ends above the button; the panel is longer than it, so it scrolls.
  EXPECT_LE(scroll->frame().maxY(), page->actionButton()->frame().y());
  EXPECT_EQ(scroll->contentSize(), page->statusView()->frame().size);
  // This must hold for the scroll to the end below to mean anything. A panel of 900 points in an
  // area of 500, for example, ends at offset 400; a panel that fitted would give none.
  EXPECT_GT(scroll->contentSize().height, scroll->bounds().height());
  testsupport::saveScreen(*window, "identification_refused_long_remark");
  // Scrolled to its end, the remark's last line stands above the button.
  scroll->setContentOffset({0, scroll->contentSize().height - scroll->bounds().height()});
  // Lays the window out again so that the positions below are read with the new offset applied.
  window->layoutIfNeeded();
  // Label and button are not placed in the same view, the label being inside the scrolled panel,
  // so both edges are converted to window coordinates before they are compared.
  double textBottom = label->convertPointToView({0, label->bounds().height()}, window.get()).y;
  double buttonTop = page->actionButton()->convertPointToView({0, 0}, window.get()).y;
  EXPECT_LE(textBottom, buttonTop);
  testsupport::saveScreen(*window, "identification_refused_long_remark_end");
  os::ui::driver::reset();
}

// The binding page moves out of the keyboard's way as the keyboard moves: with its duration and its
// curve, from wherever the page is at the moment (a running animation included), and back alike.
TEST_F(ShellAuthApi, TheBindingPageMovesWithTheKeyboardsDurationAndCurveFromItsCurrentState) {
  // An empty company list will do, as only the movement of the page is looked at.
  gateway_.succeed("vendrel.pardo.app.cplist.get", Value{{"support_cp_list", {{"xqcp_info_dto", Value::array()}}}});
  auto page = std::make_shared<DWKBindMobileViewController>();
  page->setName(std::string("王五"));
  auto window = os::ui::driver::show(std::make_shared<DWKNavigationController>(page));
  // Lets the page come to rest, so that restingY is not read in the middle of its appearance.
  os::RunLoop::main().advance(1);
  // The curve number 7 is placed from bit 16 upward, 7 << 16 = 458752, and the
  // begin-from-current-state flag is added to it. Comparing the whole value also catches an option
  // too many.
  const auto expected = (7ul << 16) | os::ui::AnimationOption::beginFromCurrentState;
  // Collects plain pointers to animations the layer holds, so the result is to be used before the
  // run loop moves on and the animations end.
  auto moves = [&] {
    std::vector<const os::ui::Animation*> out;
    for (const auto& key : page->view()->layer().animationKeys()) out.push_back(page->view()->layer().animationForKey(key));
    return out;
  };
  const double restingY = page->view()->frame().origin.y;
  ASSERT_TRUE(page->field(kDWKBindMobileFieldTag)->becomeFirstResponder());
  auto up = moves();
  // Without this check an empty list would let the loop below pass having compared nothing.
  ASSERT_FALSE(up.empty());
  for (const auto* a : up) {
    EXPECT_EQ(a->options, expected) << a->keyPath;
    EXPECT_DOUBLE_EQ(a->duration, 0.25) << a->keyPath;
  }
  // The frame already has its new position although no time has passed; the animation only covers
  // the way there.
  EXPECT_LT(page->view()->frame().origin.y, restingY);
  // One second is longer than the 0.25 of the upward move, so that animation is over before the
  // keyboard is sent away.
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(page->field(kDWKBindMobileFieldTag)->resignFirstResponder());
  auto down = moves();
  ASSERT_FALSE(down.empty());
  for (const auto* a : down) EXPECT_EQ(a->options, expected) << a->keyPath;
  EXPECT_EQ(page->view()->frame().origin.y, 64);
  os::ui::driver::reset();
}
