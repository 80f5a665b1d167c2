#include <gtest/gtest.h>

#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Orders.h"

using os::Value;
using sandboxtest::Outcome;

namespace {

constexpr const char* kMyGroups = "vendrel.pobble.graborder.querymygrouporders";
constexpr const char* kMyOrders = "vendrel.pobble.graborder.querymyorders";
constexpr const char* kGrab = "vendrel.pobble.graborder.applytask";
constexpr const char* kDevice = R"({"BSSID":"", "SSID":"", "wifiIP":"", "cellularIP":"10.0.0.2"})";

class SandboxMyOrdersTest : public sandboxtest::SandboxTest {
 protected:
  void actAs(const std::string& userId) {
    context()->setUserId(userId);
    context()->setSessionId(sandbox_->state().createSession(userId));
  }
  std::string newGroup(int receivers) {
    sandbox::OrderRequest request;
    request.receivers = receivers;
    return sandbox::createTaskGroup(sandbox_->state(), request)["task_group_id"];
  }
  Outcome grab(const std::string& group, int size) {
    return call("GET", kGrab, {{"courier_id", "10001"}, {"task_group", group}, {"cp_code", "SBX"},
                               {"device_info", kDevice}, {"group_task_size", std::to_string(size)}});
  }
  Value myPage(long long start, long long size) {
    Outcome out = call("GET", kMyGroups, {{"pageindex", start}, {"pagesize", size}});
    EXPECT_TRUE(out.ok) << (out.error ? out.error->description() : "");
    return out.data;
  }
  static const Value& pending(const Value& page) {
    return page["un_complete_task_group_list"]["task_group_dto"];
  }
};

}  // namespace

TEST_F(SandboxMyOrdersTest, AGrabbedGroupShowsUnderMyOrdersWithItsDeadline) {
  actAs("10001");
  EXPECT_TRUE(pending(myPage(1, 10)).empty());
  std::string id = newGroup(2);
  ASSERT_TRUE(grab(id, 2).ok);
  Value page = myPage(1, 10);
  EXPECT_TRUE(page["is_end"].get<bool>());
  ASSERT_EQ(pending(page).size(), 1u);
  const Value& group = pending(page)[0];
  auto record = sandbox_->state().order(id);
  ASSERT_TRUE(record);
  const Value& task = (*record)["task_list"]["task_dto"][0];
  EXPECT_EQ(group["group_addr"], task["sender_address"]);
  EXPECT_EQ(group["group_sender_name"], task["sender_user_name"]);
  ASSERT_EQ(group["task_list"]["task_dto"].size(), 2u);
  const Value& row = group["task_list"]["task_dto"][0];
  EXPECT_EQ(row["status_code"], 2);
  EXPECT_EQ(row["status_desc"], "待取件");
  EXPECT_EQ(row["expect_got_date_long"], task["carryout_end_time"]);
  EXPECT_EQ(row["order_id"], task["order_id"]);
  EXPECT_EQ(row["grasp_date"].get<std::string>().size(), 19u);  // yyyy-MM-dd HH:mm:ss
  // Another courier does not see it.
  actAs("10002");
  EXPECT_TRUE(pending(myPage(1, 10)).empty());
}

TEST_F(SandboxMyOrdersTest, PagesFollowTheNextStartIdToTheEnd) {
  actAs("10001");
  std::vector<std::string> grabbed;
  for (int i = 0; i < 5; ++i) {
    grabbed.push_back(newGroup(1));
    ASSERT_TRUE(grab(grabbed.back(), 1).ok);
  }
  std::vector<std::string> seen;
  long long start = 1;
  int pages = 0;
  while (true) {
    Value page = myPage(start, 2);
    ++pages;
    for (const auto& g : pending(page)) seen.push_back(os::stringValue(g["task_list"]["task_dto"][0]["order_id"]));
    if (page["is_end"].get<bool>()) {
      EXPECT_EQ(page["next_start_id"], 0);
      break;
    }
    start = page["next_start_id"].get<long long>();
    ASSERT_LT(pages, 10);
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 5u);  // no group twice
  // Back to the first page.
  EXPECT_EQ(pending(myPage(1, 2)).size(), 2u);
  // Whole records, twenty a page.
  Outcome whole = call("GET", kMyOrders, {{"pageindex", "1"}, {"pagesize", "20"}});
  ASSERT_TRUE(whole.ok);
  EXPECT_EQ(whole.data["list_result"]["list"]["order_info"].size(), 5u);
  EXPECT_TRUE(whole.data["list_result"]["is_end"].get<bool>());
  EXPECT_EQ(whole.data["list_result"]["list"]["order_info"][0]["order_status"], 20);
}
