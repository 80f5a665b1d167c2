/*
 * Runs the order list's view model against canned gateway replies, together with the phone number
 * service and the list's row cell. The view model asks for pages when the recording capability's
 * pull or more is called, splits each reply into orders in process and finished ones, and
 * publishes both lists through one observable. The fixture counts those publications, so the tests
 * check the lists' contents and also how often observers are told. After a load, orders reported
 * through the action watch are moved, replaced or ignored without another list request.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/MyOrder/QZCPhoneService.h"
#include "QZCTakingOrder/MyOrder/QZMyOrderListViewCell.h"
#include "QZCTakingOrder/MyOrder/QZMyOrderListViewModel.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "os/foundation/NotificationCenter.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/ui/Screens.h"

using os::Value;

namespace {

using takingordertest::RecordingCapability;

// One order as the gateway sends it. The finished flag is given apart from the status, so both
// have to be set to agree.
Value order(const std::string& id, int status, bool finished, long long type = 1) {
  return {{"order_id", id}, {"order_status", status}, {"has_finished", finished}, {"order_type", type}};
}

// An order as the rest of the app reports it. Its description differs from anything the loaded
// page carries, so a row replaced in place can be told from the row that was there before.
QZOrder changed(const std::string& id, int status, long long type = 1) {
  QZOrder o;
  o.orderId = id;
  o.orderStatus = status;
  o.orderType = type;
  o.orderStatusDesc = "新状态";
  return o;
}

// Reduces a list to its ids, in order. An order without an id becomes "?", so it shows up in a
// failed comparison instead of being dropped.
std::vector<std::string> ids(const std::vector<QZOrder>& list) {
  std::vector<std::string> out;
  for (const auto& o : list) out.push_back(o.orderId.value_or("?"));
  return out;
}

// The canned reply stays the same whatever page is asked for: orders 1 and 3 in process, 2
// finished, and more to come. Loading twice therefore adds the same three orders again.
class FullRecordList : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    gateway_.succeed(QZCMyOrderService::kMyOrdersAPI,
                     {{"list_result",
                       {{"is_end", false},
                        {"list", {{"order_info", {order("1", 20, false), order("2", 40, true), order("3", 30, false)}}}}}}});
    vm_ = QZMyOrderListViewModel::create();
    capability_ = std::make_shared<RecordingCapability>();
    vm_->setCommonCapability(capability_);
    // Subscribing delivers the current, still empty lists at once, so the count already stands at
    // 1 when a test starts.
    token_ = vm_->list.subscribe([this](const std::vector<std::vector<QZOrder>>&) { ++updates_; });
  }
  void TearDown() override {
    // The subscription captures the fixture, so it ends before the view model and the gateway go.
    token_.reset();
    vm_.reset();
    GatewayTest::TearDown();
  }
  // Runs one load to its end. Both counters are read before the start, because the end is
  // recognised by the loading indicator being hidden once more than before; exactly one list
  // request must have gone out by then.
  void loadAndWait(const std::function<void()>& start) {
    size_t before = gateway_.count(QZCMyOrderService::kMyOrdersAPI);
    int hidden = capability_->hidden();
    start();
    ASSERT_TRUE(waitFor([&] { return capability_->hidden() > hidden; }));
    EXPECT_EQ(gateway_.count(QZCMyOrderService::kMyOrdersAPI), before + 1);
  }
  std::shared_ptr<QZMyOrderListViewModel> vm_;
  std::shared_ptr<RecordingCapability> capability_;
  os::ObservationTokenRef token_;
  int updates_ = 0;
};

}  // namespace

TEST_F(FullRecordList, LoadsTwentyAtATimeSplittingFinishedOrders) {
  EXPECT_EQ(updates_, 1);  // the empty lists at once
  loadAndWait(capability_->pull);
  auto sent = *gateway_.last(QZCMyOrderService::kMyOrdersAPI);
  EXPECT_EQ(sent["pageindex"], "1");
  EXPECT_EQ(sent["pagesize"], "20");
  EXPECT_EQ(ids(vm_->processList()), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(ids(vm_->completeList()), (std::vector<std::string>{"2"}));
  // The index names the page to ask for next, so it has moved to 2 after page 1 arrived.
  EXPECT_EQ(vm_->pageIndex(), 2);
  EXPECT_EQ(updates_, 2);
  ASSERT_EQ(vm_->list.get().size(), 2u);
  EXPECT_EQ(ids(vm_->list.get()[0]), ids(vm_->processList()));
  loadAndWait(capability_->more);
  EXPECT_EQ((*gateway_.last(QZCMyOrderService::kMyOrdersAPI))["pageindex"], "2");
  // The second page is added to the first: 2 orders in process from each reply make 4.
  EXPECT_EQ(vm_->processList().size(), 4u);
  EXPECT_EQ(capability_->shown(), 2);
}

// The index stays at 2 after the failure, so a retry asks for the same page again. The lists are
// neither cleared nor published anew.
TEST_F(FullRecordList, AFailedPageKeepsThePageIndexAndTheLists) {
  loadAndWait([&] { vm_->loadData(); });
  gateway_.failGateway(QZCMyOrderService::kMyOrdersAPI, 27, "Invalid session");
  int before = updates_;
  loadAndWait([&] { vm_->loadMore(); });
  EXPECT_EQ(vm_->pageIndex(), 2);
  EXPECT_EQ(vm_->processList().size(), 2u);
  EXPECT_EQ(updates_, before);
  EXPECT_FALSE(vm_->isEnd());
}

TEST_F(FullRecordList, ChangedOrdersMoveBetweenTheLists) {
  loadAndWait([&] { vm_->loadData(); });
  // The cases build on each other: each expected list is what the previous case left, plus this
  // change. Order 5, for instance, enters in front in the third case and is moved to the finished
  // list by the last one. Reordering the rows breaks the expectations.
  struct Case {
    QZOrder order;
    std::vector<std::string> process, complete;
    bool update;
  } cases[] = {
      {changed("9", 40), {"1", "3"}, {"2"}, false},          // finished, not in process: nothing
      {changed("1", 20), {"1", "3"}, {"2"}, false},          // already in process: not twice
      {changed("5", 20), {"5", "1", "3"}, {"2"}, true},      // new to pick up: in front
      {changed("6", 55, 11), {"6", "5", "1", "3"}, {"2"}, true},  // company order of any status
      {changed("7", 55), {"6", "5", "1", "3"}, {"2"}, false},     // other status: nothing
      {changed("3", 30), {"6", "5", "1", "3"}, {"2"}, true},      // replaced in place
      {changed("1", 40), {"6", "5", "3"}, {"1", "2"}, true},      // finished: moved to the front
      {changed("5", -1), {"6", "3"}, {"5", "1", "2"}, true},      // cancelled: marked and moved
  };
  for (const auto& c : cases) {
    int before = updates_;
    // As the pages learn it: an order action's answer or a page's own read of the order.
    QZCActionWatch::changedElsewhere(kQZCTakePackageKind, c.order.orderId.value_or(""), std::make_shared<QZOrder>(c.order));
    EXPECT_EQ(ids(vm_->processList()), c.process) << c.order.orderId.value_or("");
    EXPECT_EQ(ids(vm_->completeList()), c.complete) << c.order.orderId.value_or("");
    // A change is published once even when it touches both lists, as when order 1 leaves one and
    // enters the other. A report that changes nothing must stay silent.
    EXPECT_EQ(updates_ - before, c.update ? 1 : 0) << c.order.orderId.value_or("");
  }
  // The cancelled order was reported with the description "新状态"; the view model puts its own text
  // in place of it.
  EXPECT_EQ(vm_->completeList()[0].orderStatusDesc, "已取消");
  EXPECT_EQ(vm_->completeList()[0].orderStatus, -1);
  EXPECT_EQ(vm_->processList()[1].orderStatusDesc, "新状态");  // the replaced one
  // The watch carries payloads of any type. One that is not an order is ignored, although its id
  // matches an order in the list.
  QZCActionWatch::changedElsewhere(kQZCTakePackageKind, "3", std::string("not an order"));
  EXPECT_EQ(vm_->processList().size(), 2u);
}

// The reply holds the map as JSON text inside a string, so it is parsed a second time before the
// callback gets it. An empty list of numbers is still sent, as an empty parameter.
TEST_F(FullRecordList, PhoneNumbersForWaybillsJoinedWithCommas) {
  QZCPhoneService service;
  gateway_.succeed(QZCPhoneService::kMobilesAPI, {{"mobile_map", R"({"A":"13800000001","B":"13800000002"})"}});
  struct Case {
    std::vector<std::string> numbers;
    const char* sent;
  } cases[] = {{{"A", "B", "C"}, "A,B,C"}, {{}, ""}, {{"X"}, "X"}};
  for (const auto& c : cases) {
    Value map;
    bool done = false;
    service.requestPhoneNumberWithMailNumbers(c.numbers, [&](const Value& m) { map = m; done = true; }, nullptr);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ((*gateway_.last(QZCPhoneService::kMobilesAPI))["mailno_list"], c.sent);
    EXPECT_EQ(map["B"], "13800000002");
  }
  gateway_.succeed(QZCPhoneService::kMobilesAPI, {{"mobile_map", "{not json"}});
  // Starts as a number so that the null found below must have come from the callback. Text that
  // cannot be parsed counts as success with a null map, not as a failure.
  Value map = 1;
  bool done = false;
  service.requestPhoneNumberWithMailNumbers({"A"}, [&](const Value& m) { map = m; done = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_TRUE(map.is_null());
  gateway_.failBusiness(QZCPhoneService::kMobilesAPI, "1", "失败");
  bool failed = false;
  service.requestPhoneNumberWithMailNumbers({"A"}, nullptr, [&](const os::ErrorRef&) { failed = true; });
  ASSERT_TRUE(waitFor([&] { return failed; }));
}

// One cell is filled again for each case, as a table reuses its rows, so what an earlier order
// showed must not linger. The last case checks this for the judgement label, visible in the row
// before it.
TEST(FullRecordRow, TextsJudgementTagAndOrderNumberPlace) {
  os::RunLoop::main().reset();
  auto cell = std::make_shared<QZMyOrderListViewCell>(os::ui::TableViewCellStyle::defaultStyle, "row");
  cell->setFrame({0, 0, 375, QZMyOrderListViewCell::kRowHeight});
  QZOrder o;
  o.orderId = "9000001";
  o.createTime = "2026-12-13 09:30:00";
  o.sourceAddress = "西湖区文三路1号";
  o.sender = QZCustom();
  o.sender->name = "王女士";
  struct Case {
    int status;
    std::optional<std::string> judgement;
    long long type;
    const char* state;
    bool judgementShown;
    uint32_t colour;
    bool tag;
    // Where the order number starts when there is no company tag: 16 with nothing before it, 100
    // behind a judgement. With a tag the position is worked out from the tag's frame, and -1 is
    // never compared.
    double idLeading;
  } cases[] = {
      {20, std::nullopt, 1, "待取件", false, 0, false, 16},
      {30, "2", 1, "待回单", true, 0x14C070, false, 100},
      {40, "1", 11, "已完成", true, 0x0587FF, true, -1},
      {-1, "0", 11, "已取消", true, 0xFD5645, true, -1},
      {40, "99", 11, "已完成", false, 0, true, -1},
  };
  for (const auto& c : cases) {
    o.orderStatus = c.status;
    o.orderStatusDesc = c.state;
    o.validateStatusCode = c.judgement;
    // The description is set in all cases, so the code alone decides whether a judgement shows:
    // none and the unknown "99" both hide it.
    o.validateStatusDesc = "判定";
    o.orderType = c.type;
    cell->setData(o);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->stateLabel()->text(), c.state);
    EXPECT_EQ(!cell->orderJudgementStateLabel()->isHidden(), c.judgementShown) << c.state;
    if (c.judgementShown) {
      EXPECT_EQ(cell->orderJudgementStateLabel()->textColor(), os::ui::Color::rgb(c.colour));
    }
    // The tag is taken out of the view tree when not needed, so its superview is what tells, not
    // its hidden flag.
    bool tagShown = cell->tagCompanyOrder()->superview() != nullptr;
    EXPECT_EQ(tagShown, c.tag);
    EXPECT_EQ(cell->orderIdLabel()->text(), "订单编号：9000001");
    double idX = cell->orderIdLabel()->frame().origin.x;
    if (c.tag) {
      // The number follows 16 points behind the tag's right edge.
      EXPECT_EQ(idX, cell->tagCompanyOrder()->frame().origin.x + cell->tagCompanyOrder()->frame().size.width + 16);
      double tagX = cell->tagCompanyOrder()->frame().origin.x;
      if (c.judgementShown) {
        EXPECT_GT(tagX, 16);
      } else {
        EXPECT_EQ(tagX, 16);
      }
    } else {
      EXPECT_EQ(idX, c.idLeading);
    }
  }
  EXPECT_EQ(cell->timeLabel()->text(), "2026-12-13 09:30:00");
  EXPECT_EQ(cell->nameLabel()->text(), "王女士");
  EXPECT_EQ(cell->addressLabel()->text(), "西湖区文三路1号");
  testsupport::saveScreen(*cell, "full_record_order_row");
  // These two properties take effect as soon as they are set, without filling the cell again.
  cell->showLine.set(false);
  EXPECT_TRUE(cell->imaginaryLine()->isHidden());
  cell->stateColor.set(os::ui::Color::rgb(0x123456));
  EXPECT_EQ(cell->stateLabel()->textColor(), os::ui::Color::rgb(0x123456));
  o.orderId = "";
  cell->setData(o);
  EXPECT_TRUE(cell->orderIdLabel()->isHidden());
}
