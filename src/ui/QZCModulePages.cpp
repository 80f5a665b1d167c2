/*
 * Registers the two page classes under their own names; std::call_once makes repeated calls
 * harmless, whichever manager asks.
 */
#include "ui/QZCModulePages.h"

#include <mutex>

#include "ui/QZCLumoViewController.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZWebViewController.h"

void QZCRegisterModulePages() {
  static std::once_flag once;
  std::call_once(once, [] {
    QZCRegisterPageClass<QZWebViewController>("QZWebViewController");
    QZCRegisterPageClass<QZCLumoViewController>("QZCLumoViewController");
  });
}
