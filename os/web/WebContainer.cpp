/*
 * Stores the process-wide web settings and bridge handlers in one instance, where each reader and
 * writer holds the same mutex for its whole body. Readers return copies, so no caller keeps a
 * reference into the guarded state. A handler is likewise copied out and runs after the lock is
 * released, which lets it register or unregister handlers itself without deadlock.
 */
#include "os/web/WebContainer.h"

namespace os::web {

WebContainer& WebContainer::shared() {
  // The instance is made on the first call, and the language guarantees that threads racing here
  // get the same one.
  static WebContainer instance;
  return instance;
}

void WebContainer::setApplicationName(std::string name) {
  std::lock_guard<std::mutex> lock(mutex_);
  applicationName_ = std::move(name);
}
std::optional<std::string> WebContainer::applicationName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return applicationName_;
}
void WebContainer::setAppKey(std::string appKey, std::optional<std::string>) {
  std::lock_guard<std::mutex> lock(mutex_);
  appKey_ = std::move(appKey);
}
std::optional<std::string> WebContainer::appKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return appKey_;
}
void WebContainer::setEnvironment(int environment) {
  std::lock_guard<std::mutex> lock(mutex_);
  environment_ = environment;
}
std::optional<int> WebContainer::environment() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return environment_;
}
void WebContainer::setUserAgentAddition(std::string addition) {
  std::lock_guard<std::mutex> lock(mutex_);
  userAgentAddition_ = std::move(addition);
}
std::optional<std::string> WebContainer::userAgentAddition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userAgentAddition_;
}
std::string WebContainer::userAgent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string ua = "Mozilla/5.0 (iPhone; CPU iPhone OS like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile";
  // Reads the fields directly: calling applicationName() here would lock the non-recursive mutex a
  // second time. With the name "Demo" and the addition "X/1" the result ends in "Mobile Demo X/1";
  // an unset part adds nothing, not even its blank.
  if (applicationName_) ua += " " + *applicationName_;
  if (userAgentAddition_) ua += " " + *userAgentAddition_;
  return ua;
}
void WebContainer::setURLProtocolFixEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  urlProtocolFix_ = enabled;
}
bool WebContainer::urlProtocolFixEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return urlProtocolFix_;
}
void WebContainer::setUpModule(const std::string& module) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Repeated names are kept, so the list records each call in order.
  modules_.push_back(module);
}
std::vector<std::string> WebContainer::modulesSetUp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modules_;
}
void WebContainer::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  applicationName_.reset();
  appKey_.reset();
  userAgentAddition_.reset();
  environment_.reset();
  // Must match the member's initializer in the class, or a reset container would differ from a new
  // one.
  urlProtocolFix_ = true;
  modules_.clear();
  handlers_.clear();
}

void WebContainer::registerHandler(const std::string& bridgeClass, const std::string& method,
                                   WebBridgeHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[{bridgeClass, method}] = std::move(handler);
}

void WebContainer::unregisterHandler(const std::string& bridgeClass, const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing a pair that was never registered does nothing.
  handlers_.erase({bridgeClass, method});
}

WebBridgeHandler WebContainer::handler(const std::string& bridgeClass, const std::string& method) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handlers_.find({bridgeClass, method});
  // An empty function stands for "not registered"; callers must test it, since calling an empty
  // std::function throws. The copy stays callable if the entry is replaced or removed meanwhile.
  return it == handlers_.end() ? WebBridgeHandler() : it->second;
}

}  // namespace os::web
