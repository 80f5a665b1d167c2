// The electronic waybill API: issued once for the courier's order at status 30, the same answer
// afterwards, refused for another order, another sender or an id that is not decimal; fetched through
// the app's waybill data service.
#include <gtest/gtest.h>

#include "tools/sandbox/OrderLife.h"

#include <optional>

#include "os/foundation/Text.h"
#include "printer/QZBLEPrinterService.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Orders.h"
#include "tests/support/net/WorkWait.h"

using os::Value;
using sandboxtest::Outcome;

namespace {

constexpr const char* kWaybill = "vendrel.pobble.graborder.getwaybilldata";
using sandboxtest::kGrab;
using sandboxtest::kDevice;

// Every test starts with one task group of two orders, both grabbed by courier 10001 and both
// already at status 30, but with no waybill requested yet. A test that needs another stage has to
// move the orders on itself.
class SandboxWaybillTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    context()->setUserId("10001");
    // The session belongs to the same courier id that the grab below sends as courier_id, so set
    // both together.
    context()->setSessionId(sandbox_->state().createSession("10001", "DEV-10001"));
    sandbox::OrderRequest request;
    // Two receivers give the two orders that order(0) and order(1) read; group_task_size and the
    // loop bound below repeat this number and must change with it.
    request.receivers = 2;
    group_ = sandbox::createTaskGroup(sandbox_->state(), request);
    std::string id = group_["task_group_id"];
    ASSERT_TRUE(call("GET", kGrab, {{"courier_id", "10001"}, {"task_group", id}, {"cp_code", "SBX"},
                                    {"device_info", kDevice}, {"group_task_size", "2"}})
                    .ok);
    // Both orders picked up.
    for (int i = 0; i < 2; ++i) {
      sandbox::OrderChange change;
      change.status = 30;
      std::vector<int> pushes;
      sandbox::OrderLife after;
      std::string error;
      ASSERT_TRUE(sandbox::applyOrderChange(sandbox_->state(), order(i), change, &pushes, &after, &error)) << error;
    }
  }
  std::string order(int i) { return os::stringValue(group_["task_list"]["task_dto"][i]["order_id"]); }
  // Taken from the first order only, yet the tests send it with order(1) as well, so they rely on
  // both orders of the group having one sender.
  std::string sender() { return os::stringValue(group_["task_list"]["task_dto"][0]["sender_user_id"]); }
  // The answer from creating the group, not refreshed after the grab or the status changes: use it
  // for ids and names, and ask the sandbox state for anything that moves.
  Value group_;
};

}  // namespace

TEST_F(SandboxWaybillTest, IssuesTheWaybillOnceAndAnswersTheSameLater) {
  Outcome first = call("GET", kWaybill, {{"order_id", order(0)}, {"user_id", sender()}});
  ASSERT_TRUE(first.ok) << (first.error ? first.error->description() : "");
  std::string number = first.data["waybill_code"];
  EXPECT_EQ(number.size(), 12u);
  EXPECT_EQ(first.data["cp_code"], "HLKD");
  EXPECT_TRUE(os::text::hasPrefix(os::stringValue(first.data["pobble_app_download_url"]), "https://localhost:"));
  EXPECT_EQ(first.data["shipping_user"]["name"], group_["task_list"]["task_dto"][0]["sender_user_name"]);
  EXPECT_FALSE(os::stringValue(first.data["consignee_user"]["phone"]).empty());
  // The number is also kept on the order itself, which is how the expired session test can tell
  // that none was issued.
  EXPECT_EQ(sandbox_->state().orderParties(order(0))->mailNo, number);

  Outcome again = call("GET", kWaybill, {{"order_id", order(0)}, {"user_id", sender()}});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.data, first.data);
  Outcome other = call("GET", kWaybill, {{"order_id", order(1)}, {"user_id", sender()}});
  ASSERT_TRUE(other.ok);
  EXPECT_NE(other.data["waybill_code"], number);
  // Both orders have their numbers: the group counts as returned, and the answers stay.
  EXPECT_EQ(sandbox_->state().groupsGrabbedBy("10001")[0].status, 40);
  EXPECT_EQ(call("GET", kWaybill, {{"order_id", order(0)}, {"user_id", sender()}}).data, first.data);
}

TEST_F(SandboxWaybillTest, RefusesAnotherOrderAnotherSenderAndNonDecimalIds) {
  // Each pair spoils one field and keeps the other valid, so a refusal can be traced to that
  // field. The id with "x" appended catches a parser that reads the leading digits and ignores the
  // rest.
  const std::pair<std::string, std::string> cases[] = {
      {"123", sender()}, {order(0), "999"}, {order(0) + "x", sender()}, {order(0), "-1"}, {"", sender()}};
  for (const auto& [orderId, userId] : cases) {
    Outcome out = call("GET", kWaybill, {{"order_id", orderId}, {"user_id", userId}});
    EXPECT_FALSE(out.ok) << orderId << " " << userId;
  }
}

TEST_F(SandboxWaybillTest, TheServiceFetchesTheRecord) {
  // Two layers: the optional is empty until the callback has run, and the Result inside it holds a
  // record or an error. Hence *result tests for success and **result is the record.
  std::optional<os::Result<QZBLEPrinterWayBillDataModel>> result;
  QZBLEPrinterService::sharedInstance().getWayBillData(std::stoll(order(0)), std::stoll(sender()),
                                                       [&](auto r) { result = r; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return result.has_value(); }));
  ASSERT_TRUE(*result) << (*result).error()->description();
  const auto& record = **result;
  ASSERT_TRUE(record.waybillCode && record.consigneeUser && record.shippingUser);
  EXPECT_EQ(record.waybillCode->size(), 12u);
  EXPECT_EQ(record.cpCode, "HLKD");

  // Without this reset the next wait would end at once on the first answer.
  result.reset();
  QZBLEPrinterService::sharedInstance().getWayBillData(123, std::stoll(sender()), [&](auto r) { result = r; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
}

TEST_F(SandboxWaybillTest, AnExpiredSessionIsRefusedAsTheGatewayRefusesIt) {
  // 604800 + 60 = 604860, a minute past seven days in seconds.
  ageSessions("10001", 7 * 86400 + 60);
  std::optional<os::Result<QZBLEPrinterWayBillDataModel>> result;
  QZBLEPrinterService::sharedInstance().getWayBillData(std::stoll(order(0)), std::stoll(sender()),
                                                       [&](auto r) { result = r; });
  ASSERT_TRUE(testsupport::waitForWork([&] { return result.has_value(); }));
  ASSERT_FALSE(*result);
  EXPECT_EQ((*result).error()->code(), 27);
  EXPECT_EQ((*result).error()->localizedDescription(), "Invalid session");
  auto lines = logLines();
  ASSERT_FALSE(lines.empty());
  // Only the last line is examined, so the refusal must be the latest thing logged.
  EXPECT_NE(lines.back().find("vendrel.pobble.graborder.getwaybilldata refused 27 Invalid session"), std::string::npos)
      << lines.back();
  // The order stays as it was: no waybill issued.
  EXPECT_TRUE(sandbox_->state().orderParties(order(0))->mailNo.empty());
}
