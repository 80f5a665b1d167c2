// The web pages the app opens, served by the sandbox: every address the screens build from the web
// settings that `courier-sandbox app-settings` writes opens its page in the module's web page (rules
// of the order detail, cancellation and penalty pages, the personal centre's and the wallet's help),
// and the companies' logos the sandbox's answers name are pictures it serves.
#include <gtest/gtest.h>

#include "QZCProfile/Common/QZAccountWebPages.h"
#include "QZCProfile/Punishment/QZPunishDetailViewController.h"
#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViewController.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderDutyViewController.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "os/foundation/Format.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "os/web/WebContainer.h"
#include "tests/support/ui/Screens.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/WebPages.h"
#include "ui/QZWebViewController.h"
#include "tests/support/net/WorkWait.h"

namespace {

// Opens pages served by the sandbox in the module's web page and checks their status, title and
// refusal message. SetUp points the app at the sandbox, writes web settings that carry its host
// and port, and only then selects the environment, so the addresses the screens build lead to the
// sandbox. open() pushes a page and waits until it has loaded or been refused. The logo test does
// without the web view: it takes the addresses from two API replies and fetches them with curl.
class SandboxWebPagesTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check the code
    // would go on and use sandbox_.
    if (HasFatalFailure()) return;
    auto settings = pointTheAppAtTheSandbox();
    hostPort_ = "localhost:" + std::to_string(sandbox_->gateway().port());
    // The web settings as app-settings writes them from the shipped ones.
    os::Value shipped = os::parseJSON(testsupport::readFile(testsupport::sourceDir() / "resources/settings/web.json"));
    // Written before the environment is selected below, so that settings read from then on are
    // these and not the shipped ones.
    testsupport::writeFile(settings / "web.json", os::jsonText(sandbox::sandboxWebSettings(shipped, "localhost", hostPort_)));
    QZCConfigManager::sharedInstance().setEnvironment(0);
    os::web::WebContainer::shared().reset();
    QZCHybridAPIRegistration::registerAPIs();
    navigation_ = std::make_shared<os::ui::NavigationController>(std::make_shared<os::ui::ViewController>());
    window_ = os::ui::driver::show(navigation_);
  }
  void TearDown() override {
    navigation_.reset();
    window_.reset();
    os::ui::driver::reset();
    os::RunLoop::main().reset();
    // Environment variables belong to the process and would otherwise outlast this test.
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    testsupport::unsetEnv("COURIER_PUSH_BROKER");
    SandboxTest::TearDown();
  }

  // The module's web page for the address, once it has loaded or failed.
  std::shared_ptr<QZWebViewController> open(const std::string& url) {
    auto page = std::make_shared<QZWebViewController>();
    page->setLoadURL(url);
    navigation_->pushViewController(page, false);
    // Not loading is also true before a load begins, so a current address is required with it. A
    // refusal ends the wait too, which lets a test examine pages that cannot open.
    EXPECT_TRUE(testsupport::waitForWork(
        [&] { return (page->webView()->currentURL() && !page->webView()->isLoading()) || page->refusalMessage(); }))
        << url;
    return page;
  }

  std::string hostPort_;
  std::shared_ptr<os::ui::NavigationController> navigation_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace

TEST_F(SandboxWebPagesTest, EveryRulesAndHelpPageTheScreensOpenIsServed) {
  // The address is optional because a builder may return none; opener only labels failures.
  struct Case {
    const char* opener;
    std::optional<std::string> url;
    const char* title;
  };
  // The addresses are built here, after SetUp, by the screens' own functions, so they come from
  // the rewritten settings. The two rulePageAddress rows differ only in their argument, 0 or 2,
  // and their different titles reveal a mix-up.
  const Case cases[] = {
      {"order detail: courier rules", QZOrderDetailViewController::courierRulesPage(), "快递员规则"},
      {"cancellation: rules", QZCCancelOrderViewController::cancelRulesPage(), "取消规则"},
      {"pick-up page: penalty rules", QZSenderOrderViewController::penaltyRulesAddress(), "扣分规则"},
      {"penalty page: rules online", QZPunishDetailViewController::rulePageAddress(0), "扣分规则"},
      {"penalty page: rules daily", QZPunishDetailViewController::rulePageAddress(2), "扣分规则（测试环境）"},
      {"grab list: help centre", QZCGrabOrderDutyViewController::helpCenterAddress(0, "700010001", "s1"), "帮助中心"},
      {"personal centre: reward", QZAccountWebPages::helpPage(0, "reward.html", "700010001", "s1"), "奖励规则"},
      {"personal centre: guide", QZAccountWebPages::helpPage(0, "service-intro.html", "700010001", "s1"), "服务介绍"},
      {"personal centre: help", QZAccountWebPages::helpPage(0, "help-center.html", "700010001", "s1"), "帮助中心"},
      {"personal centre: invite", QZAccountWebPages::invitePage("700010001"), "邀请有礼"},
      {"personal centre: feedback", QZAccountWebPages::feedbackPage("10001", "SBX", "SBX1001", "13800000001"), "意见反馈"},
      {"wallet: income rules", QZAccountWebPages::walletHelpPage("/pobbleact/courier-rule-01.html"), "收入规则"},
      {"wallet: sender fee", QZAccountWebPages::walletHelpPage("/pobbleact/jijianfei.html"), "寄件费说明"},
      {"wallet: freeze", QZAccountWebPages::walletHelpPage("/pobble/h5-static-freeze.html"), "冻结说明"},
  };
  for (const auto& c : cases) {
    // Stops the test at a missing address, since the lines below dereference it.
    ASSERT_TRUE(c.url) << c.opener;
    // rfind with position 0 is a starts-with test. The closing slash matters: without it port 844
    // would also match 8443.
    EXPECT_EQ(c.url->rfind("https://" + hostPort_ + "/", 0), 0u) << c.opener << ": " << *c.url;
    auto page = open(*c.url);
    EXPECT_EQ(page->webView()->statusCode(), 200) << c.opener << ": " << *c.url;
    EXPECT_EQ(page->title(), c.title) << c.opener << ": " << *c.url;
    EXPECT_FALSE(page->refusalMessage()) << c.opener << ": " << page->refusalMessage().value_or("");
    EXPECT_FALSE(page->webView()->documentText().empty()) << c.opener;
    // Every page is the service's own: the bridge answers it.
    EXPECT_TRUE(QZWebViewController::isServiceURL(page->webView()->currentURL())) << c.opener;
  }
  // The last page of the loop is still on top, so the picture shows the wallet's freeze page.
  window_->layoutIfNeeded();
  testsupport::saveScreen(*window_, "sandbox_wallet_freeze_page");
}

TEST_F(SandboxWebPagesTest, APageTheSandboxDoesNotHaveSaysItCannotOpen) {
  std::string url = "https://" + hostPort_ + "/pobbleact/no-such-page.html";
  auto page = open(url);
  EXPECT_EQ(page->webView()->statusCode(), 404);
  // The message holds the status and, after a blank line, the full address that was asked for.
  EXPECT_EQ(page->refusalMessage(), os::format(kQZWebPageUnavailableText, 404L) + "\n\n" + url);
  window_->layoutIfNeeded();
  testsupport::saveScreen(*window_, "sandbox_web_page_missing");
}

TEST_F(SandboxWebPagesTest, CompanyLogosAreServedPictures) {
  std::vector<std::string> logos;
  auto cpList = call("GET", "vendrel.pardo.app.cplist.get");
  ASSERT_TRUE(cpList.ok) << (cpList.error ? cpList.error->description() : "");
  for (const auto& c : cpList.data["support_cp_list"]["xqcp_info_dto"]) logos.push_back(os::stringValue(c["cp_logo_url"]));
  auto verification = call("GET", "vendrel.pardo.app.courier.verification.getcplist");
  ASSERT_TRUE(verification.ok) << (verification.error ? verification.error->description() : "");
  // Companies of both lists count, the unsupported ones too, so every logo named in this reply is
  // fetched below.
  for (const char* list : {"support_cp_list", "un_support_cp_list"}) {
    for (const auto& c : verification.data[list]["xqcp_info_dto"]) logos.push_back(os::stringValue(c["cp_logo_url"]));
  }
  // Without a lower bound, replies with no companies would leave the loop nothing to check and the
  // test would pass.
  ASSERT_GE(logos.size(), 6u);  // two companies to sign in with, four to verify with
  for (const auto& logo : logos) {
    ASSERT_EQ(logo.rfind("https://" + hostPort_ + "/cp/", 0), 0u) << logo;
    // Fetched as any client fetches it, trusting only the sandbox's authority.
    auto file = testsupport::home() / "logo.png";
    // Starts at -1 so that a status never filled in cannot pass for success.
    int status = -1;
    // The picture goes to the file, so the output holds only the status code and content type,
    // which are compared as one string.
    std::string code = testsupport::run("curl -s -o " + file.string() + " -w '%{http_code} %{content_type}' --cacert " +
                                            (dir_ / "ca.pem").string() + " '" + logo + "'",
                                        &status);
    // Without its fail option curl exits with 0 even on a 404, so the exit status only shows that
    // the transfer worked; the HTTP code is compared separately.
    ASSERT_EQ(status, 0) << logo;
    EXPECT_EQ(code, "200 image/png") << logo;
    // Decoding the bytes shows that the file really is a picture, which the content type alone
    // does not.
    auto image = os::ui::Image::withData(testsupport::readFile(file));
    ASSERT_TRUE(image) << logo;
    EXPECT_EQ(image->size().width, 166) << logo;
    EXPECT_EQ(image->size().height, 52) << logo;
  }
  // A logo it does not have is not found; other addresses stay as they are.
  int status = -1;
  std::string code = testsupport::run("curl -s -o /dev/null -w '%{http_code}' --cacert " + (dir_ / "ca.pem").string() +
                                          " 'https://" + hostPort_ + "/cp/none.png'",
                                      &status);
  // If the transfer itself failed, curl would print 000 here, so this comparison covers that case
  // as well.
  EXPECT_EQ(code, "404");
  // The path looks like a logo's, yet the address comes back unchanged because its host is a
  // foreign one.
  EXPECT_EQ(sandbox::servedAddress(sandbox_->state(), "https://elsewhere.example/cp/sbx.png"),
            "https://elsewhere.example/cp/sbx.png");
}
