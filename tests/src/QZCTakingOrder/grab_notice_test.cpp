/*
 * Checks what a push message yields for a local notification: an optional text plus the user
 * information. A table pairs each message and push type with the expected result, and one loop
 * runs every row through localNotificationFor and compares. A notice without text differs from no
 * notice at all: the table holds rows of the first kind, and the last loop covers push types that
 * give the second.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "os/foundation/Value.h"

namespace {

using os::Value;

Value taskMessage(Value tasks) {
  return {{"task_group_id", "G7"}, {"task_list", {{"task_dto", std::move(tasks)}}}};
}

// The notice an order push would announce while the app is not active: its text by type, and the
// five entries of user information the notification carries.
TEST(GrabOrderNotice, TextAndUserInformationFollowThePushType) {
  const Value task = {{"sender_user_name", "王女士"}, {"package_type", "其他"}, {"order_id", 31}, {"task_id", 41}};
  // Name, prices and ids sit under task_info here. The amount in the text is the sum of both
  // prices, one a string and one a number: 12.30 + 2.01 = 14.31. The paid row expects an empty
  // group id although the message has G8.
  const Value paid = {{"task_info",
                       {{"sender_user_name", "李先生"}, {"real_price", "12.30"}, {"added_price", 2.01},
                        {"order_id", 32}, {"task_id", 42}}},
                      {"task_group_id", "G8"}};
  struct Case {
    const char* what;
    Value message;
    long long type;
    std::optional<std::string> text;
    // Ids missing from the message are expected as 0, not as absent entries.
    Value orderId, taskId;
    std::string groupId;
  } cases[] = {
      {"new order", taskMessage(Value::array({task})), 10, "王女士需要寄包裹，请快速响应。", 31, 41, "G7"},
      {"company order", taskMessage(Value::array({task})), 11, "[公司派单]王女士需要寄包裹，请快速响应。", 31, 41, "G7"},
      {"company order 12", taskMessage(Value::array({{{"sender_user_name", "赵"}, {"package_type", "文件"}}})), 12,
       "[公司派单]赵需要寄文件，请快速响应。", 0, 0, "G7"},
      {"no task", taskMessage(Value::array()), 10, std::nullopt, 0, 0, "G7"},
      {"cancelled by the sender",
       {{"cancel_type", true}, {"cancel_user_name", "周"}, {"order_id", 33}, {"task_id", 43}, {"task_group_id", "G9"}},
       17, "周取消了寄件订单。", 33, 43, "G9"},
      {"cancelled otherwise", {{"cancel_type", false}, {"cancel_user_name", "周"}}, 17, std::nullopt, 0, 0, ""},
      {"paid", paid, 18, "李先生支付了寄件订单，支付金额为14.31元。", 32, 42, ""},
  };
  for (const auto& c : cases) {
    auto notice = QZCGrabOrderViewController::localNotificationFor(c.message, c.type);
    // Must stop the test here, since the lines below dereference the notice.
    ASSERT_TRUE(notice) << c.what;
    EXPECT_EQ(notice->first, c.text) << c.what;
    const Value& info = notice->second;
    EXPECT_EQ(info.size(), 5u) << c.what;
    EXPECT_EQ(info["QZOrderStatusChangeType"], Value(c.type)) << c.what;
    EXPECT_EQ(info["orderId"], c.orderId) << c.what;
    EXPECT_EQ(info["status"], Value(0)) << c.what;
    EXPECT_EQ(info["taskGroupId"], Value(c.groupId)) << c.what;
    EXPECT_EQ(info["taskId"], c.taskId) << c.what;
  }
  // The message is one that gives a text under type 10, so only the type can be the reason for no
  // notice.
  for (long long other : {0LL, 13LL, 19LL, 99LL, 200LL}) {
    EXPECT_FALSE(QZCGrabOrderViewController::localNotificationFor(taskMessage(Value::array({task})), other)) << other;
  }
}

}  // namespace
