#include "printer/PTBluetooth.h"

#include <cstdio>

#include "os/foundation/NotificationCenter.h"
#include "os/foundation/ThreadChecker.h"
#include "printer/PTDispatchLog.h"

using os::bluetooth::CharacteristicRef;
using os::bluetooth::ManagerState;
using os::bluetooth::PeripheralRef;
using os::bluetooth::uuidEqual;

namespace {
std::shared_ptr<PTBluetooth>& instance() {
  static auto bluetooth = std::make_shared<PTBluetooth>();
  return bluetooth;
}
os::ErrorRef linkError(int code, const char* text) { return os::makeError(PTDispatcher::kErrorDomain, code, text); }
void console(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
}  // namespace

PTBluetooth& PTBluetooth::share() { return *instance(); }
std::shared_ptr<PTBluetooth> PTBluetooth::self() { return instance(); }

void PTBluetooth::reset() {
  if (rssiTimer_) rssiTimer_->invalidate();
  rssiTimer_ = nullptr;
  centralManager_ = nullptr;
  peripheral_ = nullptr;
  target_ = nullptr;
  resyncing_ = false;
  characteristicWrite_ = nullptr;
  isKeepConnect_ = false;
  job_.reset();
  initParameter();
  dispatchDelegate_.reset();
}

void PTBluetooth::initBluetooth() {
  // The previous manager goes; a link it made stays up (its peripheral keeps it).
  centralManager_ = os::bluetooth::CentralManager::create(self());
}

void PTBluetooth::initParameter() {
  sendData_.clear();
  subDataOffset_ = 0;
  isFinish_ = false;
}

void PTBluetooth::scanBluetooth() {
  OS_DCHECK_MAIN_THREAD();
  initBluetooth();
  centralManager_->scanForPeripherals(true);
}

void PTBluetooth::stopScanBluetooth() {
  if (centralManager_) centralManager_->stopScan();
}

namespace {
bool samePrinter(const PeripheralRef& a, const PeripheralRef& b) {
  return a && b && a->identifier() == b->identifier();
}
}  // namespace

void PTBluetooth::connectBluetooth(const PeripheralRef& peripheral) {
  OS_DCHECK_MAIN_THREAD();
  if (!centralManager_ || !peripheral) return;  // no manager before the first scan
  // One printer at a time: the printer linked (or being linked) before lets go, so it can neither come
  // back by the auto-reconnect nor take the link from the printer chosen now.
  if (target_ && !samePrinter(target_, peripheral)) {
    PeripheralRef previous = std::exchange(target_, nullptr);
    if (samePrinter(peripheral_, previous)) {
      peripheral_ = nullptr;
      characteristicWrite_ = nullptr;
      resyncing_ = false;
      PTDispatcher::share().currentDispatchMode_ = PTDispatcherLinkModeOffline;
      os::NotificationCenter::defaultCenter().postNotificationName("PTDispatchModeChangeToOffline");
      dropJob();
    }
    centralManager_->cancelPeripheralConnection(previous);
  }
  target_ = peripheral;
  isKeepConnect_ = true;
  centralManager_->connectPeripheral(peripheral);
}

void PTBluetooth::disConnectBluetooth() {
  OS_DCHECK_MAIN_THREAD();
  isKeepConnect_ = false;
  resyncing_ = false;
  if (centralManager_ && peripheral_) centralManager_->cancelPeripheralConnection(peripheral_);
  if (centralManager_ && target_ && !samePrinter(target_, peripheral_)) centralManager_->cancelPeripheralConnection(target_);
}

void PTBluetooth::resynchronise() {
  // The printer may be inside a command whose bytes never all arrived (a DOWNLOAD value it keeps
  // filling with whatever comes next). A printer drops an unfinished job with its link, so the link
  // goes down and comes back before anything else is sent.
  if (!peripheral_ || !centralManager_ || resyncing_) return;
  resyncing_ = true;
  PTDispatchLog::share().addPrinterDispatchLog("打印超时，重新连接打印机...");
  centralManager_->cancelPeripheralConnection(peripheral_);
}

void PTBluetooth::centralManagerDidUpdateState(os::bluetooth::CentralManager& manager) {
  switch (manager.state()) {
    case ManagerState::poweredOn:
      // Scans again whenever Bluetooth comes back on.
      if (&manager == centralManager_.get()) manager.scanForPeripherals(true);
      return;
    case ManagerState::unknown: console("CBCentralManagerStateUnknown"); return;
    case ManagerState::resetting: console("CBCentralManagerStateResetting"); return;
    case ManagerState::unsupported: console("CBCentralManagerStateUnsupported"); return;
    case ManagerState::unauthorized: console("CBCentralManagerStateUnauthorized"); return;
    case ManagerState::poweredOff: console("CBCentralManagerStatePoweredOff"); return;
  }
  console("蓝牙未工作在正确状态");
}

void PTBluetooth::centralManagerDidDiscoverPeripheral(os::bluetooth::CentralManager&, const PeripheralRef& peripheral,
                                                      const os::Value& advertisement, int rssi) {
  auto& front = PTDispatcher::share();
  if (auto block = std::exchange(front.discoverBlock_, nullptr)) block(peripheral, advertisement, rssi);
  if (auto d = dispatchDelegate_.lock()) d->didDiscoverPeripheral(peripheral, advertisement, rssi);
}

void PTBluetooth::centralManagerDidConnectPeripheral(os::bluetooth::CentralManager& manager,
                                                    const PeripheralRef& peripheral) {
  if (target_ && !samePrinter(target_, peripheral)) {
    // A printer let go for another one came up late: it goes again.
    manager.cancelPeripheralConnection(peripheral);
    return;
  }
  auto& front = PTDispatcher::share();
  front.currentDispatchMode_ = PTDispatcherLinkModeBLE;
  front.bleConnected_ = peripheral;
  peripheral_ = peripheral;
  characteristicWrite_ = nullptr;
  peripheral->setDelegate(self());
  if (auto block = std::exchange(front.connectSuccessBlock_, nullptr)) block(peripheral);
  if (auto d = dispatchDelegate_.lock()) d->didConnectPeripheral(peripheral);
  os::NotificationCenter::defaultCenter().postNotificationName(
      "PTDispatchModeChangeToBLE", {}, os::Value{{"bluetoothConnected", peripheral->identifier()}});
  PTDispatchLog::share().addPrinterDispatchLog("成功连接蓝牙打印机:" + peripheral->name().value_or("(null)"));
  stopScanBluetooth();
  peripheral->discoverServices({kDeviceInformationService, kDataService});
  startRSSITimer();
}

void PTBluetooth::startRSSITimer() {
  // One timer per link: a reconnection replaces the timer of the link before it.
  if (rssiTimer_) rssiTimer_->invalidate();
  rssiTimer_ = os::RunLoop::main().scheduleTimer(1.0, true, [](os::Timer& timer) {
    auto& bt = PTBluetooth::share();
    if (!bt.peripheral_) {
      timer.invalidate();
      return;
    }
    bt.peripheral_->readRSSI();
  });
}

void PTBluetooth::centralManagerDidFailToConnectPeripheral(os::bluetooth::CentralManager&,
                                                           const PeripheralRef& peripheral, const os::ErrorRef&) {
  if (auto block = std::exchange(PTDispatcher::share().connectFailureBlock_, nullptr)) block(peripheral);
}

void PTBluetooth::centralManagerDidDisconnectPeripheral(os::bluetooth::CentralManager&,
                                                        const PeripheralRef& peripheral, const os::ErrorRef&) {
  if (!samePrinter(peripheral, peripheral_) && (peripheral_ || (target_ && !samePrinter(peripheral, target_)))) {
    // A printer let go for another one: the link of the one chosen is untouched.
    PTDispatchLog::share().addPrinterDispatchLog("成功断开蓝牙打印机：" + peripheral->name().value_or("(null)"));
    return;
  }
  auto& front = PTDispatcher::share();
  front.currentDispatchMode_ = PTDispatcherLinkModeOffline;
  characteristicWrite_ = nullptr;
  os::NotificationCenter::defaultCenter().postNotificationName("PTDispatchModeChangeToOffline");
  if (auto block = std::exchange(front.disconnectBlock_, nullptr)) block();
  dropJob();
  if (isKeepConnect_ || resyncing_) {
    PTDispatchLog::share().addPrinterDispatchLog("断线自动重连...");
    if (centralManager_) centralManager_->connectPeripheral(peripheral);
  } else {
    PTDispatchLog::share().addPrinterDispatchLog("成功断开蓝牙打印机：" + peripheral->name().value_or("(null)"));
    peripheral_ = nullptr;
    target_ = nullptr;
  }
}

void PTBluetooth::peripheralDidDiscoverServices(os::bluetooth::Peripheral& peripheral, const os::ErrorRef& error) {
  if (error) return;
  for (const auto& service : peripheral.services()) peripheral.discoverCharacteristics({}, service);
}

void PTBluetooth::peripheralDidDiscoverCharacteristicsForService(os::bluetooth::Peripheral& peripheral,
                                                                 const os::bluetooth::ServiceRef& service,
                                                                 const os::ErrorRef& error) {
  if (error) {
    console("didDiscoverCharacteristicsForService error:" + error->description());
    return;
  }
  if (!uuidEqual(service->uuid, kDataService)) return;
  for (const auto& c : service->characteristics) {
    if (uuidEqual(c->uuid, kWriteCharacteristic)) {
      characteristicWrite_ = c;
      resyncing_ = false;  // a fresh link: the printer starts from a clean stream
      if (auto block = std::exchange(PTDispatcher::share().canSendDataBlock_, nullptr)) block(c);
      // A job that waited for somewhere to write starts now.
      if (job_ && !job_->written && subDataOffset_ == 0 && !isFinish_) sendSubData();
    } else if (uuidEqual(c->uuid, kNotifyCharacteristic)) {
      peripheral.setNotifyValue(true, c);
    }
  }
}

void PTBluetooth::peripheralDidUpdateNotificationStateForCharacteristic(os::bluetooth::Peripheral&,
                                                                        const CharacteristicRef&, const os::ErrorRef&) {
  console("2. 更新通知状态");
}

void PTBluetooth::send(std::string bytes, bool wantsReply, PTDispatcher::SendBlock completion,
                       PTDispatcher::ReplyBlock reply, PTDispatcher::VoidBlock disconnect) {
  OS_DCHECK_MAIN_THREAD();
  auto fail = [&](const char* text, int code) {
    os::ErrorRef error = linkError(code, text);
    os::RunLoop::main().async([completion, reply, error] {
      if (completion) completion(error);
      if (reply) reply(error);
    });
  };
  if (resyncing_) return fail(PTDispatcher::kResyncingText, 6);
  if (PTDispatcher::share().currentDispatchMode() != PTDispatcherLinkModeBLE || !peripheral_) {
    return fail(PTDispatcher::kNotConnectedText, 1);
  }
  if (job_) return fail(PTDispatcher::kBusyText, 2);  // never interleaved with the running job
  if (bytes.empty()) {
    // Nothing goes out: done at once, and a caller waiting for an answer is told there is none.
    os::RunLoop::main().async([completion, reply] {
      if (completion) completion(os::Result<void>());
      if (reply) reply(linkError(7, PTDispatcher::kNothingSentText));
    });
    return;
  }
  job_ = std::make_unique<Job>(Job{nextJobId_++, bytes, wantsReply, false, std::move(completion), std::move(reply),
                                   std::move(disconnect)});
  initParameter();
  sendData_ = std::move(bytes);
  armTimeout();
  if (characteristicWrite_) sendSubData();
  // Otherwise the job waits for the write characteristic (within the timeout).
}

void PTBluetooth::sendSubData() {
  if (!peripheral_ || !characteristicWrite_ || sendData_.empty()) return;
  if (sendData_.size() <= kSliceLength - 1 && subDataOffset_ == 0) {
    isFinish_ = true;
    writeWithResponse(sendData_);
    return;
  }
  const size_t remaining = sendData_.size() - static_cast<size_t>(subDataOffset_);
  if (remaining > kSliceLength) {
    writeWithResponse(sendData_.substr(static_cast<size_t>(subDataOffset_), kSliceLength));
    subDataOffset_ += static_cast<int32_t>(kSliceLength);
    isFinish_ = false;
  } else {
    writeWithResponse(sendData_.substr(static_cast<size_t>(subDataOffset_)));
    subDataOffset_ = 0;
    isFinish_ = true;
  }
}

void PTBluetooth::writeWithResponse(const std::string& slice) {
  if (job_) job_->inAir = slice.size();
  armTimeout();
  peripheral_->writeValueWithResponse(slice, characteristicWrite_);
}

void PTBluetooth::armTimeout() {
  if (!job_) return;
  const uint64_t generation = ++waitGeneration_;
  const uint64_t id = job_->id;
  os::RunLoop::main().after(PTDispatcher::kAnswerTimeout, [generation, id] {
    auto& bt = PTBluetooth::share();
    if (!bt.job_ || bt.job_->id != id || bt.waitGeneration_ != generation) return;
    // Bytes of the job may be on their way or lost: the printer is brought back to a clean stream and
    // the courier reads that it is being reconnected.
    if (!bt.job_->leftMidCommand()) return bt.finishJob(linkError(3, PTDispatcher::kNoAnswerText));
    // The link goes first, so that whatever the job's caller sends at once waits for the fresh link.
    bt.resynchronise();
    bt.finishJob(linkError(3, PTDispatcher::kResyncText));
  });
}

void PTBluetooth::finishJob(os::Result<std::string> outcome) {
  if (!job_) return;
  auto job = std::move(job_);
  ++waitGeneration_;
  initParameter();
  if (job->completion) {
    if (outcome) job->completion(os::Result<void>());
    else job->completion(outcome.error());
  }
  if (job->reply) job->reply(std::move(outcome));
}

void PTBluetooth::dropJob() {
  if (!job_) return;
  auto job = std::move(job_);
  ++waitGeneration_;
  initParameter();
  if (job->disconnect) return job->disconnect();
  os::ErrorRef error = linkError(4, PTDispatcher::kDisconnectedText);
  if (job->completion) job->completion(error);
  if (job->reply) job->reply(error);
}

void PTBluetooth::peripheralDidWriteValueForCharacteristic(os::bluetooth::Peripheral&, const CharacteristicRef&,
                                                           const os::ErrorRef& error) {
  if (!job_) return;
  if (!error) job_->acknowledged += job_->inAir;
  job_->inAir = 0;
  if (error) {
    // The rest of the send is not written: the printer may wait inside the job's last command.
    const bool partial = job_->leftMidCommand();
    if (partial) resynchronise();
    finishJob(linkError(5, partial ? PTDispatcher::kResyncText : PTDispatcher::kWriteFailedText));
    return;
  }
  if (!isFinish_ && subDataOffset_ != 0) return sendSubData();
  job_->written = true;
  if (!job_->wantsReply) return finishJob(std::string());
  armTimeout();  // now the answer has 5 s to come
}

void PTBluetooth::peripheralDidUpdateValueForCharacteristic(os::bluetooth::Peripheral&,
                                                            const CharacteristicRef& characteristic,
                                                            const os::ErrorRef&) {
  const std::string value = characteristic->value;
  os::NotificationCenter::defaultCenter().postNotificationName(
      "PTBluetoothUpdateReturnData", {},
      os::Value{{"RETURN:", os::Value::binary(std::vector<uint8_t>(value.begin(), value.end()))}});
  if (job_ && job_->wantsReply && job_->written) finishJob(value);
}

void PTBluetooth::peripheralDidReadRSSI(os::bluetooth::Peripheral&, int rssi, const os::ErrorRef&) {
  os::NotificationCenter::defaultCenter().postNotificationName("PTBluetoothUpdateRSSI", {}, os::Value{{"RSSI", rssi}});
}
