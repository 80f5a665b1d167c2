#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"

#include <mutex>

#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCTakingOrder/Tutorial/QZBeginnerTutorialViewController.h"
#include "QZCTakingOrder/Tutorial/QZCTakingOrderTutorialViewController.h"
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
    // The personal centre's row "新手入门" opens the home's tutorial by this name.
    QZCRegisterPageClass<QZCTakingOrderTutorialViewController>("QZCTakingOrderTutorialViewController");
    QZCPrinterRegisterPages();
  });
}
