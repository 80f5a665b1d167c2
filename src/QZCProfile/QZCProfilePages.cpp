#include "QZCProfile/QZCProfilePages.h"

#include <mutex>

#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"
#include "QZCProfile/Punishment/QZPunishDetailViewController.h"
#include "os/foundation/ClassRegistry.h"
#include "ui/QZCURLRouteProtocols.h"

namespace {
template <class T>
void registerPage(const char* name) {
  auto& registry = os::ClassRegistry::shared();
  registry.registerClass<T>(name);
  registry.addRole(name, kQZCPageClassRole);
}
}  // namespace

void QZCProfileRegisterPages() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerPage<QZPersonelViewController>("QZPersonelViewController");
    registerPage<QZPunishDetailViewController>("QZPunishDetailViewController");
  });
}
