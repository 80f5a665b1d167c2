#include "ui/QZCModulePages.h"

#include <mutex>

#include "os/foundation/ClassRegistry.h"
#include "ui/QZCLumoViewController.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZWebViewController.h"

namespace {
template <class T>
void registerPage(const char* name) {
  auto& registry = os::ClassRegistry::shared();
  registry.registerClass<T>(name);
  registry.addRole(name, kQZCPageClassRole);
}
}  // namespace

void QZCRegisterModulePages() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerPage<QZWebViewController>("QZWebViewController");
    registerPage<QZCLumoViewController>("QZCLumoViewController");
  });
}
