#pragma once
// The in-app URL router: opens a page for a URL. The route map (QZCURLRouteManager) names the page
// class of each URL; http and https URLs the map does not name open in the web page class. Every
// request is shown to the interceptors first; then a class handler may answer it, the root page of
// the current stack is brought back when it is of the handler class (or of a class derived from it,
// as the class registry knows it), or a new page is made and pushed
// (or presented in its own navigation controller when the request is modal).
//
// Failures are reported only by the answer (NO) and a log line; nothing is shown to the user.
//
//   QZCRouteOpenWithParams("lumopage?pageURL=MessageBox", {{"navTitle", "我的消息"}});
//
// Main thread only; the interceptor list is guarded by its own lock.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "os/ui/ViewController.h"
#include "ui/QZCURLRouteManager.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZCURLRouteRequest.h"

class QZCURLRoute : public os::Object {
 public:
  // The one router, made on first use.
  static std::shared_ptr<QZCURLRoute> shareInstance();
  static std::shared_ptr<QZCURLRoute> sharedInstance() { return shareInstance(); }  // the older name
  // Gives the shared router's manager the configuration block (the map is loaded again on next use).
  static std::shared_ptr<QZCURLRoute> createInstanceWithManagerBlock(QZCURLRouteManager::ManagerBlock managerBlock);
  // Drops the shared router's manager: every later open fails.
  static void invalidURLRoute();
  // Class-level handlers of a page class (by its registered name); see QZCURLRouteProtocols.h.
  static void registerClassHandlers(const std::string& className, QZCURLRouteClassHandlers handlers);
  static void unregisterClassHandlers(const std::string& className);

  std::shared_ptr<QZCURLRouteManager> manager() const { return manager_; }
  void setManager(std::shared_ptr<QZCURLRouteManager> manager) { manager_ = std::move(manager); }

  // YES when a handler class was found for the URL (whether or not a page is then shown).
  bool openURL(const std::string& url, const QZCURLRouteObjects& objectParams, bool animated, bool modal);
  void addInterceptClass(std::shared_ptr<QZCURLRouteInterceptDelegate> interceptor);
  void removeInterceptClass(const std::shared_ptr<QZCURLRouteInterceptDelegate>& interceptor);

  // The steps of an open.
  void openURLHelpWithRequest(const std::shared_ptr<QZCURLRouteRequest>& request);
  std::optional<std::string> handlerClassWithURL(const os::URL& url, const std::shared_ptr<QZCURLRouteURLItem>& item);
  bool handleWithRequest(const std::shared_ptr<QZCURLRouteRequest>& request);
  void handleOpenControllerWithRequest(const std::shared_ptr<QZCURLRouteRequest>& request);
  void interceptWithRequest(const std::shared_ptr<QZCURLRouteRequest>& request);
  void pushViewController(const os::ui::ViewControllerRef& controller, bool animated);
  void presentViewController(const os::ui::ViewControllerRef& controller, bool animated);

 private:
  std::shared_ptr<QZCURLRouteManager> manager_ = std::make_shared<QZCURLRouteManager>();
  std::recursive_mutex interceptMutex_;  // an interceptor may add another while being called
  std::vector<std::shared_ptr<QZCURLRouteInterceptDelegate>> interceptArray_;
};

// Opening a URL string: trimmed of blanks and line breaks at both ends, the parameters appended as its
// query, then opened (not modal). Each answers the open's result.
bool QZCRouteOpen(const std::string& url);
bool QZCRouteOpenWithParams(const std::string& url, const os::Value& params);
bool QZCRouteOpenWithParamsObjects(const std::string& url, const os::Value& params, const QZCURLRouteObjects& objects);
bool QZCRouteOpenFull(const std::string& url, const os::Value& params, const QZCURLRouteObjects& objects, bool animated);
// The URL with "key=value" pairs of the dictionary appended ("?", "&" or nothing before them as the
// URL needs). Values are percent-encoded: the router's reserved characters, and also blanks, control
// characters, the characters a URL cannot hold and non-ASCII text (as UTF-8), so that a value such as a
// Chinese page title still makes a URL. Keys are not encoded. An empty dictionary changes nothing.
std::string QZCRouteAppendQuery(const std::string& url, const os::Value& params);
