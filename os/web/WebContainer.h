#pragma once
// The hybrid web container's process-wide settings: application name and key, environment, the
// user-agent addition, and the set-up steps of its modules. Pages themselves are not rendered here;
// the settings are what the app's web pages and bridge rely on.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

  void reset();

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> applicationName_, appKey_, userAgentAddition_;
  std::optional<int> environment_;
  bool urlProtocolFix_ = true;
  std::vector<std::string> modules_;
};

}  // namespace os::web
