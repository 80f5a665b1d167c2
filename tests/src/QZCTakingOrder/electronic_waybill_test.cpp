// The electronic waybill page over the simulated radio and label printer, with the waybill data from the
// test gateway: the card follows the printer's state, the first press fetches the data, an empty paper
// tray is told, the next press prints without a second fetch and the order's detail follows.
#include <gtest/gtest.h>

#include "QZCTakingOrder/FeedbackMailNo/QZFeedBackMailNoBaseViewController.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "os/bluetooth/Simulation.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "printer/PTDispatchLog.h"
#include "printer/PTDispatcher.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"
#include "os/simulator/printer/Printer.h"

namespace {

constexpr const char* kWaybillAPI = "vendrel.pobble.graborder.getwaybilldata";

class ElectronicWaybill : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    os::ui::driver::reset();
    os::bluetooth::sim::Radio::shared().reset();
    PTDispatcher::share().reset();
    PTDispatchLog::share().reset();
    os::UserDefaults::standardUserDefaults().removeObjectForKey(kQZBleDefaultPrinterUUID);
    QZBLEPrinterAdaptor::resetSharedInstance();
    printer_ = std::make_shared<os::simulator::printer::Printer>(testsupport::freshDir("printer-state"), testsupport::freshDir("labels"));
    printer_->setLabelHandler([this](const std::filesystem::path& label) { labels_.push_back(label); });
    os::bluetooth::sim::Radio::shared().addDevice(printer_);
    gateway_.succeed(kWaybillAPI, {{"first_code", "571-001"},
                                   {"waybill_code", "889000000001"},
                                   {"cp_code", "HLKD"},
                                   {"pobble_app_download_url", "https://example.com/app"},
                                   {"shipping_user", {{"name", "赵先生"}, {"phone", "13900000001"}, {"area_name", "浙江省"}, {"address_detail", "湖墅南路88号"}}},
                                   {"consignee_user", {{"name", "钱女士"}, {"phone", "13700000002"}, {"area_name", "上海市"}, {"address_detail", "世纪大道100号"}}}});
    auto order = std::make_shared<QZOrder>();
    order->orderId = "7000001";
    order->senderId = "5001";
    page_ = std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
    page_->setOrderInfo(order);
    nav_ = std::make_shared<os::ui::NavigationController>(std::make_shared<os::ui::ViewController>());
    window_ = os::ui::driver::show(nav_);
    nav_->pushViewController(page_, false);
    advance(2);  // the page's scan finds the printer
  }
  void TearDown() override {
    window_.reset();
    nav_.reset();
    page_.reset();
    os::ui::driver::reset();
    QZBLEPrinterAdaptor::resetSharedInstance();
    PTDispatcher::share().reset();
    os::bluetooth::sim::Radio::shared().reset();
    GatewayTest::TearDown();
  }
  static void advance(double seconds) { os::RunLoop::main().advance(seconds); }
  // Moves the clock in small steps (the printer's link) and waits for the gateway (real time) until
  // `pred` holds.
  static bool settle(const std::function<bool()>& pred) {
    for (int i = 0; i < 400 && !pred(); ++i) {
      takingordertest::waitForGatewayReplies(2);
      advance(0.05);
    }
    return pred();
  }
  bool shows(const std::string& text) const { return os::ui::driver::findByText(window_, text) != nullptr; }

  std::shared_ptr<os::simulator::printer::Printer> printer_;
  std::vector<std::filesystem::path> labels_;
  std::shared_ptr<QZFeedBackMailNoWithBillwayViewController> page_;
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
};

TEST_F(ElectronicWaybill, TheCardFollowsThePrinterAndAReprintSendsNoSecondRequest) {
  EXPECT_EQ(page_->title(), std::optional<std::string>("回传电子面单"));
  EXPECT_EQ(QZLocalConfiguration::sharedInstance().favoriteTakingPackageType(), 3);
  // No default printer: the tall card with the connect button, the print button grey and off.
  EXPECT_NE(page_->printerStatus(), 3);
  EXPECT_EQ(page_->mainContentView()->frame().height(), 420);
  EXPECT_FALSE(page_->connectPrinterButton()->isHidden());
  EXPECT_EQ(page_->printerStatusLabel()->text(), "打印机未连接");
  EXPECT_FALSE(page_->printButton()->isEnabled());
  testsupport::saveScreen(*window_, "electronic_waybill_unconnected");

  // The printer connects while the page is open: the card shrinks at once.
  auto& adaptor = QZBLEPrinterAdaptor::sharedInstance();
  ASSERT_FALSE(adaptor.otherBlePrinterArray().empty());
  adaptor.connnectBlePrinter(adaptor.otherBlePrinterArray()[0]);
  ASSERT_TRUE(settle([&] { return page_->printerStatus() == 3; }));
  EXPECT_EQ(page_->mainContentView()->frame().height(), 302);
  EXPECT_TRUE(page_->connectPrinterButton()->isHidden());
  EXPECT_EQ(page_->printerStatusLabel()->text(), "打印机正常连接");
  EXPECT_TRUE(page_->printButton()->isEnabled());
  testsupport::saveScreen(*window_, "electronic_waybill_connected");

  // First press: the data is fetched; the empty tray is told and nothing prints.
  printer_->setPaperOut(true);
  ASSERT_TRUE(os::ui::driver::tap(page_->printButton()));
  ASSERT_TRUE(settle([&] { return shows("打印机没有纸张，请添加纸张后重新打印"); }));
  EXPECT_EQ(gateway_.count(kWaybillAPI), 1u);
  auto call = gateway_.last(kWaybillAPI);
  EXPECT_EQ(call->value("order_id", std::string()), "7000001");
  EXPECT_EQ(call->value("user_id", std::string()), "5001");
  EXPECT_TRUE(labels_.empty());
  EXPECT_EQ(page_->printButton()->titleForState(os::ui::ControlState::normal), std::optional<std::string>("重新打印"));

  // Paper in: the second press prints the label from the kept data, and the detail follows.
  printer_->setPaperOut(false);
  advance(2);
  ASSERT_TRUE(os::ui::driver::tap(page_->printButton()));
  ASSERT_TRUE(settle([&] { return std::dynamic_pointer_cast<QZOrderDetailViewController>(nav_->topViewController()) != nullptr; }));
  EXPECT_EQ(gateway_.count(kWaybillAPI), 1u);
  ASSERT_EQ(labels_.size(), 1u);
  int status = -1;
  std::string read = testsupport::run("zbarimg -q --raw " + labels_[0].string() + " 2>/dev/null", &status);
  EXPECT_NE(read.find("889000000001"), std::string::npos) << read;
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(nav_->topViewController());
  EXPECT_EQ(detail->orderId(), std::optional<std::string>("7000001"));
}

TEST_F(ElectronicWaybill, IdsThatAreNoNumbersAreNeverSent) {
  auto order = std::make_shared<QZOrder>();
  order->orderId = "70a1";
  order->senderId = "5001";
  page_->setOrderInfo(order);
  auto& adaptor = QZBLEPrinterAdaptor::sharedInstance();
  adaptor.connnectBlePrinter(adaptor.otherBlePrinterArray()[0]);
  ASSERT_TRUE(settle([&] { return page_->printerStatus() == 3; }));
  ASSERT_TRUE(os::ui::driver::tap(page_->printButton()));
  advance(0.5);
  EXPECT_TRUE(shows("获取电子面单信息失败"));
  EXPECT_EQ(gateway_.count(kWaybillAPI), 0u);
}

}  // namespace
