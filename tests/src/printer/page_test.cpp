// The printer page and the guide, driven as a person would over the simulated printer.
#include "os/foundation/ClassRegistry.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "printer/QZBLEPrinterGuideManager.h"
#include "printer/QZCPrinterPages.h"
#include "ui/QZCURLRouteProtocols.h"
#include "printer/QZProfileBluetoothPrinterCell.h"
#include "printer/QZProfileBluetoothPrinterViewController.h"
#include "tests/src/printer/PrinterFixture.h"

namespace {

// Drives the printer page the way a user would, tapping views found by their text, and checks the
// outcome twice: in the texts on the page and in what the simulated printer and radio recorded.
// Each test starts with the page shown in a navigation stack, one printer in range and no saved
// default. Time moves when a test calls advance, so a check made straight after a tap sees the
// state in between. The adaptor, the user defaults and the guide are shared by the whole process,
// so they are cleared around the tests that use them.
class PrinterPage : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    os::ui::driver::reset();
    // The saved default goes before the adaptor is reset, so an adaptor made afterwards cannot
    // pick up a printer chosen by an earlier test.
    os::UserDefaults::standardUserDefaults().removeObjectForKey(kQZBleDefaultPrinterUUID);
    QZBLEPrinterAdaptor::resetSharedInstance();
    // The signal strength is set before the page exists, so the first listing already shows the
    // distance the tests look for.
    radio().setRSSI(id(), -67);
    page_ = std::make_shared<QZProfileBluetoothPrinterViewController>();
    nav_ = std::make_shared<os::ui::NavigationController>(page_);
    window_ = os::ui::driver::show(nav_);
    advance(2);
  }
  // Takes things down in the reverse of SetUp: the window, stack and page are let go before the
  // adaptor is reset, and the simulated printer's fixture goes last.
  void TearDown() override {
    window_.reset();
    nav_.reset();
    page_.reset();
    os::ui::driver::reset();
    QZBLEPrinterAdaptor::resetSharedInstance();
    PrinterFixture::TearDown();
  }
  void keep(const std::string& name) { testsupport::writeScreen(name, os::ui::snapshot(*window_)); }
  // Gives an empty reference when no view carries the text, so EXPECT_FALSE(text(...)) is how the
  // tests check that something is not shown.
  os::ui::ViewRef text(const std::string& t) { return os::ui::driver::findByText(window_, t); }

  std::shared_ptr<QZProfileBluetoothPrinterViewController> page_;
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
};

TEST_F(PrinterPage, ListsPrintersConnectsOnTapAndPrintsATestLabel) {
  EXPECT_EQ(page_->title(), "蓝牙");
  EXPECT_TRUE(text("设备"));
  // This heading belongs to a connected printer; until the tap below there is only the plain
  // device heading.
  EXPECT_FALSE(text("我的设备"));
  ASSERT_TRUE(text("KM-300BU"));
  EXPECT_TRUE(text("1.00米"));  // the printer advertises at -67 dBm below
  EXPECT_TRUE(text("未连接"));
  keep("printer_page_found");

  auto row = os::ui::driver::find<QZProfileBluetoothPrinterCell>(window_);
  ASSERT_TRUE(row);
  ASSERT_TRUE(os::ui::driver::tap(row));
  advance(1);
  EXPECT_TRUE(text("我的设备"));
  EXPECT_TRUE(text("其他设备"));
  EXPECT_TRUE(text("已连接"));
  ASSERT_TRUE(text("测试打印"));
  keep("printer_page_connected");

  os::ui::driver::tap(text("测试打印"));
  // No time passes between the tap and this check, so the progress text is seen before the job can
  // finish; three seconds later it must be gone and the label there.
  EXPECT_TRUE(text("打印中..."));
  advance(3);
  EXPECT_FALSE(text("打印中..."));
  ASSERT_EQ(printer_->labels().size(), 1u);
  int status = 0;
  // An outside decoder reads the label picture, so this proves that the printed codes can be
  // scanned, not just that a job was sent. Its output holds both codes, hence the searches instead
  // of an equality.
  auto read = testsupport::run("zbarimg --quiet " + printer_->labels()[0].string(), &status);
  EXPECT_NE(read.find("CODE-128:889057940352"), std::string::npos) << read;
  EXPECT_NE(read.find(std::string("QR-Code:") + QZProfileBluetoothPrinterViewController::kSampleDownloadUrl),
            std::string::npos)
      << read;
  testsupport::writeScreen("printer_page_test_label", testsupport::readFile(printer_->labels()[0]));

  // No paper, then the cover open: the messages, and nothing printed.
  printer_->setPaperOut(true);
  os::ui::driver::tap(text("测试打印"));
  advance(0.5);
  EXPECT_TRUE(text("打印机没有纸张，请添加纸张后重新打印"));
  keep("printer_page_no_paper");
  advance(3);
  // Paper is put back before the cover is opened, so only one fault stands at a time and the next
  // message can only come from the cover.
  printer_->setPaperOut(false);
  printer_->setCoverOpen(true);
  os::ui::driver::tap(text("测试打印"));
  advance(0.5);
  EXPECT_TRUE(text("打印机机盖未关闭，请关闭机盖后重新打印"));
  EXPECT_EQ(printer_->labels().size(), 1u);
  // Cover closed, the paper jammed: a fault in the printer's words, not a label that never comes.
  advance(3);
  printer_->setCoverOpen(false);
  printer_->setFaults(os::simulator::printer::Printer::kPaperJam);
  os::ui::driver::tap(text("测试打印"));
  advance(0.5);
  EXPECT_TRUE(text("打印机异常（打印机卡纸），请检查打印机后重新打印")) << os::ui::dumpTree(*window_);
  keep("printer_page_jam");
  EXPECT_EQ(printer_->labels().size(), 1u);
  // Jam cleared, the printer busy with a label: it is told busy, not faulty.
  advance(3);
  printer_->setFaults(os::simulator::printer::Printer::kPrinting);
  os::ui::driver::tap(text("测试打印"));
  advance(0.5);
  EXPECT_TRUE(text("打印机正忙，请稍后重试")) << os::ui::dumpTree(*window_);
  EXPECT_FALSE(text("打印机异常（打印机正在打印），请检查打印机后重新打印"));
  keep("printer_page_busy");
  // Still the one label from the first print: the four attempts with no paper, open cover, jam and
  // busy printer added nothing.
  EXPECT_EQ(printer_->labels().size(), 1u);
}

// Two printers in range, told apart by their distance: a tap on the second lets the first go (it
// shows 未连接 and never comes back as the default by its auto-reconnect), and switching the first off
// leaves the second connected and printing.
TEST_F(PrinterPage, TappingASecondPrinterDisconnectsTheFirst) {
  // The second printer gets its own state and label folders, so the labels of the two can be
  // counted apart.
  auto second = std::make_shared<os::simulator::printer::Printer>(testsupport::freshDir("second-state"),
                                                                  testsupport::freshDir("second-labels"));
  radio().addDevice(second);
  // 20 dB weaker than the first printer's -67 dBm reads as ten times the distance: 10.00米 against
  // 1.00米.
  radio().setRSSI(second->identifier(), -87);
  advance(2);
  // Searches the window afresh on each call, so no check holds on to a cell from before the list
  // changed. It relies on the two signal strengths staying as set.
  auto rowAt = [&](const std::string& distance) {
    return os::ui::driver::find<QZProfileBluetoothPrinterCell>(
        window_, [&](const QZProfileBluetoothPrinterCell& c) { return c.distanceLabel()->text() == distance; });
  };
  // A missing row gives a text that matches no state, so the comparison fails readably instead of
  // dereferencing null.
  auto stateOf = [&](const std::string& distance) {
    auto row = rowAt(distance);
    return row ? row->stateLabel()->text() : std::string("(no row)");
  };
  ASSERT_TRUE(rowAt("1.00米") && rowAt("10.00米"));
  ASSERT_TRUE(os::ui::driver::tap(rowAt("1.00米")));
  advance(1);
  EXPECT_EQ(stateOf("1.00米"), "已连接");
  ASSERT_TRUE(radio().isConnected(id()));

  ASSERT_TRUE(os::ui::driver::tap(rowAt("10.00米")));
  advance(2);
  // The radio is asked as well as the page: the link itself must be dropped, not just the label
  // changed.
  EXPECT_FALSE(radio().isConnected(id()));
  EXPECT_TRUE(radio().isConnected(second->identifier()));
  EXPECT_EQ(stateOf("10.00米"), "已连接");
  EXPECT_EQ(stateOf("1.00米"), "未连接");
  keep("printer_page_second_printer");

  // The first printer drops out of range (switched off): the second stays the default, connected.
  radio().removeDevice(id());
  advance(12);
  EXPECT_EQ(QZBLEPrinterAdaptor::sharedInstance().defaultPrinter()->uuid, second->identifier());
  EXPECT_EQ(stateOf("10.00米"), "已连接");
  os::ui::driver::tap(text("测试打印"));
  advance(3);
  EXPECT_EQ(second->labels().size(), 1u);
  // The job must follow the connected printer, not the one that was found first.
  EXPECT_TRUE(printer_->labels().empty());
}

TEST_F(PrinterPage, IsMadeByNameWithItsTitle) {
  // Registration has to come first, as the registry builds the page from its name alone.
  QZCPrinterRegisterPages();
  EXPECT_TRUE(os::ClassRegistry::shared().hasRole("QZProfileBluetoothPrinterViewController", kQZCPageClassRole));
  auto made = os::ClassRegistry::shared().make("QZProfileBluetoothPrinterViewController");
  auto page = std::dynamic_pointer_cast<QZProfileBluetoothPrinterViewController>(made);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->title(), "蓝牙");
}

TEST_F(PrinterPage, TheGuideShowsOnceAndFadesOnATap) {
  auto& guide = QZBLEPrinterGuideManager::sharedInstance();
  // Both the guide's own state and the saved flag are cleared; with the flag left from an earlier
  // showing, show() would open nothing.
  guide.reset();
  os::UserDefaults::standardUserDefaults().removeObjectForKey(QZBLEPrinterGuideManager::kHasShowedGuideView);
  QZBLEPrinterGuideManager::show();
  ASSERT_TRUE(guide.guideWindow());
  EXPECT_FALSE(guide.guideWindow()->isHidden());
  // One level below alerts, so an alert still covers the guide.
  EXPECT_EQ(guide.guideWindow()->windowLevel(), os::ui::WindowLevel::alert - 1);
  advance(0.1);
  guide.guideWindow()->layoutIfNeeded();
  auto image = guide.guideViewController()->guideImageView();
  EXPECT_EQ(image->frame().size.width, 228);
  EXPECT_EQ(image->frame().size.height, 250);
  EXPECT_TRUE(image->image());
  testsupport::writeScreen("printer_guide", os::ui::snapshot(*guide.guideWindow()));
  os::ui::driver::tap(guide.guideViewController()->maskView());
  advance(0.6);
  EXPECT_TRUE(guide.guideWindow()->isHidden());
  // Never again.
  auto first = guide.guideViewController();
  QZBLEPrinterGuideManager::show();
  // The same controller as before means the second call built no new guide; holding it in first
  // also keeps its address from being reused by another.
  EXPECT_EQ(guide.guideViewController(), first);
  EXPECT_TRUE(guide.guideWindow()->isHidden());
  guide.reset();
}

}  // namespace
