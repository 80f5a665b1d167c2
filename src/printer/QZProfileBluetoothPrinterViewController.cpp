/*
 * Shows the shared printer adaptor's two lists as two table sections and keeps no printer data of
 * its own, so each reload reads the adaptor afresh. Loading the page builds the table, starts the
 * scan and subscribes to status changes, which reload the table. A tap in the second section asks
 * the adaptor to connect that printer. The test button checks the paper status first and prints
 * the sample waybill only if that allows it; both answers come back through callbacks that hold
 * the page weakly.
 */
#include "printer/QZProfileBluetoothPrinterViewController.h"

#include "base/QZXLog.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/ActivityIndicatorView.h"
#include "os/ui/Font.h"
#include "os/ui/Label.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "printer/QZProfileBluetoothPrinterCell.h"
#include "ui/QZCHUD.h"
#include "ui/QZCURLRouteProtocols.h"



namespace {
constexpr const char* kReuseIdentifier = "QZProfileBluetoothPrinterViewController";
// The one test behind the first section's header and footer and the second section's title, so
// heights and views agree within a reload.
bool hasMine() { return !QZBLEPrinterAdaptor::sharedInstance().myBlePrinterArray().empty(); }
}  // namespace

QZProfileBluetoothPrinterViewController::QZProfileBluetoothPrinterViewController() { setTitle("蓝牙"); }

// Ends the subscription that viewDidLoad made with this page as its observer.
QZProfileBluetoothPrinterViewController::~QZProfileBluetoothPrinterViewController() {
  os::NotificationCenter::defaultCenter().removeObserver(this);
}

void QZProfileBluetoothPrinterViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  auto self = shared_from_this_as<QZProfileBluetoothPrinterViewController>();
  const auto b = view()->bounds();
  tableView_ = std::make_shared<os::ui::TableView>(os::ui::Rect{0, 0, b.size.width, b.size.height},
                                                   os::ui::TableViewStyle::grouped);
  tableView_->setAutoresizingMask(os::ui::Autoresizing::flexibleWidth | os::ui::Autoresizing::flexibleHeight);
  tableView_->setDataSource(self);
  tableView_->setDelegate(self);
  tableView_->setSeparatorStyle(os::ui::TableViewCellSeparatorStyle::none);
  tableView_->setBackgroundColor(os::ui::Color::rgb(0xF2F2F2));
  // Has to precede the first reload: tableViewCellForRowAtIndexPath dequeues by this identifier
  // and casts the cell to this class.
  tableView_->registerClass<QZProfileBluetoothPrinterCell>(kReuseIdentifier);
  view()->addSubview(tableView_);
  tableView_->reloadData();
  QZLogInfo("start scan bluetooth printer");
  QZBLEPrinterAdaptor::sharedInstance().startBleScan();
  os::NotificationCenter::defaultCenter().addObserver<QZProfileBluetoothPrinterViewController>(
      self, [](QZProfileBluetoothPrinterViewController& s, const os::Notification&) { s.onBLEStatusChange(); },
      kBLEPrinterStatusChangeNotification);
}

void QZProfileBluetoothPrinterViewController::onBLEStatusChange() {
  // The table exists only from viewDidLoad on; a call before that does nothing.
  if (tableView_) tableView_->reloadData();
}

long QZProfileBluetoothPrinterViewController::tableViewNumberOfRowsInSection(os::ui::TableView&, long section) {
  auto& adaptor = QZBLEPrinterAdaptor::sharedInstance();
  if (section == 0) return static_cast<long>(adaptor.myBlePrinterArray().size());
  if (section == 1) return static_cast<long>(adaptor.otherBlePrinterArray().size());
  return 0;
}

os::ui::TableViewCellRef QZProfileBluetoothPrinterViewController::tableViewCellForRowAtIndexPath(
    os::ui::TableView& t, const os::ui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<QZProfileBluetoothPrinterCell>(t.dequeueReusableCellWithIdentifier(kReuseIdentifier, ip));
  auto& adaptor = QZBLEPrinterAdaptor::sharedInstance();
  const auto& list = ip.section == 0 ? adaptor.myBlePrinterArray() : adaptor.otherBlePrinterArray();
  // The adaptor's lists can change after the table counted its rows, so the index is checked
  // again; a row past the end returns its cell without new texts.
  if (cell && ip.row >= 0 && static_cast<size_t>(ip.row) < list.size()) {
    const auto& printer = list[static_cast<size_t>(ip.row)];
    cell->nameLabel()->setText(printer->name);
    cell->stateLabel()->setText(printer->localizedStatusDescription());
    // The distance is already text here and only gets its unit: "2" shows as "2米".
    cell->distanceLabel()->setText(printer->distance() + "米");
  }
  return cell;
}

void QZProfileBluetoothPrinterViewController::tableViewDidSelectRowAtIndexPath(os::ui::TableView& t,
                                                                               const os::ui::IndexPath& ip) {
  t.deselectRowAtIndexPath(ip, false);
  // Only the other printers, section 1, react to a tap; a row of my own printer is just
  // deselected.
  if (ip.section != 1) return;
  auto& adaptor = QZBLEPrinterAdaptor::sharedInstance();
  // The row was drawn from an earlier state of the list, so it is checked against the present size
  // before it is used as an index.
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < adaptor.otherBlePrinterArray().size())
    adaptor.connnectBlePrinter(adaptor.otherBlePrinterArray()[static_cast<size_t>(ip.row)]);
}

std::optional<double> QZProfileBluetoothPrinterViewController::tableViewHeightForHeaderInSection(os::ui::TableView&,
                                                                                                 long section) {
  // Section 0 has a 40 high header only when there is a printer of mine. 0.01 leaves practically
  // no gap without being 0, which UIKit's grouped tables take as a request for the default height.
  if (section == 0) return hasMine() ? 40 : 0.01;
  if (section == 1) return 50;
  return 0.01;
}

os::ui::ViewRef QZProfileBluetoothPrinterViewController::tableViewViewForHeaderInSection(os::ui::TableView& t,
                                                                                         long section) {
  const bool mine = hasMine();
  if (section == 0) {
    // Goes with the 0.01 height given for the same case.
    if (!mine) return nullptr;
    auto header = std::make_shared<os::ui::View>(os::ui::Rect{0, 0, t.bounds().size.width, 40});
    auto label = std::make_shared<os::ui::Label>(os::ui::Rect{20, 10, 80, 20});
    label->setText("我的设备");
    header->addSubview(label);
    return header;
  }
  if (section != 1) return nullptr;
  auto header = std::make_shared<os::ui::View>(os::ui::Rect{0, 0, t.bounds().size.width, 50});
  // The label is 80 wide for the four-character title and 40 for the two-character one. The
  // spinner starts where the label ends: 20 + 80 = 100, or 20 + 40 = 60.
  auto label = std::make_shared<os::ui::Label>(os::ui::Rect{20, 20, mine ? 80.0 : 40.0, 20});
  label->setText(mine ? "其他设备" : "设备");
  header->addSubview(label);
  auto spinner = std::make_shared<os::ui::ActivityIndicatorView>(os::ui::ActivityIndicatorViewStyle::gray);
  spinner->setFrame({mine ? 100.0 : 60.0, 20, 20, 20});
  spinner->startAnimating();
  header->addSubview(spinner);
  return header;
}

std::optional<double> QZProfileBluetoothPrinterViewController::tableViewHeightForFooterInSection(os::ui::TableView&,
                                                                                                 long section) {
  // 64 is the button's height of 44 with 10 above and 10 below.
  if (section == 0) return hasMine() ? 64 : 0.01;
  return 0.01;
}

os::ui::ViewRef QZProfileBluetoothPrinterViewController::tableViewViewForFooterInSection(os::ui::TableView& t,
                                                                                         long section) {
  if (section != 0 || !hasMine()) return nullptr;
  const double width = t.bounds().size.width;
  auto footer = std::make_shared<os::ui::View>(os::ui::Rect{0, 0, width, 64});
  // 16 is left free on each side: in a table 375 wide the button is 343 wide.
  auto button = std::make_shared<os::ui::Button>(os::ui::Rect{16, 10, width - 32, 44}, os::ui::ButtonType::system);
  button->layer().setCornerRadius(4);
  button->setBackgroundColor(os::ui::Color::rgb(0x0080FF));
  button->setTitle("测试打印", os::ui::ControlState::normal);
  button->titleLabel()->setFont(os::ui::Font::named("PingFang-SC-Light", 15).value_or(os::ui::Font::systemFont(15)));
  button->setTitleColor(os::ui::Color::rgb(0xFFFFFF), os::ui::ControlState::normal);
  button->setTitleColor(os::ui::Color::rgb(0xFFFFFF, 0.5), os::ui::ControlState::selected);
  // The button sits in the page's own view tree, so a strong reference in its action would keep
  // the page alive through itself.
  std::weak_ptr<QZProfileBluetoothPrinterViewController> weak = shared_from_this_as<QZProfileBluetoothPrinterViewController>();
  button->addTarget(this, [weak](os::ui::Control&) {
    if (auto s = weak.lock()) s->testPrinterPressed();
  }, os::ui::ControlEvent::touchUpInside);
  footer->addSubview(button);
  return footer;
}

// Fills every field of the record and of both parties, so the print call gets a complete waybill
// without any order being fetched.
QZBLEPrinterWayBillDataModel QZProfileBluetoothPrinterViewController::sampleWaybill() {
  QZBLEPrinterWayBillDataModel m;
  m.firstCode = "021D-123-678";
  m.waybillCode = "889057940352";
  m.cpCode = "HLKD";
  m.pobbleAppDownloadUrl = kSampleDownloadUrl;
  QZBLEPrinterWayBillDataConsigneeUser receiver;
  receiver.name = "示例收件人";
  receiver.phone = "156xxxx1111";
  receiver.areaName = "示例省示例市示例区";
  receiver.addressDetail = "示例大厦5号楼8楼";
  m.consigneeUser = receiver;
  QZBLEPrinterWayBillDataShippingUser sender;
  sender.name = "寄件人名称";
  sender.phone = "136xxxx2344";
  sender.areaName = "测试地址建华区文化大街";
  sender.addressDetail = "12楼";
  m.shippingUser = sender;
  return m;
}

// Puts up the loading note, asks for the paper status and then prints. Each way out while the page
// still exists has to take the note down again: failures do it through showError, success in the
// last callback.
void QZProfileBluetoothPrinterViewController::testPrinterPressed() {
  auto sample = sampleWaybill();
  qz_postLoading(*view(), std::string("打印中..."));
  std::weak_ptr<QZProfileBluetoothPrinterViewController> weak = shared_from_this_as<QZProfileBluetoothPrinterViewController>();
  // Shared by both callbacks. The loading note is removed before the error is posted, and nothing
  // happens once the page is gone.
  auto showError = [weak](const std::string& text) {
    auto s = weak.lock();
    if (!s) return;
    qz_cleanUp(*s->view(), false);
    qz_postError(*s->view(), text);
  };
  QZBLEPrinterAdaptor::sharedInstance().getPrinterPaperStatus(
      [weak, sample, showError](os::Result<QZBLEPrinterPaperStatus> status) {
        // If the page has gone by the time the status arrives, nothing is printed.
        if (!weak.lock()) return;
        // An error without a description is shown with an empty text.
        if (!status) return showError(status.error()->localizedDescription().value_or(""));
        // An open cover and missing paper each end the attempt with their own advice; any other
        // status goes on to printing.
        if (*status == QZBLEPrinterPaperStatusCoverOpen) return showError("打印机机盖未关闭，请关闭机盖后重新打印");
        if (*status == QZBLEPrinterPaperStatusNoPaper) return showError("打印机没有纸张，请添加纸张后重新打印");
        // The sample was copied into the status callback, as testPrinterPressed may have returned
        // long before this runs.
        QZBLEPrinterAdaptor::sharedInstance().printWaybillData(sample, [weak, showError](os::Result<void> printed) {
          auto s = weak.lock();
          if (!s) return;
          if (!printed) return showError(printed.error()->localizedDescription().value_or(""));
          qz_cleanUp(*s->view(), false);
        });
      });
}
