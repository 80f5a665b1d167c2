#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"

#include <mutex>

#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCTakingOrder/Tutorial/QZBeginnerTutorialViewController.h"
#include "os/foundation/ClassRegistry.h"
#include "printer/QZCPrinterPages.h"
#include "ui/QZCURLRouteProtocols.h"

void QZCTakingOrderRegisterPages() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& registry = os::ClassRegistry::shared();
    // The home screen starts its queries as it is made.
    registry.registerClass<QZCTakingOrderViewController>(QZCTakingOrderViewController::kClassName,
                                                         [] { return QZCTakingOrderViewController::create(); });
    QZCRegisterPageClass<QZBeginnerTutorialViewController>("QZBeginnerTutorialViewController");
    QZCPrinterRegisterPages();
  });
}
