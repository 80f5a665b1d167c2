/*
 * Takes an address through one path, navigate, which ends in a bridge call, a reported failure or
 * a fetch. A fetch ends in finishFetch, which puts the parsed document into history_ and calls
 * show to fill the label and link buttons. The page getters read history_ at index_, and -1 there
 * means nothing has been shown yet. task_ is set while a load runs, and finishFetch takes a null
 * task_ as the sign that the load was stopped. The view has to be owned by a shared_ptr before it
 * loads or shows something, because the callbacks take weak references through shared_from_this.
 */
#include "os/web/WebView.h"

#include "os/foundation/RunLoop.h"
#include "os/foundation/Text.h"
#include "os/foundation/URL.h"
#include "os/log/Log.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"
#include "os/web/WebContainer.h"
#include "os/web/WebViewController.h"

namespace os::web {

using namespace os::ui;

namespace {
constexpr double kMargin = 16;
constexpr double kLinkHeight = 36;
}  // namespace

WebView::WebView() : WebView(Rect(0, 0, 320, 480)) {}

WebView::WebView(const Rect& frame) : View(frame) { setBackgroundColor(Color::white()); }

WebView::~WebView() {
  if (task_) task_->cancel();
}

// Made on first use: a view cannot adopt subviews while it is being constructed.
void WebView::build() {
  // scroll_ doubles as the mark that the subviews exist, so layoutSubviews and show can both call
  // this, whichever comes first.
  if (scroll_) return;
  scroll_ = std::make_shared<ScrollView>(bounds());
  textLabel_ = std::make_shared<Label>(Rect(kMargin, kMargin, 0, 0));
  textLabel_->setNumberOfLines(0);
  textLabel_->setFont(Font::systemFont(15));
  textLabel_->setTextColor(Color::rgb(0x333333));
  scroll_->addSubview(textLabel_);
  addSubview(scroll_);
}

// Stacks the text and the link buttons from the top. With a view 320 wide the width is 320 - 32 =
// 288; a text 100 high puts the first button at 16 + 100 + 8 = 124 and the second at 160, and the
// content height is 196 + 16 = 212. A text height of 0 drops the gap of 8, so the buttons start at
// 16.
void WebView::layoutSubviews() {
  View::layoutSubviews();
  build();
  scroll_->setFrame(bounds());
  double width = std::max(0.0, bounds().width() - 2 * kMargin);
  Size text = textLabel_->sizeThatFits({width, 0});
  textLabel_->setFrame(Rect(kMargin, kMargin, width, text.height));
  double y = kMargin + text.height + (text.height > 0 ? 8 : 0);
  for (auto& button : linkButtons_) {
    button->setFrame(Rect(kMargin, y, width, kLinkHeight));
    y += kLinkHeight;
  }
  scroll_->setContentSize({bounds().width(), y + kMargin});
}

// ------------------------------------------------------------------------------------- navigation

void WebView::loadRequest(const std::string& url) { navigate(url, WebNavigationType::other); }

void WebView::reload() {
  // Fetches the page on show again, not loadingURL_: after a failed first load there is no current
  // address and nothing happens.
  if (auto url = currentURL()) navigate(*url, WebNavigationType::reload);
}

void WebView::stopLoading() {
  if (!task_) return;
  task_->cancel();
  // Clearing task_ also makes isLoading false. The delegate is not told of the stop.
  task_.reset();
}

void WebView::goBack() {
  if (!canGoBack()) return;
  auto d = delegate();
  // The delegate is asked before stopLoading, so a refusal leaves a running load untouched.
  if (d && !d->webViewShouldStartLoadWithRequest(*this, history_[index_ - 1].url, WebNavigationType::backForward))
    return;
  stopLoading();
  show(index_ - 1);
  // The delegate is looked up again, so one that was set during the question above gets this call.
  // No webViewDidStartLoad comes before it, as nothing is fetched.
  if (auto d2 = delegate()) d2->webViewDidFinishLoad(*this);
}

void WebView::goForward() {
  if (!canGoForward()) return;
  auto d = delegate();
  if (d && !d->webViewShouldStartLoadWithRequest(*this, history_[index_ + 1].url, WebNavigationType::backForward))
    return;
  stopLoading();
  show(index_ + 1);
  if (auto d2 = delegate()) d2->webViewDidFinishLoad(*this);
}

void WebView::navigate(const std::string& url, WebNavigationType type) {
  if (auto d = delegate(); d && !d->webViewShouldStartLoadWithRequest(*this, url, type)) return;
  // Bridge addresses are picked out before the scheme check, which would turn down those that are
  // not http or https.
  if (auto call = webBridgeCallForURL(url)) {
    callBridge(std::move(*call));
    return;
  }
  auto parsed = os::URL::withString(url);
  if (!parsed) {
    // This failure and the next are reported before navigate returns and before stopLoading is
    // reached, so the page on show and a load already running both stay.
    fail(makeError(kWebErrorDomain, kWebErrorBadURL, "bad URL: " + url));
    return;
  }
  // Lowercased so that "HTTPS" passes; an address without a scheme gives "" and is reported as
  // unsupported.
  std::string scheme = os::text::lowercase(parsed->scheme().value_or(""));
  if (scheme != "http" && scheme != "https") {
    fail(makeError(kWebErrorDomain, kWebErrorUnsupportedURL, "unsupported URL: " + url));
    return;
  }
  fetch(url, type == WebNavigationType::reload);
}

void WebView::fetch(const std::string& url, bool replaceCurrent) {
  stopLoading();
  loadingURL_ = url;
  os::net::HttpRequest request;
  request.url = url;
  request.headers.push_back({"User-Agent", WebContainer::shared().userAgent()});
  request.headers.push_back({"Accept", "text/html,text/plain;q=0.9,*/*;q=0.5"});
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
  task_ = os::net::HttpClient::shared()->send(
      request, [weak, replaceCurrent](const os::net::HttpResponse& response, ErrorRef error) {
        // The hop to the main loop also makes sure that task_ has been assigned when finishFetch
        // looks at it, even if the client answers before send returns. The weak reference keeps a
        // waiting result from holding the view alive.
        os::RunLoop::main().async([weak, response, error, replaceCurrent] {
          if (auto self = weak.lock()) self->finishFetch(response, error, replaceCurrent);
        });
      });
  // Told after task_ is set, so a delegate that calls stopLoading from here does end the load.
  if (auto d = delegate()) d->webViewDidStartLoad(*this);
}

void WebView::finishFetch(const os::net::HttpResponse& response, const ErrorRef& error, bool replaceCurrent) {
  if (!task_) return;  // stopped meanwhile
  task_.reset();
  if (error) {
    fail(error);
    return;
  }
  Entry entry{response.url.empty() ? loadingURL_ : response.url,
              WebDocument::parse(response.body, response.header("Content-Type")), response.status};
  // A reload overwrites its own entry and keeps the pages ahead. index_ still points at the
  // reloaded page, because goBack and goForward stop the load before they move it.
  if (replaceCurrent && index_ >= 0) {
    history_[index_] = std::move(entry);
    show(index_);
  } else {
    // With four pages and index_ 1, two are kept and the new one becomes index 2. Before the first
    // page index_ is -1, so the size becomes 0.
    history_.resize(index_ + 1);  // a new page drops the pages ahead
    history_.push_back(std::move(entry));
    show(static_cast<long>(history_.size()) - 1);
  }
  if (auto d = delegate()) d->webViewDidFinishLoad(*this);
}

// Leaves history_ and index_ alone, so the previous page stays on show. The error must not be
// null, as its description is read for the log.
void WebView::fail(const ErrorRef& error) {
  OS_LOG_WARN("web page load failed: " + error->description());
  if (auto d = delegate()) d->webViewDidFailLoadWithError(*this, error);
}

// Makes an entry the current page and rebuilds the views from it. The index must lie within
// history_, since it is not checked here.
void WebView::show(long index) {
  build();
  index_ = index;
  // A reference into history_, so history_ must not change before the loop below has ended.
  const auto& doc = history_[index_].document;
  textLabel_->setText(doc.text);
  for (auto& b : linkButtons_) b->removeFromSuperview();
  linkButtons_.clear();
  for (const auto& link : doc.links) {
    auto button = std::make_shared<Button>(ButtonType::custom);
    button->setTitle(link.text.empty() ? link.href : link.text, ControlState::normal);
    button->setTitleColor(Color::rgb(0x0066CC), ControlState::normal);
    button->setContentHorizontalAlignment(ContentHorizontalAlignment::left);
    // The button is held by this view and holds the closure, so a strong reference here would keep
    // the view alive in a cycle.
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
    std::string href = link.href;
    button->addTarget(this, [weak, href](Control&) {
      // The address is resolved at the tap. The buttons are replaced with the page, so the base is
      // the page they came from.
      if (auto self = weak.lock()) self->navigate(self->resolve(href), WebNavigationType::linkClicked);
    }, ControlEvent::touchUpInside);
    scroll_->addSubview(button);
    linkButtons_.push_back(button);
  }
  scroll_->setContentOffset({0, 0});
  setNeedsLayout();
  // Laid out now, so the new buttons have their frames before the callers report
  // webViewDidFinishLoad.
  layoutIfNeeded();
}

// ------------------------------------------------------------------------------------- the page

std::optional<std::string> WebView::currentURL() const {
  if (index_ < 0) return std::nullopt;
  return history_[index_].url;
}

std::optional<long> WebView::statusCode() const {
  if (index_ < 0) return std::nullopt;
  return history_[index_].status;
}

std::optional<std::string> WebView::title() const {
  if (index_ < 0) return std::nullopt;
  return history_[index_].document.title;
}

std::string WebView::documentText() const { return index_ < 0 ? "" : history_[index_].document.text; }

std::vector<WebLink> WebView::links() const {
  if (index_ < 0) return {};
  return history_[index_].document.links;
}

bool WebView::clickLink(const std::string& textOrHref) {
  // links() returns a copy, so the link stays valid while navigate runs the delegate or a bridge
  // handler. The first match in document order is followed.
  for (const auto& link : links()) {
    if (link.text != textOrHref && link.href != textOrHref) continue;
    navigate(resolve(link.href), WebNavigationType::linkClicked);
    // True means a link was found; the delegate may still have refused the navigation.
    return true;
  }
  return false;
}

// Makes a link address absolute against the page shown. On a page at /a/b.html?x=1, "c.html" gives
// /a/c.html, "/c" gives /c, "?y=2" gives /a/b.html?y=2 and "#t" gives /a/b.html?x=1#t, each after
// the page's scheme, host and port.
std::string WebView::resolve(const std::string& href) const {
  if (href.empty()) return currentURL().value_or("");
  auto absolute = os::URL::withString(href);
  if (absolute && absolute->scheme()) return href;
  auto base = os::URL::withString(currentURL().value_or(""));
  if (!base || !base->scheme()) return href;
  std::string origin = *base->scheme() + "://" + base->host().value_or("");
  if (base->port()) origin += ":" + std::to_string(*base->port());
  // An address starting with "//" brings its own host and takes just the scheme. It has to be
  // tested before "/", which would match it too.
  if (href.starts_with("//")) return *base->scheme() + ":" + href;
  if (href.starts_with("/")) return origin + href;
  if (href.starts_with("?")) return origin + base->path() + href;
  if (href.starts_with("#")) return origin + base->path() + (base->query() ? "?" + *base->query() : "") + href;
  std::string dir = base->path();
  // Keeps the path up to and including its last slash: in "/a/b.html" that slash is at 2, so three
  // characters, "/a/", remain. A path without a slash gives "", which becomes "/".
  dir = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/') + 1);
  if (dir.empty()) dir = "/";
  return origin + dir + href;
}

// ------------------------------------------------------------------------------------- bridge

void WebView::registerHandler(const std::string& bridgeClass, const std::string& method, WebBridgeHandler handler) {
  handlers_[{bridgeClass, method}] = std::move(handler);
}

void WebView::callBridge(WebBridgeCall call) {
  WebBridgeHandler handler;
  // The handler is copied, so it may register another under the same name while it runs. An empty
  // function registered here counts as none and falls through to the container's.
  if (auto it = handlers_.find({call.bridgeClass, call.method}); it != handlers_.end()) handler = it->second;
  if (!handler) handler = WebContainer::shared().handler(call.bridgeClass, call.method);
  // An index stays right when later calls make the vector grow, where a reference would dangle.
  // Entries are not removed, so a late answer still finds its own call.
  std::size_t slot = bridgeCalls_.size();
  bridgeCalls_.push_back(call);
  if (!handler) {
    OS_LOG_WARN("no bridge handler for " + call.bridgeClass + "." + call.method);
    bridgeCalls_[slot].status = kWebBridgeNoHandler;
    return;
  }
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
  // Shared, so that the copies a handler makes of the callback count as one answer.
  auto answered = std::make_shared<bool>(false);
  WebBridgeCallback callback = [weak, slot, answered](const std::string& status) {
    if (*answered) return;  // a handler answers once
    *answered = true;
    if (auto self = weak.lock()) self->bridgeCalls_[slot].status = status;
  };
  handler(call.params, callback, pageController());
}

}  // namespace os::web
