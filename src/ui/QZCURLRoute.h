#pragma once
// The in-app URL router. Only its set-up is built so far: the route map file and the web page class
// are recorded; opening pages by URL arrives with the router's own work.
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QZCURLRouteManager {
 public:
  void setRouterFileName(std::string name) { routerFileName_ = std::move(name); }
  const std::optional<std::string>& routerFileName() const { return routerFileName_; }
  // The class (by name) that shows web pages.
  void setWebControllerClass(std::string className) { webControllerClass_ = std::move(className); }
  const std::optional<std::string>& webControllerClass() const { return webControllerClass_; }

 private:
  std::optional<std::string> routerFileName_;
  std::optional<std::string> webControllerClass_;
};

class QZCURLRoute {
 public:
  // Creates the shared router and lets the block configure its manager.
  static std::shared_ptr<QZCURLRoute> createInstanceWithManagerBlock(
      const std::function<void(QZCURLRouteManager&)>& managerBlock);
  static std::shared_ptr<QZCURLRoute> sharedInstance();  // nullptr before createInstance
  const QZCURLRouteManager& manager() const { return manager_; }

 private:
  QZCURLRouteManager manager_;
};
