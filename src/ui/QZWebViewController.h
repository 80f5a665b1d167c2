#pragma once
// QZWebViewController: the module's web page (help pages, rules and other web content). It loads
// https addresses only: any other scheme goes to the load-failure path, is logged and the page says
// in words that it will not open the address (refusalMessage; gone once a page loads). A page that
// cannot load says so the same way: no answer, or an answer with an error status (4xx, 5xx). The payment
// platform's login pages never load here. The title comes from the document ("Pobbin" when it has
// none); the back button goes back in the page's history first. The bar is white with a black title
// while the page is on screen.
//
// Native bridge: "qzcNavigation" (setTitle, openURL, goBack; QZCHybridAPINavigation) and the page's
// "GoBack" handler of "QZBasicUIUtils" answer only pages of the service's own hosts (settings "web",
// "serviceHosts"); a page of any other host gets kQZCHybridNotAllowed and nothing changes.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/AttributedString.h"
#include "os/ui/Image.h"
#include "os/ui/Label.h"
#include "os/web/WebViewController.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZNavigationBarLook.h"

inline constexpr const char* kQZCHybridSuccess = "HY_SUCCESS";
inline constexpr const char* kQZCHybridParamError = "HY_PARAM_ERR";
inline constexpr const char* kQZCHybridException = "HY_EXCEPTION";
inline constexpr const char* kQZCHybridNotAllowed = "HY_NO_PERMISSION";

// What the web page shows instead of a page whose address it refuses: a plain http one, or one that
// is no web address at all.
inline constexpr const char* kQZWebInsecureAddressText = "该网页地址不安全，无法打开";
inline constexpr const char* kQZWebUnsupportedAddressText = "该地址不是网页地址，无法打开";
// What it shows when a page cannot load: no answer (no network, an unknown host, a broken
// connection), or an answer that is no page (the server's error status, "%ld" its number).
inline constexpr const char* kQZWebLoadFailedText = "网页加载失败，请检查网络后重试";
inline constexpr const char* kQZWebPageUnavailableText = "网页暂时无法打开（%ld），请稍后重试";

// Bridge objects offered to web content: registerAPI registers their handlers with the container.
class QZCHybridAPIProtocol {
 public:
  virtual ~QZCHybridAPIProtocol() = default;
  virtual void registerAPI() = 0;
};

class QZWebViewController : public os::web::WebViewController, public QZCURLRouteHandleDelegate {
 public:
  QZWebViewController();

  void initWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& request) override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

  bool webViewShouldStartLoadWithRequest(os::web::WebView& webView, const std::string& url,
                                         os::web::WebNavigationType type) override;
  void webViewDidStartLoad(os::web::WebView& webView) override;
  void webViewDidFinishLoad(os::web::WebView& webView) override;
  void webViewDidFailLoadWithError(os::web::WebView& webView, const os::ErrorRef& error) override;
  bool shouldInterruptJumpToLocalPage(const os::Value& params, const std::string& url) override;

  // Back in the page's history when it has one, else pops the page.
  void back();
  void showShareActivityWithTitleAndMessage(const std::string& title, const std::string& shareMessage);
  void registShareCallBackHandler() {}
  // Registers the process-wide "GoBack" handler of "QZBasicUIUtils" (again; every page does).
  void registGoBackHandler();

  static std::shared_ptr<os::ui::ViewController> getCurrentTopViewController();
  // Makes the bridge object register its handlers; nullptr is ignored.
  static void regsterAPI(const std::shared_ptr<QZCHybridAPIProtocol>& api);

  // Whether a bridge call from the page shown by `controller` may be answered: an https page of one of
  // the service's hosts.
  static bool isServicePage(const std::shared_ptr<os::web::WebViewController>& controller);
  // The same for a page's address.
  static bool isServiceURL(const std::optional<std::string>& url);
  // What "openURL" does for a page allowed to ask: a web page (no toolbar) for the "url" parameter
  // pushed on `navigation`. The status to answer: HY_SUCCESS, or HY_PARAM_ERR without a url.
  static std::string openURLFromBridge(const os::Value& params, const std::shared_ptr<os::ui::ViewController>& from);
  static std::vector<std::string> serviceHosts();
  static std::vector<std::string> loginHosts();

  // The words shown over the page for the last refused address or failed load; absent while none is
  // shown.
  std::optional<std::string> refusalMessage() const;

 private:
  QZNavigationBarLook savedBarLook_;  // of the page shown before this one
  std::shared_ptr<os::ui::Label> refusalLabel_;
  void showRefusal(const std::string& text, const std::string& url);
  void hideRefusal();
};

// Registers the module's bridge objects (qzcNavigation) with the container. Runs once when the program
// loads; call again after the container's handlers were reset.
class QZCHybridAPIRegistration {
 public:
  static void registerAPIs();
};

// The "qzcNavigation" bridge object: setTitle, openURL, goBack.
class QZCHybridAPINavigation : public QZCHybridAPIProtocol {
 public:
  void registerAPI() override;
  void registerNavigationTitleAPI();
  void registerOpenURL();
  void regsterPopViewController();
  static std::shared_ptr<os::ui::ViewController> getCurrentVC();
};
