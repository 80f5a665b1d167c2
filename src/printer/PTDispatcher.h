#pragma once
// The front of the printer link: the link mode, one-shot callback slots and every operation of the
// Bluetooth label-printer link, forwarded to PTBluetooth. The printer adaptor is its only user.
//
// A send is one job: it goes out in slices of at most 127 bytes (126 or fewer in one write), each
// written with response after the previous one was acknowledged, and ends exactly once:
//   - success: the last slice was acknowledged (and, for a send with a reply, the printer answered);
//   - failure: offline ("打印机未连接", at once), a write error, no acknowledgement or answer within
//     5 s ("打印机无响应，请重试"), or another send still running ("打印机正忙，请稍后重试"; the running
//     one goes on untouched); a send of no bytes succeeds at once, and its reply is a failure;
//   - a job that times out or fails after part of it went out leaves the printer inside a command:
//     it fails with kResyncText and the link is dropped and made again (the printer forgets the
//     unfinished command); sends in the meantime fail with kResyncingText;
//   - disconnect: the link dropped during the job (its disconnect callback, or failure "蓝牙连接断开").
// A send made before the write characteristic is found waits for it within the same 5 s.
// Slots (discover, connect success and failure, can-send, the disconnect of disConnectBluetooth) fire
// once and are then empty; installing one replaces what it held.
// One printer is linked at a time: connecting another lets the one before go (no auto-reconnect).
// Main thread only; every callback runs on the main queue, never inside the call that installed it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/bluetooth/Central.h"
#include "os/foundation/Result.h"

// What the link tells its dispatch delegate, in this order of operations.
class PTDispatchProtocol {
 public:
  virtual ~PTDispatchProtocol() = default;
  virtual void didDiscoverPeripheral(const os::bluetooth::PeripheralRef& peripheral, const os::Value& advertisementData,
                                     int rssi) = 0;
  virtual void didConnectPeripheral(const os::bluetooth::PeripheralRef& peripheral) = 0;
};

enum PTDispatcherLinkMode : int64_t { PTDispatcherLinkModeOffline = 0, PTDispatcherLinkModeBLE = 1 };

class PTDispatcher {
 public:
  using PeripheralRef = os::bluetooth::PeripheralRef;
  using ReplyBlock = std::function<void(os::Result<std::string>)>;
  using SendBlock = std::function<void(os::Result<void>)>;
  using VoidBlock = std::function<void()>;
  using DiscoverBlock = std::function<void(const PeripheralRef&, const os::Value&, int)>;
  using PeripheralBlock = std::function<void(const PeripheralRef&)>;
  using CharacteristicBlock = std::function<void(const os::bluetooth::CharacteristicRef&)>;

  // The texts of the link's errors (the error's description is what callers show).
  static constexpr const char* kErrorDomain = "PTDispatcher";
  static constexpr const char* kNotConnectedText = "打印机未连接";
  static constexpr const char* kNoAnswerText = "打印机无响应，请重试";
  static constexpr const char* kBusyText = "打印机正忙，请稍后重试";
  static constexpr const char* kWriteFailedText = "蓝牙发送失败，请重试";
  static constexpr const char* kDisconnectedText = "蓝牙连接断开";
  // A job that timed out or failed with part of its bytes sent: the link is being made again.
  static constexpr const char* kResyncText = "打印机无响应，正在重新连接打印机，请稍后重新打印";
  static constexpr const char* kResyncingText = "正在重新连接打印机，请稍后重新打印";
  static constexpr const char* kNothingSentText = "没有要发送的数据";
  static constexpr double kAnswerTimeout = 5.0;

  static PTDispatcher& share();

  int64_t currentDispatchMode() const { return currentDispatchMode_; }
  // The link is up and free: no job running, no reconnection after a timed-out job under way.
  bool isIdle() const;
  // The peripheral of the last successful connection; never cleared.
  const PeripheralRef& bleConnected() const { return bleConnected_; }

  // Sends without a completion.
  void sendData(const std::string& bytes);
  // Sends and hands back the first value the printer notifies after the send was accepted.
  void sendData(const std::string& bytes, ReplyBlock returnData);
  // Sends; `completion` gets the job's outcome. `disconnect`, when given, runs instead of a failure if
  // the link drops during the job (never after it ended).
  void sendData(const std::string& bytes, SendBlock completion, VoidBlock disconnect);
  // Joins the blocks in order and sends them as one job.
  void sendDataQueue(const std::vector<std::string>& blocks, SendBlock completion = {});

  void disConnectCurrentLine();
  void scanBluetooth();
  void scanBluetooth(DiscoverBlock discover);
  void stopScanBluetooth();
  void connectBluetooth(const PeripheralRef& peripheral);
  void connectBluetooth(const PeripheralRef& peripheral, PeripheralBlock success, PeripheralBlock failure,
                        CharacteristicBlock canSendData);
  void disConnectBluetooth();
  void disConnectBluetooth(VoidBlock disconnect);
  void setBLEDelegate(std::weak_ptr<PTDispatchProtocol> delegate);

  // Metres from a signal strength: 10 ^ ((|rssi| - 67) / 20) as "%.2f".
  static std::string generateDistanceWithRSSI(int32_t rssi);

  // Forgets every slot and the link (tests; the process keeps one link).
  void reset();

 private:
  friend class PTBluetooth;
  int64_t currentDispatchMode_ = PTDispatcherLinkModeOffline;
  PeripheralRef bleConnected_;
  DiscoverBlock discoverBlock_;
  PeripheralBlock connectSuccessBlock_;
  PeripheralBlock connectFailureBlock_;
  CharacteristicBlock canSendDataBlock_;
  VoidBlock disconnectBlock_;
};
