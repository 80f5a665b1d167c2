#pragma once
// WebView: the bare web view of the hybrid container. It loads http and https documents for real
// through os::net (TLS verified, the container's user agent sent), keeps a back/forward history, takes
// the title from the document and shows the document's text and links in its view, so a page is never
// blank on screen. It runs no page scripts; pages reach native code through the bridge (WebBridge.h).
//
// Every navigation (a load, a tapped link, back and forward, a reload) first asks the delegate whether
// it may start. Then: a bridge address calls its handler and loads nothing; any other scheme than
// http/https fails at once (didFailLoad with an unsupported-URL error); otherwise the document is
// fetched and didStartLoad ... didFinishLoad (or didFailLoad on a transport failure) follow. Any HTTP
// reply, an error status included, is a loaded document, as in a browser. Back and forward show the
// kept document again without fetching it.
//
// Main thread only; the fetch runs on the network worker and its result comes back on the main queue.
// A view that goes away mid-load hears nothing more.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Error.h"
#include "os/net/HttpClient.h"
#include "os/ui/View.h"
#include "os/web/WebBridge.h"
#include "os/web/WebDocument.h"

namespace os::ui {
class Button;
class Label;
class ScrollView;
}  // namespace os::ui

namespace os::web {

class WebView;
class WebViewController;

enum class WebNavigationType { linkClicked, formSubmitted, backForward, reload, formResubmitted, other };

// Error domain of load failures that are not transport failures (those keep os::net's domain).
inline constexpr const char* kWebErrorDomain = "WebErrorDomain";
inline constexpr int kWebErrorUnsupportedURL = -1002;
inline constexpr int kWebErrorBadURL = -1000;

// All optional. Main thread.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView& webView, const std::string& url, WebNavigationType type) {
    (void)webView; (void)url; (void)type;
    return true;
  }
  virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
  virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
  virtual void webViewDidFailLoadWithError(WebView& webView, const ErrorRef& error) { (void)webView; (void)error; }
};

class WebView : public os::ui::View {
 public:
  WebView();
  explicit WebView(const os::ui::Rect& frame);
  ~WebView() override;

  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // The controller that shows this view; bridge handlers get it as the calling page.
  std::shared_ptr<WebViewController> pageController() const { return pageController_.lock(); }
  void setPageController(std::weak_ptr<WebViewController> controller) { pageController_ = std::move(controller); }

  void loadRequest(const std::string& url);
  void reload();
  void stopLoading();
  bool isLoading() const { return task_ != nullptr; }
  bool canGoBack() const { return index_ > 0; }
  bool canGoForward() const { return index_ + 1 < static_cast<long>(history_.size()); }
  void goBack();
  void goForward();

  // The page shown: its address (after redirects), title, text and links; absent / empty before the
  // first document.
  std::optional<std::string> currentURL() const;
  // The HTTP status the shown page came with (404 for a page the server does not have).
  std::optional<long> statusCode() const;
  // The address of the last fetch started, kept after it ended or failed (empty before any).
  const std::string& loadingURL() const { return loadingURL_; }
  std::optional<std::string> title() const;
  std::string documentText() const;
  std::vector<WebLink> links() const;
  // What a person's tap on a link does: the link is followed (relative addresses against the page's).
  // False when the page has no link with that text or address.
  bool clickLink(const std::string& textOrHref);

  // A handler for this view only, looked up before the container's.
  void registerHandler(const std::string& bridgeClass, const std::string& method, WebBridgeHandler handler);
  // Every bridge call made from this view, oldest first, with the status its handler answered.
  const std::vector<WebBridgeCall>& bridgeCalls() const { return bridgeCalls_; }

  void layoutSubviews() override;

 private:
  struct Entry {
    std::string url;
    WebDocument document;
    long status = 0;
  };
  std::weak_ptr<WebViewDelegate> delegate_;
  std::weak_ptr<WebViewController> pageController_;
  std::vector<Entry> history_;
  long index_ = -1;
  os::net::HttpTaskRef task_;
  std::string loadingURL_;
  std::map<std::pair<std::string, std::string>, WebBridgeHandler> handlers_;
  std::vector<WebBridgeCall> bridgeCalls_;
  std::shared_ptr<os::ui::ScrollView> scroll_;
  std::shared_ptr<os::ui::Label> textLabel_;
  std::vector<std::shared_ptr<os::ui::Button>> linkButtons_;

  void build();
  void navigate(const std::string& url, WebNavigationType type);
  void callBridge(WebBridgeCall call);
  void fetch(const std::string& url, bool replaceCurrent);
  void finishFetch(const os::net::HttpResponse& response, const ErrorRef& error, bool replaceCurrent);
  void show(long index);
  void fail(const ErrorRef& error);
  std::string resolve(const std::string& href) const;
};

}  // namespace os::web
