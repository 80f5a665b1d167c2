// The label-printing road against the sandbox and the simulated KM-300BU, with printing offered: an
// order grabbed and taken on the sandbox, the courier's choice of the electronic waybill, the printer
// connected on the printer page, an empty tray and an open cover told, a link dropped in the middle of
// the job, and the retry printing one label from the data fetched once; then the order's detail. An
// order returned with a paper waybill has no label to print on its detail.
#include <gtest/gtest.h>

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/FeedbackMailNo/QZFeedBackMailNoBaseViewController.h"
#include "QZCTakingOrder/FeedbackMailNo/QZSendBackMailNumberViewController.h"
#include "QZCTakingOrder/FeedbackMailNo/QZWaybillPrinting.h"
#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "os/bluetooth/Simulation.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/Snapshot.h"
#include "printer/PTBluetooth.h"
#include "printer/PTDispatchLog.h"
#include "printer/PTDispatcher.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "printer/QZProfileBluetoothPrinterCell.h"
#include "printer/QZProfileBluetoothPrinterViewController.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "os/simulator/printer/Printer.h"
#include "tools/sandbox/OrderLife.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

using grabroad::GrabRoadTest;

namespace {

constexpr const char* kWaybillAPI = " vendrel.pobble.graborder.getwaybilldata ";

// The byte count glibc's iconv gives for `bytes` (GB18030) decoded and encoded again, or -1 when
// they do not decode.
long iconvRoundTrip(const std::string& bytes, std::string* utf8) {
  auto file = testsupport::freshDir("iconv") / "field.bin";
  testsupport::writeFile(file, bytes);
  int status = -1;
  *utf8 = testsupport::run("iconv -f GB18030 -t UTF-8 " + file.string(), &status);
  if (status != 0) return -1;
  auto text = file.parent_path() / "field.txt";
  testsupport::writeFile(text, *utf8);
  std::string count = testsupport::run("iconv -f UTF-8 -t GB18030 " + text.string() + " | wc -c", &status);
  return status == 0 ? std::stol(count) : -1;
}

// The simulated printer whose cover can be opened just as a label's bytes come: after it answered the
// paper query "ready", before it reads the label.
class CoverAtTheJobPrinter : public os::simulator::printer::Printer {
 public:
  using Printer::Printer;
  void openCoverWithTheNextLabel() { openCoverAtJob_ = true; }
  void deviceDidReceiveWrite(const std::string& characteristic, const std::string& bytes) override {
    if (openCoverAtJob_ && bytes.rfind("DOWNLOAD", 0) == 0) {
      openCoverAtJob_ = false;
      setCoverOpen(true);
    }
    Printer::deviceDidReceiveWrite(characteristic, bytes);
  }

 private:
  bool openCoverAtJob_ = false;
};

class PrintRoadTest : public GrabRoadTest {
 protected:
  void SetUp() override {
    GrabRoadTest::SetUp();
    QZCTakingOrderRegisterPages();  // as the module's launch does: the printer page is opened by name
    // Printing is offered in this deployment.
    testsupport::writeFile(settings_ / "printing.json", R"({"supportBLEPrinter": true})");
    auto& defaults = os::UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(QZSenderOrderViewController::kCalledShortNumberKey);
    defaults.removeObjectForKey(QZLocalConfiguration::kFavoriteKey);
    defaults.removeObjectForKey(kQZBleDefaultPrinterUUID);
    os::bluetooth::sim::Radio::shared().reset();
    PTDispatcher::share().reset();
    PTDispatchLog::share().reset();
    QZBLEPrinterAdaptor::resetSharedInstance();
    printer_ = std::make_shared<CoverAtTheJobPrinter>(testsupport::freshDir("printer-state"), testsupport::freshDir("labels"));
    os::bluetooth::sim::Radio::shared().addDevice(printer_);
    os::bluetooth::sim::Radio::shared().setRSSI(printer_->identifier(), -67);
  }
  void TearDown() override {
    QZBLEPrinterAdaptor::resetSharedInstance();
    PTDispatcher::share().reset();
    os::bluetooth::sim::Radio::shared().reset();
    printer_.reset();
    GrabRoadTest::TearDown();
  }

  // Moves the manual clock in small steps (the radio's link runs on it) while the sandbox's answers
  // arrive in real time, until `pred` holds.
  static bool settle(const std::function<bool()>& pred, int steps = 600) {
    for (int i = 0; i < steps && !pred(); ++i) {
      os::RunLoop::main().waitUntil(pred, 0.02);
      os::RunLoop::main().advance(0.05);
    }
    return pred();
  }
  bool shows(const std::string& text) const { return os::ui::driver::findByText(delegate_->window_, text) != nullptr; }
  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(navigation_->topViewController());
  }
  size_t requestsOf(const char* api) const {
    size_t n = 0;
    for (const auto& line : logLines()) n += line.find(api) != std::string::npos;
    return n;
  }
  // Grabs a new order, takes it with the sender's code on the pick-up page and presses the page's
  // "回传运单号": the pick-up page, at status 30.
  std::shared_ptr<QZSenderOrderViewController> pickUp() {
    std::string group = createGroup(1, 60);
    showScreen(4);
    pressGrab(group);
    EXPECT_TRUE(waitFor([&] { return top<QZSenderOrderViewController>() && top<QZSenderOrderViewController>()->data(); }));
    auto page = top<QZSenderOrderViewController>();
    if (!page) return nullptr;
    orderId_ = page->orderId().value_or("");
    // The grab prompt and its call notice are dismissed without calling.
    for (int i = 0; i < 2 && page->shownAlert(); ++i) {
      os::RunLoop::main().advance(0.3);
      os::ui::driver::tap(page->shownAlert()->cancelButton());
      os::RunLoop::main().advance(0.3);
    }
    os::RunLoop::main().advance(2.5);
    auto bar = page->operView();
    EXPECT_TRUE(os::ui::driver::typeText(bar->codeField, sandbox::orderLife(sandbox_->state(), orderId_)->pickupCode));
    bar->hideKeyBoard();
    os::RunLoop::main().advance(0.3);
    EXPECT_TRUE(os::ui::driver::tap(bar->commitButton));
    EXPECT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30; }));
    os::RunLoop::main().advance(2.5);
    return page;
  }

  // From a new order to the electronic waybill page with the printer connected on the printer page.
  void openConnectedWaybillPage(std::shared_ptr<QZFeedBackMailNoWithBillwayViewController>* out) {
    auto pickup = pickUp();
    ASSERT_TRUE(pickup);
    ASSERT_EQ(sandbox::orderLife(sandbox_->state(), orderId_)->status, 30);

    // With no favourite yet the commit offers the two ways; the courier takes the electronic one.
    ASSERT_TRUE(os::ui::driver::tap(pickup->operView()->commitButton));
    ASSERT_TRUE(waitFor([&] { return top<QZFeedBackMailMethodSelectionViewController>() != nullptr; }));
    os::RunLoop::main().advance(1);
    top<QZFeedBackMailMethodSelectionViewController>()->onBillwaySelectionButtonClick();
    os::RunLoop::main().advance(1);
    auto page = top<QZFeedBackMailNoWithBillwayViewController>();
    ASSERT_TRUE(page);
    EXPECT_EQ(QZLocalConfiguration::sharedInstance().favoriteTakingPackageType(), 3);
    ASSERT_TRUE(settle([&] { return !page->connectPrinterButton()->isHidden(); }));
    EXPECT_EQ(page->printerStatusLabel()->text(), "打印机未连接");
    EXPECT_FALSE(page->printButton()->isEnabled());

    // The printer page: the printer found a metre away, connected with a tap, then back.
    ASSERT_TRUE(os::ui::driver::tap(page->connectPrinterButton()));
    ASSERT_TRUE(settle([&] { return top<QZProfileBluetoothPrinterViewController>() && shows("KM-300BU"); }))
        << navigation_->topViewController()->className() << "\n" << os::ui::dumpTree(*delegate_->window_);
    EXPECT_TRUE(shows("1.00米"));
    auto row = os::ui::driver::find<QZProfileBluetoothPrinterCell>(delegate_->window_);
    ASSERT_TRUE(row);
    ASSERT_TRUE(os::ui::driver::tap(row));
    ASSERT_TRUE(settle([&] { return shows("已连接"); }));
    testsupport::saveScreen(*navigation_->view(), "print_road_printer_page");
    navigation_->popViewControllerAnimated(false);
    os::RunLoop::main().advance(0.5);
    ASSERT_EQ(top<QZFeedBackMailNoWithBillwayViewController>(), page);
    ASSERT_TRUE(settle([&] { return page->printerStatus() == 3; }));
    EXPECT_EQ(page->printerStatusLabel()->text(), "打印机正常连接");
    EXPECT_TRUE(page->printButton()->isEnabled());
    testsupport::saveScreen(*navigation_->view(), "print_road_electronic_connected");

    *out = page;
  }

  std::shared_ptr<CoverAtTheJobPrinter> printer_;
  std::string orderId_;
};

}  // namespace

TEST_F(PrintRoadTest, TheElectronicWaybillPrintsOnceFromTheDataFetchedOnceAndTheDetailFollows) {
  std::shared_ptr<QZFeedBackMailNoWithBillwayViewController> page;
  ASSERT_NO_FATAL_FAILURE(openConnectedWaybillPage(&page));

  // The tray is empty: the data is fetched from the sandbox once, the tray told, nothing printed.
  printer_->setPaperOut(true);
  ASSERT_TRUE(os::ui::driver::tap(page->printButton()));
  ASSERT_TRUE(settle([&] { return shows("打印机没有纸张，请添加纸张后重新打印"); }));
  EXPECT_EQ(requestsOf(kWaybillAPI), 1u);
  ASSERT_TRUE(page->wayBillData());
  std::string waybillCode = page->wayBillData()->waybillCode.value_or("");
  EXPECT_FALSE(waybillCode.empty());
  // The first fetch issued the number: it is the order's now.
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId_)->mailNo, waybillCode);
  os::RunLoop::main().advance(3);

  // Paper in, the cover open.
  printer_->setPaperOut(false);
  printer_->setCoverOpen(true);
  ASSERT_TRUE(os::ui::driver::tap(page->printButton()));
  ASSERT_TRUE(settle([&] { return shows("打印机机盖未关闭，请关闭机盖后重新打印"); }));
  EXPECT_TRUE(printer_->labels().empty());
  os::RunLoop::main().advance(3);

  // Cover closed; the link drops in the middle of the label's bytes: told, and no label.
  printer_->setCoverOpen(false);
  auto& radio = os::bluetooth::sim::Radio::shared();
  radio.clearWriteLog(printer_->identifier());
  radio.dropLinkAfterBytes(printer_->identifier(), 150);
  ASSERT_TRUE(os::ui::driver::tap(page->printButton()));
  ASSERT_TRUE(settle([&] { return shows("蓝牙连接断开"); }));
  EXPECT_TRUE(printer_->labels().empty());
  testsupport::saveScreen(*navigation_->view(), "print_road_link_dropped");
  os::RunLoop::main().advance(3);

  // The default printer comes back by itself; the retry prints from the kept data.
  ASSERT_TRUE(settle([&] { return page->printerStatus() == 3 && page->printButton()->isEnabled(); }));
  radio.clearWriteLog(printer_->identifier());
  ASSERT_TRUE(os::ui::driver::tap(page->printButton()));
  ASSERT_TRUE(settle([&] { return top<QZOrderDetailViewController>() != nullptr; }));
  EXPECT_EQ(requestsOf(kWaybillAPI), 1u);
  ASSERT_EQ(printer_->labels().size(), 1u);
  EXPECT_EQ(top<QZOrderDetailViewController>()->orderId(), std::optional<std::string>(orderId_));

  // zbar reads the waybill code and the download address the sandbox gave.
  int status = -1;
  std::string read = testsupport::run("zbarimg --quiet " + printer_->labels()[0].string() + " 2>/dev/null", &status);
  EXPECT_NE(read.find("CODE-128:" + waybillCode), std::string::npos) << read;
  EXPECT_NE(read.find("QR-Code:" + page->wayBillData()->pobbleAppDownloadUrl.value_or("?")), std::string::npos) << read;
  testsupport::writeScreen("print_road_label", testsupport::readFile(printer_->labels()[0]));

  // Each DOWNLOAD's length is the count of the bytes that follow it, as glibc's iconv counts the text.
  std::string job;
  for (const auto& w : radio.writeLog(printer_->identifier())) job += w.bytes;
  size_t at = job.find("DOWNLOAD \"");
  ASSERT_NE(at, std::string::npos);
  int fields = 0;
  bool sawReceiver = false;
  std::string receiver = "收件人" + sandbox::orderLife(sandbox_->state(), orderId_)->receiverMobile.substr(7);
  while (at != std::string::npos && job.compare(at, 10, "DOWNLOAD \"") == 0) {
    size_t nameEnd = job.find('"', at + 10);
    size_t comma = job.find(',', nameEnd + 2);
    ASSERT_NE(comma, std::string::npos);
    std::string name = job.substr(at + 10, nameEnd - at - 10);
    long length = std::stol(job.substr(nameEnd + 2, comma - nameEnd - 2));
    std::string bytes = job.substr(comma + 1, static_cast<size_t>(length));
    std::string utf8;
    EXPECT_EQ(iconvRoundTrip(bytes, &utf8), length) << name;
    if (name == "&RECEIVER") sawReceiver = utf8 == receiver;
    ++fields;
    at = comma + 1 + static_cast<size_t>(length);
  }
  EXPECT_EQ(fields, 14);
  EXPECT_TRUE(sawReceiver) << receiver;
  EXPECT_EQ(job.compare(at, 5, "RUN \""), 0) << job.substr(at, 40);
}

// A label whose slices take longer than the link waits for (a slow link): the job times out with part
// of it in the printer, which would then read every later byte (paper queries included) as the rest of
// a DOWNLOAD value. The courier reads that the printer is being reconnected, the link is made again
// (the printer forgets the unfinished job), and the retry prints exactly one label. The reprint from the
// order's detail then prints the very same label: both pages' data is the sandbox's one waybill record.
TEST_F(PrintRoadTest, ATimedOutJobOnASlowLinkIsResynchronisedAndTheRetryAndTheReprintPrintOneLabelEach) {
  std::shared_ptr<QZFeedBackMailNoWithBillwayViewController> page;
  ASSERT_NO_FATAL_FAILURE(openConnectedWaybillPage(&page));
  auto& radio = os::bluetooth::sim::Radio::shared();
  const std::string id = printer_->identifier();

  // 20 bytes a second: the 3-byte paper query passes, a 127-byte slice of the label takes 6.35 s.
  radio.setLinkFigures(id, {.bytesPerSecond = 20});
  ASSERT_TRUE(os::ui::driver::tap(page->printButton()));
  ASSERT_TRUE(settle([&] { return shows(PTDispatcher::kResyncText); })) << os::ui::dumpTree(*delegate_->window_);
  testsupport::saveScreen(*navigation_->view(), "print_road_timed_out");
  EXPECT_TRUE(printer_->labels().empty());
  radio.setLinkFigures(id, {});
  // Reconnected, with a clean stream: nothing of the timed-out job is waiting in the printer.
  ASSERT_TRUE(settle([&] {
    return page->printerStatus() == 3 && page->printButton()->isEnabled() && radio.isConnected(id) &&
           !PTBluetooth::share().isResynchronising() && !shows(PTDispatcher::kResyncText);
  }));
  EXPECT_EQ(printer_->pendingBytes(), 0u);

  ASSERT_TRUE(os::ui::driver::tap(page->printButton()));
  ASSERT_TRUE(settle([&] { return top<QZOrderDetailViewController>() != nullptr; }))
      << os::ui::dumpTree(*delegate_->window_);
  ASSERT_EQ(printer_->labels().size(), 1u);
  EXPECT_TRUE(printer_->unknownCommands().empty());

  // The detail's reprint: the same label, byte for byte.
  auto detail = top<QZOrderDetailViewController>();
  ASSERT_TRUE(settle([&] { return detail->waybillData() != nullptr; }));
  os::RunLoop::main().advance(1);
  auto reprint = os::ui::driver::findByText(detail->view(), "打印面单");
  ASSERT_TRUE(reprint) << os::ui::dumpTree(*detail->view());
  ASSERT_TRUE(os::ui::driver::tap(reprint));
  ASSERT_TRUE(settle([&] { return printer_->labels().size() == 2; }));
  EXPECT_EQ(detail->waybillData()->firstCode, page->wayBillData()->firstCode);
  EXPECT_EQ(detail->waybillData()->pobbleAppDownloadUrl, page->wayBillData()->pobbleAppDownloadUrl);
  EXPECT_TRUE(testsupport::readFile(printer_->labels()[0]) == testsupport::readFile(printer_->labels()[1]))
      << "the reprint differs from the label of the waybill page";
  testsupport::writeScreen("print_road_reprint", testsupport::readFile(printer_->labels()[1]));
}

// A paper waybill (沙盒速递, the number typed on the paper page) returns the order; its detail, with a
// printer connected and printing offered, offers no label: the service issued no electronic waybill for
// it, and its number under the electronic waybill's mark would be another company's number.
TEST_F(PrintRoadTest, AnOrderReturnedWithAPaperWaybillHasNoLabelToPrint) {
  auto& adaptor = QZBLEPrinterAdaptor::sharedInstance();
  adaptor.startBleScan();
  ASSERT_TRUE(settle([&] { return !adaptor.otherBlePrinterArray().empty(); }));
  adaptor.connnectBlePrinter(adaptor.otherBlePrinterArray()[0]);
  ASSERT_TRUE(settle([&] { return adaptor.printerStatus() == 3; }));

  auto pickup = pickUp();
  ASSERT_TRUE(pickup);
  ASSERT_TRUE(os::ui::driver::tap(pickup->operView()->commitButton));
  ASSERT_TRUE(waitFor([&] { return top<QZFeedBackMailMethodSelectionViewController>() != nullptr; }));
  os::RunLoop::main().advance(1);
  top<QZFeedBackMailMethodSelectionViewController>()->onManualSelectionButtonClick();
  os::RunLoop::main().advance(1);
  auto paper = top<QZSendBackMailNumberViewController>();
  ASSERT_TRUE(paper);
  ASSERT_TRUE(waitFor([&] { return paper->selectedCPNameTextField()->text() == "沙盒速递"; }));
  ASSERT_TRUE(os::ui::driver::typeText(paper->mailNumberTextField(), "YT1234567890123"));
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  auto confirm = os::ui::driver::findByText(delegate_->window_, "确认");
  ASSERT_TRUE(confirm && os::ui::driver::tap(confirm));
  ASSERT_TRUE(waitFor([&] { return sandbox::orderLife(sandbox_->state(), orderId_)->status == 40; }));
  ASSERT_TRUE(settle([&] { return top<QZOrderDetailViewController>() != nullptr; }));
  auto detail = top<QZOrderDetailViewController>();
  ASSERT_TRUE(settle([&] { return detail->mailNoView() && os::ui::driver::findByText(detail->mailNoView(), "沙盒速递:YT1234567890123"); }));
  os::RunLoop::main().advance(1);
  EXPECT_EQ(detail->waybillData(), nullptr);
  EXPECT_FALSE(detail->showBLEPrinterIfNeeded());
  EXPECT_EQ(os::ui::driver::findByText(detail->view(), "打印面单"), nullptr) << os::ui::dumpTree(*detail->view());
  testsupport::saveScreen(*navigation_->view(), "print_road_paper_waybill_detail");
  EXPECT_TRUE(printer_->labels().empty());
  EXPECT_EQ(requestsOf(kWaybillAPI), 0u);
}

// Just after a start, with the printer in range and already the default: "打印面单" on a done order's
// detail opens the printer page, where the printer connects by itself within seconds. Nothing prints
// behind that page, where "打印中..." and a failure could not be read: back on the detail the label asked
// for prints there. With the tray empty the failure is said on the detail in the printer's words and
// the print stays asked for: it prints once the paper is in while the courier is on the detail, or once
// he is back on it, or by his next tap; one label for each print asked for, never two.
TEST_F(PrintRoadTest, ALabelAskedForFromTheDetailPrintsOnTheDetailAndAFailureIsSaidThereAndKeepsItAsked) {
  std::shared_ptr<QZFeedBackMailNoWithBillwayViewController> page;
  ASSERT_NO_FATAL_FAILURE(openConnectedWaybillPage(&page));
  ASSERT_TRUE(os::ui::driver::tap(page->printButton()));
  ASSERT_TRUE(settle([&] { return top<QZOrderDetailViewController>() != nullptr; }));
  ASSERT_EQ(printer_->labels().size(), 1u);
  const std::string code = page->wayBillData()->waybillCode.value_or("?");
  page.reset();

  // A new start: the app's link went with the app; the printer stays in range, the default printer.
  auto& radio = os::bluetooth::sim::Radio::shared();
  radio.dropLink(printer_->identifier());
  QZBLEPrinterAdaptor::resetSharedInstance();
  PTDispatcher::share().reset();
  os::RunLoop::main().advance(1);
  auto detail = std::make_shared<QZOrderDetailViewController>();
  detail->setOrderId(orderId_);
  navigation_->setViewControllers({navigation_->viewControllers().front(), detail}, false);
  ASSERT_TRUE(settle([&] { return detail->waybillData() && os::ui::driver::findByText(detail->view(), "打印面单"); }));
  os::RunLoop::main().advance(1);
  auto tapPrint = [&] {
    auto button = os::ui::driver::findByText(detail->view(), "打印面单");
    return button && os::ui::driver::tap(button);
  };
  auto labels = [&] { return printer_->labels().size(); };

  ASSERT_TRUE(tapPrint());
  ASSERT_TRUE(settle([&] { return top<QZProfileBluetoothPrinterViewController>() != nullptr; }));
  ASSERT_TRUE(settle([&] { return QZBLEPrinterAdaptor::sharedInstance().printerStatus() == QZBLEPrinterStatusConnected; }));
  for (int i = 0; i < 100; ++i) os::RunLoop::main().advance(0.05);
  EXPECT_EQ(labels(), 1u) << "a label printed behind the printer page";
  EXPECT_TRUE(detail->printsWhenConnected());
  navigation_->popViewControllerAnimated(true);
  ASSERT_TRUE(settle([&] { return labels() == 2; }));
  EXPECT_EQ(top<QZOrderDetailViewController>(), detail);
  EXPECT_FALSE(detail->printsWhenConnected());
  int status = -1;
  std::string read = testsupport::run("zbarimg --quiet " + printer_->labels()[1].string() + " 2>/dev/null", &status);
  EXPECT_NE(read.find("CODE-128:" + code), std::string::npos) << read;
  ASSERT_TRUE(settle([&] { return !shows("打印中..."); }));

  // The tray empty: said on the detail; nothing printed; the print is still asked for.
  printer_->setPaperOut(true);
  ASSERT_TRUE(tapPrint());
  ASSERT_TRUE(settle([&] { return shows("打印机没有纸张，请添加纸张后重新打印"); }));
  testsupport::saveScreen(*navigation_->view(), "print_road_detail_no_paper");
  EXPECT_TRUE(detail->printsWhenConnected());
  for (int i = 0; i < 100; ++i) os::RunLoop::main().advance(0.05);
  EXPECT_EQ(labels(), 2u);
  // Paper in: the printer asked again finds it, and the label asked for prints on the detail, once.
  printer_->setPaperOut(false);
  ASSERT_TRUE(settle([&] { return labels() == 3; }));
  EXPECT_FALSE(detail->printsWhenConnected());
  for (int i = 0; i < 300; ++i) os::RunLoop::main().advance(0.05);
  EXPECT_EQ(labels(), 3u);

  // The tray empty again, and the courier on another page when the paper goes in: the label waits for
  // the detail, and prints once he is back.
  printer_->setPaperOut(true);
  ASSERT_TRUE(tapPrint());
  ASSERT_TRUE(settle([&] { return shows("打印机没有纸张，请添加纸张后重新打印"); }));
  os::RunLoop::main().advance(3);
  qz_pushPrinterPage(navigation_);
  ASSERT_TRUE(settle([&] { return top<QZProfileBluetoothPrinterViewController>() != nullptr; }));
  printer_->setPaperOut(false);
  for (int i = 0; i < 200; ++i) os::RunLoop::main().advance(0.05);
  EXPECT_EQ(labels(), 3u) << "a label printed behind another page";
  navigation_->popViewControllerAnimated(true);
  ASSERT_TRUE(settle([&] { return labels() == 4; }));
  EXPECT_EQ(top<QZOrderDetailViewController>(), detail);

  // The tray empty; the paper in and the courier's tap before the printer is asked again: one label.
  ASSERT_TRUE(settle([&] { return !shows("打印中..."); }));
  printer_->setPaperOut(true);
  ASSERT_TRUE(tapPrint());
  ASSERT_TRUE(settle([&] { return shows("打印机没有纸张，请添加纸张后重新打印"); }));
  ASSERT_TRUE(settle([&] { return !shows("打印机没有纸张，请添加纸张后重新打印"); }));
  EXPECT_EQ(labels(), 4u);
  printer_->setPaperOut(false);
  ASSERT_TRUE(tapPrint());
  ASSERT_TRUE(settle([&] { return labels() == 5; }));
  for (int i = 0; i < 300; ++i) os::RunLoop::main().advance(0.05);
  EXPECT_EQ(labels(), 5u);
  EXPECT_FALSE(detail->printsWhenConnected());
}

// On the detail: the tray empty, the paper put in (the label waiting prints), then the cover opened as
// "打印面单" is pressed, after the printer answered "ready" and before it read the label, which it then
// refuses. The courier reads the printer's state in the words of an open cover, "打印中..." goes, and the
// label stays asked for as with an empty tray: it prints once the cover is closed, with no second press,
// once.
TEST_F(PrintRoadTest, ALabelRefusedForAnOpenCoverIsSaidOnTheDetailAndPrintsOnceTheCoverIsClosed) {
  std::shared_ptr<QZFeedBackMailNoWithBillwayViewController> page;
  ASSERT_NO_FATAL_FAILURE(openConnectedWaybillPage(&page));
  ASSERT_TRUE(os::ui::driver::tap(page->printButton()));
  ASSERT_TRUE(settle([&] { return top<QZOrderDetailViewController>() != nullptr; }));
  ASSERT_EQ(printer_->labels().size(), 1u);
  page.reset();
  auto detail = top<QZOrderDetailViewController>();
  ASSERT_TRUE(settle([&] { return detail->waybillData() && os::ui::driver::findByText(detail->view(), "打印面单"); }));
  ASSERT_TRUE(settle([&] { return !shows("打印中..."); }));
  os::RunLoop::main().advance(1);
  auto tapPrint = [&] {
    auto button = os::ui::driver::findByText(detail->view(), "打印面单");
    return button && os::ui::driver::tap(button);
  };
  auto labels = [&] { return printer_->labels().size(); };

  // The tray empty, then the paper in: the label asked for prints by itself.
  printer_->setPaperOut(true);
  ASSERT_TRUE(tapPrint());
  ASSERT_TRUE(settle([&] { return shows("打印机没有纸张，请添加纸张后重新打印"); }));
  printer_->setPaperOut(false);
  ASSERT_TRUE(settle([&] { return labels() == 2; }));
  ASSERT_TRUE(settle([&] { return !shows("打印中..."); }));
  for (int i = 0; i < 60; ++i) os::RunLoop::main().advance(0.05);

  // The cover opened as the label goes: refused by the printer, said on the detail.
  printer_->openCoverWithTheNextLabel();
  ASSERT_TRUE(tapPrint());
  ASSERT_TRUE(settle([&] { return printer_->coverOpen() && shows("打印机机盖未关闭，请关闭机盖后重新打印"); }))
      << os::ui::dumpTree(*detail->view());
  testsupport::saveScreen(*navigation_->view(), "print_road_detail_cover_opened_at_the_job");
  ASSERT_TRUE(settle([&] { return !shows("打印中..."); }));
  EXPECT_EQ(labels(), 2u);
  EXPECT_TRUE(detail->printsWhenConnected());
  for (int i = 0; i < 100; ++i) os::RunLoop::main().advance(0.05);
  EXPECT_EQ(labels(), 2u);
  // The cover closed: the label asked for prints, once, with no press.
  printer_->setCoverOpen(false);
  ASSERT_TRUE(settle([&] { return labels() == 3; }));
  EXPECT_FALSE(detail->printsWhenConnected());
  for (int i = 0; i < 300; ++i) os::RunLoop::main().advance(0.05);
  EXPECT_EQ(labels(), 3u);
  EXPECT_FALSE(shows("打印中..."));
  testsupport::saveScreen(*navigation_->view(), "print_road_detail_printed_after_the_cover_closed");
}
