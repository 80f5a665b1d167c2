#pragma once
// The Bluetooth side of the printer link: owns the central manager (a fresh one for every scan),
// is its delegate and the connected peripheral's, finds the printer's transparent data service,
// slices and writes jobs, reads answers, reconnects after a drop while asked to keep the link, and
// reads the signal strength once a second (one timer per link). Used through PTDispatcher.
// Main thread only; callbacks on the main queue.
#include <memory>
#include <string>

#include "os/bluetooth/Central.h"
#include "os/foundation/RunLoop.h"
#include "printer/PTDispatcher.h"

class PTBluetooth : public os::Object,
                    public os::bluetooth::CentralManagerDelegate,
                    public os::bluetooth::PeripheralDelegate {
 public:
  static constexpr const char* kDeviceInformationService = "180A";
  static constexpr const char* kDataService = "49535343-FE7D-4AE5-8FA9-9FAFD205E455";
  static constexpr const char* kWriteCharacteristic = "49535343-8841-43F4-A8D4-ECBE34729BB3";
  static constexpr const char* kNotifyCharacteristic = "49535343-1E4D-4BD9-BA61-23C647249616";
  static constexpr size_t kSliceLength = 127;

  static PTBluetooth& share();

  void initBluetooth();
  void initParameter();
  void scanBluetooth();
  void stopScanBluetooth();
  void connectBluetooth(const os::bluetooth::PeripheralRef& peripheral);
  void disConnectBluetooth();
  void setDispatchDelegate(std::weak_ptr<PTDispatchProtocol> d) { dispatchDelegate_ = std::move(d); }

  // One job; see PTDispatcher.
  void send(std::string bytes, bool wantsReply, PTDispatcher::SendBlock completion, PTDispatcher::ReplyBlock reply,
            PTDispatcher::VoidBlock disconnect);

  const std::shared_ptr<os::bluetooth::CentralManager>& centralManager() const { return centralManager_; }
  const os::bluetooth::PeripheralRef& peripheral() const { return peripheral_; }
  bool isKeepConnect() const { return isKeepConnect_; }
  bool isSending() const { return job_ != nullptr; }
  bool isResynchronising() const { return resyncing_; }
  void reset();

  // Platform callbacks.
  void centralManagerDidUpdateState(os::bluetooth::CentralManager&) override;
  void centralManagerDidDiscoverPeripheral(os::bluetooth::CentralManager&, const os::bluetooth::PeripheralRef&,
                                           const os::Value&, int) override;
  void centralManagerDidConnectPeripheral(os::bluetooth::CentralManager&, const os::bluetooth::PeripheralRef&) override;
  void centralManagerDidFailToConnectPeripheral(os::bluetooth::CentralManager&, const os::bluetooth::PeripheralRef&,
                                                const os::ErrorRef&) override;
  void centralManagerDidDisconnectPeripheral(os::bluetooth::CentralManager&, const os::bluetooth::PeripheralRef&,
                                             const os::ErrorRef&) override;
  void peripheralDidDiscoverServices(os::bluetooth::Peripheral&, const os::ErrorRef&) override;
  void peripheralDidDiscoverCharacteristicsForService(os::bluetooth::Peripheral&, const os::bluetooth::ServiceRef&,
                                                      const os::ErrorRef&) override;
  void peripheralDidWriteValueForCharacteristic(os::bluetooth::Peripheral&, const os::bluetooth::CharacteristicRef&,
                                                const os::ErrorRef&) override;
  void peripheralDidUpdateValueForCharacteristic(os::bluetooth::Peripheral&, const os::bluetooth::CharacteristicRef&,
                                                 const os::ErrorRef&) override;
  void peripheralDidUpdateNotificationStateForCharacteristic(os::bluetooth::Peripheral&,
                                                             const os::bluetooth::CharacteristicRef&,
                                                             const os::ErrorRef&) override;
  void peripheralDidReadRSSI(os::bluetooth::Peripheral&, int rssi, const os::ErrorRef&) override;

 private:
  struct Job {
    uint64_t id = 0;
    std::string bytes;
    bool wantsReply = false;
    bool written = false;
    PTDispatcher::SendBlock completion;
    PTDispatcher::ReplyBlock reply;
    PTDispatcher::VoidBlock disconnect;
    size_t acknowledged = 0;  // bytes the printer confirmed
    size_t inAir = 0;         // bytes of the write not yet confirmed (they may still arrive)
    // Part of the job reached (or may still reach) the printer, the rest never will.
    bool leftMidCommand() const { return inAir > 0 || (acknowledged > 0 && acknowledged < bytes.size()); }
  };
  std::shared_ptr<PTBluetooth> self();
  void sendSubData();
  void writeWithResponse(const std::string& slice);
  void armTimeout();
  void finishJob(os::Result<std::string> outcome);
  void dropJob();
  void startRSSITimer();
  // After a job ended with its bytes partly sent: the link is dropped and made again (the printer drops
  // an unfinished command with its link); sends are refused until the write characteristic is back.
  void resynchronise();

  std::shared_ptr<os::bluetooth::CentralManager> centralManager_;
  os::bluetooth::PeripheralRef peripheral_;  // the printer linked now
  os::bluetooth::PeripheralRef target_;      // the printer asked for last: the only one kept linked
  bool resyncing_ = false;
  os::bluetooth::CharacteristicRef characteristicWrite_;
  std::string sendData_;
  bool isFinish_ = false;
  bool isKeepConnect_ = false;
  int32_t subDataOffset_ = 0;
  std::weak_ptr<PTDispatchProtocol> dispatchDelegate_;
  std::unique_ptr<Job> job_;
  uint64_t nextJobId_ = 1;
  uint64_t waitGeneration_ = 0;
  os::TimerRef rssiTimer_;
};
