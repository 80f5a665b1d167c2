/*
 * Opens URLs through the shared router and checks which page ends up on screen, and how. A URL is
 * trimmed, given its extra parameters, shown to the interceptors and matched against the map; the
 * class found is then pushed, presented, answered by a handler or brought back if it is already
 * the root. Router, map and handlers are shared across the process, so tests that add interceptors
 * or class handlers take them out again. Navigation is checked after settle(), once the stack has
 * come to rest.
 */
#include <gtest/gtest.h>

#include "os/foundation/ClassRegistry.h"
#include "os/ui/NavigationController.h"
#include "tests/src/ui/UITestSupport.h"
#include "ui/QZCLumoViewController.h"
#include "ui/QZCURLRoute.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZWebViewController.h"

using namespace os::ui;

namespace {

// A page the tests open by route.
class RouteTestPage : public QZInternalBaseViewController {
 public:
  // Which of the two is set tells how the page was reached: request for a page newly made by the
  // router, reopened for one that was already there.
  std::shared_ptr<QZCURLRouteRequest> request, reopened;
  void initWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& r) override { request = r; }
  void reopenWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& r) override { reopened = r; }
};

// Registered, but not as a page.
class RouteNotAPage : public QZInternalBaseViewController {};

// Logs the URL it is given and then replaces it in the shared request, so a later interceptor sees
// the change. It keeps a reference to the log, which must outlive it.
class Recorder : public QZCURLRouteInterceptDelegate {
 public:
  explicit Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  void interceptWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& r) override {
    log_.push_back(name_ + " " + r->url->absoluteString());
    r->url = os::URL::withString("https://elsewhere.example/");  // cannot redirect the open
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// Counts its calls, so a test can prove that the router asked for a root exactly once.
class RootDelegate : public QZCURLRouteDelegate {
 public:
  os::ui::ViewControllerRef root;
  int asked = 0;
  os::ui::ViewControllerRef getRootController(QZCURLRouteManager&) override {
    ++asked;
    return root;
  }
};

}  // namespace

// The two macros differ on purpose: the first makes the class openable as a page, the second only
// makes its name known to the class registry.
QZC_REGISTER_PAGE(RouteTestPage);
OS_REGISTER_CLASS(RouteNotAPage);

// Adds one entry for each outcome of a lookup: a real page, a known class that is not a page, and
// a name without a class.
class RouterTest : public uitest::StackTest {
 protected:
  void SetUp() override {
    StackTest::SetUp();
    auto manager = QZCURLRoute::shareInstance()->manager();
    manager->urlOptions();  // the shipped map, then the test entries
    manager->map("testpage", {{"handle_name", "RouteTestPage"}});
    manager->map("notapage", {{"handle_name", "RouteNotAPage"}});
    manager->map("ghost", {{"handle_name", "NoSuchClass"}});
  }
};

// The separator depends on the URL: "&" after an existing query, "?" when there is none, nothing
// after a bare "?". A null value gives "b=", a number is written as text, and empty parameters
// leave the URL as it was.
TEST(RouterQuery, AppendsEncodedParameters) {
  struct Case {
    std::string url;
    os::Value params;
    std::string out;
  } cases[] = {
      {"lumopage?pageURL=MessageBox", {{"a", "1&2"}}, "lumopage?pageURL=MessageBox&a=1%262"},
      {"lumopage", {{"a", "x"}, {"b", nullptr}}, "lumopage?a=x&b="},
      {"lumopage?", {{"a", "x"}}, "lumopage?a=x"},
      {"lumopage", os::Value::object(), "lumopage"},
      {"lumopage", {{"n", 7}}, "lumopage?n=7"},
      // Blanks, controls and non-ASCII text are encoded too, so the URL can be made.
      {"lumopage", {{"navTitle", "我的消息"}}, "lumopage?navTitle=%E6%88%91%E7%9A%84%E6%B6%88%E6%81%AF"},
      {"lumopage", {{"t", "a b\n"}}, "lumopage?t=a%20b%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(QZCRouteAppendQuery(c.url, c.params), c.out) << c.url;
}

// Both spellings, with and without the scheme, must lead to the same handler.
TEST_F(RouterTest, MapIsLoadedWithEveryURLOfAJoinedKey) {
  auto& options = QZCURLRoute::shareInstance()->manager()->urlOptions();
  ASSERT_TRUE(options);
  ASSERT_TRUE(options->count("lumopage"));
  ASSERT_TRUE(options->count("pardo://lumopage"));
  EXPECT_EQ(options->at("lumopage")->handleName, "QZCLumoViewController");
  EXPECT_EQ(options->at("pardo://lumopage")->handleName, "QZCLumoViewController");
  EXPECT_FALSE(options->at("lumopage")->needModal);
}

TEST_F(RouterTest, OpensTheMappedPageWithTheTrimmedURLAndItsQuery) {
  std::vector<std::string> log;
  auto first = std::make_shared<Recorder>(log, "1"), second = std::make_shared<Recorder>(log, "2");
  auto route = QZCURLRoute::shareInstance();
  route->addInterceptClass(first);
  route->addInterceptClass(second);
  QZCURLRouteObjects objects{{"order", std::string("o-1")}};
  // The blank in front and the newline at the end are trimmed before the parameter is joined on,
  // giving "testpage?x=1&a=1%262".
  EXPECT_TRUE(QZCRouteOpenWithParamsObjects(" testpage?x=1\n", {{"a", "1&2"}}, objects));
  // The router outlives this test, while the recorders write to a local log, so they must be taken
  // out here.
  route->removeInterceptClass(first);
  route->removeInterceptClass(second);
  settle();
  auto page = std::dynamic_pointer_cast<RouteTestPage>(nav_->topViewController());
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->request);
  // The second recorder logs the URL the first one put in, so interceptors run in the order they
  // were added and share one request.
  EXPECT_EQ(log, (std::vector<std::string>{"1 testpage?x=1&a=1%262", "2 https://elsewhere.example/"}));
  // The query is decoded again, so "1&2" comes back whole and is not split at its "&". It stems
  // from the URL as opened, not from the replaced one.
  EXPECT_EQ(page->request->queryParams, (os::Value{{"x", "1"}, {"a", "1&2"}}));
  // Objects travel beside the URL as std::any, so the cast must name the exact type stored; a
  // string literal put in without std::string would throw here.
  EXPECT_EQ(std::any_cast<std::string>(page->request->objectParams.at("order")), "o-1");
  EXPECT_EQ(page->request->handlerClass, "RouteTestPage");
  EXPECT_TRUE(page->request->animated);
  EXPECT_FALSE(page->request->modal);
  // The page that appeared is the router's current controller now.
  EXPECT_EQ(route->manager()->currentController(), page);
}

TEST_F(RouterTest, FailedOpensAnswerNo) {
  EXPECT_FALSE(QZCRouteOpen("ftp://files.example/a"));  // no entry, not a web address
  EXPECT_FALSE(QZCRouteOpen("ghost"));                   // names no class
  EXPECT_FALSE(QZCRouteOpen("a|b"));                     // not a URL
  EXPECT_FALSE(QZCRouteOpen("unknown"));
  // True means that a handler class was found, not that a page appeared. Callers can't take it as
  // proof of a shown page.
  EXPECT_TRUE(QZCRouteOpen("notapage"));  // a class, but not a page: nothing is shown
  settle();
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

TEST_F(RouterTest, WebAddressesOpenInTheWebPage) {
  EXPECT_TRUE(QZCRouteOpen("https://help.courier.example/rules.html"));
  settle();
  auto web = std::dynamic_pointer_cast<QZWebViewController>(nav_->topViewController());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->loadURL(), "https://help.courier.example/rules.html");
  // A web address has no map entry of its own and falls through to the web page, here without its
  // toolbar.
  EXPECT_FALSE(web->showToolbar());
}

TEST_F(RouterTest, RootPageOfTheHandlerClassIsBroughtBack) {
  auto rootPage = std::make_shared<RouteTestPage>();
  auto nav = std::make_shared<NavigationController>(rootPage);
  show(nav);
  // A second page on top gives the router something to pop; otherwise a stack of one would prove
  // nothing.
  nav->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  settle();
  EXPECT_TRUE(QZCRouteOpen("testpage?again=1"));
  settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  ASSERT_TRUE(rootPage->reopened);
  EXPECT_EQ(rootPage->reopened->queryParams["again"], "1");
  // The root must be told through the reopen call only, so its first-open request stays null.
  EXPECT_FALSE(rootPage->request);
}

TEST_F(RouterTest, RootPageOfASubclassOfTheHandlerClassIsBroughtBack) {
  // Neither subclass is registered: the registry knows them as kinds of the handler class.
  class RouteTestSubPage : public RouteTestPage {};
  // Derives from the common base but not from the handler class, which makes it the counterexample
  // further down.
  class RouteTestOtherPage : public QZInternalBaseViewController {};
  auto rootPage = std::make_shared<RouteTestSubPage>();
  auto nav = std::make_shared<NavigationController>(rootPage);
  show(nav);
  nav->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  settle();
  EXPECT_TRUE(QZCRouteOpen("testpage?again=2"));
  settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  ASSERT_TRUE(rootPage->reopened);
  EXPECT_EQ(rootPage->reopened->queryParams["again"], "2");

  // A root of an unrelated class stays where it is: a new page is pushed.
  auto otherRoot = std::make_shared<RouteTestOtherPage>();
  auto otherNav = std::make_shared<NavigationController>(otherRoot);
  show(otherNav);
  EXPECT_TRUE(QZCRouteOpen("testpage"));
  settle();
  // Root plus the new page: the unrelated root is neither replaced nor reopened.
  ASSERT_EQ(otherNav->viewControllers().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<RouteTestPage>(otherNav->topViewController()));
}

TEST_F(RouterTest, ModalOpensPresentAWrappedPage) {
  // The last argument asks for a modal open. The page is wrapped in a navigation controller of its
  // own and nav_ keeps its single page.
  EXPECT_TRUE(QZCURLRoute::shareInstance()->openURL("testpage", {}, false, true));
  settle();
  auto presented = std::dynamic_pointer_cast<NavigationController>(root_->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_TRUE(std::dynamic_pointer_cast<RouteTestPage>(presented->topViewController()));
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

TEST_F(RouterTest, ClassHandlersMayAnswerInsteadOfAPage) {
  std::shared_ptr<QZCURLRouteRequest> seen;
  ViewControllerRef from;
  // This handler receives the request and the controller the open started from. Returning true
  // claims the open, so no page is made.
  QZCURLRoute::registerClassHandlers("RouteTestPage", {nullptr, [&](const auto& r, const ViewControllerRef& f) {
                                                         seen = r;
                                                         from = f;
                                                         return true;
                                                       }});
  EXPECT_TRUE(QZCRouteOpen("testpage"));
  // The handler captures locals of this test by reference and must be gone before they are.
  QZCURLRoute::unregisterClassHandlers("RouteTestPage");
  settle();
  EXPECT_EQ(nav_->viewControllers().size(), 1u);  // handled: no page
  ASSERT_TRUE(seen);
  EXPECT_EQ(from, root_);
}

TEST_F(RouterTest, DelegateNamesTheRootWhenNoControllerIsCurrent) {
  auto route = QZCURLRoute::shareInstance();
  // With a current controller set the delegate would not be needed, so it is cleared first.
  route->manager()->setCurrentController(nullptr);
  auto delegate = std::make_shared<RootDelegate>();
  delegate->root = nav_;
  route->manager()->setDelegate(delegate);
  EXPECT_TRUE(QZCRouteOpen("testpage"));
  settle();
  EXPECT_EQ(delegate->asked, 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<RouteTestPage>(nav_->topViewController()));

  route->manager()->setDelegate({});
  // The page just opened became the current controller when it appeared, so it has to be cleared
  // again, along with the delegate.
  route->manager()->setCurrentController(nullptr);
  EXPECT_TRUE(QZCRouteOpen("testpage"));  // a handler class exists, but nowhere to show it
  settle();
  // Still the root and the first page: the second open answered true but added nothing.
  EXPECT_EQ(nav_->viewControllers().size(), 2u);
}

TEST_F(RouterTest, InvalidRouterOpensNothing) {
  // Once invalidated, the router refuses mapped names and web addresses alike, though both open in
  // the tests above.
  QZCURLRoute::invalidURLRoute();
  EXPECT_FALSE(QZCRouteOpen("testpage"));
  EXPECT_FALSE(QZCRouteOpen("https://help.courier.example/"));
}

TEST_F(RouterTest, PagesOpenByNameOnlyWhenRegisteredAsPages) {
  // A class not registered as a page, an unknown name and no name at all are each ignored without
  // an error.
  root_->navigateToPage(std::string("RouteNotAPage"), nullptr);
  root_->navigateToPage(std::string("abc"), nullptr);
  root_->navigateToPage(std::nullopt, nullptr);
  settle();
  EXPECT_EQ(nav_->viewControllers().size(), 1u);
  root_->navigateToPage(std::string("RouteTestPage"), nullptr);
  settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<RouteTestPage>(nav_->topViewController()));
  // Back to the root first, so the next page is opened from the visible controller.
  nav_->popToRootViewControllerAnimated(false);
  // The scheme is matched without regard to case, yet the address reaches the web page exactly as
  // written.
  root_->navigateToPage(std::string("HTTPS://help.courier.example/a.html"), nullptr);
  settle();
  auto web = std::dynamic_pointer_cast<QZWebViewController>(nav_->topViewController());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->loadURL(), "HTTPS://help.courier.example/a.html");
}
