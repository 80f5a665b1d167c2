/*
 * Registers the printer page class under its name, once per process however often the function is
 * called.
 */
#include "printer/QZCPrinterPages.h"

#include <mutex>

#include "printer/QZProfileBluetoothPrinterViewController.h"
#include "ui/QZCURLRouteProtocols.h"

void QZCPrinterRegisterPages() {
  static std::once_flag once;
  std::call_once(once, [] {
    QZCRegisterPageClass<QZProfileBluetoothPrinterViewController>("QZProfileBluetoothPrinterViewController");
  });
}
