#pragma once
// The simulated radio behind os::bluetooth: peripherals with a name, an identifier, a GATT table and
// a signal strength, advertising repeatedly while not connected; per link an ATT MTU (a write longer
// than MTU - 3 fails), a byte rate, acknowledgement latency, notification delay, write errors, a drop
// now or after N bytes and connection failures; power off and on; a log of every accepted write.
//
//   auto printer = std::make_shared<MyDevice>();          // a sim::Device
//   os::bluetooth::sim::Radio::shared().addDevice(printer);
//   os::bluetooth::sim::Radio::shared().setLinkFigures(printer->description().identifier, {.mtu = 23});
//
// Everything runs on the main run loop: timings are on the clock (a manual clock in tests). The
// central side cannot tell a device from a real one: it sees only the interface of Central.h.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/bluetooth/Central.h"
#include "os/foundation/RunLoop.h"

namespace os::bluetooth::sim {

struct CharacteristicDescription {
  std::string uuid;
  bool write = false;
  bool notify = false;
};

struct ServiceDescription {
  std::string uuid;
  std::vector<CharacteristicDescription> characteristics;
};

struct DeviceDescription {
  std::optional<std::string> name;
  std::string identifier;  // a UUID text
  std::vector<ServiceDescription> services;
  int rssi = -60;
  double advertisingInterval = 0.5;  // seconds between advertisements
};

// Timings and faults of one device's link.
struct LinkFigures {
  size_t mtu = 185;               // ATT MTU: a write carries at most mtu - 3 bytes
  double bytesPerSecond = 0;      // 0: no limit
  double acknowledgementLatency = 0.01;
  double notifyDelay = 0.005;
  double connectLatency = 0.05;
};

// One accepted write, as the device received it.
struct Write {
  std::string characteristic;
  std::string bytes;
  double time = 0;  // seconds on the clock
};

// What a simulated peripheral does. Called on the main queue.
class Device {
 public:
  virtual ~Device() = default;
  virtual DeviceDescription description() const = 0;
  virtual void deviceDidConnect() {}
  // The link went down (cancelled, dropped or powered off); an unfinished exchange is lost.
  virtual void deviceDidDisconnect() {}
  virtual void deviceDidReceiveWrite(const std::string& characteristic, const std::string& bytes) = 0;
};

class Radio {
 public:
  static Radio& shared();
  // Removes every device and fault, powers on, clears logs (tests call it between cases).
  void reset();

  void addDevice(std::shared_ptr<Device> device);
  void removeDevice(const std::string& identifier);

  bool isPoweredOn() const { return powered_; }
  // Off: every link drops, scans end, managers report poweredOff; on: managers report poweredOn.
  void setPoweredOn(bool on);

  void setRSSI(const std::string& identifier, int rssi);
  void setLinkFigures(const std::string& identifier, LinkFigures figures);
  LinkFigures linkFigures(const std::string& identifier) const;
  // Every following write fails with kErrorWriteFailed until cleared.
  void setWriteError(const std::string& identifier, bool fail);
  // Drops the link now (the central sees kErrorConnectionLost).
  void dropLink(const std::string& identifier);
  // Drops the link once this many more bytes were accepted (the write that reaches it is lost).
  void dropLinkAfterBytes(const std::string& identifier, size_t bytes);
  // Connection attempts fail until cleared.
  void setConnectFailure(const std::string& identifier, bool fail);
  // The device has no answer for notifications while set (they are swallowed).
  void setNotificationsLost(const std::string& identifier, bool lost);

  // Sent by a device: a value of its notify characteristic, delivered to a subscribed central.
  void notify(const std::string& identifier, const std::string& characteristic, const std::string& bytes);

  bool isConnected(const std::string& identifier) const;
  const std::vector<Write>& writeLog(const std::string& identifier) const;
  void clearWriteLog(const std::string& identifier);

  // Used by os::bluetooth's central.
  void registerManager(const std::shared_ptr<CentralManager>& manager);
  void managerScanChanged();
  void connect(const PeripheralRef& peripheral);
  void cancel(const PeripheralRef& peripheral);
  void discoverServices(const PeripheralRef& peripheral, std::vector<std::string> uuids);
  void discoverCharacteristics(const PeripheralRef& peripheral, const ServiceRef& service,
                               std::vector<std::string> uuids);
  void write(const PeripheralRef& peripheral, const CharacteristicRef& characteristic, std::string bytes);
  void setNotify(const PeripheralRef& peripheral, const CharacteristicRef& characteristic, bool enabled);
  void readRSSI(const PeripheralRef& peripheral);
  size_t mtu(const std::string& identifier) const;

 private:
  struct Entry {
    std::shared_ptr<Device> device;
    DeviceDescription description;
    LinkFigures figures;
    bool writeError = false;
    bool connectFailure = false;
    bool notificationsLost = false;
    std::optional<size_t> dropAfter;
    std::vector<Write> log;
    os::TimerRef advertiser;
    // The link: which central's peripheral holds it (one at a time).
    PeripheralRef linked;
    uint64_t linkId = 0;
    double busyUntil = 0;  // the radio carries one write at a time at the byte rate
  };
  Entry* entry(const std::string& identifier);
  const Entry* entry(const std::string& identifier) const;
  void advertise(Entry& e);
  void updateAdvertising(Entry& e);
  void linkDown(Entry& e, ErrorRef error);
  bool alive(const Entry& e, const PeripheralRef& p, uint64_t linkId) const;

  bool powered_ = true;
  uint64_t nextLinkId_ = 1;
  std::map<std::string, Entry> devices_;
  std::vector<std::weak_ptr<CentralManager>> managers_;
};

}  // namespace os::bluetooth::sim
