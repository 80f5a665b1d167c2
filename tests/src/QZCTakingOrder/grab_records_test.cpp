/*
 * Checks how JSON replies become the grab list's record models and the reward tip, and how they
 * are written back. One sample reply is parsed through the nested levels of result, group list,
 * group, task list and task, with gaps placed in it on purpose. The other tests cover the element
 * classes the wrappers name, an empty and a null reply, and the forms in which a success flag may
 * arrive. The tip is also archived and restored to show that nothing is lost on the way.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderResultTrellisModel.h"
#include "QZCTakingOrder/GrabOrder/QZRewardTip.h"
#include "os/model/Model.h"

namespace {

// The first task carries every key checked below and the second only an order id, so full and
// missing data are read in one pass. TG2 has a task list without tasks, TG3 one with an empty
// array.
const char* kReply = R"({
  "current_page_index": 1, "has_next": false, "total_count": 3,
  "task_group_list": {"task_group_dispatch_record_dto": [
    {"reward": "6.50", "task_group_id": "TG1", "task_nums": 2, "task_list": {"task_dto": [
      {"added_price": "2.00", "order_source": 1, "package_type": "文件", "receiver_address": "上海市浦东新区",
       "receiver_province": "上海市", "sender_address": "杭州市西湖区文三路1号", "sender_latitude": "30.274085",
       "sender_longitude": "120.155070", "sender_province": "浙江省", "sender_user_id": 3000001,
       "sender_user_name": "王女士", "task_id": 109000001, "time_type": 1, "order_source_desc": "官方",
       "order_id": 9000001, "booking_type": 1, "taking_immediately_desc": "预约",
       "reservation_start_time": 5, "reservation_end_time": 6, "carryout_start_time": 1765600000000,
       "carryout_end_time": 1765601800000, "timeout_warning_interval": 600000, "time_type_desc": "30分钟",
       "time_type_tag_desc": "30分钟闪电上门"},
      {"order_id": 9000002}]}},
    {"reward": "1", "task_group_id": "TG2", "task_list": {}},
    {"task_group_id": "TG3", "task_list": {"task_dto": []}}]}})";

TEST(GrabRecords, TaskListReplyReadUnderSnakeCaseKeys) {
  auto r = QZCGrabOrderResultTrellisModel::modelWithJSON<QZCGrabOrderResultTrellisModel>(os::Value(kReply));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->currentPageIndex, 1);
  // The JSON false is read into a number, hence the comparison with 0.
  EXPECT_EQ(r->hasNext, 0);
  EXPECT_EQ(r->totalCount, 3);
  ASSERT_TRUE(r->taskGroupList && r->taskGroupList->taskGroupDispatchRecordDto);
  const auto& groups = *r->taskGroupList->taskGroupDispatchRecordDto;
  // Has to be an ASSERT: the lines below index the groups, and a short vector would be read past
  // its end.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].reward, "6.50");
  EXPECT_EQ(groups[0].taskGroupId, "TG1");
  EXPECT_EQ(groups[0].taskNums, 2);
  const auto& tasks = *groups[0].taskList->taskDto;
  ASSERT_EQ(tasks.size(), 2u);
  const auto& t = tasks[0];
  EXPECT_EQ(t.addedPrice, "2.00");
  EXPECT_EQ(t.orderSource, 1);
  EXPECT_EQ(t.packageType, "文件");
  EXPECT_EQ(t.receiverAddress, "上海市浦东新区");
  EXPECT_EQ(t.receiverProvince, "上海市");
  EXPECT_EQ(t.senderAddress, "杭州市西湖区文三路1号");
  EXPECT_EQ(t.senderLatitude, "30.274085");
  EXPECT_EQ(t.senderLongitude, "120.155070");
  EXPECT_EQ(t.senderProvince, "浙江省");
  EXPECT_EQ(t.senderUserId, 3000001);
  EXPECT_EQ(t.senderUserName, "王女士");
  EXPECT_EQ(t.taskId, 109000001);
  EXPECT_EQ(t.timeType, 1);
  EXPECT_EQ(t.orderSourceDesc, "官方");
  EXPECT_EQ(t.orderId, 9000001);
  EXPECT_EQ(t.bookingType, 1);
  EXPECT_EQ(t.takingImmediatelyDesc, "预约");
  EXPECT_EQ(t.reservationStartTime, 5);
  EXPECT_EQ(t.reservationEndTime, 6);
  EXPECT_EQ(t.carryoutStartTime, 1765600000000);
  // End minus start is 1800000 ms, the 30 minutes that the description texts name.
  EXPECT_EQ(t.carryoutEndTime, 1765601800000);
  EXPECT_EQ(t.timeoutWarningInterval, 600000);
  EXPECT_EQ(t.timeTypeDesc, "30分钟");
  EXPECT_EQ(t.timeTypeTagDesc, "30分钟闪电上门");
  // Missing keys: absent texts and numbers, 0 for the plain integers (a timed window of length 0).
  const auto& bare = tasks[1];
  // Optional fields keep "not sent" apart from a real value, while the plain integers below cannot
  // tell a missing key from a sent 0.
  EXPECT_EQ(bare.receiverProvince, std::nullopt);
  EXPECT_EQ(bare.taskId, std::nullopt);
  EXPECT_EQ(bare.bookingType, 0);
  EXPECT_EQ(bare.carryoutEndTime - bare.carryoutStartTime, 0);
  // A task list without "task_dto" and one with an empty array.
  EXPECT_FALSE(groups[1].taskList->taskDto.has_value());
  EXPECT_TRUE(groups[2].taskList->taskDto->empty());
  // The JSON written back uses the same keys.
  auto back = os::model::toJSON(t);
  // The nested reply came in under snake case keys, so the camel case field names must be mapped
  // in both directions.
  EXPECT_EQ(back["time_type_tag_desc"], "30分钟闪电上门");
  EXPECT_EQ(back["order_id"], 9000001);
}

// The maps are keyed by the property name in camel case, not by the JSON key. Their values are the
// class names of the array elements, so renaming a property or an element class has to be followed
// here.
TEST(GrabRecords, WrappersNameTheirElementClasses) {
  EXPECT_EQ(QZCGrabOrderGroupListBridgeTrellisModel().modelContainerPropertyGenericClass(),
            (os::Value{{"taskGroupDispatchRecordDto", "QZCGrabOrderGroupListTrellisModel"}}));
  EXPECT_EQ(QZCGrabOrderTaskListBridgeTrellisModel().modelContainerPropertyGenericClass(),
            (os::Value{{"taskDto", "QZCGrabOrderTaskListTrellisModel"}}));
}

// An empty object still gives a model, with its group list absent, but a null value gives no model
// at all. Callers have to handle both results.
TEST(GrabRecords, ReplyWithoutGroupList) {
  auto r = QZCGrabOrderResultTrellisModel::modelWithJSON<QZCGrabOrderResultTrellisModel>(os::Value::object());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->taskGroupList.has_value());
  EXPECT_FALSE(QZCGrabOrderResultTrellisModel::modelWithJSON<QZCGrabOrderResultTrellisModel>(os::Value()));
}

// The flag may arrive as a boolean, a string or a number, and isSuccess() brings these to one
// boolean.
TEST(GrabRecords, RewardTipSuccessReadAsBoolean) {
  struct Case {
    os::Value success;
    bool expected;
  } cases[] = {{true, true}, {"true", true}, {1, true}, {false, false}, {"false", false}, {os::Value(), false}};
  for (const auto& c : cases) {
    os::Value json = {{"reward_tip", "多抢多得"}, {"reward_tip_link", "https://h5.example/tip"}, {"error_msg", "无"}};
    // A null in the table stands for a reply without the key, which must read as false.
    if (!c.success.is_null()) json["success"] = c.success;
    auto tip = QZRewardTip::modelWithJSON<QZRewardTip>(json);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->isSuccess(), c.expected) << c.success;
    EXPECT_EQ(tip->rewardTip, "多抢多得");
    EXPECT_EQ(tip->rewardTipLink, "https://h5.example/tip");
    EXPECT_EQ(tip->errorMsg, "无");
  }
  // Archived and read back by class name (the shared cache keeps it so).
  QZRewardTip tip;
  tip.rewardTip = "x";
  tip.success = "true";
  // The archive returns a base pointer, so the cast also proves that the restored object has the
  // right class before the values are compared.
  auto back = std::dynamic_pointer_cast<QZRewardTip>(os::model::unarchive(os::model::archive(tip)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == tip);
}

}  // namespace
