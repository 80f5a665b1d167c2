#pragma once
// The native bridge of web pages: handlers registered by bridge class and method name, process-wide
// (WebContainer::registerHandler) or for one web view (WebView::registerHandler, looked up first).
//
// How a page calls a handler (the one way this container offers): it navigates to an address of the
// reserved scheme "hybrid", usually through a link the person taps,
//
//   <a href="hybrid://qzcNavigation/setTitle?title=%E5%B8%AE%E5%8A%A9">…</a>
//
// host = bridge class, path = "/" + method, query = the parameters as key=value pairs (percent-encoded
// UTF-8; each value a text). The web view never loads such an address: it asks its delegate whether
// the navigation may start (as for any other), then calls the handler on the main thread with the
// parameters, a callback taking the status text, and the page controller that shows the view. The
// status given to the callback is kept as the result of the call (WebView::bridgeCalls); a call with no
// registered handler gets kWebBridgeNoHandler.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Value.h"

namespace os::web {

class WebViewController;

inline constexpr const char* kWebBridgeScheme = "hybrid";
inline constexpr const char* kWebBridgeNoHandler = "HY_NO_HANDLER";

using WebBridgeCallback = std::function<void(const std::string& status)>;
// params: dictionary of texts; callback: may be called once, now or later (on the main thread);
// controller: the calling page's controller (nullptr when the view is not shown by one).
using WebBridgeHandler = std::function<void(const Value& params, WebBridgeCallback callback,
                                            const std::shared_ptr<WebViewController>& controller)>;

struct WebBridgeCall {
  std::string bridgeClass;
  std::string method;
  Value params;
  std::optional<std::string> status;  // what the handler answered (absent while it has not)
};

// The bridge call an address stands for; absent when it is not an address of the bridge scheme.
std::optional<WebBridgeCall> webBridgeCallForURL(const std::string& url);

}  // namespace os::web
