#pragma once
// The face of waybill printing to the rest of the app: label printers named "KM-300BU" found nearby,
// one default printer kept across launches (user defaults "kQZBleDefaultPrinterUUID") and connected
// whenever found, a status per printer, a link check every 11 s, the paper and cover query and the
// waybill print. Every status change posts "kBLEPrinterStatusChangeNotification" (object: the adaptor),
// and so does a change of what the default printer's answer to the paper query says of it (paper out,
// cover open, a fault, or ready again): while that answer keeps labels from printing and a page that
// shows the printer's state watches it (watchPrinterState), the printer is asked again every
// kFaultRecheckTicks seconds while its link is free, so the state shown ends with it. Nobody watching,
// nothing is asked.
//
// Main thread; completions run on the main queue, exactly once, never inside the call.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Result.h"
#include "os/foundation/RunLoop.h"
#include "printer/PTDispatcher.h"
#include "printer/QZBLEPrinter.h"
#include "printer/QZBLEPrinterWayBillDataModel.h"

enum QZBLEPrinterPaperStatus : int64_t {
  QZBLEPrinterPaperStatusReady = 0,
  QZBLEPrinterPaperStatusNoPaper = 1,
  QZBLEPrinterPaperStatusCoverOpen = 2,
  // Any other fault of the status byte (head open, paper jam, ribbon out, paused, error): never handed
  // to a completion, which gets an error naming the faults instead.
  QZBLEPrinterPaperStatusFault = 3,
  // Printing (the status byte 0x20 alone): no fault, the printer is busy with a label. Never handed to
  // a completion either: it gets an error with PTDispatcher::kBusyText, the courier tries again later.
  QZBLEPrinterPaperStatusBusy = 4,
};

inline constexpr const char* kBLEPrinterStatusChangeNotification = "kBLEPrinterStatusChangeNotification";
inline constexpr const char* kQZBleDefaultPrinterUUID = "kQZBleDefaultPrinterUUID";

class QZBLEPrinterAdaptor : public os::Object, public PTDispatchProtocol {
 public:
  static constexpr const char* kPrinterName = "KM-300BU";
  static constexpr const char* kIncompleteWaybillText = "面单信息不完整";
  static constexpr const char* kDisconnectedText = "蓝牙连接断开";

  static QZBLEPrinterAdaptor& sharedInstance();
  // A new adaptor with its own timer (the shared one is made by sharedInstance).
  static std::shared_ptr<QZBLEPrinterAdaptor> create();
  // Replaces the shared adaptor with a fresh one (tests: a new launch on the same defaults).
  static void resetSharedInstance();
  ~QZBLEPrinterAdaptor() override;

  static constexpr int64_t kFaultRecheckTicks = 2;

  int64_t printerStatus() const;
  // The connected default printer's state in the courier's words while its latest answer to the paper
  // query keeps labels from printing: "打印机没有纸张", "打印机机盖未关闭", or its faults ("打印机卡纸",
  // "打印头未合上、打印机卡纸"); absent while it can print, before it was asked, and while not connected.
  std::optional<std::string> printerFaultText() const;
  // While the returned token lives, a printer whose state keeps labels from printing is asked again.
  std::shared_ptr<void> watchPrinterState();
  void startBleScan();
  void connnectBlePrinter(const QZBLEPrinterRef& printer);
  void connnectBlePrinterWithUUID(const std::string& uuid);
  // Ready, no paper or cover open; a fault of the status byte fails with its faultText. A query asked
  // for while another is on its way is answered with that one's answer.
  void getPrinterPaperStatus(std::function<void(os::Result<QZBLEPrinterPaperStatus>)> completion);
  // Fails with "面单信息不完整" (nothing sent) without a waybill code or a receiver.
  void printWaybillData(const QZBLEPrinterWayBillDataModel& record, std::function<void(os::Result<void>)> completion);
  bool printBillWayWithOrderDetail(const os::Value&, const os::Value&) { return true; }

  const std::vector<QZBLEPrinterRef>& myBlePrinterArray() const { return myBlePrinterArray_; }
  const std::vector<QZBLEPrinterRef>& otherBlePrinterArray() const { return otherBlePrinterArray_; }
  const QZBLEPrinterRef& defaultPrinter() const { return defaultPrinter_; }
  const std::map<std::string, QZBLEPrinterRef>& blePrinterDict() const { return blePrinterDict_; }

  // The label values of a record (exposed for the test of the label's contents).
  static std::map<std::string, std::string> labelOf(const QZBLEPrinterWayBillDataModel& record);
  // The paper answer's meaning: exactly 0x00 ready, exactly 0x04 no paper, exactly 0x41 or 0x45 cover
  // open, exactly 0x20 busy (printing), any other single byte a fault (its bits: 0x01 head open, 0x02 paper jam, 0x04 no paper,
  // 0x08 ribbon out, 0x10 paused, 0x20 printing, 0x40 cover open, 0x80 other error); a reply that is not
  // one byte is no status byte and reads as ready.
  static QZBLEPrinterPaperStatus decodePaperStatus(const std::string& reply);
  // The courier's words for a faulty status byte: "打印机异常（打印头未合上、打印机卡纸），请检查打印机后重新打印".
  // The printing bit is no fault: it is not named among them.
  static std::string faultText(uint8_t status);
  // The state a status byte that keeps labels from printing tells, as the printer card shows it
  // ("打印机没有纸张", "打印机机盖未关闭", "打印头未合上、打印机卡纸"); absent for ready and printing.
  static std::optional<std::string> stateText(uint8_t status);

  void didDiscoverPeripheral(const os::bluetooth::PeripheralRef& peripheral, const os::Value& advertisementData,
                             int rssi) override;
  void didConnectPeripheral(const os::bluetooth::PeripheralRef& peripheral) override;

  QZBLEPrinterAdaptor() = default;

 private:
  void tick();
  void scanEnded();
  void post();
  void askPaperStatus();
  void notePaperAnswer(const std::string& reply);
  void recheckFault();

  std::map<std::string, QZBLEPrinterRef> blePrinterDict_;
  std::vector<QZBLEPrinterRef> myBlePrinterArray_;
  std::vector<QZBLEPrinterRef> otherBlePrinterArray_;
  QZBLEPrinterRef defaultPrinter_;
  QZBLEPrinterRef choosing_;  // a printer other than the default asked to connect, until a connection
  os::TimerRef timer_;
  int64_t scanTimerTicks_ = 0;
  // When the next link check is due: by the clock, not by counting ticks, since a busy main thread
  // skips the ticks it missed and eleven ticks can then take much longer than 11 s.
  double nextLinkCheck_ = 0;
  int64_t faultRecheckTicks_ = 0;
  std::shared_ptr<int> stateWatchers_ = std::make_shared<int>(0);
  // Who waits for the paper query on its way (empty: none is).
  std::vector<std::function<void(os::Result<QZBLEPrinterPaperStatus>)>> paperWaiters_;
};
