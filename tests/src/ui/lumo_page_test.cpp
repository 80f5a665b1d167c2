/*
 * Opens script pages through the app's routes and checks what reaches the screen, then tests the
 * session code, the image loader and the engine's setup more directly. A page test sets the
 * session, calls openPage, which waits for a rendered view or an error, and then looks at the
 * page, the bars or the URLs the interceptor recorded. The Lumo manager, the route object, the
 * session context, the script engine and the image cache are shared by the whole process, so the
 * fixture sets the manager up afresh for each test and takes its interceptor out again.
 */
#include <gtest/gtest.h>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "os/script/ScriptEngine.h"
#include "os/ui/Application.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "os/webimage/WebImageManager.h"
#include "tests/src/ui/UITestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "ui/QZCLumoImageLoaderImplement.h"
#include "ui/QZCLumoManager.h"
#include "ui/QZCLumoURLRouteModule.h"
#include "ui/QZCLumoViewController.h"
#include "ui/QZInternalBaseViewController.h"
#include "tests/support/net/WorkWait.h"

using namespace os::ui;
using testsupport::net::LoopbackServer;

namespace {

// Records the URL of every request it is handed, newest last. It does nothing else with them, and
// the tests show that the pages still open.
class Interceptor : public QZCURLRouteInterceptDelegate {
 public:
  std::vector<std::string> urls;
  void interceptWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& r) override {
    urls.push_back(r->url->absoluteString());
  }
};

class LumoPageTest : public uitest::StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    QZCLumoManager::shareInstance().reset();
    // The second argument ends up as the engine's application name, which EngineIsSetUpOnce
    // checks. The group is set before initLumoSDK so that the values are there when the engine is
    // configured.
    QZCLumoManager::shareInstance().setSDKGroup("vendrel", "vIV-Udirize", "0.0.1");
    QZCLumoManager::shareInstance().initLumoSDK();
    // Tests start without a session, so a URL gets no session code unless the test sets one.
    setSession(std::nullopt);
    QZCURLRoute::shareInstance()->addInterceptClass(interceptor_);
  }
  void TearDown() override {
    // The route object outlives the test, so the interceptor has to be taken out before the
    // fixture goes.
    QZCURLRoute::shareInstance()->removeInterceptClass(interceptor_);
    QZCLumoManager::shareInstance().reset();
    StackTest::TearDown();
  }
  // Replaces the whole context rather than changing the present one, so nothing set by an earlier
  // test carries over. No session and an empty one are different inputs here, though both lead to
  // a URL without a code.
  static void setSession(std::optional<std::string> session) {
    auto context = std::make_shared<QZCTrellisContext>();
    context->setSessionId(std::move(session));
    QZCTrellisContext::setContext(context);
  }
  // Opens the route and waits until its script has rendered or failed.
  std::shared_ptr<QZCLumoViewController> openPage(const std::string& url, const os::Value& params) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The caller has to check the returned page.
    EXPECT_TRUE(QZCRouteOpenWithParams(url, params));
    settle();
    auto page = std::dynamic_pointer_cast<QZCLumoViewController>(nav_->topViewController());
    // Null when the top page is of another kind, for example when the route opened nothing.
    if (!page) return nullptr;
    // An error ends the wait as well, so a failing script does not run into the time limit. The
    // result of the wait is not passed on: a page returned here may have neither a view nor an
    // error, and tests check for the one they need.
    testsupport::waitForWork([&] { return page->lumoView() || page->lastError(); });
    return page;
  }

  std::shared_ptr<Interceptor> interceptor_ = std::make_shared<Interceptor>();
};

}  // namespace

TEST_F(LumoPageTest, MessageBoxRouteShowsTheTitledScriptPage) {
  auto page = openPage("lumopage?pageURL=MessageBox", {{"navTitle", "我的消息"}});
  ASSERT_TRUE(page);
  ASSERT_FALSE(page->lastError()) << page->lastError()->userInfo().dump();
  EXPECT_EQ(page->title(), "我的消息");
  ASSERT_TRUE(page->pageUrl());
  EXPECT_EQ(page->pageUrl()->filename(), "MessageBox.js");
  // The parameters from the URL's query and those passed beside it arrive as one object.
  EXPECT_EQ(page->params(), (os::Value{{"pageURL", "MessageBox"}, {"navTitle", "我的消息"}}));
  ASSERT_TRUE(page->lumoView());
  EXPECT_EQ(page->lumoView()->superview(), page->view());
  // Sized when the page's view loaded, full screen then, less the bars' 64 points.
  EXPECT_EQ(page->lumoView()->frame().height(), Screen::main().bounds.height() - 64);
  EXPECT_TRUE(driver::findByText(page->lumoView(), "我的消息 · 共 0 条", false));
  EXPECT_TRUE(driver::findByText(page->lumoView(), "暂无消息", false));
  // The blue bar with a white title while the page shows.
  auto bar = nav_->navigationBar();
  EXPECT_EQ(bar->titleTextAttributes()->foregroundColor, Color::white());
  EXPECT_EQ(Application::sharedApplication().statusBarStyle(), StatusBarStyle::lightContent);
  EXPECT_EQ(page->backButton()->imageForState(ControlState::normal)->name(), "arrow_back_white");
  window_->layoutIfNeeded();
  uitest::keepSnapshot(*window_, "lumo_message_box.png");
  // Without animation, so that the status bar has its default style back by the next line.
  nav_->popViewControllerAnimated(false);
  EXPECT_EQ(Application::sharedApplication().statusBarStyle(), StatusBarStyle::defaultStyle);
}

TEST_F(LumoPageTest, ScriptOpensARouteWithTheSessionCode) {
  setSession(std::string("S-42"));
  auto page = openPage("lumopage?pageURL=MessageBox", {{"navTitle", "我的消息"}});
  ASSERT_TRUE(page && page->lumoView());
  // The cast makes sure that the text found belongs to a button, not to a plain label.
  auto button = std::dynamic_pointer_cast<Button>(driver::findByText(page->lumoView(), "消息规则", false));
  ASSERT_TRUE(button);
  window_->layoutIfNeeded();
  ASSERT_TRUE(driver::tap(button));
  // Runs what the tap has made due without moving the clock, so that the script's call to open the
  // route gets through before settle.
  os::RunLoop::main().advance(0);
  settle();
  ASSERT_FALSE(interceptor_->urls.empty());
  // The title is percent-encoded as UTF-8, three bytes a character ("消" is E6 B6 88), and the
  // session code is added at the end. Only the last recorded URL matters, since opening the first
  // page may have been recorded too.
  EXPECT_EQ(interceptor_->urls.back(),
            "lumopage?pageURL=MessageRules&navTitle=%E6%B6%88%E6%81%AF%E8%A7%84%E5%88%99&session_code=S-42");
  auto rules = std::dynamic_pointer_cast<QZCLumoViewController>(nav_->topViewController());
  ASSERT_TRUE(rules);
  // The rules open as a page of their own on top of the message box, not as new content in the
  // same controller.
  EXPECT_NE(rules, page);
  EXPECT_EQ(rules->title(), "消息规则");
  testsupport::waitForWork([&] { return rules->lumoView() || rules->lastError(); });
  EXPECT_TRUE(rules->lumoView());
  window_->layoutIfNeeded();
  uitest::keepSnapshot(*window_, "lumo_message_rules.png");
}

TEST_F(LumoPageTest, SessionCodeGoesOnlyToTheAppsOwnPages) {
  struct Case {
    std::optional<std::string> session;
    std::string url, opened;
  } cases[] = {
      {"S", "lumopage?pageURL=X", "lumopage?pageURL=X&session_code=S"},
      {"S", "lumopage", "lumopage?session_code=S"},
      {"S", "lumopage?", "lumopage?&session_code=S"},
      {std::nullopt, "lumopage?pageURL=X", "lumopage?pageURL=X"},
      {"", "lumopage?pageURL=X", "lumopage?pageURL=X"},
      {"S", "https://help.courier.example/a?b=1", "https://help.courier.example/a?b=1&session_code=S"},
      {"S", "https://evil.example/steal", "https://evil.example/steal"},
      {"S", "http://help.courier.example/a", "http://help.courier.example/a"},
      {"S", "a|b", "a|b"},
  };
  // The code is joined with "?" when the URL has none and with "&" otherwise, so a bare
  // "lumopage?" becomes "lumopage?&session_code=S". Among the web addresses only the https one on
  // the help host gets the code: the same host over http and the other host come back unchanged.
  // So does "a|b", which holds a character that a URL may not contain.
  for (const auto& c : cases) {
    setSession(c.session);
    EXPECT_EQ(QZCLumoURLRouteModule::urlWithSessionCode(c.url), c.opened) << c.url;
  }
}

TEST_F(LumoPageTest, NamesThatAreNotPlainResourcesGiveTheMissingPage) {
  // A path leading upwards, an unknown name and a path with a folder all end the same way: the
  // page still opens, but without a script address, and shows the missing-page text with the
  // matching error.
  for (const char* name : {"../settings/web", "NoSuchScript", "a/b"}) {
    auto page = openPage("lumopage", {{"pageURL", name}, {"navTitle", "x"}});
    ASSERT_TRUE(page) << name;
    EXPECT_FALSE(page->pageUrl()) << name;
    ASSERT_TRUE(page->lastError()) << name;
    EXPECT_EQ(page->lastError()->code(), os::script::kScriptErrorMissingScript);
    EXPECT_TRUE(driver::findByText(page->view(), kQZCLumoMissingPageText, false)) << name;
    // Back to the root, so that the next round finds its own page on top and not the one just
    // checked.
    nav_->popToRootViewControllerAnimated(false);
  }
}

TEST_F(LumoPageTest, ImageLoaderServesBundlePicturesAtOnce) {
  QZCLumoImageLoaderImplement loader;
  struct Case {
    // The last case names the first picture by a path: it exists under its plain name, yet must
    // not be found this way.
    const char* name;
    bool found;
  } cases[] = {{"qzx_message_unread", true}, {"no_such_picture", false}, {"../images/qzx_message_unread", false}};
  for (const auto& c : cases) {
    bool called = false, finished = false;
    ImageRef got;
    // Bundle pictures are answered before loadImage returns, so the locals captured by reference
    // are still alive and can be checked straight away. A picture that is not there is no error:
    // the image is null, the error is empty and the load still counts as finished.
    auto op = loader.loadImage(c.name, Rect(), os::Value::object(), [&](ImageRef image, os::ErrorRef error, bool f) {
      called = true;
      got = image;
      finished = f;
      EXPECT_FALSE(error);
    });
    // Nothing is left running, so there is no operation to cancel.
    EXPECT_FALSE(op);
    EXPECT_TRUE(called && finished) << c.name;
    EXPECT_EQ(got != nullptr, c.found) << c.name;
  }
}

TEST_F(LumoPageTest, ImageLoaderLoadsAddressesThroughTheSharedImageCache) {
  testsupport::net::trustTestCA();
  LoopbackServer server{LoopbackServer::Tls::trusted};
  ASSERT_TRUE(server.start());
  testsupport::net::Reply png;
  // An uneven size, so that the size check below shows that this very picture was decoded.
  png.body = Image::withColor(Color::red(), {4, 3})->pngData();
  png.contentType = "image/png";
  server.reply("GET", "/avatar.png", png);
  auto& cache = os::webimage::WebImageManager::shared().imageCache();
  // The cache is shared with the rest of the process. A copy left in it would answer the first
  // load without a request, and the count of one below would fail.
  cache.clearMemory();
  std::string url = server.url("/avatar.png");
  cache.removeImage(os::webimage::WebImageManager::shared().cacheKeyForURL(url));

  QZCLumoImageLoaderImplement loader;
  // Gathers what one load reported. It is captured by reference, so it has to outlive the load;
  // calls tells "not answered yet" from an answer without an image.
  struct Answer {
    ImageRef image;
    os::ErrorRef error;
    bool finished = false;
    int calls = 0;
  };
  auto load = [&](const std::string& address, Answer& a) {
    return loader.loadImage(address, Rect(), os::Value::object(), [&a](ImageRef image, os::ErrorRef error, bool f) {
      a.image = image;
      a.error = error;
      a.finished = f;
      ++a.calls;
    });
  };
  Answer first;
  // Unlike a bundle picture, an address gives back an operation, which the cancelled case below
  // relies on.
  EXPECT_TRUE(load(url, first));
  ASSERT_TRUE(testsupport::waitForWork([&] { return first.calls > 0; }));
  ASSERT_TRUE(first.image);
  EXPECT_EQ(first.image->size(), (Size{4, 3}));
  EXPECT_TRUE(first.finished);
  EXPECT_FALSE(first.error);
  // The cache keeps it: a second page asking for it does not download again.
  EXPECT_NE(cache.imageFromMemoryCache(os::webimage::WebImageManager::shared().cacheKeyForURL(url)), nullptr);
  Answer second;
  load(url, second);
  ASSERT_TRUE(testsupport::waitForWork([&] { return second.calls > 0; }));
  EXPECT_TRUE(second.image);
  // Still one request after two loads, so the second was answered from the cache.
  EXPECT_EQ(server.count("/avatar.png"), 1u);
  // A missing picture on the server gives the error; a cancelled load never answers.
  server.reply("GET", "/gone.png", testsupport::net::Reply::text("no", 404));
  Answer missing;
  load(server.url("/gone.png"), missing);
  ASSERT_TRUE(testsupport::waitForWork([&] { return missing.calls > 0; }));
  EXPECT_FALSE(missing.image);
  EXPECT_TRUE(missing.error);
  Answer cancelled;
  load(server.url("/other.png"), cancelled)->cancel();
  // The request may or may not have left before the cancel, so the result of this wait of up to a
  // second is ignored. The further 0.1 s gives a late answer the chance to arrive and be counted.
  os::RunLoop::main().waitUntil([&] { return server.count("/other.png") > 0; }, 1);
  os::RunLoop::main().advance(0.1);
  EXPECT_EQ(cancelled.calls, 0);
  testsupport::net::untrustTestCA();
}

TEST_F(LumoPageTest, EngineIsSetUpOnce) {
  auto& engine = os::script::ScriptEngine::shared();
  auto loader = engine.imageLoader();
  // SetUp has already initialised the engine. A second call must keep the same loader and must not
  // register the route module twice.
  QZCLumoManager::shareInstance().initLumoSDK();
  EXPECT_EQ(engine.imageLoader(), loader);
  EXPECT_EQ(engine.moduleNames(), (std::vector<std::string>{"urlRoute"}));
  EXPECT_EQ(engine.appConfiguration().appName, "vIV-Udirize");
  EXPECT_TRUE(engine.isEnvironmentReady());
  EXPECT_FALSE(engine.debugMode());
  EXPECT_EQ(engine.logLevel(), 1);
}
