#pragma once
// The printer page: my printer (the one that connected last) under "我的设备" with a test print under
// it, other printers found nearby under "其他设备" (or "设备" before any connection) with a spinner; a
// tap on another printer connects it. Refreshes at every "kBLEPrinterStatusChangeNotification".
// Made by name ("QZProfileBluetoothPrinterViewController"). Main thread only.
#include <memory>

#include "os/ui/Button.h"
#include "os/ui/TableView.h"
#include "printer/QZBLEPrinterWayBillDataModel.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZProfileBluetoothPrinterViewController : public QZCInternalBaseNavigationViewController,
                                                public os::ui::TableViewDataSource,
                                                public os::ui::TableViewDelegate {
 public:
  static constexpr const char* kSampleDownloadUrl = "https://www.vendrel.com/pobble/download";

  QZProfileBluetoothPrinterViewController();
  ~QZProfileBluetoothPrinterViewController() override;
  void viewDidLoad() override;

  long numberOfSectionsInTableView(os::ui::TableView&) override { return 2; }
  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& ip) override;
  void tableViewDidSelectRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForHeaderInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForHeaderInSection(os::ui::TableView& t, long section) override;
  std::optional<double> tableViewHeightForFooterInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForFooterInSection(os::ui::TableView& t, long section) override;

  void testPrinterPressed();
  void onBLEStatusChange();
  // The fixed sample waybill of the test print.
  static QZBLEPrinterWayBillDataModel sampleWaybill();
  const std::shared_ptr<os::ui::TableView>& tableView() const { return tableView_; }

 private:
  std::shared_ptr<os::ui::TableView> tableView_;
};
