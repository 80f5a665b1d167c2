// The waybill road against the sandbox: an order picked up on the sandbox, the scanner reading a
// waybill picture made by zint, the paper page with the courier's company chosen, the submission
// stored by the sandbox once, "订单完成" and, 1.5 s later on the manual clock, the order's detail.
#include <gtest/gtest.h>

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/FeedbackMailNo/QZSendBackMailNumberViewController.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "printer/QZBLEPrinterService.h"
#include "ui/QZInternalBaseViewController.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZCConfirmRetry.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "os/camera/Camera.h"
#include "os/foundation/UserDefaults.h"
#include "os/net/TransportError.h"
#include "os/ui/AlertView.h"
#include "os/ui/Screen.h"
#include "scan/QZZBarScanController.h"
#include "tests/support/ui/CodePictures.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tools/sandbox/OrderLife.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

using grabroad::GrabRoadTest;

namespace {

constexpr const char* kSubmit = " vendrel.pobble.graborder.submitmailnowithcpcode ";
constexpr const char* kSubmitApi = "vendrel.pobble.graborder.submitmailnowithcpcode";

size_t requests(const std::vector<std::string>& lines, const char* api) {
  size_t n = 0;
  for (const auto& l : lines) n += l.find(api) != std::string::npos;
  return n;
}

// A phone-screen picture with a Code 128 of `number` in the middle, made by zint.
os::ui::ImageRef waybillPicture(const std::string& number) {
  return testsupport::codeOnPhoneScreen(testsupport::makeBarcode("20", number));
}

class WaybillRoadTest : public GrabRoadTest {
 protected:
  void SetUp() override {
    GrabRoadTest::SetUp();
    os::camera::sim::reset();
    os::UserDefaults::standardUserDefaults().removeObjectForKey(QZXCPListInfo::kUserDefaultsKey);
  }
  void TearDown() override {
    os::camera::sim::reset();
    GrabRoadTest::TearDown();
  }
  // A one-order group grabbed in the list and taken on the sandbox (status 30); the pick-up page open.
  // Another order of his, picked up and finished, holds `number`.
  void anotherOrderHolds(const std::string& number) {
    std::string other = pickedUpOrder();
    auto life = *sandbox::orderLife(sandbox_->state(), other);
    life.mailNo = number;
    life.cpCode = "SBX";
    life.status = 40;
    ASSERT_TRUE(sandbox::saveOrderLife(sandbox_->state(), life));
  }
  std::string pickedUpOrder() {
    std::string group = createGroup(1, 120);
    showScreen(4);  // the sandbox's three fixture groups and this one
    pressGrab(group);
    EXPECT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController()) != nullptr; }));
    auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
    std::string orderId = page ? page->orderId().value_or("") : "";
    sandbox::OrderChange change;
    change.status = 30;
    std::vector<int> pushes;
    sandbox::OrderLife after;
    std::string error;
    EXPECT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId, change, &pushes, &after, &error)) << error;
    order_ = std::make_shared<QZOrder>();
    order_->orderId = orderId;
    order_->senderId = os::stringValue(after.task["sender_user_id"]);
    order_->orderStatus = 30;
    return orderId;
  }
  // The scanner in the mode that opens the paper page, as the pick-up page's commit opens it.
  std::shared_ptr<QZZBarScanController> openScanner() {
    auto scanner = std::make_shared<QZZBarScanController>();
    scanner->setOrderInfo(order_);
    scanner->setShowType(1);
    scanner->setBackMailNumberPagePopToViewController(navigation_->topViewController());
    navigation_->pushViewController(scanner, true);
    os::RunLoop::main().advance(1);
    return scanner;
  }
  std::shared_ptr<QZSendBackMailNumberViewController> paperPage() const {
    return std::dynamic_pointer_cast<QZSendBackMailNumberViewController>(navigation_->topViewController());
  }
  // Presses the alert button with that title.
  bool pressAlertButton(const std::string& title) {
    auto button = os::ui::driver::findByText(delegate_->window_, title);
    return button && os::ui::driver::tap(button);
  }
  // Whether the window shows the text (the list is covered by the pages pushed over it).
  bool shows(const std::string& text) const { return os::ui::driver::findByText(delegate_->window_, text) != nullptr; }
  // The number typed on the paper page, submitted and confirmed; the sandbox holds it back until the test
  // lets it go and the page gives up after 1 s: the keeper keeps it, and its read finds the order still waiting for
  // its number (not made yet). Call it under ASSERT_NO_FATAL_FAILURE.
  void submitAnsweredLate(QZSendBackMailNumberViewController& paper, const std::string& number) {
    paper.mailNumberTextField()->setText(number);
    paper.collectOrderService()->sessionManager()->transport()->setTimeoutInterval(1);
    sandbox_->state().setSetting("fault.slow-reply", std::string(kSubmitApi) + ":3600");
    paper.pressedSubmitButton();
    os::RunLoop::main().advance(1);
    ASSERT_TRUE(pressAlertButton("确认"));
    ASSERT_TRUE(waitFor([&] {
      auto kept = QZCActionKeeper::shared().held(kQZCWaybillKind, order_->orderId.value_or(""));
      return kept && kept->notMadeYet && !paper.isSubmitting();
    }, 20));
  }
  // The courier asks for a label on the electronic waybill page: the service issues the electronic
  // waybill and finishes the order with its number, but the printer is out of paper and nothing
  // prints. Returns the number the order now holds.
  std::string electronicWaybillIssued(const std::string& orderId) {
    bool done = false;
    std::string number;
    QZBLEPrinterService::sharedInstance().getWayBillData(
        os::longLongValue(orderId), os::longLongValue(order_->senderId.value_or("")),
        [&](os::Result<QZBLEPrinterWayBillDataModel> data) {
          done = true;
          if (data && data->waybillCode) number = *data->waybillCode;
        });
    EXPECT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->status, 40);
    EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->mailNo, number);
    return number;
  }
  std::shared_ptr<QZOrder> order_;
};

TEST_F(WaybillRoadTest, AScannedWaybillGoesToTheSandboxOnceAndTheDetailFollows) {
  std::string orderId = pickedUpOrder();
  auto scanner = openScanner();
  os::camera::sim::showPicture(waybillPicture("YT5000000001"));
  for (int i = 0; i < 3; ++i) os::camera::sim::deliverFrame();
  ASSERT_TRUE(waitFor([&] { return paperPage() != nullptr; }));
  os::camera::sim::waitForDecoding();
  os::RunLoop::main().drain();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  // One page for the code, however many frames read it; the number and the courier's company in it.
  size_t papers = 0;
  for (const auto& c : navigation_->viewControllers()) papers += std::dynamic_pointer_cast<QZSendBackMailNumberViewController>(c) != nullptr;
  EXPECT_EQ(papers, 1u);
  EXPECT_EQ(paper->mailNumberTextField()->text(), "YT5000000001");
  EXPECT_EQ(paper->selectedCPNameTextField()->text(), "沙盒速递");
  // The service's list (version 1) replaced the bundled one and is kept.
  ASSERT_TRUE(waitFor([&] { return QZXCPListInfo::stored() != nullptr; }));
  testsupport::saveScreen(*navigation_->view(), "paper_waybill_page");

  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(shows("[沙盒速递] YT5000000001"));
  ASSERT_TRUE(pressAlertButton("确认"));
  paper->pressedSubmitButton();  // a second tap while the first is in flight sends nothing
  ASSERT_TRUE(waitFor([&] { return sandbox::orderLife(sandbox_->state(), orderId)->status == 40; }));
  ASSERT_TRUE(waitFor([&] { return shows("订单完成"); }));
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
  auto life = *sandbox::orderLife(sandbox_->state(), orderId);
  EXPECT_EQ(life.mailNo, "YT5000000001");
  EXPECT_EQ(life.cpCode, "SBX");

  // 1.5 s later: the detail page, which leaves for the home screen.
  os::RunLoop::main().advance(1.4);
  EXPECT_EQ(navigation_->topViewController(), paper);
  os::RunLoop::main().advance(0.2);
  os::RunLoop::main().advance(1);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId));
  EXPECT_TRUE(detail->needPopToRootViewController());
  ASSERT_TRUE(waitFor([&] { return detail->mailNoView() != nullptr; }));
  EXPECT_TRUE(os::ui::driver::findByText(detail->mailNoView(), "沙盒速递:YT5000000001"));
  testsupport::saveScreen(*navigation_->view(), "order_detail_after_waybill");
}

TEST_F(WaybillRoadTest, AUsedNumberIsRefusedWithTheServersMessageAndTheTypedTextStays) {
  // Another order already has the number.
  ASSERT_NO_FATAL_FAILURE(anotherOrderHolds("YT5000000009"));
  std::string orderId = pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();  // "手动输入": an empty paper page
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  EXPECT_EQ(paper->mailNumberTextField()->text(), "");
  // Blanks are no number.
  paper->mailNumberTextField()->setText("   ");
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(shows("请输入运单号"));
  ASSERT_TRUE(pressAlertButton("确定"));
  os::RunLoop::main().advance(1);
  paper->mailNumberTextField()->setText("YT5000000009");
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));
  ASSERT_TRUE(waitFor([&] { return shows("运单号已被其他订单使用"); }));
  EXPECT_EQ(paper->mailNumberTextField()->text(), "YT5000000009");
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->status, 30);
  EXPECT_FALSE(paper->isSubmitting());
  // Back leaves the paper page and the scanner under it for the pick-up page.
  paper->back();
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController()));
}

// The service refuses the number (another order holds it) after the courier went back from the paper page
// to the pick-up page, the answer slow but in time: the pick-up page, which shows the order, says the
// refusal, once; the order still waits for its number.
TEST_F(WaybillRoadTest, ANumberRefusedAfterTheCourierWentBackIsSaidOnThePickUpPageOnce) {
  ASSERT_NO_FATAL_FAILURE(anotherOrderHolds("YT5000000009"));
  std::string orderId = pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  paper->mailNumberTextField()->setText("YT5000000009");
  sandbox_->state().setSetting("fault.slow-reply", std::string(kSubmitApi) + ":3600");
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));
  ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kSubmitApi) == 1; }));
  paper->back();  // he goes back before the answer
  paper.reset();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController()));
  EXPECT_FALSE(shows("运单号已被其他订单使用"));
  sandbox_->state().setSetting("fault.slow-reply", "");
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return !QZCActionKeeper::shared().held(kQZCWaybillKind, orderId); }));
  ASSERT_TRUE(waitFor([&] { return shows("运单号已被其他订单使用"); }));
  testsupport::saveScreen(*navigation_->view(), "pick_up_page_told_a_number_refused_after_it_went_back");
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCWaybillKind, orderId));
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->status, 30);
  os::RunLoop::main().advance(3);
  EXPECT_FALSE(shows("运单号已被其他订单使用"));
  EXPECT_TRUE(std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController()));
}

// The courier goes back from the paper page to the pick-up page before his number is answered: the
// answer comes late but in time (the sandbox holds it back), or the app gives up on it and the keeper's
// read finds it stored later. Either way the order is done: the pick-up page leaves, the order's detail
// takes its place, and it says "订单完成" once; never again after, nor on the pick-up page.
struct WentBackRow {
  const char* name;
  bool appGivesUp;  // the answer lost to the app's time-out: the keeper holds it, its read settles it
};
void PrintTo(const WentBackRow& row, std::ostream* out) { *out << row.name; }

class WaybillWentBackRoadTest : public WaybillRoadTest, public ::testing::WithParamInterface<WentBackRow> {};

TEST_P(WaybillWentBackRoadTest, ANumberStoredAfterTheCourierWentBackIsToldDoneOnceByTheNextPageShowingTheOrder) {
  const WentBackRow& row = GetParam();
  std::string orderId = pickedUpOrder();
  auto pickUp = navigation_->topViewController();
  ASSERT_TRUE(std::dynamic_pointer_cast<QZSenderOrderViewController>(pickUp));
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  std::string number = row.appGivesUp ? "YT5000000091" : "YT5000000090";
  if (row.appGivesUp) {
    ASSERT_NO_FATAL_FAILURE(submitAnsweredLate(*paper, number));
  } else {
    paper->mailNumberTextField()->setText(number);
    sandbox_->state().setSetting("fault.slow-reply", std::string(kSubmitApi) + ":3600");
    paper->pressedSubmitButton();
    os::RunLoop::main().advance(1);
    ASSERT_TRUE(pressAlertButton("确认"));
    ASSERT_TRUE(waitFor([&] { return sandbox_->gateway().heldBack(kSubmitApi) == 1; }));
  }
  // He goes back to the pick-up page before the number is stored.
  paper->back();
  paper.reset();
  os::RunLoop::main().advance(1);
  ASSERT_EQ(navigation_->topViewController(), pickUp);
  EXPECT_FALSE(shows("订单完成"));

  sandbox_->state().setSetting("fault.slow-reply", "");
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return sandbox::orderLife(sandbox_->state(), orderId)->status == 40; }));
  // Settled by the late answer, or by the keeper's next read (within its longest wait); the words
  // are the detail's, which stands in the pick-up page's place.
  ASSERT_TRUE(advanceUntil([&] { return shows("订单完成"); }, QZCConfirmRetry::kLongestWait + 1))
      << os::ui::driver::dump(*delegate_->window_);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId));
  testsupport::saveScreen(*navigation_->view(), std::string("order_detail_told_done_after_paper_page_went_") +
                                                    (row.appGivesUp ? "held" : "late"));
  EXPECT_FALSE(QZCActionKeeper::shared().held(kQZCWaybillKind, orderId));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCWaybillKind, orderId));
  // Said once: gone after its time, and not said again however long he stays, nor by a detail of the
  // order opened once more.
  os::RunLoop::main().advance(3);
  EXPECT_FALSE(shows("订单完成"));
  auto again = std::make_shared<QZOrderDetailViewController>();
  again->setOrderId(orderId);
  navigation_->pushViewController(again, false);
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  for (int i = 0; i < 4; ++i) {
    os::RunLoop::main().advance(0.5);
    EXPECT_FALSE(shows("订单完成"));
  }
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->mailNo, number);
}

INSTANTIATE_TEST_SUITE_P(Rows, WaybillWentBackRoadTest,
                         ::testing::Values(WentBackRow{"AnsweredLate", false}, WentBackRow{"HeldThenRead", true}),
                         [](const ::testing::TestParamInfo<WentBackRow>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(WaybillRoadTest, ALostAnswerReadsTheOrderAgainAndNothingIsSentTwice) {
  std::string orderId = pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  paper->mailNumberTextField()->setText("YT5000000077");
  // The sandbox stores the number, then the answer is lost on its way back.
  sandbox_->state().setSetting("fault.drop-reply", "vendrel.pobble.graborder.submitmailnowithcpcode");
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));
  ASSERT_TRUE(waitFor([&] { return shows("订单完成"); }));
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->mailNo, "YT5000000077");
  os::RunLoop::main().advance(1.6);
  EXPECT_TRUE(std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()));
}

}  // namespace

namespace {

constexpr const char* kDetailApi = "vendrel.pobble.graborder.queryorderdetailinfo";

// The answer is lost and the read after it fails too: the next taps send nothing until a read has
// told the page the order's state, and a number the server took then shows only as the success.
TEST_F(WaybillRoadTest, ALostAnswerWhoseReadFailsTooSendsNothingAgainUntilTheStateIsKnown) {
  std::string orderId = pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  paper->mailNumberTextField()->setText("YT5000000078");
  sandbox_->state().setSetting("fault.drop-reply", std::string(kSubmitApi) + "," + kDetailApi);
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));
  ASSERT_TRUE(waitFor([&] { return paper->isResultUnconfirmed() && !paper->isSubmitting(); }));
  ASSERT_TRUE(waitFor([&] { return shows(QZCOrderActions::kWaybillHeldMessage); }));
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->mailNo, "YT5000000078");
  os::RunLoop::main().advance(2.5);

  // The next tap reads the order again (failing once more) and sends nothing: no alert, no submission.
  paper->pressedSubmitButton();
  ASSERT_TRUE(waitFor([&] { return !paper->isSubmitting() && requests(logLines(), kDetailApi) >= 2; }));
  os::RunLoop::main().advance(1);
  EXPECT_FALSE(shows("确认回传运单号？"));
  EXPECT_TRUE(paper->isResultUnconfirmed());
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
  os::RunLoop::main().advance(2.5);
  // A read the keeper started meanwhile has had its answer dropped before the network is back (else the
  // tap waits for that read, which may fail or not, depending on the machine's speed).
  ASSERT_TRUE(waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));

  // The network is back: the tap reads the order, which the server finished, and shows the success only.
  sandbox_->state().setSetting("fault.drop-reply", "");
  paper->pressedSubmitButton();
  ASSERT_TRUE(waitFor([&] { return shows("订单完成"); }));
  EXPECT_FALSE(shows("运单号已回传"));
  EXPECT_FALSE(shows(QZCOrderActions::kWaybillHeldMessage));
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
  EXPECT_FALSE(paper->isResultUnconfirmed());
}

// A lost answer whose read finds the number stored shows the success alone, not a failure under it.
TEST_F(WaybillRoadTest, ALostAnswerThatWasStoredShowsOnlyTheSuccess) {
  pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  paper->mailNumberTextField()->setText("YT5000000079");
  sandbox_->state().setSetting("fault.drop-reply", kSubmitApi);
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));
  ASSERT_TRUE(waitFor([&] { return shows("订单完成"); }));
  std::string screen = os::ui::driver::dump(*delegate_->window_);
  EXPECT_EQ(screen.find("确认回传结果"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("网络"), std::string::npos) << screen;
  testsupport::saveScreen(*navigation_->view(), "paper_waybill_lost_answer_stored");
}

// After the success the detail stands above the root: the back gesture leads where its back button
// does, and the paper page of the done order is gone from the stack.
TEST_F(WaybillRoadTest, TheBackGestureOnTheDetailAfterASuccessLeadsWhereItsBackButtonDoes) {
  for (bool gesture : {true, false}) {
    std::string orderId = pickedUpOrder();
    auto root = navigation_->viewControllers().front();
    openScanner()->gotoBackMailNumberPage();
    os::RunLoop::main().advance(1);
    auto paper = paperPage();
    ASSERT_TRUE(paper);
    paper->mailNumberTextField()->setText(gesture ? "YT5000000080" : "YT5000000081");
    paper->pressedSubmitButton();
    os::RunLoop::main().advance(1);
    ASSERT_TRUE(pressAlertButton("确认"));
    ASSERT_TRUE(waitFor([&] { return shows("订单完成"); }));
    os::RunLoop::main().advance(2);
    auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId));
    for (const auto& c : navigation_->viewControllers()) {
      EXPECT_FALSE(std::dynamic_pointer_cast<QZSendBackMailNumberViewController>(c));
      EXPECT_FALSE(std::dynamic_pointer_cast<QZZBarScanController>(c));
    }
    if (gesture) {
      navigation_->popViewControllerAnimated(true);  // what the back gesture does
    } else {
      detail->back();
    }
    os::RunLoop::main().advance(1);
    EXPECT_EQ(navigation_->topViewController(), root) << (gesture ? "gesture" : "button");
    EXPECT_EQ(navigation_->viewControllers().size(), 1u);
  }
}

}  // namespace

namespace {

// A QR code holding two lines: refused on the scanner, no paper page, nothing reaches the sandbox.
TEST_F(WaybillRoadTest, AScannedCodeWithTwoLinesIsRefusedOnTheScannerAndNothingIsSent) {
  std::string orderId = pickedUpOrder();
  auto scanner = openScanner();
  os::camera::sim::showPicture(testsupport::codeOnPhoneScreen(testsupport::makeQRCode("YT5000000001\nSF1234567890")));
  for (int i = 0; i < 3; ++i) os::camera::sim::deliverFrame();
  os::camera::sim::waitForDecoding();
  ASSERT_TRUE(waitFor([&] { return shows(QZZBarScanController::kControlCharactersRefusal); }));
  EXPECT_EQ(navigation_->topViewController(), scanner);
  EXPECT_FALSE(paperPage());
  testsupport::saveScreen(*navigation_->view(), "scanner_refuses_two_lines");
  os::RunLoop::main().advance(1);
  EXPECT_EQ(requests(logLines(), kSubmit), 0u);
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->status, 30);
}

}  // namespace

namespace {

// The service unreachable at the confirmation (refused at the connection): the number never left the
// phone, so nothing was stored. A plain failure with the network's message, nothing held (the page
// sends again at the next confirmation, after the service is back) and the number stored once.
TEST_F(WaybillRoadTest, ANumberThatNeverLeftThePhoneIsAPlainFailureAndTheNextConfirmationSendsIt) {
  std::string orderId = pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  paper->mailNumberTextField()->setText("YT5000000085");
  ASSERT_TRUE(waitFor([&] { return QZCTrellisSessionManager::requestsInFlight() == 0; }));
  stopService();
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));
  ASSERT_TRUE(waitFor([&] { return !paper->isSubmitting() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  EXPECT_FALSE(paper->isResultUnconfirmed());
  EXPECT_TRUE(shows(os::net::transportErrorMessage(os::net::TransportErrorCode::cannotConnect)))
      << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(shows(QZCOrderActions::kWaybillHeldMessage));

  os::RunLoop::main().advance(12);
  startServiceAgain();
  EXPECT_EQ(requests(logLines(), kSubmit), 0u);
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->mailNo, "");
  os::RunLoop::main().advance(2.5);
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));  // the confirmation comes again: the number goes out
  ASSERT_TRUE(waitFor([&] { return shows("订单完成"); }));
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->mailNo, "YT5000000085");
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
}

}  // namespace

namespace {

// The number's answer comes late, after the app has given up (its time-out lowered to 1 s here, so
// the test waits on no real-time limit; the sandbox carries the request out when the test releases it).
// At the time-out the order still waits for its number (30): not made yet, while the request may still
// be stored. The keeper keeps it and reads on; the page is ready again ("确认回传", a tap would send the
// number again, answered "already done" should the first be stored), never "not stored". Once the
// sandbox has stored the number, the next read shows "订单完成", then the detail; one submission
// reached the sandbox.
TEST_F(WaybillRoadTest, ANumberAnsweredAfterTheAppGaveUpIsReadyAgainUntilStoredThenTheDetailFollows) {
  std::string orderId = pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  ASSERT_NO_FATAL_FAILURE(submitAnsweredLate(*paper, "YT5000000080"));
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->status, 30);  // not carried out yet
  EXPECT_FALSE(paper->isResultUnconfirmed());
  EXPECT_FALSE(shows(QZSendBackMailNumberViewController::kNotStoredMessage));
  EXPECT_EQ(paper->commitButton()->titleForState(os::ui::ControlState::normal),
            QZSendBackMailNumberViewController::kCommitTitle);
  os::RunLoop::main().advance(2.5);
  EXPECT_FALSE(shows(QZCOrderActions::kWaybillHeldMessage));
  testsupport::saveScreen(*navigation_->view(), "paper_waybill_answered_late_not_made_yet");

  // The sandbox stores the number when the test lets it go; the next read (within the longest wait) tells.
  // A waiting read may already be out when the number is stored: its answer may show the success before
  // the clock moves, so the clock moves on only in steps shorter than the success's 1.5 s.
  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return sandbox::orderLife(sandbox_->state(), orderId)->status == 40; }));
  ASSERT_TRUE(advanceUntil([&] { return shows("订单完成"); }, QZCConfirmRetry::kLongestWait + 1))
      << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(paper->isResultUnconfirmed());
  EXPECT_FALSE(shows(QZSendBackMailNumberViewController::kNotStoredMessage));
  os::RunLoop::main().advance(1.6);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId));
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->mailNo, "YT5000000080");
}

// The number's answer is lost and so is the read after it; the courier opens the scanner over the page.
// The keeper's next read, once the server answers again, finds the number stored while the scanner
// covers the page: the scanner stays. Back on the page, "订单完成", and 1.5 s later the detail.
TEST_F(WaybillRoadTest, ANumberSettledUnderTheScannerIsToldBackOnThePageAndLeavesTheScannerAlone) {
  std::string orderId = pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  paper->mailNumberTextField()->setText("YT5000000081");
  sandbox_->state().setSetting("fault.drop-reply", std::string(kSubmitApi) + "," + kDetailApi);
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));
  ASSERT_TRUE(waitFor([&] { return paper->isResultUnconfirmed() && !paper->isSubmitting(); }));
  os::RunLoop::main().advance(0.5);
  paper->pressedScanCodeButton();
  os::RunLoop::main().advance(1);
  auto top = navigation_->topViewController();
  ASSERT_TRUE(std::dynamic_pointer_cast<QZZBarScanController>(top));

  sandbox_->state().setSetting("fault.drop-reply", "");
  os::RunLoop::main().advance(QZCConfirmRetry::kFirstWait);
  ASSERT_TRUE(waitFor([&] { return !paper->isResultUnconfirmed(); }));
  os::RunLoop::main().advance(3);
  EXPECT_EQ(navigation_->topViewController(), top);
  EXPECT_FALSE(shows("订单完成"));

  navigation_->popViewControllerAnimated(false);
  os::RunLoop::main().advance(0.1);
  ASSERT_TRUE(waitFor([&] { return shows("订单完成"); })) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_EQ(navigation_->topViewController(), paper);
  os::RunLoop::main().advance(1.6);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId));
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
}

}  // namespace

namespace {

// The number is back already (sent before a relaunch whose answer never came): the service's
// "运单号已回传" settles it as done. The order is read: "订单完成", then the detail, never the refusal.
// The printer-out-of-paper road: the courier asked for a label, the service issued the electronic
// waybill and finished the order, nothing printed. He scans a paper number anyway: the service refuses
// it (2308, "运单号已回传"), and the page says so as the refusal it is, naming the number the order holds
// ("运单号未回传，订单已回传运单号 8890..."), never "订单完成"; the order's detail (which shows that number
// and offers its label again) then takes the page's place. The paper number is recorded nowhere, and
// sent once.
TEST_F(WaybillRoadTest, APaperNumberRefusedForAnOrderFinishedWithAnotherNumberIsToldAsARefusal) {
  std::string orderId = pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  std::string electronic = electronicWaybillIssued(orderId);
  ASSERT_FALSE(electronic.empty());
  paper->mailNumberTextField()->setText("YT5000000091");
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));
  std::string refusal = std::string(QZCOrderActions::kWaybillOtherNumberMessage) + electronic;
  ASSERT_TRUE(waitFor([&] { return shows(refusal); })) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(shows("订单完成"));
  EXPECT_FALSE(paper->isResultUnconfirmed());
  testsupport::saveScreen(*delegate_->window_, "waybill_paper_number_refused_for_another");
  os::RunLoop::main().advance(1.6);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId));
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->mailNo, electronic);
  EXPECT_FALSE(shows("订单完成"));
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
}

// The same road, back from the label's page before any paper number: the order's pick-up page reads
// the order again on coming back and shows what the service holds: the order is done, and its detail
// stands in the page's place, never the waybill step ("回传运单号", then "选择回传运单方式") as if no
// number were returned.
TEST_F(WaybillRoadTest, BackOnThePickUpPageOfAnOrderFinishedAboveItItsDetailTakesThePagesPlace) {
  std::string orderId = pickedUpOrder();
  auto page = std::dynamic_pointer_cast<QZSenderOrderViewController>(navigation_->topViewController());
  ASSERT_TRUE(page);
  page->viewMode()->readAgain();  // as a reload shows it: taken, waiting for its number
  ASSERT_TRUE(waitFor([&] { return page->viewMode()->state.get() == 30 && QZCTrellisSessionManager::requestsInFlight() == 0; }))
      << "state " << page->viewMode()->state.get() << ", requests out " << QZCTrellisSessionManager::requestsInFlight();
  auto above = std::make_shared<QZInternalBaseViewController>();  // the label's page, say
  navigation_->pushViewController(above, false);
  os::RunLoop::main().advance(0.5);
  electronicWaybillIssued(orderId);
  navigation_->popViewControllerAnimated(false);
  above.reset();
  ASSERT_TRUE(waitFor([&] {
    return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) != nullptr;
  })) << os::ui::driver::dump(*delegate_->window_);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId));
  std::weak_ptr<QZSenderOrderViewController> gone = page;
  page.reset();
  // The pick-up page of a done order has left the stack (a read it sent may hold it until answered).
  EXPECT_TRUE(waitFor([&] { return gone.expired(); }));
  for (const auto& c : navigation_->viewControllers()) EXPECT_FALSE(std::dynamic_pointer_cast<QZSenderOrderViewController>(c));
}

TEST_F(WaybillRoadTest, TheServicesNumberIsBackAlreadyAnswerShowsTheDoneOrder) {
  std::string orderId = pickedUpOrder();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  sandbox::OrderChange change;
  change.status = 40;
  std::vector<int> pushes;
  sandbox::OrderLife after;
  std::string error;
  ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), orderId, change, &pushes, &after, &error)) << error;
  paper->mailNumberTextField()->setText("YT5000000082");
  paper->pressedSubmitButton();
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(pressAlertButton("确认"));
  ASSERT_TRUE(waitFor([&] { return shows("订单完成"); })) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(shows("运单号已回传"));
  EXPECT_FALSE(paper->isResultUnconfirmed());
  os::RunLoop::main().advance(1.6);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId));
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
}

}  // namespace

namespace {

// A waybill number answered late (the app's time-out lowered to 1 s; the sandbox stores it when the
// test releases it), the app started again while it is kept. The keeper reads it at the sign-in: the
// order still waits for its number, not made yet. The order's pick-up page, as my orders opens it, shows
// "回传运单号" ready again, and so does a new paper page of the order ("确认回传"). Once the service has
// the number the order is done: the pick-up page leaves and the order's detail stands in its place,
// saying "订单完成". One submission.
TEST_F(WaybillRoadTest, ANumberKeptAtARelaunchIsReadyAgainOnTheOrdersPagesAndTheDoneOrdersDetailTakesThePickUpPagesPlace) {
  std::string orderId = pickedUpOrder();
  auto list = navigation_->viewControllers().front();
  openScanner()->gotoBackMailNumberPage();
  os::RunLoop::main().advance(1);
  auto paper = paperPage();
  ASSERT_TRUE(paper);
  ASSERT_NO_FATAL_FAILURE(submitAnsweredLate(*paper, "YT5000000083"));
  paper.reset();

  // The app quits and starts again: the pages and the keeper's memory are gone, the sign-in reads what
  // it kept.
  navigation_->setViewControllers({list}, false);
  os::RunLoop::main().advance(1);
  QZCActionKeeper::shared().resetForRelaunch();
  QZCActionKeeper::shared().ownersChanged();
  auto page = std::make_shared<QZSenderOrderViewController>();
  page->setOrderId(orderId);
  navigation_->pushViewController(page, false);
  ASSERT_TRUE(waitFor([&] { return page->data() != nullptr && QZCTrellisSessionManager::requestsInFlight() == 0; }));
  os::RunLoop::main().advance(0.5);
  auto bar = page->operView();
  EXPECT_EQ(page->viewMode()->state.get(), 30);
  ASSERT_TRUE(QZCActionKeeper::shared().held(kQZCWaybillKind, orderId));
  EXPECT_TRUE(QZCActionKeeper::shared().held(kQZCWaybillKind, orderId)->notMadeYet);
  EXPECT_EQ(bar->commitButton->titleForState(os::ui::ControlState::normal), "回传运单号");
  testsupport::saveScreen(*navigation_->view(), "pickup_page_waybill_not_made_yet_after_relaunch");

  // A paper page of the order offers it again too.
  auto again = std::make_shared<QZSendBackMailNumberViewController>();
  again->setOrderInfo(order_);
  navigation_->pushViewController(again, false);
  os::RunLoop::main().advance(1);
  EXPECT_EQ(again->commitButton()->titleForState(os::ui::ControlState::normal),
            QZSendBackMailNumberViewController::kCommitTitle);
  navigation_->popViewControllerAnimated(false);
  again.reset();
  os::RunLoop::main().advance(0.5);
  std::weak_ptr<QZSenderOrderViewController> gone = page;
  page.reset();
  bar.reset();

  sandbox_->gateway().releaseDelayed();
  ASSERT_TRUE(waitFor([&] { return sandbox::orderLife(sandbox_->state(), orderId)->status == 40; }));
  // The keeper's next read (within its longest wait) settles it; the number's success is said by the
  // detail, which stands in the pick-up page's place (the clock moves on in steps shorter than its words).
  ASSERT_TRUE(advanceUntil([&] { return shows("订单完成"); }, QZCConfirmRetry::kLongestWait + 1))
      << os::ui::driver::dump(*delegate_->window_);
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController()) != nullptr; }));
  ASSERT_EQ(navigation_->viewControllers().size(), 2u);
  EXPECT_EQ(navigation_->viewControllers().front(), list);
  auto detail = std::dynamic_pointer_cast<QZOrderDetailViewController>(navigation_->topViewController());
  EXPECT_EQ(detail->orderId(), std::optional<std::string>(orderId));
  EXPECT_FALSE(QZCActionKeeper::shared().hasUntold(kQZCWaybillKind, orderId));
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(requests(logLines(), kSubmit), 1u);
  EXPECT_EQ(sandbox::orderLife(sandbox_->state(), orderId)->mailNo, "YT5000000083");
}

}  // namespace
