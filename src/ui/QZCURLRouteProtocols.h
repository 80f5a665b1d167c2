#pragma once
// The three roles around the URL router: pages it opens, interceptors that look at every request,
// and the delegate that names a root controller when no current controller is known.
//
// A page class is opened by the router (and by name from a screen) only when it is registered in
// the class registry with the page role: QZC_REGISTER_PAGE(QZCLumoViewController) in its .cpp.
// Server data can never make any other class.
#include <functional>
#include <memory>

#include "os/foundation/ClassRegistry.h"
#include "os/ui/ViewController.h"
#include "ui/QZCURLRouteRequest.h"

class QZCURLRouteManager;

inline constexpr const char* kQZCPageClassRole = "page";
#define QZC_REGISTER_PAGE(T) OS_REGISTER_CLASS_WITH_ROLE(T, kQZCPageClassRole)

// Registers page class T under `name` with the page role from a library's explicit page list (the
// form a static library needs when nothing else links the page's file).
template <class T>
void QZCRegisterPageClass(const char* name) {
  auto& registry = os::ClassRegistry::shared();
  registry.registerClass<T>(name);
  registry.addRole(name, kQZCPageClassRole);
}

// Pages the router opens. Both operations are optional (the defaults do nothing). Main thread.
class QZCURLRouteHandleDelegate {
 public:
  virtual ~QZCURLRouteHandleDelegate() = default;
  // Called on a new page right after it is made, before it is shown.
  virtual void initWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& request) { (void)request; }
  // Called on the root page of the stack when a request for its class brings it back.
  virtual void reopenWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& request) { (void)request; }
};

// Class-level handlers of a page class: a page class may answer a request itself instead of being
// opened. Registered with QZCURLRoute::registerClassHandlers; both optional.
struct QZCURLRouteClassHandlers {
  std::function<bool(const std::shared_ptr<QZCURLRouteRequest>&)> handleWithUrlRequest;
  std::function<bool(const std::shared_ptr<QZCURLRouteRequest>&, const os::ui::ViewControllerRef& from)>
      handleWithUrlRequestFromViewController;
};

// Sees every request before it is opened; it cannot stop or redirect it. Called on the caller's thread
// (the main thread), in the order the interceptors were added.
class QZCURLRouteInterceptDelegate {
 public:
  virtual ~QZCURLRouteInterceptDelegate() = default;
  virtual void interceptWithUrlRequest(const std::shared_ptr<QZCURLRouteRequest>& request) = 0;
};

// Asked for a controller to navigate from when no current controller is known. Main thread.
class QZCURLRouteDelegate {
 public:
  virtual ~QZCURLRouteDelegate() = default;
  virtual os::ui::ViewControllerRef getRootController(QZCURLRouteManager& manager) = 0;
};
