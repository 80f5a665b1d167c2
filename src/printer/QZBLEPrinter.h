#pragma once
// The adaptor's record of one label printer found nearby.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/bluetooth/Central.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Object.h"

enum QZBLEPrinterStatus : int64_t {
  QZBLEPrinterStatusNone = 0,
  QZBLEPrinterStatusFound = 1,
  QZBLEPrinterStatusNotReachable = 2,
  QZBLEPrinterStatusConnected = 3,
  QZBLEPrinterStatusConnecting = 4,
};

class QZBLEPrinter : public os::Object {
 public:
  std::string uuid;
  std::string name;
  os::bluetooth::PeripheralRef basePeripheral;  // replaced at every discovery
  int RSSI = 0;                                 // dBm, of the latest discovery
  int64_t status = QZBLEPrinterStatusNone;
  std::optional<os::Date> connectedTime;
  bool isDefault = false;
  // The latest status byte the printer answered while it could not print (no paper, cover open, a
  // fault); absent once it answers that it can, and before it was asked.
  std::optional<uint8_t> faultStatus;

  // "已连接" at 3, "连接中" at 4, "未连接" otherwise.
  std::string localizedStatusDescription() const;
  // Metres from the latest discovery's signal strength ("1.00").
  std::string distance() const;
};
using QZBLEPrinterRef = std::shared_ptr<QZBLEPrinter>;
