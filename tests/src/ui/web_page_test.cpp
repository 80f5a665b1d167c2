/*
 * Drives the in-app web page controller against an HTTPS server on this machine and checks what
 * the user sees: titles, the navigation bar, and the words shown in place of a page that will not
 * open. Most tests open a page by its route, which puts a controller on the fixture's navigation
 * stack, then load further addresses or click links in its web view. The settings file decides
 * which hosts may call the bridge and which are login pages, so a test that needs other hosts
 * writes them before it opens the page. Page loads are asynchronous and are waited for, while
 * bridge calls and refusals are checked straight after the call. The last test needs neither
 * server nor window and checks how the shared web container is set up.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "QZCUser/Manager/QZCConfigManager.h"
#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "os/log/Log.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "os/web/WebContainer.h"
#include "tests/src/ui/UITestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "ui/QZCHttpUAManager.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZWebViewController.h"
#include "tests/support/net/WorkWait.h"

using namespace os::ui;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

namespace {

// The tests click these links by their text, so a text changed here must be changed there too. The
// escaped title decodes to 规则; the setTitle and openURL links without a query are the
// missing-parameter cases.
const char* kServicePage = R"(<html><head><title>帮助中心</title></head><body><p>常见问题</p>
<a href="hybrid://qzcNavigation/setTitle?title=%E8%A7%84%E5%88%99">改标题</a>
<a href="hybrid://qzcNavigation/setTitle">空标题</a>
<a href="hybrid://qzcNavigation/openURL">无地址</a>
<a href="/untitled.html">下一页</a>
<a href="hybrid://qzcNavigation/goBack">返回上页</a>
<a href="hybrid://QZBasicUIUtils/GoBack">关闭</a>
</body></html>)";

class WebPageTest : public uitest::StackTest {
 protected:
  // The test CA is trusted and the replies are in place before the server starts. A failed start
  // returns from here at once, so the default hosts are then not written.
  void SetUp() override {
    StackTest::SetUp();
    testsupport::net::trustTestCA();
    os::web::WebContainer::shared().reset();
    QZCHybridAPIRegistration::registerAPIs();
    server_.reply("GET", "/help.html", Reply::text(kServicePage, 200, "text/html; charset=utf-8"));
    server_.reply("GET", "/untitled.html", Reply::text("<html><body><p>无标题</p></body></html>", 200, "text/html"));
    ASSERT_TRUE(server_.start());
    useHosts({"localhost"}, {"login.pay.example"});
  }
  // The environment variable and the trusted CA outlive the fixture object, so both are undone
  // here for the tests that follow.
  void TearDown() override {
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    server_.stop();
    testsupport::net::untrustTestCA();
    StackTest::TearDown();
  }
  // The web settings the app reads (a new folder each time: settings files are read once).
  void useHosts(const std::vector<std::string>& service, const std::vector<std::string>& login) {
    // The counter gives each call within a test its own folder: SetUp writes web-settings-1, and a
    // test that calls this again gets web-settings-2.
    auto dir = testsupport::freshDir("web-settings-" + std::to_string(++settingsCount_));
    testsupport::writeFile(dir / "web.json", os::Value{{"serviceHosts", service}, {"loginHosts", login}}.dump());
    testsupport::setEnv("COURIER_SETTINGS_DIR", dir);
  }
  // Returns null when the top controller is not a web page, so callers assert the result before
  // using it.
  std::shared_ptr<QZWebViewController> open(const std::string& path) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(QZCRouteOpen(server_.url(path)));
    settle();
    auto page = std::dynamic_pointer_cast<QZWebViewController>(nav_->topViewController());
    if (!page) return nullptr;
    // The first wait ends when either the web view or the controller has a title, the second only
    // when the controller has one. A timeout is not reported here: the page is returned anyway and
    // the caller's own title check fails.
    os::RunLoop::main().waitUntil([&] { return page->webView()->title().has_value() || page->title(); }, 10);
    os::RunLoop::main().waitUntil([&] { return page->title().has_value(); }, 10);
    return page;
  }
  // Keeps two cases apart in a failure message: empty when no bridge call was recorded, "(none)"
  // when the last call has no status.
  std::string lastStatus(const std::shared_ptr<QZWebViewController>& page) {
    auto& calls = page->webView()->bridgeCalls();
    return calls.empty() ? "" : calls.back().status.value_or("(none)");
  }

  LoopbackServer server_{LoopbackServer::Tls::trusted};
  int settingsCount_ = 0;
};

}  // namespace

TEST_F(WebPageTest, HttpsPageFromTheServerOpensWithItsTitle) {
  auto page = open("/help.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->title(), "帮助中心");
  EXPECT_EQ(nav_->navigationBar()->titleLabel()->text(), "帮助中心");
  EXPECT_EQ(page->view()->backgroundColor(), Color::rgb(0xF2F2F2));
  EXPECT_TRUE(driver::findByText(page->view(), "常见问题", false));
  window_->layoutIfNeeded();
  uitest::keepSnapshot(*window_, "web_page_help.png");

  // A page without a title is titled "Pobbin"; back goes through the history first.
  ASSERT_TRUE(page->webView()->clickLink("下一页"));
  ASSERT_TRUE(testsupport::waitForWork([&] { return page->title() == "Pobbin"; }));
  page->back();
  // Checked without a wait, so going back must restore the title within the call itself. The next
  // back finds no history left and pops the controller.
  EXPECT_EQ(page->title(), "帮助中心");
  EXPECT_EQ(nav_->topViewController(), page);
  page->back();
  settle();
  EXPECT_EQ(nav_->topViewController(), root_);
}

TEST_F(WebPageTest, BridgeAnswersTheServicePage) {
  auto page = open("/help.html");
  ASSERT_TRUE(page);
  auto web = page->webView();
  web->clickLink("改标题");
  EXPECT_EQ(lastStatus(page), "HY_SUCCESS");
  EXPECT_EQ(page->title(), "规则");
  // A missing title is no error, it gives the default title; a missing url, below, is a parameter
  // error and opens nothing.
  web->clickLink("空标题");
  EXPECT_EQ(lastStatus(page), "HY_SUCCESS");
  EXPECT_EQ(page->title(), "Pobbin");
  web->clickLink("无地址");
  EXPECT_EQ(lastStatus(page), "HY_PARAM_ERR");
  settle();
  EXPECT_EQ(nav_->topViewController(), page);

  // The address travels as a query value inside another address, so it is percent-encoded first.
  web->loadRequest("hybrid://qzcNavigation/openURL?url=" + os::text::percentEncodeQueryComponent(server_.url("/untitled.html")));
  EXPECT_EQ(lastStatus(page), "HY_SUCCESS");
  settle();
  auto opened = std::dynamic_pointer_cast<QZWebViewController>(nav_->topViewController());
  ASSERT_TRUE(opened);
  EXPECT_NE(opened, page);
  EXPECT_FALSE(opened->showToolbar());
  // The next bridge call is made from this new page, so wait until it has an address.
  ASSERT_TRUE(testsupport::waitForWork([&] { return opened->webView()->currentURL().has_value(); }));

  // "GoBack" pops the calling page; "goBack" leaves a page with nothing behind it in its history.
  opened->webView()->loadRequest("hybrid://QZBasicUIUtils/GoBack");
  settle();
  EXPECT_EQ(nav_->topViewController(), page);
  web->clickLink("返回上页");
  EXPECT_EQ(lastStatus(page), "HY_SUCCESS");
  settle();
  EXPECT_EQ(nav_->topViewController(), root_);
}

TEST_F(WebPageTest, BridgeRefusesAForeignPage) {
  // The test server is localhost, which is not listed here: the page itself loads as usual, and
  // only its bridge calls are refused.
  useHosts({"help.courier.example"}, {});
  auto page = open("/help.html");
  ASSERT_TRUE(page);
  page->webView()->clickLink("改标题");
  EXPECT_EQ(lastStatus(page), kQZCHybridNotAllowed);
  EXPECT_EQ(page->title(), "帮助中心");
  page->webView()->clickLink("关闭");
  EXPECT_EQ(lastStatus(page), kQZCHybridNotAllowed);
  settle();
  EXPECT_EQ(nav_->topViewController(), page);
}

TEST_F(WebPageTest, OnlyHttpsPagesLoadAndLoginPagesNever) {
  // With localhost in both lists, being a login host wins over being a service host.
  useHosts({"localhost"}, {"localhost"});
  // The route still opens a controller although nothing is loaded in it. The open() helper is not
  // used, as it would wait for a title that does not come.
  EXPECT_TRUE(QZCRouteOpen(server_.url("/help.html")));
  settle();
  auto page = std::dynamic_pointer_cast<QZWebViewController>(nav_->topViewController());
  ASSERT_TRUE(page);
  // The condition is never true, so this runs the loop for the whole 0.3 seconds, time for a
  // wrongly sent request to reach the server before the count.
  os::RunLoop::main().waitUntil([] { return false; }, 0.3);
  EXPECT_EQ(server_.count("/help.html"), 0u);  // a login page is not loaded
  EXPECT_FALSE(page->webView()->currentURL());

  for (const char* url : {"http://localhost/help.html", "file:///etc/hosts", "pardo://pardoclient"}) {
    page->webView()->loadRequest(url);
    EXPECT_FALSE(page->webView()->isLoading()) << url;
    EXPECT_FALSE(page->webView()->currentURL()) << url;
  }
}

namespace {
// Collects every message in one string under a lock. The test reads the string without the lock,
// so it first flushes the log and removes this logger.
class RecordingLogger : public os::log::Logger {
 public:
  void logMessage(const os::log::LogMessage& message) override {
    std::lock_guard lock(mutex);
    text += message.message + "\n";
  }
  std::mutex mutex;
  std::string text;
};
}  // namespace

// An address the page will not open leaves words on the page, not a blank one, and a log line.
TEST_F(WebPageTest, ARefusedAddressIsExplainedOnThePageAndLogged) {
  auto recorder = std::make_shared<RecordingLogger>();
  os::log::Log::sharedInstance().addLogger(recorder);
  std::string http = "http" + server_.url("/help.html").substr(5);
  ASSERT_EQ(http.rfind("http://", 0), 0u) << http;
  EXPECT_TRUE(QZCRouteOpen(http));
  settle();
  auto page = std::dynamic_pointer_cast<QZWebViewController>(nav_->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->refusalMessage(), std::string(kQZWebInsecureAddressText) + "\n\n" + http);
  auto label = driver::findByText(page->view(), *page->refusalMessage());
  ASSERT_TRUE(label);
  window_->layoutIfNeeded();
  EXPECT_GT(label->frame().size.height, 0);
  EXPECT_TRUE(page->view()->bounds().contains(label->frame()));
  uitest::keepSnapshot(*window_, "web_page_refused_http.png");
  os::log::Log::sharedInstance().flush();
  os::log::Log::sharedInstance().removeLogger(recorder);
  EXPECT_NE(recorder->text.find("web page refused, not an https address: " + http), std::string::npos) << recorder->text;
  EXPECT_EQ(server_.count("/help.html"), 0u);

  // The upper-case scheme must get the same words as "http", and the address is shown as it was
  // written. All cases load in the same page, so each refusal must replace the words of the one
  // before.
  struct Case {
    const char* url;
    const char* words;
  } cases[] = {{"HTTP://help.courier.example/a.html", kQZWebInsecureAddressText},
               {"file:///etc/hosts", kQZWebUnsupportedAddressText},
               {"pardo://pardoclient", kQZWebUnsupportedAddressText}};
  for (const auto& c : cases) {
    page->webView()->loadRequest(c.url);
    EXPECT_EQ(page->refusalMessage(), std::string(c.words) + "\n\n" + c.url) << c.url;
    EXPECT_FALSE(page->webView()->currentURL()) << c.url;
  }

  // A page that does load takes the words away.
  page->webView()->loadRequest(server_.url("/help.html"));
  ASSERT_TRUE(testsupport::waitForWork([&] { return page->title().has_value(); }));
  EXPECT_FALSE(page->refusalMessage());
  EXPECT_FALSE(driver::findByText(page->view(), std::string(kQZWebInsecureAddressText) + "\n\n" + http));
  EXPECT_TRUE(driver::findByText(page->view(), "常见问题", false));
}

// A page that cannot load is never a blank page: the words say whether nothing answered or the server
// had no page, with the address under them; back to a page that loaded takes them away.
TEST_F(WebPageTest, APageThatCannotLoadSaysSo) {
  server_.reply("GET", "/gone.html", Reply::text("", 404, "text/html"));
  server_.reply("GET", "/broken.html", Reply::text("<html><body>Internal Server Error</body></html>", 500, "text/html"));
  auto page = open("/help.html");
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->refusalMessage());
  auto web = page->webView();
  for (long status : {404L, 500L}) {
    std::string url = server_.url(status == 404 ? "/gone.html" : "/broken.html");
    web->loadRequest(url);
    // Waits for the end of loading rather than for a title, because the title of the help page is
    // already there.
    ASSERT_TRUE(testsupport::waitForWork([&] { return !web->isLoading(); })) << url;
    EXPECT_EQ(web->statusCode(), status);
    EXPECT_EQ(page->refusalMessage(), os::format(kQZWebPageUnavailableText, status) + "\n\n" + url);
  }
  window_->layoutIfNeeded();
  EXPECT_TRUE(driver::findByText(page->view(), *page->refusalMessage()));
  uitest::keepSnapshot(*window_, "web_page_not_found.png");

  // Back through the history to the page that loaded: its words, not the failure's.
  web->goBack();
  // Two steps, because both failed pages entered the history after the help page.
  web->goBack();
  EXPECT_EQ(page->title(), "帮助中心");
  EXPECT_FALSE(page->refusalMessage());

  // Nothing answers: a closed port on this machine.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind picks a free one and getsockname reads it back. The socket never
  // listens and is closed again, which leaves a port where nothing answers.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t length = sizeof addr;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(probe);
  std::string closed = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/help.html";
  web->loadRequest(closed);
  // The words were gone after the steps back, so their return can only come from this load.
  ASSERT_TRUE(testsupport::waitForWork([&] { return page->refusalMessage().has_value(); }));
  EXPECT_EQ(page->refusalMessage(), std::string(kQZWebLoadFailedText) + "\n\n" + closed);
  EXPECT_EQ(page->title(), "帮助中心");  // the page shown before stays under the words
  window_->layoutIfNeeded();
  uitest::keepSnapshot(*window_, "web_page_load_failed.png");
}

TEST_F(WebPageTest, BarLookIsWhiteWhileShownAndRestoredAfter) {
  auto bar = nav_->navigationBar();
  // An unusual colour, so that the last check can tell a restored look from a default one.
  bar->setTitleTextAttributes(TextAttributes(Font::systemFont(17), Color::rgb(0x123456)));
  auto page = open("/help.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(bar->titleTextAttributes()->foregroundColor, Color::black());
  EXPECT_EQ(bar->titleTextAttributes()->font->pointSize(), 18);
  EXPECT_EQ(bar->backgroundImageForBarMetrics()->pixelAt(0, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  // Popped without animation, so the old look must be back as soon as the call returns.
  nav_->popViewControllerAnimated(false);
  EXPECT_EQ(bar->titleTextAttributes()->foregroundColor, Color::rgb(0x123456));
}

TEST(WebContainerSetUp, GivesKeyEnvironmentAndUserAgent) {
  os::web::WebContainer::shared().reset();
  auto& config = QZCConfigManager::sharedInstance();
  config.setAppKey(std::string("24680"));
  // The app's environment numbers differ from the container's: 0 becomes 2, 1 becomes 0 and 2
  // becomes 1. The number 7 has no counterpart and leaves the container without an environment.
  struct Case {
    int module;
    std::optional<int> container;
  } cases[] = {{0, 2}, {1, 0}, {2, 1}, {7, std::nullopt}};
  for (const auto& c : cases) {
    // Without this reset, case 7 would still find the 1 left by the case before it.
    os::web::WebContainer::shared().reset();
    config.setEnvironment(c.module);
    QZCHttpUAManager::sharedInstance().setUpVireo();
    EXPECT_EQ(os::web::WebContainer::shared().environment(), c.container) << c.module;
  }
  // The container is as case 7 left it, so these checks also show that the key, user agent and
  // modules are set when the environment is unknown.
  auto& container = os::web::WebContainer::shared();
  EXPECT_EQ(container.appKey(), "24680");
  EXPECT_FALSE(container.urlProtocolFixEnabled());
  EXPECT_EQ(container.userAgentAddition(), "QZCCourier(3.4.0)");
  EXPECT_EQ(container.modulesSetUp(), (std::vector<std::string>{"extension", "basic", "api", "package-app", "monitor"}));
  EXPECT_TRUE(QZCHttpUAManager::sharedInstance().isUseDefaultUASetting());
  // The config is shared by the whole process, so later tests must not find 7 in it.
  config.setEnvironment(0);
}
