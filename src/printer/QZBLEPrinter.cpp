/*
 * Derives a printer record's display texts from its current fields at each call; an RSSI of -87
 * gives "10.00".
 */
#include "printer/QZBLEPrinter.h"

#include "printer/PTDispatcher.h"

std::string QZBLEPrinter::localizedStatusDescription() const {
  if (status == QZBLEPrinterStatusConnected) return "已连接";
  if (status == QZBLEPrinterStatusConnecting) return "连接中";
  return "未连接";
}

std::string QZBLEPrinter::distance() const { return PTDispatcher::generateDistanceWithRSSI(RSSI); }
