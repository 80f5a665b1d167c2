/*
 * Shows web pages over https, puts a message over the web view when an address is refused or
 * fails, and answers bridge calls from the service's own pages. Each load passes
 * webViewShouldStartLoadWithRequest; its outcome then arrives in the start, finish or fail method,
 * which hides or shows the one refusal label. Bridge handlers sit in the shared web container,
 * most of them registered at load time through registerAPIs, and go through refuseForeignPage
 * before they act. The host lists behind these decisions come from the deployment settings.
 */
#include "ui/QZWebViewController.h"

#include <algorithm>

#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "base/QZXLog.h"
#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "os/foundation/URL.h"
#include "os/ui/Application.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Button.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Window.h"
#include "os/web/WebContainer.h"
#include "ui/QZInternalBaseViewController.h"

using namespace os::ui;


namespace {

// Used both for a loaded page without a title and for a bridge setTitle call that names none.
constexpr const char* kDefaultTitle = "Pobbin";

// Reads the settings anew on each call. Entries are lowercased to match lowercaseHost, those that
// are not strings are skipped, and a value that is not an array gives an empty list, which matches
// no host.
std::vector<std::string> hostList(const char* key) {
  std::vector<std::string> hosts;
  os::Value list = QZCDeploymentSettings::named("web").value(key, os::Value::array());
  if (!list.is_array()) return hosts;
  for (const auto& h : list)
    if (h.is_string()) hosts.push_back(os::text::lowercase(h.get<std::string>()));
  return hosts;
}

// Whole strings only: an entry for a domain does not cover its subdomains, so each host has to be
// listed itself.
bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::optional<std::string> lowercaseHost(const std::optional<os::URL>& url) {
  // Absent for an address that does not parse or has no host, so callers must test the result
  // before looking it up.
  if (!url || !url->host()) return std::nullopt;
  return os::text::lowercase(*url->host());
}

std::string textParam(const os::Value& params, const char* key) {
  // Params that are no object, a missing key and a value that is no string all come out as "",
  // which leaves callers a single case to test.
  if (!params.is_object()) return "";
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : "";
}

// The handlers of the module's bridge answer service pages only.
bool refuseForeignPage(const std::shared_ptr<os::web::WebViewController>& controller,
                       const os::web::WebBridgeCallback& callback) {
  // True means that the call has already been answered, so the handler must return at once and not
  // use the callback again.
  if (QZWebViewController::isServicePage(controller)) return false;
  QZLogWarn("bridge call refused: the page is not one of the service's pages");
  if (callback) callback(kQZCHybridNotAllowed);
  return true;
}

// The calling page runs the registration at load time, before any test or screen resets it.
[[maybe_unused]] const bool registered = (QZCHybridAPIRegistration::registerAPIs(), true);

}  // namespace

QZWebViewController::QZWebViewController() = default;

void QZWebViewController::initWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& request) {
  setShowToolbar(false);
  // Without a request or an address no load URL is set here.
  if (request && request->url) setLoadURL(request->url->absoluteString());
}

void QZWebViewController::viewDidLoad() {
  os::web::WebViewController::viewDidLoad();
  view()->setBackgroundColor(Color::rgb(0xF2F2F2));
  setEdgesForExtendedLayout(RectEdge::none);
  std::weak_ptr<QZWebViewController> weak = shared_from_this_as<QZWebViewController>();
  // The button ends up in this page's navigation item, so a strong reference in its action would
  // keep the page alive for good.
  auto button = QZInternalBaseViewController::makeBackButton("返回-正常", [weak] {
    if (auto self = weak.lock()) self->back();
  });
  registShareCallBackHandler();
  registGoBackHandler();
  navigationItem()->setLeftBarButtonItem(BarButtonItem::withCustomView(button));
  if (refusalLabel_) view()->addSubview(refusalLabel_);  // an address refused before the view loaded
}

void QZWebViewController::viewWillAppear(bool animated) {
  os::web::WebViewController::viewWillAppear(animated);
  auto nav = navigationController();
  if (!nav) return;
  auto bar = nav->navigationBar();
  // The bar belongs to the navigation controller and is shared with its other pages. Its look must
  // be saved before the white one is applied, or viewWillDisappear would give back the white bar.
  savedBarLook_ = QZNavigationBarLook::of(*bar);
  Font font = Font::named("PingFang-SC-Regular", 18).value_or(Font::systemFont(18));
  // A white bar without a shadow line.
  QZNavigationBarLook::plain(TextAttributes(font, Color::black()), Image::withColor(Color::rgb(0xFFFFFF))).applyTo(*bar);
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::defaultStyle);
}

void QZWebViewController::viewWillDisappear(bool animated) {
  os::web::WebViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) savedBarLook_.applyTo(*nav->navigationBar());
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::defaultStyle);
}

// Decides in a fixed order: bridge calls go to the base class, addresses other than https are
// refused with a message, login hosts are stopped without one, and the rest is left to the base
// class. False means that the load does not happen.
bool QZWebViewController::webViewShouldStartLoadWithRequest(os::web::WebView& webView, const std::string& url,
                                                            os::web::WebNavigationType type) {
  auto parsed = os::URL::withString(url);
  // An address that does not parse or has no scheme becomes "" and is refused below as
  // unsupported.
  std::string scheme = os::text::lowercase(parsed && parsed->scheme() ? *parsed->scheme() : "");
  // Must stay ahead of the https test, which would otherwise refuse the page's bridge calls.
  if (scheme == os::web::kWebBridgeScheme)  // a bridge call, not a load
    return os::web::WebViewController::webViewShouldStartLoadWithRequest(webView, url, type);
  if (scheme != "https") {
    // Web content comes over TLS only. The courier is told why nothing shows, not left with a blank page.
    QZLogWarn("web page refused, not an https address: %@", url);
    // "http" gets the text about an insecure address; other schemes, such as "ftp", and an empty
    // one get the text for unsupported addresses.
    showRefusal(scheme == "http" ? kQZWebInsecureAddressText : kQZWebUnsupportedAddressText, url);
    // Reports the refusal as a failed load too. The error code matters:
    // webViewDidFailLoadWithError returns at once on it and so leaves the text just shown in
    // place.
    webViewDidFailLoadWithError(webView, os::makeError(os::web::kWebErrorDomain, os::web::kWebErrorUnsupportedURL,
                                                       "only https pages are loaded"));
    return false;
  }
  // Here the load is dropped with neither a message nor a failure report, and the page shown so
  // far stays.
  if (auto host = lowercaseHost(parsed); host && contains(loginHosts(), *host)) return false;
  return os::web::WebViewController::webViewShouldStartLoadWithRequest(webView, url, type);
}

void QZWebViewController::webViewDidStartLoad(os::web::WebView& webView) {
  os::web::WebViewController::webViewDidStartLoad(webView);
  // A message about an earlier address must not cover the page that is now loading.
  hideRefusal();
}

void QZWebViewController::viewDidLayoutSubviews() {
  os::web::WebViewController::viewDidLayoutSubviews();
  if (refusalLabel_) {
    // Margins of 24 on both sides and the upper 60 percent of the height: in a view of 375 by 600
    // the label is 327 by 360. The max keeps the width from going negative while the view is
    // narrower than 48.
    Rect bounds = view()->bounds();
    refusalLabel_->setFrame(Rect(24, 0, std::max(0.0, bounds.width() - 48), bounds.height() * 0.6));
  }
}

void QZWebViewController::showRefusal(const std::string& text, const std::string& url) {
  // One label is made on first use and then reused; hideRefusal only hides it, so later messages
  // just change its text.
  if (!refusalLabel_) {
    refusalLabel_ = std::make_shared<Label>();
    refusalLabel_->setFont(Font::named("PingFang-SC-Regular", 16).value_or(Font::systemFont(16)));
    refusalLabel_->setTextColor(Color::rgb(0x666666));
    refusalLabel_->setTextAlignment(TextAlignment::center);
    refusalLabel_->setNumberOfLines(0);
    // Addresses seldom contain spaces, so wrapping between words would not break a long one well.
    refusalLabel_->setLineBreakMode(LineBreakMode::byCharWrapping);
  }
  // The address goes under the words, so that the courier can say which link is at fault.
  refusalLabel_->setText(url.empty() ? text : text + "\n\n" + url);
  refusalLabel_->setHidden(false);
  // Over the web view, which keeps whatever it showed before (nothing, for a first address).
  if (isViewLoaded()) {
    // Adding it again brings the label in front of its siblings. When the view is not loaded yet,
    // this step is left to viewDidLoad, because asking for view() here would load it early.
    view()->addSubview(refusalLabel_);
    // The label gets its frame only in viewDidLayoutSubviews, so a new label would have no size
    // without this request.
    view()->setNeedsLayout();
  }
}

void QZWebViewController::hideRefusal() {
  if (refusalLabel_) refusalLabel_->setHidden(true);
}

std::optional<std::string> QZWebViewController::refusalMessage() const {
  // A hidden label still holds its old text, so the hidden state has to be tested as well.
  if (!refusalLabel_ || refusalLabel_->isHidden()) return std::nullopt;
  return refusalLabel_->text();
}

void QZWebViewController::webViewDidFinishLoad(os::web::WebView& webView) {
  os::web::WebViewController::webViewDidFinishLoad(webView);
  auto title = webView.title();
  setTitle(title && !title->empty() ? *title : std::string(kDefaultTitle));
  // An error page of the server (often empty) is no page for the courier: say why nothing useful shows.
  long status = webView.statusCode().value_or(0);
  // A page without a status counts as 0 and passes as loaded. With 404 the number goes into the
  // message and the address below it; 399 would still pass.
  if (status >= 400) {
    QZLogWarn("web page answered with status %ld: %@", status, webView.currentURL().value_or(""));
    showRefusal(os::format(kQZWebPageUnavailableText, status), webView.currentURL().value_or(""));
  } else {
    hideRefusal();  // back or forward to a page that loaded
  }
}

void QZWebViewController::webViewDidFailLoadWithError(os::web::WebView& webView, const os::ErrorRef& error) {
  // The address this page refused itself already says why.
  if (error && error->domain() == os::web::kWebErrorDomain && error->code() == os::web::kWebErrorUnsupportedURL) return;
  // Shown without an address, unlike the other failures.
  if (error && error->domain() == os::web::kWebErrorDomain && error->code() == os::web::kWebErrorBadURL) {
    showRefusal(kQZWebUnsupportedAddressText, "");
    return;
  }
  QZLogWarn("web page could not load: %@", error ? error->description() : std::string());
  // Also reached with a null error, which then gets the general message.
  showRefusal(kQZWebLoadFailedText, webView.loadingURL());
}

bool QZWebViewController::shouldInterruptJumpToLocalPage(const os::Value&, const std::string&) { return true; }

void QZWebViewController::back() {
  auto web = webView();
  // Steps back through the web history first; only at its beginning does the page itself leave the
  // stack.
  if (web->canGoBack()) {
    web->goBack();
    return;
  }
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void QZWebViewController::showShareActivityWithTitleAndMessage(const std::string&, const std::string&) {}

void QZWebViewController::registGoBackHandler() {
  // The handler captures nothing and takes its page from the call, so it serves whichever page
  // calls it, not the one that registered it.
  os::web::WebContainer::shared().registerHandler(
      "QZBasicUIUtils", "GoBack",
      [](const os::Value&, os::web::WebBridgeCallback callback,
         const std::shared_ptr<os::web::WebViewController>& controller) {
        if (refuseForeignPage(controller, callback)) return;
        // Leaves the page at once, whatever its web history holds; the goBack handler of
        // "qzcNavigation" goes through the history first.
        if (auto nav = controller->navigationController()) nav->popViewControllerAnimated(true);
        if (callback) callback(kQZCHybridSuccess);
      });
}

std::shared_ptr<ViewController> QZWebViewController::getCurrentTopViewController() {
  auto& app = Application::sharedApplication();
  auto window = app.keyWindow();
  // The key window can be one above the normal level, such as an alert's. In that case the first
  // window at normal level is taken instead.
  if (window && window->windowLevel() != WindowLevel::normal) {
    // Cleared first, so that the result is null when no window is at normal level.
    window = nullptr;
    for (auto& w : app.windows())
      if (w->windowLevel() == WindowLevel::normal) {
        window = w;
        break;
      }
  }
  if (!window) return nullptr;
  // The next responder of a controller's own view is that controller, so the frontmost entry in
  // this list leads to the page on show. If it leads to no controller, the window's root is used.
  if (!window->subviews().empty())
    if (auto* c = dynamic_cast<ViewController*>(window->subviews().front()->nextResponder()))
      return c->shared_from_this_as<ViewController>();
  return window->rootViewController();
}

void QZWebViewController::regsterAPI(const std::shared_ptr<QZCHybridAPIProtocol>& api) {
  if (api) api->registerAPI();
}

std::vector<std::string> QZWebViewController::serviceHosts() { return hostList("serviceHosts"); }
std::vector<std::string> QZWebViewController::loginHosts() { return hostList("loginHosts"); }

bool QZWebViewController::isServicePage(const std::shared_ptr<os::web::WebViewController>& controller) {
  // Judged by the address showing at the moment of the call, so the same controller can gain or
  // lose access as its web view moves between sites.
  return controller && isServiceURL(controller->webView()->currentURL());
}

bool QZWebViewController::isServiceURL(const std::optional<std::string>& address) {
  // A missing address is treated as an empty one and ends up as false. A listed host reached over
  // http is not a service page either, since both scheme and host must match.
  auto url = os::URL::withString(address.value_or(""));
  if (!url || os::text::lowercase(url->scheme().value_or("")) != "https") return false;
  auto host = lowercaseHost(url);
  return host && contains(serviceHosts(), *host);
}

std::string QZWebViewController::openURLFromBridge(const os::Value& params,
                                                   const std::shared_ptr<os::ui::ViewController>& from) {
  std::string url = textParam(params, "url");
  // Only a missing or empty address is an error here. The scheme is tested later, when the new
  // page starts its load and shows its own refusal if needed.
  if (url.empty()) return kQZCHybridParamError;
  auto page = std::make_shared<QZWebViewController>();
  page->setLoadURL(url);
  page->setShowToolbar(false);
  // The new page goes onto the stack of the page that made the call, so `from` decides where it
  // appears.
  if (auto nav = from ? from->navigationController() : nullptr) nav->pushViewController(page, true);
  return kQZCHybridSuccess;
}

// ------------------------------------------------------------------------------------ the bridge

void QZCHybridAPIRegistration::registerAPIs() {
  // The object may go away right after this call, because the handlers it registers capture
  // nothing of it.
  QZWebViewController::regsterAPI(std::make_shared<QZCHybridAPINavigation>());
}

void QZCHybridAPINavigation::registerAPI() {
  registerNavigationTitleAPI();
  registerOpenURL();
  regsterPopViewController();
}

void QZCHybridAPINavigation::registerNavigationTitleAPI() {
  os::web::WebContainer::shared().registerHandler(
      "qzcNavigation", "setTitle",
      [](const os::Value& params, os::web::WebBridgeCallback callback,
         const std::shared_ptr<os::web::WebViewController>& controller) {
        if (refuseForeignPage(controller, callback)) return;
        std::string title = textParam(params, "title");
        // Holds until the next load finishes, when webViewDidFinishLoad sets the title from the
        // document again.
        controller->setTitle(title.empty() ? std::string(kDefaultTitle) : title);
        if (callback) callback(kQZCHybridSuccess);
      });
}

void QZCHybridAPINavigation::registerOpenURL() {
  os::web::WebContainer::shared().registerHandler(
      "qzcNavigation", "openURL",
      [](const os::Value& params, os::web::WebBridgeCallback callback,
         const std::shared_ptr<os::web::WebViewController>& controller) {
        if (refuseForeignPage(controller, callback)) return;
        std::string status = QZWebViewController::openURLFromBridge(params, controller);
        if (callback) callback(status);
      });
}

void QZCHybridAPINavigation::regsterPopViewController() {
  // goBack: back in the calling page's history when it has one, else the calling page leaves its
  // stack; nothing to go back to is an exception.
  os::web::WebContainer::shared().registerHandler(
      "qzcNavigation", "goBack",
      [](const os::Value&, os::web::WebBridgeCallback callback,
         const std::shared_ptr<os::web::WebViewController>& controller) {
        if (refuseForeignPage(controller, callback)) return;
        auto web = controller->webView();
        if (web->canGoBack()) {
          web->goBack();
          if (callback) callback(kQZCHybridSuccess);
          return;
        }
        auto nav = controller->navigationController();
        // Without a navigation controller the stack is empty, the search below finds nothing and
        // the call ends as an exception, so nav is not used when null.
        auto stack = nav ? nav->viewControllers() : std::vector<ViewControllerRef>{};
        auto it = std::find(stack.begin(), stack.end(), controller);
        // The page is not in the stack, or is its first page and has nothing beneath it.
        if (it == stack.end() || it == stack.begin()) {
          if (callback) callback(kQZCHybridException);
          return;
        }
        // Goes to the page beneath the caller instead of popping one page, because the caller need
        // not be on top. In a stack of list, web, detail, a call from web returns to list and
        // removes detail as well.
        nav->popToViewController(*(it - 1), true);
        if (callback) callback(kQZCHybridSuccess);
      });
}

std::shared_ptr<ViewController> QZCHybridAPINavigation::getCurrentVC() {
  // This application's window root is a navigation controller, which has no selected page: the top
  // page of that stack is the current one.
  auto top = QZWebViewController::getCurrentTopViewController();
  // A null top fails the cast and is returned as null below, so callers have to expect no page.
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(top)) return nav->topViewController();
  return top;
}
