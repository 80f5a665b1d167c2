// The module's mobile security service (its six POSTs and their parameters), the mobile form's input
// rules and countdown, the bind page's texts and the changed-device page's hand-over to the host of a
// refusal for want of a bound mobile, against the loopback gateway on the manual clock.
#include "tests/src/QZCUser/ModuleFixture.h"

#include "QZCUser/Auth/QZCBindMobileViewController.h"
#include "QZCUser/Auth/QZCMobileVerifyView.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "base/QZXError.h"
#include "os/ui/Testing.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Skein/QZSimpleSkeinImp.h"
#include "QZCUser/TARN/QZCTarnManager.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "location/LyrinUp.h"
#include "os/foundation/Device.h"
#include "os/foundation/Process.h"
#include "os/foundation/RunLoop.h"
#include "os/notify/NotificationManager.h"
#include "os/push/PushClient.h"
#include "os/push/PushConfiguration.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/web/WebContainer.h"
#include "sync/KSYInterface.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/push/MosquittoBroker.h"
#include "ui/QZCHUD.h"
#include "ui/QZCLumoManager.h"

using moduletest::ModuleTest;
using os::Value;

namespace {

struct SecurityCall {
  const char* api;
  std::function<void(QZCSecurityService&, std::function<void()>)> send;
  Value expected;  // the parameters the call carries (beside the common ones)
};

}  // namespace

// Every operation is a POST with exactly its parameters: flags as "true"/"false", a nil argument left
// out; a send hands its security code (and for a device, the mobile) to the success block.
TEST_F(ModuleTest, SecurityOperationsPostTheirParameters) {
  startModule();
  const std::vector<SecurityCall> calls = {
      {"vendrel.member.wireless.courier.sendbindingmobilecode",
       [](QZCSecurityService& s, std::function<void()> done) {
         s.sendBindMobileCode(std::string("13900000001"), false, [done](auto code) { EXPECT_EQ(code, "SC1"); done(); }, nullptr);
       },
       Value{{"mobile", "13900000001"}, {"is_change_mobile", "false"}}},
      {"vendrel.member.wireless.courier.sendbindingmobilecode",
       [](QZCSecurityService& s, std::function<void()> done) {
         s.sendBindMobileCode(std::nullopt, true, [done](auto) { done(); }, nullptr);
       },
       Value{{"is_change_mobile", "true"}}},
      {"vendrel.member.wireless.courier.checkbindingmobilecode",
       [](QZCSecurityService& s, std::function<void()> done) {
         s.checkBindMobileCode(std::string("SC1"), std::string("123456"), [done] { done(); }, nullptr);
       },
       Value{{"security_code", "SC1"}, {"check_code", "123456"}}},
      {"vendrel.member.wireless.courier.sendunbindingmobilecode",
       [](QZCSecurityService& s, std::function<void()> done) {
         s.sendUnbindMobileCodeIsChangeMobile(true, [done](auto) { done(); }, nullptr);
       },
       Value{{"is_change_mobile", "true"}}},
      {"vendrel.member.wireless.courier.checkunbindingmobilecode",
       [](QZCSecurityService& s, std::function<void()> done) {
         s.checkUnbindMobileCode(std::nullopt, std::string("654321"), [done] { done(); }, nullptr);
       },
       Value{{"check_code", "654321"}}},
      {"vendrel.member.wireless.courier.senddevicechangedcheckcode",
       [](QZCSecurityService& s, std::function<void()> done) {
         s.sendDeviceChangedCheckCodeWithLoginId(std::string("SBX|SBX1001"), std::string("DEV"),
                                                 [done](auto code, auto mobile) {
                                                   EXPECT_EQ(code, "SC1");
                                                   EXPECT_EQ(mobile, "138****0001");
                                                   done();
                                                 },
                                                 nullptr);
       },
       Value{{"login_id", "SBX|SBX1001"}, {"device_id", "DEV"}}},
      {"vendrel.member.wireless.courier.checkdevicechangedcode",
       [](QZCSecurityService& s, std::function<void()> done) {
         s.checkDeviceChangedCode(std::string("SC1"), std::string("111111"), std::string("SBX|SBX1001"), [done] { done(); },
                                  nullptr);
       },
       Value{{"security_code", "SC1"}, {"check_code", "111111"}, {"login_id", "SBX|SBX1001"}}},
  };
  QZCSecurityService service;
  for (const auto& c : calls) {
    gateway_.succeed(c.api, Value{{"security_code", "SC1"}, {"mobile", "138****0001"}});
    bool done = false;
    c.send(service, [&] { done = true; });
    EXPECT_FALSE(done);  // never inside the call
    ASSERT_TRUE(waitFor([&] { return done; })) << c.api;
    EXPECT_EQ(gateway_.lastHttpMethod(c.api), "POST") << c.api;
    Value sent = *gateway_.last(c.api);
    for (const char* key : {"mobile", "is_change_mobile", "security_code", "check_code", "login_id", "device_id"}) {
      EXPECT_EQ(sent.contains(key), c.expected.contains(key)) << c.api << " " << key;
      if (c.expected.contains(key)) {
        EXPECT_EQ(sent[key], c.expected[key]) << c.api << " " << key;
      }
    }
  }
  // A refusal reaches the failure block unchanged; a nil block is skipped.
  gateway_.failBusiness("vendrel.member.wireless.courier.checkbindingmobilecode", "2003", "验证码错误");
  os::ErrorRef error;
  service.checkBindMobileCode(std::string("SC1"), std::string("000000"), nullptr, [&](const os::ErrorRef& e) { error = e; });
  service.checkBindMobileCode(std::string("SC1"), std::string("000000"), nullptr, nullptr);
  ASSERT_TRUE(waitFor([&] { return error != nullptr; }));
  EXPECT_EQ(message(error), "验证码错误");
}

// The form keeps 11 mobile and 6 code characters, enables its buttons by the lengths, and its countdown
// holds it weakly: a form that has gone stops counting.
TEST_F(ModuleTest, TheMobileFormLimitsItsInputAndCountsDownWhileItLives) {
  auto form = QZCMobileVerifyView::initWitStyle(QZCMobileVerifyStyleBindMobile, std::nullopt);
  auto holder = std::make_shared<os::ui::ViewController>();
  os::ui::driver::show(holder);
  holder->view()->addSubview(form);
  EXPECT_FALSE(os::ui::driver::typeText(form->mobileField(), "139000000012"));  // the 12th is refused
  EXPECT_EQ(form->mobileField()->text(), "13900000001");
  EXPECT_TRUE(form->getCodeButton()->isEnabled());
  EXPECT_FALSE(form->submitButton()->isEnabled());
  EXPECT_FALSE(os::ui::driver::typeText(form->codeField(), "1234567"));  // the 7th is refused
  EXPECT_EQ(form->codeField()->text(), "123456");
  EXPECT_TRUE(form->submitButton()->isEnabled());
  std::string asked;
  form->getSmsCodeBlock = [&](QZCMobileVerifyView&, const std::string& mobile) { asked = mobile; };
  ASSERT_TRUE(os::ui::driver::tap(form->getCodeButton()));
  EXPECT_EQ(asked, "13900000001");
  EXPECT_FALSE(form->getCodeButton()->isEnabled());
  EXPECT_EQ(form->getCodeButton()->titleForState(os::ui::ControlState::disabled), "60秒后重发");
  os::RunLoop::main().advance(1);
  EXPECT_EQ(form->getCodeButton()->titleForState(os::ui::ControlState::disabled), "59秒后重发");
  os::RunLoop::main().advance(59);
  EXPECT_TRUE(form->getCodeButton()->isEnabled());
  EXPECT_FALSE(form->timerRunning());

  // Styles 1 and 2 count down from the start; when the form goes, so does its timer.
  std::weak_ptr<QZCMobileVerifyView> gone;
  {
    auto device = QZCMobileVerifyView::initWitStyle(QZCMobileVerifyStyleVerifyDevice, std::nullopt);
    EXPECT_TRUE(device->timerRunning());
    gone = device;
  }
  os::RunLoop::main().advance(2);
  EXPECT_TRUE(gone.expired());
  os::ui::driver::reset();
}

TEST_F(ModuleTest, TheBindPageMasksOnlyElevenDigitMobilesStartingWithOne) {
  EXPECT_EQ(QZCBindMobileViewController::mobileDesensitization("13812345678"), "138****5678");
  EXPECT_EQ(QZCBindMobileViewController::mobileDesensitization("23812345678"), "23812345678");
  EXPECT_EQ(QZCBindMobileViewController::mobileDesensitization("1381234567"), "1381234567");
  auto without = QZCBindMobileViewController::generateDescriptionString(1, std::nullopt).string();
  auto with = QZCBindMobileViewController::generateDescriptionString(1, std::string("13812345678")).string();
  EXPECT_EQ(without, "检测到您的账号在非常用设备登陆，需要验证手机号\n验证码已发送至您手机号，请输入验证码");
  EXPECT_EQ(with, "检测到您的账号在非常用设备登陆，需要验证手机号\n验证码已发送至您手机号138****5678，请输入验证码");
  EXPECT_EQ(QZCBindMobileViewController::generateDescriptionString(0, std::nullopt).string(),
            "为了保障您的账号安全，请先绑定手机号");
}

// The changed-device page whose code the server refuses for want of a bound mobile (the courier's number
// went to another account) hands the binding to the host's handler, over the page; once the host has
// bound a number, the code is asked for again. Without a handler, a handler that opens nothing, or
// another refusal, the page shows the server's message.
TEST_F(ModuleTest, TheChangedDevicePageHandsARefusalForWantOfAMobileToTheHost) {
  startModule();
  gateway_.failBusiness(moduletest::kLoginAPI, "203", "设备变更");
  ASSERT_TRUE(login(hostProfile()).succeeded);
  ASSERT_TRUE(QZCSecurityService::sharedIntance().ifNeedVerifyMobile());
  const std::string send = "vendrel.member.wireless.courier.senddevicechangedcheckcode";
  struct Case {
    const char* name;
    const char* code;
    const char* message;
    bool handler;     // a host handler is set
    bool opens;       // and it opens its binding
    bool handedOver;  // the handler is called
  };
  const Case cases[] = {
      {"no handler", "2006", "请先绑定手机号", false, false, false},
      {"the host binds", "2006", "请先绑定手机号", true, true, true},
      {"the host opens nothing", "2006", "请先绑定手机号", true, false, true},
      {"another refusal", "2008", "发送过于频繁", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway_.failBusiness(send, c.code, c.message);
    std::vector<std::pair<os::ui::ViewControllerRef, long long>> handed;
    std::function<void()> resume;
    QZCUIEntryService::NoMobileBoundHandler handler;
    if (c.handler) {
      handler = [&, opens = c.opens](const os::ui::ViewControllerRef& page, const os::ErrorRef& error,
                                     std::function<void()> then) {
        EXPECT_TRUE(os::RunLoop::isMainThread());
        handed.push_back({page, error ? error->code() : 0});
        if (opens) resume = std::move(then);
        return opens;
      };
    }
    QZCUIEntryService::sharedInstance().setNoMobileBoundHandler(handler);
    auto page = std::dynamic_pointer_cast<QZCBindMobileViewController>(
        QZCUIEntryService::sharedInstance().takingOrderViewController());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->verifyStyle(), 1);
    const size_t before = gateway_.count(send);
    auto window = os::ui::driver::show(std::make_shared<os::ui::NavigationController>(page));  // seen: its words show
    ASSERT_TRUE(waitFor([&] { return gateway_.count(send) == before + 1 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
    os::RunLoop::main().advance(0.1);
    const bool shown = os::ui::driver::findByText(page->view(), c.message) != nullptr;
    if (c.handedOver) {
      ASSERT_EQ(handed.size(), 1u);
      EXPECT_EQ(handed[0].first, page);
      EXPECT_EQ(handed[0].second, 2006);
    } else {
      EXPECT_TRUE(handed.empty());
    }
    EXPECT_EQ(shown, !(c.handedOver && c.opens));
    if (c.handedOver && c.opens) {
      // Bound by the host: the code goes again, now to the number bound.
      ASSERT_TRUE(resume);
      gateway_.succeed(send, Value{{"security_code", "SC2"}, {"mobile", "138****0006"}});
      resume();
      ASSERT_TRUE(waitFor([&] { return page->oldMobile().has_value(); }));
      EXPECT_EQ(gateway_.count(send), before + 2);
      EXPECT_EQ(page->oldMobile(), "138****0006");
      EXPECT_EQ(page->securityCode(), "SC2");
    }
    os::ui::driver::reset();
    os::RunLoop::main().advance(3);  // the error HUD goes
  }
}

// The module's pages that send a code (binding a mobile, a changed device's check) when the service
// refuses the send (2008, too soon): its words are said, no countdown runs, "发送验证码" can be tapped
// again, and the changed device's note no longer says a code went. A send answered counts down.
TEST_F(ModuleTest, ARefusedCodeIsSaidAndStartsNoCountdownOnTheModulesPages) {
  startModule();
  gateway_.failBusiness(moduletest::kLoginAPI, "203", "设备变更");
  ASSERT_TRUE(login(hostProfile()).succeeded);
  const std::string refusal = "验证码发送过于频繁，请1分钟后再试";
  struct Case {
    const char* name;
    long style;
    const char* api;
  };
  const Case cases[] = {
      {"binding a mobile", QZCMobileVerifyStyleBindMobile, "vendrel.member.wireless.courier.sendbindingmobilecode"},
      {"a changed device", QZCMobileVerifyStyleVerifyDevice, "vendrel.member.wireless.courier.senddevicechangedcheckcode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway_.failBusiness(c.api, "2008", refusal);
    auto page = std::make_shared<QZCBindMobileViewController>();
    page->setVerifyStyle(c.style);
    auto window = os::ui::driver::show(std::make_shared<os::ui::NavigationController>(page));
    auto form = page->mobileVerifyView();
    const size_t before = gateway_.count(c.api);
    if (c.style == QZCMobileVerifyStyleBindMobile) {
      ASSERT_TRUE(os::ui::driver::typeText(form->mobileField(), "13900000001"));
      ASSERT_TRUE(os::ui::driver::tap(form->getCodeButton()));
    }
    ASSERT_TRUE(waitFor([&] { return gateway_.count(c.api) == before + 1 && QZCTrellisSessionManager::requestsInFlight() == 0; }));
    os::RunLoop::main().advance(0.1);
    EXPECT_TRUE(os::ui::driver::findByText(page->view(), refusal));
    EXPECT_FALSE(form->timerRunning());
    EXPECT_TRUE(form->getCodeButton()->isEnabled());
    EXPECT_FALSE(page->securityCode().has_value());
    if (c.style == QZCMobileVerifyStyleVerifyDevice) {
      EXPECT_EQ(form->descriptionLabel()->text().find("验证码已发送"), std::string::npos) << form->descriptionLabel()->text();
      EXPECT_NE(form->descriptionLabel()->text().find(refusal), std::string::npos) << form->descriptionLabel()->text();
      testsupport::saveScreen(*window, "module_device_code_refused");
    } else {
      testsupport::saveScreen(*window, "module_bind_code_refused");
    }
    os::RunLoop::main().advance(2);  // the refusal's HUD has gone
    EXPECT_TRUE(form->getCodeButton()->isEnabled());
    // Answered, the next tap counts down.
    gateway_.succeed(c.api, Value{{"security_code", "SC3"}, {"mobile", "138****0006"}});
    ASSERT_TRUE(os::ui::driver::tap(form->getCodeButton()));
    ASSERT_TRUE(waitFor([&] { return page->securityCode().has_value(); }));
    os::RunLoop::main().advance(0.1);
    EXPECT_TRUE(page->mobileVerifyView()->timerRunning());
    os::ui::driver::reset();
    os::RunLoop::main().advance(3);  // the error HUD goes
  }
}
