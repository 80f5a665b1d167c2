#pragma once
// WebViewController: the hybrid container's page controller. It shows one WebView filling its view,
// loads the address it was given when its view has loaded, is the web view's delegate, and can show a
// toolbar with back, forward and reload under the page. Subclasses override the delegate calls and
// call the base first where they extend it.
//
//   auto page = std::make_shared<os::web::WebViewController>();
//   page->setLoadURL("https://help.courier.example/rules.html");
//   page->setShowToolbar(false);
//   navigation->pushViewController(page, true);
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Value.h"
#include "os/ui/ViewController.h"
#include "os/web/WebBridge.h"
#include "os/web/WebView.h"

namespace os::web {

class WebViewController : public os::ui::ViewController, public WebViewDelegate {
 public:
  WebViewController();

  // The address loaded when the view loads (or at once, when it is already loaded).
  const std::optional<std::string>& loadURL() const { return loadURL_; }
  void setLoadURL(std::optional<std::string> url);
  // The back / forward / reload toolbar under the page; on by default.
  bool showToolbar() const { return showToolbar_; }
  void setShowToolbar(bool show);

  std::shared_ptr<WebView> webView();
  // A bridge handler for this page's web view only.
  void registerHandler(const std::string& bridgeClass, const std::string& method, WebBridgeHandler handler);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  // The container's own answers: loads may start, except that a jump to a page packaged with the app
  // ("local" scheme) is first offered to shouldInterruptJumpToLocalPage (an interrupted jump loads
  // nothing). The other calls do nothing here.
  bool webViewShouldStartLoadWithRequest(WebView& webView, const std::string& url, WebNavigationType type) override;
  // Whether to stop a jump to a local page (parameters of its address, the address).
  virtual bool shouldInterruptJumpToLocalPage(const Value& params, const std::string& url) {
    (void)params; (void)url;
    return false;
  }

 private:
  std::optional<std::string> loadURL_;
  bool showToolbar_ = true;
  std::shared_ptr<WebView> webView_;
  void updateToolbar();
};

}  // namespace os::web
