#include "QZCTakingOrder/FeedbackMailNo/QZWaybillPrinting.h"

#include "os/foundation/ClassRegistry.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "ui/QZCHUD.h"
#include "ui/QZCURLRouteProtocols.h"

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
        if (*paper == QZBLEPrinterPaperStatusNoPaper) return fail(std::string("打印机没有纸张，请添加纸张后重新打印"));
        if (*paper == QZBLEPrinterPaperStatusCoverOpen) return fail(std::string("打印机机盖未关闭，请关闭机盖后重新打印"));
        // Any other state comes as an error naming it; should one come as a value, it is no print.
        if (*paper != QZBLEPrinterPaperStatusReady) return fail(std::string("打印失败，请重新打印"));
        QZBLEPrinterAdaptor::sharedInstance().printWaybillData(record, [weak, printed, fail](os::Result<void> done) {
          auto v = weak.lock();
          if (!v) return;
          if (!done) return fail(done.error()->localizedDescription());
          qz_cleanUp(*v, true);
          if (printed) printed();
        });
      });
}

void qz_pushPrinterPage(const std::shared_ptr<os::ui::NavigationController>& navigation) {
  auto page = std::dynamic_pointer_cast<os::ui::ViewController>(
      os::ClassRegistry::shared().make("QZProfileBluetoothPrinterViewController", kQZCPageClassRole));
  if (page && navigation) navigation->pushViewController(page, true);
}
