/*
 * Keeps the label printers found nearby and one default among them, and turns link events into
 * status changes posted as notifications. Advertisements reach didDiscoverPeripheral, which
 * records a printer and may connect it; didConnectPeripheral then makes the connected one the
 * default and stores its uuid for the next launch. A one-second timer ends scans, checks the link
 * and repeats the paper query while a fault is watched. Queries and prints go through
 * PTDispatcher, which runs one job at a time, so callers share a paper query. startBleScan has to
 * come first, since it installs the adaptor as the link's delegate.
 */
#include "printer/QZBLEPrinterAdaptor.h"

#include <utility>

#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/ThreadChecker.h"
#include "printer/PTCommandVenDrel.h"
#include "printer/PTSettings.h"

namespace {
std::shared_ptr<QZBLEPrinterAdaptor>& shared() {
  static std::shared_ptr<QZBLEPrinterAdaptor> adaptor;
  return adaptor;
}
// The carrier whose program prints the label; the record's own cpCode plays no part.
const char* const kCarriers[] = {"HL", "SF", "RQVN", "YD", "YT"};
constexpr double kPrinterLinkCheckInterval = 11.0;
}  // namespace

QZBLEPrinterAdaptor& QZBLEPrinterAdaptor::sharedInstance() {
  OS_DCHECK_MAIN_THREAD();
  if (!shared()) shared() = create();
  return *shared();
}

void QZBLEPrinterAdaptor::resetSharedInstance() { shared() = create(); }

// The timer callback holds the adaptor weakly: a strong capture would close a cycle through
// timer_, and the destructor that invalidates the timer would never run.
std::shared_ptr<QZBLEPrinterAdaptor> QZBLEPrinterAdaptor::create() {
  auto adaptor = std::make_shared<QZBLEPrinterAdaptor>();
  adaptor->nextLinkCheck_ = os::Date::now().timeIntervalSince1970() + kPrinterLinkCheckInterval;
  std::weak_ptr<QZBLEPrinterAdaptor> weak = adaptor;
  adaptor->timer_ = os::RunLoop::main().scheduleTimer(1.0, true, [weak](os::Timer&) {
    if (auto a = weak.lock()) a->tick();
  });
  return adaptor;
}

QZBLEPrinterAdaptor::~QZBLEPrinterAdaptor() {
  if (timer_) timer_->invalidate();
}

void QZBLEPrinterAdaptor::post() {
  os::NotificationCenter::defaultCenter().postNotificationName(kBLEPrinterStatusChangeNotification,
                                                               shared_from_this_as<QZBLEPrinterAdaptor>());
}

int64_t QZBLEPrinterAdaptor::printerStatus() const { return defaultPrinter_ ? defaultPrinter_->status : 0; }

void QZBLEPrinterAdaptor::tick() {
  // Counts down from the 60 set by startBleScan, so scanEnded runs once, on the 60th tick.
  // Afterwards, or before a first scan, the count just goes on below zero.
  if (--scanTimerTicks_ == 0) scanEnded();
  // The link check runs every 11 s.
  const double now = os::Date::now().timeIntervalSince1970();
  // After a stall the due time moves past now in whole intervals, so one check runs instead of a
  // backlog: due at 100 with now at 130, it steps to 111, 122 and 133.
  if (now >= nextLinkCheck_) {
    while (nextLinkCheck_ <= now) nextLinkCheck_ += kPrinterLinkCheckInterval;
    if (PTDispatcher::share().currentDispatchMode() == PTDispatcherLinkModeOffline && defaultPrinter_) {
      defaultPrinter_->status = QZBLEPrinterStatusNotReachable;
      post();
    }
  }
  recheckFault();
}

void QZBLEPrinterAdaptor::startBleScan() {
  OS_DCHECK_MAIN_THREAD();
  scanTimerTicks_ = 60;
  auto& link = PTDispatcher::share();
  if (defaultPrinter_) {
    const bool linkUp = link.currentDispatchMode() == PTDispatcherLinkModeBLE;
    // The link reports no disconnect to this class, so the record can still say connected when the
    // link is down; that is settled here before the scan.
    if (defaultPrinter_->status == QZBLEPrinterStatusConnected && !linkUp) link.disConnectBluetooth();
    // A printer whose link is up stays connected while the scan runs.
    if (!(defaultPrinter_->status == QZBLEPrinterStatusConnected && linkUp))
      defaultPrinter_->status = QZBLEPrinterStatusConnecting;
  }
  link.scanBluetooth();
  link.setBLEDelegate(weak_from_this_as<QZBLEPrinterAdaptor>());
}

// A default still connecting when the ticks run out was not reached in time. The scan is stopped
// here only for a connected default; without a default nothing changes and nothing is posted.
void QZBLEPrinterAdaptor::scanEnded() {
  if (!defaultPrinter_) return;
  if (defaultPrinter_->status == QZBLEPrinterStatusConnecting) defaultPrinter_->status = QZBLEPrinterStatusNotReachable;
  else if (defaultPrinter_->status == QZBLEPrinterStatusConnected) PTDispatcher::share().stopScanBluetooth();
  post();
}

// Only asks the link to connect; the status becomes connected later, in didConnectPeripheral. A
// record without a peripheral is ignored.
void QZBLEPrinterAdaptor::connnectBlePrinter(const QZBLEPrinterRef& printer) {
  if (!printer || !printer->basePeripheral) return;
  // Another printer than the default is chosen: the default no longer reconnects at its advertisements
  // (the link lets it go for this one) until a connection settles which printer is the default.
  choosing_ = printer != defaultPrinter_ ? printer : nullptr;
  PTDispatcher::share().connectBluetooth(printer->basePeripheral);
}

void QZBLEPrinterAdaptor::connnectBlePrinterWithUUID(const std::string& uuid) {
  if (uuid.empty()) return;
  auto it = blePrinterDict_.find(uuid);
  if (it != blePrinterDict_.end()) connnectBlePrinter(it->second);
}

void QZBLEPrinterAdaptor::didDiscoverPeripheral(const os::bluetooth::PeripheralRef& peripheral, const os::Value&,
                                                int rssi) {
  if (!peripheral || peripheral->identifier().empty()) return;
  // The advertised name has to equal kPrinterName exactly; a peripheral without a name is skipped,
  // so the dereference below that copies the name has a value.
  if (!peripheral->name() || *peripheral->name() != kPrinterName) return;
  const std::string uuid = peripheral->identifier();
  auto it = blePrinterDict_.find(uuid);
  if (it != blePrinterDict_.end()) {
    auto& printer = it->second;
    printer->basePeripheral = peripheral;
    printer->RSSI = rssi;
    printer->status = QZBLEPrinterStatusFound;
    // The default goes on from found to connecting and is connected through the fresh peripheral.
    // While another printer is being chosen it stays at found, because connecting it would take
    // the single link away from that choice.
    if (printer == defaultPrinter_ && !choosing_) {
      printer->status = QZBLEPrinterStatusConnecting;
      connnectBlePrinter(printer);
    }
  } else {
    auto printer = std::make_shared<QZBLEPrinter>();
    printer->uuid = uuid;
    printer->basePeripheral = peripheral;
    printer->RSSI = rssi;
    printer->status = QZBLEPrinterStatusFound;
    printer->name = *peripheral->name();
    blePrinterDict_[uuid] = printer;
    otherBlePrinterArray_.push_back(printer);
    // The stored uuid is compared only at a printer's first sighting by this adaptor; from then on
    // defaultPrinter_ identifies the default.
    auto stored = PTSettings::getUserDefaultObjectByKey(kQZBleDefaultPrinterUUID);
    if (stored.is_string() && stored.get<std::string>() == uuid) {
      defaultPrinter_ = printer;
      printer->isDefault = true;
      if (!choosing_) connnectBlePrinter(printer);
    }
  }
  post();
}

void QZBLEPrinterAdaptor::didConnectPeripheral(const os::bluetooth::PeripheralRef& peripheral) {
  if (!peripheral) return;
  auto it = blePrinterDict_.find(peripheral->identifier());
  if (it == blePrinterDict_.end()) return;
  auto printer = it->second;
  // A connection settles the choice, so later advertisements of the default may reconnect it
  // again.
  choosing_ = nullptr;
  printer->status = QZBLEPrinterStatusConnected;
  printer->connectedTime = os::Date::now();
  std::erase(otherBlePrinterArray_, printer);
  if (defaultPrinter_ && defaultPrinter_ != printer) {
    // The link let the printer before go: it is found nearby, not connected.
    defaultPrinter_->status = QZBLEPrinterStatusFound;
    otherBlePrinterArray_.push_back(defaultPrinter_);
  }
  defaultPrinter_ = printer;
  PTSettings::saveUserDefaultObject(printer->uuid, kQZBleDefaultPrinterUUID);
  myBlePrinterArray_.clear();
  myBlePrinterArray_.push_back(printer);
  post();
}

QZBLEPrinterPaperStatus QZBLEPrinterAdaptor::decodePaperStatus(const std::string& reply) {
  if (reply.size() != 1) return QZBLEPrinterPaperStatusReady;
  switch (static_cast<uint8_t>(reply[0])) {
    case 0x00: return QZBLEPrinterPaperStatusReady;
    case 0x04: return QZBLEPrinterPaperStatusNoPaper;
    // 0x41 is the cover bit with the head bit, and 0x45 adds the paper bit; both are told as an
    // open cover alone. Whole bytes are compared, so another mix such as 0x05 falls to the default
    // case.
    case 0x41:
    case 0x45: return QZBLEPrinterPaperStatusCoverOpen;
    case 0x20: return QZBLEPrinterPaperStatusBusy;
    default: return QZBLEPrinterPaperStatusFault;
  }
}

namespace {
// The faults a status byte names, joined with "、" ("打印头未合上、打印机卡纸"). The printing bit is no
// fault: it is named only when it stands alone.
std::string adaptorFaultNames(uint8_t status) {
  // The index is the bit number, so the order of the names must follow the bits of the status
  // byte.
  static const char* const kBits[] = {"打印头未合上", "打印机卡纸", "打印机没有纸张", "碳带用完",
                                      "打印机已暂停", "打印机正在打印", "打印机机盖未关闭", "打印机故障"};
  std::string faults;
  // For 0x23, bits 0 and 1 are named and bit 5 is skipped, giving "打印头未合上、打印机卡纸".
  for (int bit = 0; bit < 8; ++bit) {
    if (!(status & (1u << bit))) continue;
    if ((1u << bit) == 0x20u && status != 0x20u) continue;  // busy beside a fault is not a fault
    if (!faults.empty()) faults += "、";
    faults += kBits[bit];
  }
  return faults;
}
}  // namespace

std::string QZBLEPrinterAdaptor::faultText(uint8_t status) {
  return "打印机异常（" + adaptorFaultNames(status) + "），请检查打印机后重新打印";
}

// Goes through decodePaperStatus so that the card and the query judge a byte alike.
// notePaperAnswer also relies on the absent result to tell which bytes are worth keeping.
std::optional<std::string> QZBLEPrinterAdaptor::stateText(uint8_t status) {
  switch (decodePaperStatus(std::string(1, static_cast<char>(status)))) {
    case QZBLEPrinterPaperStatusNoPaper: return std::string("打印机没有纸张");
    case QZBLEPrinterPaperStatusCoverOpen: return std::string("打印机机盖未关闭");
    case QZBLEPrinterPaperStatusFault: return adaptorFaultNames(status);
    case QZBLEPrinterPaperStatusReady:
    case QZBLEPrinterPaperStatusBusy: break;
  }
  return std::nullopt;
}

// faultStatus stays in the record when the status leaves connected; the check here hides it until
// the printer is connected again.
std::optional<std::string> QZBLEPrinterAdaptor::printerFaultText() const {
  if (!defaultPrinter_ || defaultPrinter_->status != QZBLEPrinterStatusConnected || !defaultPrinter_->faultStatus) {
    return std::nullopt;
  }
  return stateText(*defaultPrinter_->faultStatus);
}

void QZBLEPrinterAdaptor::getPrinterPaperStatus(std::function<void(os::Result<QZBLEPrinterPaperStatus>)> completion) {
  OS_DCHECK_MAIN_THREAD();
  // One query at a time: a second would be refused by the link as busy, and the answer on its way is
  // as fresh as its own would be.
  paperWaiters_.push_back(std::move(completion));
  // Only the first waiter sends a query; later ones join the list. A null completion still takes a
  // place in it, which is how recheckFault marks its own query as on its way.
  if (paperWaiters_.size() == 1) askPaperStatus();
}

void QZBLEPrinterAdaptor::askPaperStatus() {
  // Held until the query ends (answered, timed out or dropped), so every waiter is answered once.
  auto self = shared_from_this_as<QZBLEPrinterAdaptor>();
  PTDispatcher::share().sendData(PTCommandVenDrel().getPaperStauts(), [self](os::Result<std::string> reply) {
    // The list is emptied before the completions run, so one that asks again becomes the first
    // waiter of a new query instead of joining the finished one.
    auto waiters = std::exchange(self->paperWaiters_, {});
    // Noted before the completions, so they already see the new faultStatus. A failed query leaves
    // the last known one as it was.
    if (reply) self->notePaperAnswer(*reply);
    for (const auto& completion : waiters) {
      if (!completion) continue;
      if (!reply) {
        completion(reply.error());
        continue;
      }
      const QZBLEPrinterPaperStatus status = decodePaperStatus(*reply);
      if (status == QZBLEPrinterPaperStatusFault) {
        completion(os::makeError("QZBLEPrinterAdaptor", -3, faultText(static_cast<uint8_t>((*reply)[0]))));
      } else if (status == QZBLEPrinterPaperStatusBusy) {
        // Busy printing another label is no fault: the courier is told to try again in a moment.
        completion(os::makeError("QZBLEPrinterAdaptor", -4, PTDispatcher::kBusyText));
      } else {
        completion(status);
      }
    }
  });
}

void QZBLEPrinterAdaptor::notePaperAnswer(const std::string& reply) {
  // The answer is the linked printer's: the default one.
  if (!defaultPrinter_) return;
  std::optional<uint8_t> fault;
  // Ready, busy and replies that are not one byte leave the value absent, which clears an earlier
  // fault.
  if (reply.size() == 1 && stateText(static_cast<uint8_t>(reply[0]))) fault = static_cast<uint8_t>(reply[0]);
  // An unchanged answer posts nothing, so repeated queries do not flood the listeners.
  if (fault == defaultPrinter_->faultStatus) return;
  defaultPrinter_->faultStatus = fault;
  faultRecheckTicks_ = 0;
  post();
}

// The token owns a null pointer and exists for its deleter, which lowers the count when the last
// copy goes. It tests as false even while it is alive, so callers must hold it and not check it.
std::shared_ptr<void> QZBLEPrinterAdaptor::watchPrinterState() {
  ++*stateWatchers_;
  // The count outlives the adaptor if a page keeps its token past a reset.
  return std::shared_ptr<void>(nullptr, [count = stateWatchers_](void*) { --*count; });
}

void QZBLEPrinterAdaptor::recheckFault() {
  if (*stateWatchers_ <= 0) return;
  if (!defaultPrinter_ || !defaultPrinter_->faultStatus || defaultPrinter_->status != QZBLEPrinterStatusConnected) return;
  // With a limit of 2, the first tick counts to 1 and returns, and the second asks. If the link is
  // busy then, the count is kept, so the first free tick asks at once.
  if (++faultRecheckTicks_ < kFaultRecheckTicks) return;
  // Never in the way of a print or of a query on its way; a later tick asks.
  if (!paperWaiters_.empty() || !PTDispatcher::share().isIdle()) return;
  faultRecheckTicks_ = 0;
  getPrinterPaperStatus(nullptr);
}

// Missing fields become empty strings, so the template receives every key. The area name is used
// twice: alone as "distributing" and, with no separator, in front of the detail in
// "receiverAddress".
std::map<std::string, std::string> QZBLEPrinterAdaptor::labelOf(const QZBLEPrinterWayBillDataModel& r) {
  auto text = [](const std::optional<std::string>& s) { return s.value_or(std::string()); };
  QZBLEPrinterWayBillDataConsigneeUser receiver = r.consigneeUser.value_or(QZBLEPrinterWayBillDataConsigneeUser());
  QZBLEPrinterWayBillDataShippingUser sender = r.shippingUser.value_or(QZBLEPrinterWayBillDataShippingUser());
  return {{"collection", ""},
          {"codeNumber", text(r.firstCode)},
          {"barcode", text(r.waybillCode)},
          {"kBarcodeText", text(r.waybillCode)},
          {"distributing", text(receiver.areaName)},
          {"receiver", text(receiver.name)},
          {"receiverContact", text(receiver.phone)},
          {"receiverAddress", text(receiver.areaName) + text(receiver.addressDetail)},
          {"sender", text(sender.name)},
          {"senderContact", text(sender.phone)},
          {"senderAddress", text(sender.areaName) + text(sender.addressDetail)},
          {"QRcode", text(r.pobbleAppDownloadUrl)},
          {"QRcodeText", "扫码有惊喜"},
          {"expressCompany", kCarriers[0]}};
}

void QZBLEPrinterAdaptor::printWaybillData(const QZBLEPrinterWayBillDataModel& record,
                                           std::function<void(os::Result<void>)> completion) {
  OS_DCHECK_MAIN_THREAD();
  // Failures found before sending are delivered through the main queue, which keeps the promise
  // that a completion never runs inside the call.
  auto fail = [completion](os::ErrorRef error) {
    os::RunLoop::main().async([completion, error] {
      if (completion) completion(error);
    });
  };
  if (!record.waybillCode || record.waybillCode->empty() || !record.consigneeUser)
    return fail(os::makeError("QZBLEPrinterAdaptor", -1, kIncompleteWaybillText));
  auto job = PTCommandVenDrel().getLabelWithVenDrelTemplate(labelOf(record));
  if (!job) return fail(job.error());
  // The job's disconnect is the print's failure; it goes with the job, never after it.
  auto done = std::make_shared<bool>(false);
  // The paper state is not asked here; a caller who needs it queries first. Both callbacks share
  // the done flag, set before the completion runs, so whichever comes first is the only one to
  // report.
  PTDispatcher::share().sendData(
      *job,
      [completion, done](os::Result<void> r) {
        if (*done) return;
        *done = true;
        if (completion) completion(r);
      },
      [completion, done] {
        if (*done) return;
        *done = true;
        if (completion) completion(os::makeError("QZBLEPrinterAdaptor", -2, kDisconnectedText));
      });
}
