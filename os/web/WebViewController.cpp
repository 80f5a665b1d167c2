/*
 * Ties one WebView to a page controller's life cycle: the view is made on first use, placed and
 * loaded in viewDidLoad, and kept at the size of the controller's view by later layouts. The
 * controller is the web view's delegate, so navigations pass through
 * webViewShouldStartLoadWithRequest, which handles "local" addresses itself. The toolbar belongs
 * to the navigation controller, so its state is set again at each appearance.
 */
#include "os/web/WebViewController.h"

#include "os/foundation/Text.h"
#include "os/foundation/URL.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationController.h"

namespace os::web {

WebViewController::WebViewController() = default;

void WebViewController::setLoadURL(std::optional<std::string> url) {
  loadURL_ = std::move(url);
  // Before the view has loaded, the address is just kept and viewDidLoad loads it. Passing no
  // value clears it and leaves the page on show.
  if (isViewLoaded() && loadURL_) webView()->loadRequest(*loadURL_);
}

void WebViewController::setShowToolbar(bool show) {
  showToolbar_ = show;
  if (isVisible()) updateToolbar();
}

// Needs the controller to be owned by a shared_ptr already, because of shared_from_this; so
// neither this nor registerHandler can be called from a constructor.
std::shared_ptr<WebView> WebViewController::webView() {
  if (!webView_) {
    webView_ = std::make_shared<WebView>();
    webView_->setDelegate(std::dynamic_pointer_cast<WebViewDelegate>(shared_from_this()));
    webView_->setPageController(shared_from_this_as<WebViewController>());
  }
  return webView_;
}

void WebViewController::registerHandler(const std::string& bridgeClass, const std::string& method,
                                        WebBridgeHandler handler) {
  webView()->registerHandler(bridgeClass, method, std::move(handler));
}

void WebViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);  // the page starts below the bar
  auto web = webView();
  web->setFrame(view()->bounds());
  view()->addSubview(web);
  if (loadURL_) web->loadRequest(*loadURL_);
}

void WebViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  updateToolbar();
}

void WebViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  if (webView_) webView_->setFrame(view()->bounds());
}

void WebViewController::updateToolbar() {
  auto nav = navigationController();
  if (!nav) return;
  nav->setToolbarHidden(!showToolbar_);
  if (!showToolbar_) return;
  // The toolbar items keep these closures, and a strong reference would keep the web view alive
  // with them.
  std::weak_ptr<WebView> weak = webView();
  using os::ui::BarButtonItem;
  using os::ui::BarButtonItemStyle;
  auto back = BarButtonItem::withTitle("‹", BarButtonItemStyle::plain, this, [weak](BarButtonItem&) {
    if (auto w = weak.lock()) w->goBack();
  });
  auto forward = BarButtonItem::withTitle("›", BarButtonItemStyle::plain, this, [weak](BarButtonItem&) {
    if (auto w = weak.lock()) w->goForward();
  });
  auto reload = BarButtonItem::withTitle("刷新", BarButtonItemStyle::plain, this, [weak](BarButtonItem&) {
    if (auto w = weak.lock()) w->reload();
  });
  auto space = BarButtonItem::withSystemItem(os::ui::BarButtonSystemItem::flexibleSpace);
  nav->toolbar()->setItems({back, space, forward, space, reload});
}

bool WebViewController::webViewShouldStartLoadWithRequest(WebView&, const std::string& url, WebNavigationType) {
  auto parsed = os::URL::withString(url);
  if (parsed && parsed->scheme() && os::text::lowercase(*parsed->scheme()) == "local") {
    Value params = Value::object();
    if (parsed->query())
      for (const auto& pair : os::text::split(*parsed->query(), "&")) {
        // Split at the first "=", so "a=b=c" gives a the value "b=c". A piece without "=" is
        // skipped, as is a value that cannot be decoded. Names are not decoded, and a repeated
        // name keeps its last value.
        auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        if (auto value = os::text::percentDecode(pair.substr(eq + 1))) params[pair.substr(0, eq)] = *value;
      }
    // If the jump is not interrupted, the web view goes on with the address and, unless it is a
    // bridge call, reports an unsupported URL.
    if (shouldInterruptJumpToLocalPage(params, url)) return false;
  }
  return true;
}

}  // namespace os::web
