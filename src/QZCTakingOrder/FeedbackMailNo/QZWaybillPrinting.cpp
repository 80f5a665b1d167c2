#include "QZCTakingOrder/FeedbackMailNo/QZWaybillPrinting.h"

#include <optional>

#include "os/foundation/ClassRegistry.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "ui/QZCHUD.h"
#include "ui/QZCURLRouteProtocols.h"

namespace {

// The printer's state that keeps a label from printing, in the courier's words: no paper, the cover
// open, or a fault of the status byte (the error names it). Absent for ready, for busy printing and for
// a question the link could not put.
std::optional<std::string> qz_waybillPrinterRefusal(const os::Result<QZBLEPrinterPaperStatus>& status) {
  if (!status) {
    if (status.error()->domain() == "QZBLEPrinterAdaptor" && status.error()->code() == -3) {
      return status.error()->localizedDescription();
    }
    return std::nullopt;
  }
  if (*status == QZBLEPrinterPaperStatusNoPaper) return std::string("打印机没有纸张，请添加纸张后重新打印");
  if (*status == QZBLEPrinterPaperStatusCoverOpen) return std::string("打印机机盖未关闭，请关闭机盖后重新打印");
  return std::nullopt;
}

}  // namespace

void qz_printWaybillCheckingPaper(const std::shared_ptr<os::ui::View>& view, const QZBLEPrinterWayBillDataModel& record,
                                  std::function<void()> printed,
                                  std::function<void(const std::string& message)> failed) {
  qz_postLoading(*view, std::string("打印中..."));
  std::weak_ptr<os::ui::View> weak = view;
  auto fail = [weak, failed](const std::optional<std::string>& message) {
    auto v = weak.lock();
    if (!v) return;
    qz_cleanUp(*v, true);
    if (failed) failed(message.value_or(""));
    else qz_postError(*v, message);
  };
  QZBLEPrinterAdaptor::sharedInstance().getPrinterPaperStatus(
      [weak, record, printed = std::move(printed), fail](os::Result<QZBLEPrinterPaperStatus> paper) {
        if (!weak.lock()) return;
        if (!paper) return fail(paper.error()->localizedDescription());
        if (auto refused = qz_waybillPrinterRefusal(paper)) return fail(*refused);
        // Any other state comes as an error naming it; should one come as a value, it is no print.
        if (*paper != QZBLEPrinterPaperStatusReady) return fail(std::string("打印失败，请重新打印"));
        QZBLEPrinterAdaptor::sharedInstance().printWaybillData(record, [weak, printed, fail](os::Result<void> done) {
          if (!weak.lock()) return;
          if (!done) return fail(done.error()->localizedDescription());
          // The printer takes every byte of a label it then refuses to print (its cover opened or its
          // paper ran out after it answered "ready"): asked once more, a printer that cannot print has
          // not printed it, and says why in the same words as before the label.
          QZBLEPrinterAdaptor::sharedInstance().getPrinterPaperStatus(
              [weak, printed, fail](os::Result<QZBLEPrinterPaperStatus> after) {
                auto v = weak.lock();
                if (!v) return;
                if (auto refused = qz_waybillPrinterRefusal(after)) return fail(*refused);
                // Ready, busy printing it, or no answer to the question: the label went.
                qz_cleanUp(*v, true);
                if (printed) printed();
              });
        });
      });
}

void qz_pushPrinterPage(const std::shared_ptr<os::ui::NavigationController>& navigation) {
  auto page = std::dynamic_pointer_cast<os::ui::ViewController>(
      os::ClassRegistry::shared().make("QZProfileBluetoothPrinterViewController", kQZCPageClassRole));
  if (page && navigation) navigation->pushViewController(page, true);
}
