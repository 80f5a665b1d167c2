#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"

#include <mutex>

#include "QZCTakingOrder/Tutorial/QZBeginnerTutorialViewController.h"
#include "os/foundation/ClassRegistry.h"
#include "ui/QZCURLRouteProtocols.h"

void QZCTakingOrderRegisterPages() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = os::ClassRegistry::shared();
    registry.registerClass<QZBeginnerTutorialViewController>("QZBeginnerTutorialViewController");
    registry.addRole("QZBeginnerTutorialViewController", kQZCPageClassRole);
  });
}
