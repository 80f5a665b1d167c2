// The electronic waybill page over the simulated radio and label printer, with the waybill data from the
// test gateway: the card follows the printer's state (its paper, cover and faults too), the first press
// fetches the data, an empty paper tray is told, the next press prints without a second fetch and the
// order's detail follows. Then the detail's reprint: offered for the order's own electronic waybill
// only, and a label asked for with no printer connected printed once the printer page connected it.
#include <gtest/gtest.h>

#include <functional>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/FeedbackMailNo/QZFeedBackMailNoBaseViewController.h"
#include "QZCTakingOrder/Manager/QZCTakingOrderPages.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "os/bluetooth/Simulation.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "printer/PTDispatchLog.h"
#include "printer/PTDispatcher.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "printer/QZProfileBluetoothPrinterCell.h"
#include "printer/QZProfileBluetoothPrinterViewController.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/Screens.h"
#include "os/simulator/printer/Printer.h"

namespace {

constexpr const char* kWaybillAPI = "vendrel.pobble.graborder.getwaybilldata";

// The simulated KM-300BU in range of a fresh link and adaptor (no default printer), its labels counted;
// the pages shown in a navigation controller of their own.
class WaybillPrinterTest : public takingordertest::GatewayTest {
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
    nav_ = std::make_shared<os::ui::NavigationController>(std::make_shared<os::ui::ViewController>());
    window_ = os::ui::driver::show(nav_);
  }
  void TearDown() override {
    window_.reset();
    nav_.reset();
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
  // The gateway's record of an electronic waybill with that number.
  static os::Value electronicWaybill(const std::string& number) {
    return {{"first_code", "571-001"},
            {"waybill_code", number},
            {"cp_code", "HLKD"},
            {"pobble_app_download_url", "https://example.com/app"},
            {"shipping_user", {{"name", "赵先生"}, {"phone", "13900000001"}, {"area_name", "浙江省"}, {"address_detail", "湖墅南路88号"}}},
            {"consignee_user", {{"name", "钱女士"}, {"phone", "13700000002"}, {"area_name", "上海市"}, {"address_detail", "世纪大道100号"}}}};
  }

  std::shared_ptr<os::simulator::printer::Printer> printer_;
  std::vector<std::filesystem::path> labels_;
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
};

class ElectronicWaybill : public WaybillPrinterTest {
 protected:
  void SetUp() override {
    WaybillPrinterTest::SetUp();
    gateway_.succeed(kWaybillAPI, electronicWaybill("889000000001"));
    auto order = std::make_shared<QZOrder>();
    order->orderId = "7000001";
    order->senderId = "5001";
    page_ = std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
    page_->setOrderInfo(order);
    nav_->pushViewController(page_, false);
    advance(2);  // the page's scan finds the printer
  }
  void TearDown() override {
    page_.reset();
    WaybillPrinterTest::TearDown();
  }

  std::shared_ptr<QZFeedBackMailNoWithBillwayViewController> page_;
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

// Out of paper, the cover open, a jam: once the press has told it, the card says that state (not
// "打印机正常连接" with its tick) for as long as it lasts, and the connected state again once mended.
TEST_F(ElectronicWaybill, TheCardSaysWhatKeepsThePrinterFromPrintingWhileItLasts) {
  auto& adaptor = QZBLEPrinterAdaptor::sharedInstance();
  adaptor.connnectBlePrinter(adaptor.otherBlePrinterArray()[0]);
  ASSERT_TRUE(settle([&] { return page_->printerStatus() == 3; }));
  using P = os::simulator::printer::Printer;
  struct Case {
    std::function<void(P&, bool)> set;
    const char* message;  // what the press says for two seconds
    const char* card;     // what the card says after it, while the state lasts
    const char* screen;
  };
  const Case cases[] = {
      {[](P& p, bool on) { p.setPaperOut(on); }, "打印机没有纸张，请添加纸张后重新打印", "打印机没有纸张",
       "electronic_waybill_no_paper"},
      {[](P& p, bool on) { p.setCoverOpen(on); }, "打印机机盖未关闭，请关闭机盖后重新打印", "打印机机盖未关闭",
       "electronic_waybill_cover_open"},
      {[](P& p, bool on) { p.setFaults(on ? P::kPaperJam : 0); }, "打印机异常（打印机卡纸），请检查打印机后重新打印",
       "打印机卡纸", "electronic_waybill_jam"}};
  for (const auto& c : cases) {
    c.set(*printer_, true);
    ASSERT_TRUE(os::ui::driver::tap(page_->printButton())) << c.card;
    ASSERT_TRUE(settle([&] { return shows(c.message); })) << c.card;
    advance(3);  // the message has gone
    EXPECT_FALSE(shows(c.message)) << c.card;
    EXPECT_EQ(page_->printerStatusLabel()->text(), c.card);
    EXPECT_EQ(page_->imageForPrinterStatus(), "qz_printer_fault");
    EXPECT_NE(page_->printerStatusIcon()->image(), nullptr);
    // The press stays offered: it asks the printer again.
    EXPECT_TRUE(page_->printButton()->isEnabled());
    EXPECT_TRUE(page_->connectPrinterButton()->isHidden());
    advance(10);
    EXPECT_EQ(page_->printerStatusLabel()->text(), c.card);
    testsupport::saveScreen(*window_, c.screen);
    // Mended on the printer: the card says so within a few seconds, without a press.
    c.set(*printer_, false);
    ASSERT_TRUE(settle([&] { return page_->printerStatusLabel()->text() == "打印机正常连接"; })) << c.card;
    EXPECT_EQ(page_->imageForPrinterStatus(), "qz_printer_connected");
  }
  EXPECT_TRUE(labels_.empty());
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

// The order detail's reprint with printing offered (a settings folder of its own); the detail reply
// comes from the test gateway.
class DetailReprint : public WaybillPrinterTest {
 protected:
  void SetUp() override {
    WaybillPrinterTest::SetUp();
    QZCTakingOrderRegisterPages();  // the printer page is opened by name
    auto settings = testsupport::freshDir("reprint-settings");
    testsupport::writeFile(settings / "printing.json", R"({"supportBLEPrinter": true})");
    testsupport::setEnv("COURIER_SETTINGS_DIR", settings.string());
  }
  void TearDown() override {
    if (detail_) nav_->popToRootViewControllerAnimated(false);
    detail_.reset();
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    WaybillPrinterTest::TearDown();
  }
  // The detail of a done order returned with `mailNo` of `company`, its reply carrying `waybill` as its
  // label data (none when null).
  void openDetail(const std::string& company, const std::string& mailNo, const os::Value& waybill) {
    os::Value data = {{"order_info",
                       {{"order_id", "7000001"},
                        {"order_status", 40},
                        {"pay_state", 1},
                        {"real_price", 12},
                        {"package_cp_name", company},
                        {"package_mail_no", mailNo},
                        {"sender", {{"name", "赵先生"}, {"phone", "13900000001"}}}}},
                      {"punish_list", {{"punish_action_dto", os::Value::array()}}}};
    if (!waybill.is_null()) data["waybill_data"] = waybill;
    gateway_.succeed(QZCCollectOrderService::kOrderDetailAPI, data);
    if (detail_) nav_->popToRootViewControllerAnimated(false);
    detail_ = std::make_shared<QZOrderDetailViewController>();
    detail_->setOrderId(std::string("7000001"));
    nav_->pushViewController(detail_, false);
    advance(1);
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    advance(1);
    ASSERT_TRUE(detail_->mailNoView());
  }

  std::shared_ptr<QZOrderDetailViewController> detail_;
};

// "打印面单" stands for the order's own electronic waybill: label data naming another number (a paper
// waybill's, of another company) would print that number under the electronic waybill's mark.
TEST_F(DetailReprint, IsOfferedForTheOrdersOwnElectronicWaybillOnly) {
  struct Case {
    const char* company;
    const char* mailNo;
    os::Value waybill;
    bool offered;
  };
  const Case cases[] = {{"HLKD", "889000000001", electronicWaybill("889000000001"), true},
                        {"沙盒速递", "YT1234567890123", electronicWaybill("889000000001"), false},
                        {"沙盒速递", "YT1234567890123", nullptr, false},
                        {"HLKD", "889000000001", {{"first_code", "571-001"}}, false}};
  for (const auto& c : cases) {
    openDetail(c.company, c.mailNo, c.waybill);
    EXPECT_EQ(detail_->showBLEPrinterIfNeeded(), c.offered) << c.mailNo << " " << c.waybill.dump();
    EXPECT_EQ(os::ui::driver::findByText(detail_->view(), "打印面单") != nullptr, c.offered) << c.mailNo;
    EXPECT_TRUE(os::ui::driver::findByText(detail_->mailNoView(), std::string(c.company) + ":" + c.mailNo)) << c.mailNo;
    if (c.company == std::string("沙盒速递") && !c.waybill.is_null()) {
      testsupport::saveScreen(*window_, "order_detail_paper_waybill_printing_on");
    }
  }
  EXPECT_TRUE(labels_.empty());
}

// With no printer connected, "打印面单" opens the printer page; the courier connects the printer there
// and comes back: the label he asked for prints then, once, without a second press. Nothing prints
// behind the printer page, where its messages could not be read.
TEST_F(DetailReprint, ALabelAskedForWithNoPrinterPrintsOnceThePrinterIsConnected) {
  openDetail("HLKD", "889000000001", electronicWaybill("889000000001"));
  EXPECT_NE(QZBLEPrinterAdaptor::sharedInstance().printerStatus(), 3);
  auto button = os::ui::driver::findByText(detail_->view(), "打印面单");
  ASSERT_TRUE(button);
  ASSERT_TRUE(os::ui::driver::tap(button));
  advance(1);
  auto printerPage = std::dynamic_pointer_cast<QZProfileBluetoothPrinterViewController>(nav_->topViewController());
  ASSERT_TRUE(printerPage);
  EXPECT_TRUE(detail_->printsWhenConnected());
  ASSERT_TRUE(settle([&] { return os::ui::driver::find<QZProfileBluetoothPrinterCell>(window_) != nullptr; }));
  ASSERT_TRUE(os::ui::driver::tap(os::ui::driver::find<QZProfileBluetoothPrinterCell>(window_)));
  ASSERT_TRUE(settle([&] { return QZBLEPrinterAdaptor::sharedInstance().printerStatus() == 3; }));
  advance(3);
  EXPECT_TRUE(labels_.empty());

  nav_->popViewControllerAnimated(true);
  ASSERT_TRUE(settle([&] { return labels_.size() == 1; })) << os::ui::dumpTree(*window_);
  EXPECT_FALSE(detail_->printsWhenConnected());
  int status = -1;
  std::string read = testsupport::run("zbarimg -q --raw " + labels_[0].string() + " 2>/dev/null", &status);
  EXPECT_NE(read.find("889000000001"), std::string::npos) << read;
  // Once: a later change of the printer's state prints nothing more; a press prints one more.
  advance(15);
  EXPECT_EQ(labels_.size(), 1u);
  ASSERT_TRUE(os::ui::driver::tap(os::ui::driver::findByText(detail_->view(), "打印面单")));
  ASSERT_TRUE(settle([&] { return labels_.size() == 2; }));
}

}  // namespace
