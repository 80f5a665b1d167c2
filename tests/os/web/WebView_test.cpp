/*
 * Exercises the web view, its page parser and its bridge addresses against a loopback TLS server.
 * The fixture tests make a load, let the recording delegate collect what the view reports, wait
 * until enough events are in, and then compare the events, the page shown and the requests the
 * server counted. Parser and address tests need neither view nor server and call the functions
 * directly. The web container is one shared object, so the fixture resets it before and after each
 * of its tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "os/foundation/RunLoop.h"
#include "os/foundation/UTF8.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "os/web/WebContainer.h"
#include "os/web/WebDocument.h"
#include "os/web/WebView.h"
#include "os/web/WebViewController.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"
#include "tests/support/net/WorkWait.h"

using namespace os::web;
using testsupport::net::LoopbackServer;
using testsupport::net::Reply;

namespace {

// Each part serves a check: the title is padded to show trimming, the style and script must stay
// out of the text, and the two links cover a relative address and a bridge address whose encoded
// title decodes to 规则.
const char* kHelpPage = R"(<!doctype html><html><head><title> 帮助中心 </title>
<style>body{color:red}</style><script>var hidden = 1;</script></head>
<body><h1>常见问题</h1><p>如何抢单？ 在抢单列表中点击 <b>抢</b>。</p>
<a href="/rules.html">规则</a>
<a href="hybrid://qzcNavigation/setTitle?title=%E8%A7%84%E5%88%99">改标题</a>
</body></html>)";

const char* kRulesPage = "<html><head><title>规则</title></head><body><p>超时将扣1分</p></body></html>";

// Records what the web view tells its delegate.
class Recorder : public WebViewDelegate {
 public:
  // Grows over the whole test unless a test clears it. A successful load adds two entries, "start"
  // and "finish", so waits count from the beginning of the test.
  std::vector<std::string> events;
  // Filled before the answer is given, so a refused request is listed here too.
  std::vector<std::pair<std::string, WebNavigationType>> asked;
  os::ErrorRef lastError;
  // Read at each request, so a test can change the answer between two loads.
  bool allow = true;
  bool webViewShouldStartLoadWithRequest(WebView&, const std::string& url, WebNavigationType type) override {
    asked.emplace_back(url, type);
    return allow;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
  void webViewDidFailLoadWithError(WebView&, const os::ErrorRef& e) override {
    events.push_back("fail");
    lastError = e;
  }
};

class WebViewTest : public ::testing::Test {
 protected:
  // The CA is trusted before any load, as the server's certificate is verified against it. If the
  // server fails to start, SetUp ends there; gtest then skips the test body but still runs
  // TearDown, which does not touch the view or recorder that were never made.
  void SetUp() override {
    testsupport::net::trustTestCA();
    WebContainer::shared().reset();
    server_.reply("GET", "/help.html", Reply::text(kHelpPage, 200, "text/html; charset=utf-8"));
    server_.reply("GET", "/rules.html", Reply::text(kRulesPage, 200, "text/html"));
    ASSERT_TRUE(server_.start());
    web_ = std::make_shared<WebView>(os::ui::Rect(0, 0, 320, 480));
    recorder_ = std::make_shared<Recorder>();
    web_->setDelegate(recorder_);
  }
  void TearDown() override {
    server_.stop();
    testsupport::net::untrustTestCA();
    WebContainer::shared().reset();
  }
  // Waits (bounded by the page's work) until the events list has `n` entries.
  bool waitForEvents(std::size_t n) {
    // Takes the running total, not the number of new events, and is satisfied by more than `n`;
    // callers compare the list itself when the exact events matter.
    return testsupport::waitForWork([&] { return recorder_->events.size() >= n; });
  }
  static void keepSnapshot(const os::ui::View& v, const std::string& name) {
    // The empty replace_extension() strips the suffix: "web_view_help_page.png" is passed on as
    // "web_view_help_page".
    testsupport::writeScreen(std::filesystem::path(name).replace_extension().string(), os::ui::snapshot(v));
  }

  LoopbackServer server_{LoopbackServer::Tls::trusted};
  std::shared_ptr<WebView> web_;
  std::shared_ptr<Recorder> recorder_;
};

}  // namespace

TEST(WebDocument, TitleTextAndLinksOfHTML) {
  auto doc = WebDocument::parse(kHelpPage, "text/html; charset=utf-8");
  EXPECT_EQ(doc.title, "帮助中心");
  // Blocks are separated by a line break, while the inline <b> stays within its line. The words of
  // the links are expected in `links`, not here.
  EXPECT_EQ(doc.text, "常见问题\n如何抢单？ 在抢单列表中点击 抢。");
  ASSERT_EQ(doc.links.size(), 2u);
  EXPECT_EQ(doc.links[0].href, "/rules.html");
  EXPECT_EQ(doc.links[0].text, "规则");

  // With a plain text type the markup is kept as it stands and no title is looked for.
  auto plain = WebDocument::parse("<b>not html</b>", "text/plain");
  EXPECT_EQ(plain.title, std::nullopt);
  EXPECT_EQ(plain.text, "<b>not html</b>");
  // A title of nothing but spaces is trimmed to nothing and reported as no title, not as an empty
  // one.
  EXPECT_EQ(WebDocument::parse("<html><title>  </title><body>x</body></html>", std::nullopt).title, std::nullopt);
  EXPECT_EQ(WebDocument::parse("<p>broken <b>tags", "text/html").text, "broken tags");
}

TEST_F(WebViewTest, LoadsOverVerifiedTLSWithTheContainersUserAgent) {
  // Set before the load, since the user agent goes out with the request. The check below expects
  // it at the end of the header, after one space.
  WebContainer::shared().setUserAgentAddition("QZCCourier(3.4.0)");
  web_->loadRequest(server_.url("/help.html"));
  // Already true when loadRequest returns; the outcome comes later, while the test waits.
  EXPECT_TRUE(web_->isLoading());
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(web_->title(), "帮助中心");
  EXPECT_EQ(web_->currentURL(), server_.url("/help.html"));
  EXPECT_NE(web_->documentText().find("如何抢单"), std::string::npos);
  auto ua = server_.last("/help.html")->header("User-Agent");
  ASSERT_TRUE(ua);
  EXPECT_TRUE(ua->ends_with(" QZCCourier(3.4.0)")) << *ua;
  // The text is on screen, not a blank page.
  EXPECT_TRUE(os::ui::driver::findByText(web_, "规则", false));
  keepSnapshot(*web_, "web_view_help_page.png");
}

// A broken sequence becomes one U+FFFD, however many of its bytes are there. In \xEB\xEB the
// second byte cannot continue the first, so there are two marks; \xF0\x9F\x98 is one character cut
// short, so there is one; a stray \x80 gives one. Intact neighbours such as \xE5\xB8\xAE (帮)
// survive.
TEST(WebDocument, IllFormedUtf8OfAPageReadsAsReplacementCharacters) {
  struct Case {
    const char* bytes;
    const char* type;
    const char* text;
    std::optional<std::string> title;
  } cases[] = {
      {"<p>a\xEB\xEB b</p>", "text/html", "a\uFFFD\uFFFD b", std::nullopt},
      {"<html><title>\xE5\xB8\xAE\xE5</title><body><p>\x80x</p><p>y\xF0\x9F\x98</p></body></html>", nullptr,
       "\uFFFDx\ny\uFFFD", "帮\uFFFD"},
      {"a\xEB\xEB b", "text/plain", "a\uFFFD\uFFFD b", std::nullopt},
  };
  for (const auto& c : cases) {
    // The null type has to become nullopt here, as a std::string must not be built from a null
    // pointer. That case still expects a title, so a page without a type is read as HTML.
    auto doc = WebDocument::parse(c.bytes, c.type ? std::optional<std::string>(c.type) : std::nullopt);
    EXPECT_EQ(doc.text, c.text) << c.bytes;
    EXPECT_EQ(doc.title, c.title) << c.bytes;
  }
  auto linked = WebDocument::parse("<a href=\"/r\xEB\">\xEB\xEB</a>", "text/html");
  ASSERT_EQ(linked.links.size(), 1u);
  EXPECT_TRUE(os::text::isValidUTF8(linked.links[0].href));  // libxml2 reads a bad attribute byte as Latin-1
  EXPECT_EQ(linked.links[0].text, "\uFFFD\uFFFD");
}

TEST_F(WebViewTest, APageOfIllFormedUtf8IsShownWithReplacementCharacters) {
  server_.reply("GET", "/bad.html", Reply::text("<html><body><p>a\xEB\xEB b</p><p>运单号\xE4\xB8</p></body></html>", 200,
                                                "text/html; charset=utf-8"));
  web_->loadRequest(server_.url("/bad.html"));
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder_->events.back(), "finish");
  EXPECT_EQ(web_->documentText(), "a\uFFFD\uFFFD b\n运单号\uFFFD");
  EXPECT_TRUE(os::ui::driver::findByText(web_, "a\uFFFD\uFFFD b\n运单号\uFFFD", false));  // the label of the text
  keepSnapshot(*web_, "web_view_ill_formed_utf8.png");
}

TEST_F(WebViewTest, UntrustedCertificateFailsTheLoad) {
  LoopbackServer selfSigned(LoopbackServer::Tls::selfSigned);
  selfSigned.reply("GET", "/x.html", Reply::text(kRulesPage, 200, "text/html"));
  ASSERT_TRUE(selfSigned.start());
  web_->loadRequest(selfSigned.url("/x.html"));
  // The certificate is only seen once the load is under way, so a "start" comes before the "fail"
  // and two events are awaited.
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder_->events.back(), "fail");
  EXPECT_EQ(web_->title(), std::nullopt);
}

TEST_F(WebViewTest, LinksBuildHistoryAndBackShowsTheEarlierPage) {
  web_->loadRequest(server_.url("/help.html"));
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_FALSE(web_->canGoBack());
  ASSERT_TRUE(web_->clickLink("规则"));  // a relative link
  // Four in all: two from the first page and two from the link's page.
  ASSERT_TRUE(waitForEvents(4));
  EXPECT_EQ(recorder_->asked.back().second, WebNavigationType::linkClicked);
  EXPECT_EQ(web_->title(), "规则");
  EXPECT_TRUE(web_->canGoBack());
  // Checked without a wait: the kept page is back, title included, when goBack returns. The
  // delegate is still asked, with the backForward type.
  web_->goBack();
  EXPECT_EQ(web_->title(), "帮助中心");
  EXPECT_EQ(recorder_->asked.back().second, WebNavigationType::backForward);
  EXPECT_TRUE(web_->canGoForward());
  EXPECT_EQ(server_.count("/help.html"), 1u);  // back shows the kept page
  web_->goForward();
  EXPECT_EQ(web_->title(), "规则");
}

TEST_F(WebViewTest, DelegateCanRefuseAndOtherSchemesFail) {
  // A refusal ends the request before it begins: no event, not even a "fail", and nothing reaches
  // the server.
  recorder_->allow = false;
  web_->loadRequest(server_.url("/help.html"));
  EXPECT_FALSE(web_->isLoading());
  EXPECT_TRUE(recorder_->events.empty());
  EXPECT_EQ(server_.count(), 0u);

  recorder_->allow = true;
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "a b"}) {
    // Cleared for each address so that the comparison sees its events alone. These loads fail
    // before returning and without a "start", so no wait is needed.
    recorder_->events.clear();
    web_->loadRequest(url);
    ASSERT_EQ(recorder_->events, (std::vector<std::string>{"fail"})) << url;
  }
  EXPECT_EQ(recorder_->lastError->domain(), kWebErrorDomain);
}

TEST_F(WebViewTest, BridgeLinksCallTheRegisteredHandlerWithTheCallingPage) {
  auto page = std::make_shared<WebViewController>();
  page->setShowToolbar(false);
  page->setLoadURL(server_.url("/help.html"));
  auto nav = std::make_shared<os::ui::NavigationController>(page);
  auto window = os::ui::driver::show(nav);
  auto recorder = std::make_shared<Recorder>();
  std::shared_ptr<WebViewController> caller;
  os::Value got;
  WebContainer::shared().registerHandler("qzcNavigation", "setTitle",
                                         [&](const os::Value& params, WebBridgeCallback callback,
                                             const std::shared_ptr<WebViewController>& controller) {
                                           got = params;
                                           caller = controller;
                                           callback("HY_SUCCESS");
                                           callback("HY_EXCEPTION");  // a second answer is ignored
                                         });
  auto web = page->webView();
  // The recorder is not the delegate of this controller's view, so the arrival of the title marks
  // the end of the load.
  ASSERT_TRUE(testsupport::waitForWork([&] { return web->title().has_value(); }));
  ASSERT_TRUE(web->clickLink("改标题"));
  // The bridge call is made within clickLink, so it is on the list at once.
  ASSERT_EQ(web->bridgeCalls().size(), 1u);
  EXPECT_EQ(web->bridgeCalls()[0].bridgeClass, "qzcNavigation");
  EXPECT_EQ(web->bridgeCalls()[0].method, "setTitle");
  EXPECT_EQ(web->bridgeCalls()[0].status, "HY_SUCCESS");
  EXPECT_EQ(got, (os::Value{{"title", "规则"}}));
  EXPECT_EQ(caller, page);
  EXPECT_EQ(web->title(), "帮助中心");  // nothing was loaded

  // A per-view handler is asked before the container's; an unknown method gets no handler.
  page->registerHandler("qzcNavigation", "setTitle",
                        [](const os::Value&, WebBridgeCallback cb, const auto&) { cb("HY_PARAM_ERR"); });
  // A bridge address passed to loadRequest takes the same way as a clicked link. The container's
  // handler for this method is still registered, so HY_PARAM_ERR shows that the page's own was
  // preferred.
  web->loadRequest("hybrid://qzcNavigation/setTitle");
  EXPECT_EQ(web->bridgeCalls().back().status, "HY_PARAM_ERR");
  web->loadRequest("hybrid://qzcNavigation/nothing?x=1");
  EXPECT_EQ(web->bridgeCalls().back().status, kWebBridgeNoHandler);
  keepSnapshot(*window, "web_page_controller.png");
}

TEST(WebBridge, AddressesOfTheReservedScheme) {
  // The host gives the class and the path the method, both with their capitals kept. Values are
  // percent-decoded (%E4%BD%A0 is 你), and "c=" yields an empty string instead of being left out.
  auto call = webBridgeCallForURL("hybrid://QZBasicUIUtils/GoBack?a=1&b=%E4%BD%A0&c=");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->bridgeClass, "QZBasicUIUtils");
  EXPECT_EQ(call->method, "GoBack");
  EXPECT_EQ(call->params, (os::Value{{"a", "1"}, {"b", "你"}, {"c", ""}}));
  EXPECT_FALSE(webBridgeCallForURL("https://h/GoBack"));
  EXPECT_FALSE(webBridgeCallForURL("hybrid://x/y?bad=%zz"));  // not an address at all
}
