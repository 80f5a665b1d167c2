/*
 * Checks what the grab page shows and sends, through the list view model and its rows. Small
 * builders assemble task replies, the gateway plays them back, and a query yields a new list whose
 * rows are then read or asked to grab. Distance and reward texts are tested on rows made by hand,
 * without a reply. Distances depend on the courier's position, which the fixture sets through
 * locate, so the order of locate and reading matters.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewModel.h"
#include "os/foundation/Format.h"
#include "tests/src/QZCTakingOrder/GrabFixture.h"

namespace {

using grabtest::GrabTest;
using os::Value;

constexpr os::location::Coordinate kHere{30.274085, 120.155070};

// Builds one task of a reply. A null province or order id leaves its key out altogether, which is
// how the tests make a task with gaps.
Value modelTask(const char* province, Value orderId, const char* package = "文件") {
  // The pickup window runs from 1797127200000 to 1797129000000, a difference of 1800000
  // milliseconds or 30 minutes. The row test expects exactly that interval.
  Value t = {{"package_type", package},
             {"order_source_desc", "官方"},
             {"sender_address", "杭州市西湖区文三路1号"},
             {"sender_latitude", "30.280000"},
             {"sender_longitude", "120.150000"},
             {"booking_type", 1},
             {"taking_immediately_desc", "预约"},
             {"carryout_start_time", 1797127200000},
             {"carryout_end_time", 1797129000000},
             {"timeout_warning_interval", 600000},
             {"time_type_desc", "30分钟"},
             {"time_type_tag_desc", "30分钟闪电上门"}};
  if (province) t["receiver_province"] = province;
  if (!orderId.is_null()) t["order_id"] = orderId;
  return t;
}

// Tells two kinds of empty group apart: null tasks leave task_list without task_dto, while an
// empty array gives a task_dto with nothing in it.
Value modelGroup(const char* id, Value tasks, const char* reward = "6.50") {
  Value g = {{"task_group_id", id}, {"reward", reward}, {"task_list", Value::object()}};
  if (!tasks.is_null()) g["task_list"]["task_dto"] = std::move(tasks);
  return g;
}

// The groups must form a list. Callers with one group wrap it in Value::array, so that the braces
// cannot be taken for a copy of the group itself.
Value modelReply(Value groups) { return {{"task_group_list", {{"task_group_dispatch_record_dto", std::move(groups)}}}}; }

class GrabViewModelTest : public GrabTest {
 protected:
  // Scripts the reply, queries from an empty list and returns the new list. Its checks are EXPECT
  // because gtest's ASSERT cannot be used in a function that returns a value, so after a timeout
  // the caller gets null.
  std::shared_ptr<QZCGrabOrderViewModel> load(const Value& data) {
    gateway_.succeed(kQZCGrabTaskListAPI, data);
    auto start = QZCGrabOrderViewModel::emptyViewModel();
    std::shared_ptr<QZCGrabOrderViewModel> got;
    start->queryAvailableOrdersWithSuccess([&](auto list) { got = list; }, nullptr);
    EXPECT_TRUE(waitFor([&] { return got != nullptr; }));
    EXPECT_FALSE(start->orders().has_value());  // the list that asked is left as it was
    return got;
  }
  // Makes a row whose sender lies the given number of metres from kHere on bearing 37. Twelve
  // decimals keep the rounding of the texts far below the millimetre steps used at the thresholds.
  static std::shared_ptr<QZCGrabOrderCellViewModel> rowAt(double meters) {
    auto sender = os::location::coordinateAtDistance(kHere, 37, meters);
    auto row = std::make_shared<QZCGrabOrderCellViewModel>();
    row->setSenderLatitude(os::format("%.12f", sender.latitude));
    row->setSenderLongitude(os::format("%.12f", sender.longitude));
    return row;
  }
};

TEST_F(GrabViewModelTest, RowsOnePerGroupWithTasksInReplyOrder) {
  auto list = load(modelReply({modelGroup("TG1", {modelTask("上海市", 9000001), modelTask(nullptr, Value(), "服饰"), modelTask("北京市", 9000003)}),
                          modelGroup("TG2", Value::array()), modelGroup("TG3", Value()),
                          modelGroup("TG4", Value::array({modelTask("广东省", 9000004)}), "0")}));
  ASSERT_TRUE(list && list->orders());
  // Four groups give two rows: TG2 has an empty task list and TG3 none at all, so both drop out.
  // TG4 stays although its reward is 0.
  ASSERT_EQ(list->count(), 2u);
  EXPECT_FALSE(list->isMock());
  const auto& first = *(*list->orders())[0];
  EXPECT_EQ(first.groupId(), "TG1");
  EXPECT_EQ(first.senderAddress(), "杭州市西湖区文三路1号");
  EXPECT_EQ(first.reward(), "6.50");
  EXPECT_EQ(first.senderLatitude(), "30.280000");
  EXPECT_EQ(first.senderLongitude(), "120.150000");
  // The second task has no province, and an empty text holds its place. The lists of a row run in
  // parallel, so skipping it would move 北京市 to the wrong task.
  EXPECT_EQ(first.receiverAddresses(), (std::vector<std::string>{"上海市", "", "北京市"}));
  EXPECT_EQ(first.goodsTypes(), (std::vector<std::string>{"文件", "服饰", "文件"}));
  EXPECT_EQ(first.orderSources(), (std::vector<std::string>{"官方", "官方", "官方"}));
  // Ids keep the type they had in the reply, here numbers, and the missing one becomes an empty
  // text.
  EXPECT_EQ(first.orderIds(), (Value{9000001, "", 9000003}));
  ASSERT_TRUE(first.bookingOrder());
  EXPECT_EQ(first.bookingOrder()->type, 1);
  EXPECT_EQ(first.bookingOrder()->takingImmediatelyDesc, "预约");
  EXPECT_EQ(first.bookingOrder()->carryOutTimeInterval(), 1800000);
  EXPECT_EQ(first.bookingOrder()->timeoutWarningInterval, 600000);
  EXPECT_EQ(first.bookingOrder()->timeTypeTagDesc, "30分钟闪电上门");
  EXPECT_EQ((*list->orders())[1]->groupId(), "TG4");
  // Each list and each row has services of its own.
  EXPECT_NE((*list->orders())[0]->grabOrderService(), (*list->orders())[1]->grabOrderService());
  EXPECT_NE(list->grabOrderService(), (*list->orders())[0]->grabOrderService());
}

TEST_F(GrabViewModelTest, ReplyWithoutUsableGroupsGivesAnEmptyList) {
  // Three ways to have nothing to show: no group list, an empty one, and a single group without
  // tasks.
  for (const Value& data : {Value::object(), modelReply(Value::array()), modelReply(Value::array({modelGroup("TG2", Value::array())}))}) {
    auto list = load(data);
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->orders().has_value()) << data;  // empty, not absent
    EXPECT_EQ(list->count(), 0u);
  }
}

TEST_F(GrabViewModelTest, FailureHandsTheErrorOn) {
  gateway_.failBusiness(kQZCGrabTaskListAPI, "5001", "系统繁忙");
  os::ErrorRef error;
  // The test keeps no pointer to this list after the statement, yet the error must still arrive.
  QZCGrabOrderViewModel::emptyViewModel()->queryAvailableOrdersWithSuccess(nullptr, [&](auto e) { error = e; });
  ASSERT_TRUE(waitFor([&] { return error != nullptr; }));
  EXPECT_EQ(error->localizedDescription(), "系统繁忙");
}

TEST_F(GrabViewModelTest, GrabSendsTheGroupAndItsSize) {
  auto list = load(modelReply(Value::array({modelGroup("TG1", {modelTask("上海市", 9000001), modelTask(nullptr, Value()), modelTask("北京市", 9000003)})})));
  gateway_.succeed(kQZCGrabApplyTaskAPI, {{"granted", true}});
  Value data;
  (*list->orders())[0]->grabOrderWithCpCode("SBX", [&](const Value& d) { data = d; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return !data.is_null(); }));
  auto sent = *gateway_.last(kQZCGrabApplyTaskAPI);
  EXPECT_EQ(sent["task_group"], "TG1");
  // The size counts the tasks of the group, including the middle one that has neither province nor
  // order id.
  EXPECT_EQ(sent["group_task_size"], "3");
  EXPECT_EQ(sent["cp_code"], "SBX");
  EXPECT_EQ(data, (Value{{"granted", true}}));
}

TEST_F(GrabViewModelTest, ListGrabSendsNothing) {
  bool called = false;
  QZCGrabOrderViewModel::emptyViewModel()->grabOrderWithGroupId(
      "TG1", "1", "SBX", [&](const Value&) { called = true; }, [&](auto) { called = true; });
  // Nothing is expected, so there is no event to wait for. Draining the main loop gives a wrongly
  // queued callback its chance to run before the checks.
  os::RunLoop::main().drain();
  EXPECT_FALSE(called);
  EXPECT_EQ(gateway_.count(kQZCGrabApplyTaskAPI), 0u);
}

TEST_F(GrabViewModelTest, DistanceTextsAtTheirThresholds) {
  EXPECT_EQ(rowAt(500)->distanceDesc(), kQZCUnknownDistanceText);  // no position known yet
  locate(kHere);
  // The unit follows the unrounded distance: 999.6 is below 1000 and reads 1000米, while 1000.001
  // reads 1.0公里. Likewise 99999 rounds up to 100.0公里, and only a distance beyond 100 kilometres
  // gives 100+公里.
  struct Case {
    double meters;
    const char* text;
  } cases[] = {  // the sender is placed from texts of 12 decimals: the seams are crossed by a millimetre
      {0, "0米"},           {999.4, "999米"},        {999.6, "1000米"},        {999.999, "1000米"},
      {1000.001, "1.0公里"}, {1049, "1.0公里"},        {12345, "12.3公里"},      {99999, "100.0公里"},
      {99999.999, "100.0公里"}, {100000.001, "100+公里"}, {2500000, "100+公里"}};
  for (const auto& c : cases) EXPECT_EQ(rowAt(c.meters)->distanceDesc(), c.text) << c.meters;

  // One unusable coordinate is enough to make the distance unknown, whether it is absent or an
  // empty text.
  auto missing = rowAt(500);
  missing->setSenderLatitude(std::nullopt);
  EXPECT_EQ(missing->distanceDesc(), kQZCUnknownDistanceText);
  auto empty = rowAt(500);
  empty->setSenderLongitude(std::string());
  EXPECT_EQ(empty->distanceDesc(), kQZCUnknownDistanceText);
  // Worked out anew: the courier moves, the text follows.
  auto row = rowAt(800);
  EXPECT_EQ(row->distanceDesc(), "800米");
  // The courier moves 700 metres on the opposite bearing, away from the sender, so 800 + 700 gives
  // 1500 metres.
  locate(os::location::coordinateAtDistance(kHere, 37 + 180, 700));
  EXPECT_EQ(row->distanceDesc(), "1.5公里");
}

TEST_F(GrabViewModelTest, RewardTexts) {
  // The amount is judged as a number but shown as received: "0.00" counts as zero and gives no
  // text, while "6.50" keeps its last zero. Text that is no number is treated like zero.
  struct Case {
    std::optional<std::string> reward;
    const char* text;
  } cases[] = {{"0", ""},         {"0.00", ""},   {"abc", ""}, {"", ""}, {std::nullopt, ""},
               {"6.78", "奖励6.78Pobmi"}, {"6.50", "奖励6.50Pobmi"}, {"1", "奖励1Pobmi"}};
  for (const auto& c : cases) {
    QZCGrabOrderCellViewModel row;
    row.setReward(c.reward);
    EXPECT_EQ(row.rewardDesc(), c.text) << c.reward.value_or("(absent)");
  }
}

TEST_F(GrabViewModelTest, DutyAndCourierInformationPassThrough) {
  gateway_.succeed(kQZCOnlineUpdateAPI, {{"online", false}});
  gateway_.succeed(kQZCPostmanInfoAPI, {{"handle_status", 2}, {"score", 12}, {"frezee_date", "2026-12-20"}});
  auto list = QZCGrabOrderViewModel::emptyViewModel();
  Value echoed;
  std::shared_ptr<QZPostmanExtendInfo> info;
  list->onlineUpdateWithStatus("0", [&](bool, const Value& d, auto) { echoed = d; });
  list->getInfo([&](auto i) { info = i; }, nullptr);
  // Two independent calls are under way, so the wait needs both results.
  ASSERT_TRUE(waitFor([&] { return !echoed.is_null() && info; }));
  EXPECT_EQ(echoed, (Value{{"online", false}}));
  // The empty default turns a missing parameter into a failed comparison.
  EXPECT_EQ(gateway_.last(kQZCOnlineUpdateAPI)->value("online_state", ""), "0");
  EXPECT_EQ(info->handleStatus, 2);
  EXPECT_EQ(info->score, 12);
  EXPECT_EQ(info->frezeeDate, "2026-12-20");

  gateway_.failBusiness(kQZCPostmanInfoAPI, "7", "查询失败");
  std::optional<std::string> message;
  list->getInfo(nullptr, [&](auto m) { message = m; });
  ASSERT_TRUE(waitFor([&] { return message.has_value(); }));
  EXPECT_EQ(message, "查询失败");
}

TEST_F(GrabViewModelTest, SampleListIsMarkedAndComplete) {
  auto list = QZCGrabOrderViewModel::mockViewModel();
  EXPECT_TRUE(list->isMock());
  ASSERT_EQ(list->count(), 6u);
  // Position i in each of the four lists describes the same task, so their lengths must agree in
  // the samples as well.
  for (const auto& row : *list->orders()) {
    EXPECT_TRUE(row->bookingOrder());
    EXPECT_EQ(row->receiverAddresses().size(), row->goodsTypes().size());
    EXPECT_EQ(row->receiverAddresses().size(), row->orderSources().size());
    EXPECT_EQ(row->receiverAddresses().size(), row->orderIds().size());
  }
}

}  // namespace
