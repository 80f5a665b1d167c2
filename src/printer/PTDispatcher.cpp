/*
 * Gives callers one shared entry point to the Bluetooth printer link. Sending, scanning and
 * connecting are passed on to PTBluetooth, while the dispatcher keeps the link mode and the
 * callback blocks for discovery, connection and disconnection. Blocks stay stored until they are
 * replaced or reset, so the overloads without block arguments run with those set earlier.
 */
#include "printer/PTDispatcher.h"

#include <cmath>

#include "os/foundation/Format.h"
#include "os/foundation/ThreadChecker.h"
#include "printer/PTBluetooth.h"

PTDispatcher& PTDispatcher::share() {
  static PTDispatcher dispatcher;
  return dispatcher;
}

void PTDispatcher::reset() {
  PTBluetooth::share().reset();
  currentDispatchMode_ = PTDispatcherLinkModeOffline;
  bleConnected_ = nullptr;
  discoverBlock_ = nullptr;
  connectSuccessBlock_ = nullptr;
  connectFailureBlock_ = nullptr;
  canSendDataBlock_ = nullptr;
  disconnectBlock_ = nullptr;
}

// Offline counts as not idle: true needs BLE mode with neither a send nor a resynchronisation
// under way.
bool PTDispatcher::isIdle() const {
  const auto& link = PTBluetooth::share();
  return currentDispatchMode_ == PTDispatcherLinkModeBLE && !link.isSending() && !link.isResynchronising();
}

void PTDispatcher::sendData(const std::string& bytes) { PTBluetooth::share().send(bytes, false, {}, {}, {}); }

void PTDispatcher::sendData(const std::string& bytes, ReplyBlock returnData) {
  PTBluetooth::share().send(bytes, true, {}, std::move(returnData), {});
}

void PTDispatcher::sendData(const std::string& bytes, SendBlock completion, VoidBlock disconnect) {
  PTBluetooth::share().send(bytes, false, std::move(completion), {}, std::move(disconnect));
}

void PTDispatcher::sendDataQueue(const std::vector<std::string>& blocks, SendBlock completion) {
  std::string joined;
  // Blocks are joined in order without separators, so one completion covers them all: {"^XA",
  // "^XZ"} goes out as "^XA^XZ".
  for (const auto& b : blocks) joined += b;
  PTBluetooth::share().send(joined, false, std::move(completion), {}, {});
}

void PTDispatcher::disConnectCurrentLine() {
  if (currentDispatchMode_ == PTDispatcherLinkModeBLE) disConnectBluetooth();
}

void PTDispatcher::scanBluetooth() { PTBluetooth::share().scanBluetooth(); }

void PTDispatcher::scanBluetooth(DiscoverBlock discover) {
  discoverBlock_ = std::move(discover);
  scanBluetooth();
}

void PTDispatcher::stopScanBluetooth() { PTBluetooth::share().stopScanBluetooth(); }

void PTDispatcher::connectBluetooth(const PeripheralRef& peripheral) { PTBluetooth::share().connectBluetooth(peripheral); }

void PTDispatcher::connectBluetooth(const PeripheralRef& peripheral, PeripheralBlock success, PeripheralBlock failure,
                                    CharacteristicBlock canSendData) {
  // Stored before connecting, so an outcome reported at once finds the new blocks. An empty
  // argument also replaces the earlier block.
  connectSuccessBlock_ = std::move(success);
  connectFailureBlock_ = std::move(failure);
  canSendDataBlock_ = std::move(canSendData);
  connectBluetooth(peripheral);
}

void PTDispatcher::disConnectBluetooth() { PTBluetooth::share().disConnectBluetooth(); }

void PTDispatcher::disConnectBluetooth(VoidBlock disconnect) {
  disconnectBlock_ = std::move(disconnect);
  disConnectBluetooth();
}

void PTDispatcher::setBLEDelegate(std::weak_ptr<PTDispatchProtocol> delegate) {
  PTBluetooth::share().setDispatchDelegate(std::move(delegate));
}

// Log-distance estimate 10^((|rssi| - 67) / 20), as text with two decimals. An rssi of -67 gives
// exponent 0 and "1.00"; -87 gives exponent 1 and "10.00". The sign is dropped, so 0 reads as a
// very strong signal and gives "0.00".
std::string PTDispatcher::generateDistanceWithRSSI(int32_t rssi) {
  const float exponent = static_cast<float>((std::abs(static_cast<double>(rssi)) - 67.0) / 20.0);
  const float distance = static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
  return os::format("%.2f", static_cast<double>(distance));
}
