#pragma once
// The URL router's route map, configuration and navigation context.
//
// The map is a property list resource: each key is one URL or several joined by ",", each value a
// dictionary with "handle_name" (the page class), "tab_name" and "need_modal". A URL is looked up
// under its host followed by its path ("lumopage?pageURL=MessageBox" -> "lumopage"), then under
// "<scheme>://<host><path>" (the default scheme standing in for a missing one).
//
// The configuration block runs once, on the first lookup after it was set, and the map is loaded
// right after it. The manager follows the controller the user looks at: every controller inside a
// navigation controller becomes current when it has appeared.
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Object.h"
#include "os/foundation/URL.h"
#include "os/foundation/Value.h"
#include "os/ui/NavigationController.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZCURLRouteRequest.h"

class QZCURLRouteManager : public os::Object {
 public:
  using ManagerBlock = std::function<void(QZCURLRouteManager& manager)>;
  using URLOptions = std::map<std::string, std::shared_ptr<QZCURLRouteURLItem>>;

  QZCURLRouteManager();
  explicit QZCURLRouteManager(ManagerBlock block);

  // "<name>.<type>" or a bare name (type "plist"); empty: "QZURLRouteMapList".
  const std::optional<std::string>& routerFileName() const { return routerFileName_; }
  void setRouterFileName(std::optional<std::string> name) { routerFileName_ = std::move(name); }
  const std::optional<std::string>& defaultScheme() const { return defaultScheme_; }
  void setDefaultScheme(std::optional<std::string> scheme) { defaultScheme_ = std::move(scheme); }
  os::ui::ViewControllerRef currentController() const { return currentController_.lock(); }
  void setCurrentController(const os::ui::ViewControllerRef& controller) { currentController_ = controller; }
  // The page class (by name) of http and https URLs the map does not name; runs the configuration
  // block first while none is set.
  const std::optional<std::string>& webControllerClass();
  void setWebControllerClass(std::optional<std::string> className) { webControllerClass_ = std::move(className); }
  std::shared_ptr<QZCURLRouteDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QZCURLRouteDelegate> delegate) { delegate_ = std::move(delegate); }
  // Stores the block and forgets the loaded map, so both run again on the next lookup.
  void setManagerBlock(ManagerBlock block);

  // Runs the configuration block once, then drops it.
  void initEnv();
  // Loads the route map resource.
  void setup();
  void map(const std::string& url, const os::Value& entry);
  void setUrlOption(std::shared_ptr<QZCURLRouteURLItem> item, const std::string& url);
  std::string getMapFileName() const;
  // The loaded map, loading it first when needed; absent while no map resource could be read.
  const std::optional<URLOptions>& urlOptions();

  // The controller to navigate from (see the file comment); the delegate is asked when none is alive.
  os::ui::ViewControllerRef getCurrentController();
  std::shared_ptr<os::ui::NavigationController> getNavigationController();
  bool isURLAvailable(const std::optional<os::URL>& url);
  std::shared_ptr<QZCURLRouteURLItem> getOpenURLItem(const std::optional<os::URL>& url);
  static std::string routerURLPath(const std::optional<os::URL>& url);

 private:
  std::optional<std::string> routerFileName_, defaultScheme_, webControllerClass_;
  std::weak_ptr<os::ui::ViewController> currentController_;
  std::weak_ptr<QZCURLRouteDelegate> delegate_;
  ManagerBlock managerBlock_;
  std::optional<URLOptions> urlOptions_;

  std::string schemeKey(const os::URL& url) const;
};
