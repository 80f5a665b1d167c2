#pragma once
// The hybrid web container's process-wide settings: application name and key, environment, the
// user-agent addition (sent by every web view as part of its User-Agent), the set-up steps of its
// modules, and the process-wide native bridge handlers (see WebBridge.h). Pages are shown by WebView
// and WebViewController.
//
// Settings are thread-safe; handlers are registered and called on the main thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/web/WebBridge.h"

namespace os::web {

class WebContainer {
 public:
  static WebContainer& shared();

  void setApplicationName(std::string name);
  std::optional<std::string> applicationName() const;
  // The container is given no secret by this app; one passed is not kept.
  void setAppKey(std::string appKey, std::optional<std::string> appSecret);
  std::optional<std::string> appKey() const;
  // The container's environment value (its own numbering).
  void setEnvironment(int environment);
  std::optional<int> environment() const;
  void setUserAgentAddition(std::string addition);
  std::optional<std::string> userAgentAddition() const;
  // "Mozilla/5.0 (...) <addition>": what pages see as the user agent.
  std::string userAgent() const;
  void setURLProtocolFixEnabled(bool enabled);
  bool urlProtocolFixEnabled() const;

  // Module set-up steps, in the order they were run (extension, basic, api, package-app, monitor).
  void setUpModule(const std::string& module);
  std::vector<std::string> modulesSetUp() const;

  // Registers (or replaces) the handler of bridge class and method for every web view.
  void registerHandler(const std::string& bridgeClass, const std::string& method, WebBridgeHandler handler);
  void unregisterHandler(const std::string& bridgeClass, const std::string& method);
  WebBridgeHandler handler(const std::string& bridgeClass, const std::string& method) const;

  // Back to the settings of a new process (handlers included).
  void reset();

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> applicationName_, appKey_, userAgentAddition_;
  std::optional<int> environment_;
  bool urlProtocolFix_ = true;
  std::vector<std::string> modules_;
  std::map<std::pair<std::string, std::string>, WebBridgeHandler> handlers_;
};

}  // namespace os::web
