#pragma once
// A Bluetooth Low Energy central, shaped like the phone's: a manager that reports the radio's state,
// scans (duplicates optionally reported), connects and cancels; peripherals whose services and
// characteristics are discovered, written with response, subscribed to and asked for their signal
// strength. Backed by the simulated radio of Simulation.h: peripherals in this process (tests, on the
// clock) whose links have an ATT MTU, a byte rate, acknowledgement latency and faults.
//
//   auto manager = os::bluetooth::CentralManager::create(delegate);   // state comes asynchronously
//   manager->scanForPeripherals(true);                                 // once powered on
//   manager->connectPeripheral(peripheral);
//
// Every delegate callback runs on the main queue, never inside the call that caused it. UUIDs are
// texts; 16-bit ("180A") and 128-bit forms compare equal ignoring case (uuidEqual).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

namespace os::bluetooth {

inline constexpr const char* kErrorDomain = "os.bluetooth";
enum ErrorCode : int {
  kErrorNotConnected = 1,
  kErrorWriteFailed = 2,
  kErrorValueTooLong = 3,
  kErrorConnectionFailed = 4,
  kErrorConnectionLost = 5,
  kErrorPoweredOff = 6,
};

// The 128-bit upper-case form of a UUID text ("180a" -> "0000180A-0000-1000-8000-00805F9B34FB").
std::string canonicalUUID(std::string_view uuid);
bool uuidEqual(std::string_view a, std::string_view b);

enum class ManagerState { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };
enum class PeripheralState { disconnected, connecting, connected, disconnecting };

struct Characteristic {
  std::string uuid;
  std::string serviceUUID;
  bool canWrite = false;
  bool canNotify = false;
  bool isNotifying = false;
  std::string value;  // the latest value notified
};
using CharacteristicRef = std::shared_ptr<Characteristic>;

struct Service {
  std::string uuid;
  std::vector<CharacteristicRef> characteristics;  // after discoverCharacteristics
};
using ServiceRef = std::shared_ptr<Service>;

class Peripheral;
class CentralManager;
namespace sim {
class Radio;
}

// On the main queue.
class PeripheralDelegate {
 public:
  virtual ~PeripheralDelegate() = default;
  virtual void peripheralDidDiscoverServices(Peripheral&, const ErrorRef&) {}
  virtual void peripheralDidDiscoverCharacteristicsForService(Peripheral&, const ServiceRef&, const ErrorRef&) {}
  virtual void peripheralDidWriteValueForCharacteristic(Peripheral&, const CharacteristicRef&, const ErrorRef&) {}
  virtual void peripheralDidUpdateValueForCharacteristic(Peripheral&, const CharacteristicRef&, const ErrorRef&) {}
  virtual void peripheralDidUpdateNotificationStateForCharacteristic(Peripheral&, const CharacteristicRef&,
                                                                     const ErrorRef&) {}
  virtual void peripheralDidReadRSSI(Peripheral&, int /*rssi*/, const ErrorRef&) {}
};

class Peripheral : public os::Object {
 public:
  std::string className() const override { return "Peripheral"; }
  // The identifier the radio gives this peripheral, stable across scans (a UUID text).
  const std::string& identifier() const { return identifier_; }
  const std::optional<std::string>& name() const { return name_; }
  PeripheralState state() const { return state_; }
  const std::vector<ServiceRef>& services() const { return services_; }
  // The largest value one write with response carries (ATT MTU - 3).
  size_t maximumWriteValueLength() const;

  void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<PeripheralDelegate> delegate() const { return delegate_.lock(); }

  // Empty list: every service.
  void discoverServices(const std::vector<std::string>& uuids);
  void discoverCharacteristics(const std::vector<std::string>& uuids, const ServiceRef& service);
  void writeValueWithResponse(const std::string& bytes, const CharacteristicRef& characteristic);
  void setNotifyValue(bool enabled, const CharacteristicRef& characteristic);
  void readRSSI();

  // Made by the manager that reported it.
  Peripheral(std::string identifier, std::optional<std::string> name, std::shared_ptr<CentralManager> manager);

 private:
  friend class CentralManager;
  friend class sim::Radio;
  std::string identifier_;
  std::optional<std::string> name_;
  PeripheralState state_ = PeripheralState::disconnected;
  std::vector<ServiceRef> services_;
  std::weak_ptr<PeripheralDelegate> delegate_;
  // A peripheral keeps the manager that connected it: replacing a manager leaves its links up.
  std::shared_ptr<CentralManager> manager_;
  uint64_t linkId_ = 0;
};
using PeripheralRef = std::shared_ptr<Peripheral>;

// On the main queue.
class CentralManagerDelegate {
 public:
  virtual ~CentralManagerDelegate() = default;
  virtual void centralManagerDidUpdateState(CentralManager&) {}
  // `advertisement` holds "kCBAdvDataLocalName" when the peripheral advertises a name.
  virtual void centralManagerDidDiscoverPeripheral(CentralManager&, const PeripheralRef&, const os::Value& /*adv*/,
                                                   int /*rssi*/) {}
  virtual void centralManagerDidConnectPeripheral(CentralManager&, const PeripheralRef&) {}
  virtual void centralManagerDidFailToConnectPeripheral(CentralManager&, const PeripheralRef&, const ErrorRef&) {}
  // `error` is null for a cancelled connection, kErrorConnectionLost or kErrorPoweredOff otherwise.
  virtual void centralManagerDidDisconnectPeripheral(CentralManager&, const PeripheralRef&, const ErrorRef&) {}
};

class CentralManager : public os::Object {
 public:
  std::string className() const override { return "CentralManager"; }
  // The state is reported to the delegate shortly after.
  static std::shared_ptr<CentralManager> create(std::weak_ptr<CentralManagerDelegate> delegate);
  ~CentralManager() override;

  ManagerState state() const { return state_; }
  // Scans for every peripheral; with duplicates, each advertisement is reported. Ignored unless on.
  void scanForPeripherals(bool allowDuplicates);
  void stopScan();
  bool isScanning() const { return scanning_; }
  void connectPeripheral(const PeripheralRef& peripheral);
  void cancelPeripheralConnection(const PeripheralRef& peripheral);
  std::shared_ptr<CentralManagerDelegate> delegate() const { return delegate_.lock(); }

  CentralManager() = default;

 private:
  friend class sim::Radio;
  friend class Peripheral;
  PeripheralRef peripheralFor(const std::string& identifier, const std::optional<std::string>& name);
  std::weak_ptr<CentralManagerDelegate> delegate_;
  ManagerState state_ = ManagerState::unknown;
  bool scanning_ = false;
  bool allowDuplicates_ = false;
  std::vector<std::string> reportedThisScan_;
  std::vector<std::weak_ptr<Peripheral>> known_;
};

}  // namespace os::bluetooth
