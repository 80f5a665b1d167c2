// The waybill data service against the loopback test gateway: the request's ids, the record, data
// that is not an object, and the gateway's failure.
#include <gtest/gtest.h>

#include <optional>

#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "printer/QZBLEPrinterService.h"
#include "tests/support/gateway/TestGateway.h"
#include "tests/support/ThreadWait.h"

namespace {

// Each test sets the gateway's answer for this API name, calls the service through fetch, and
// checks the record or error that comes back. The service answers through a callback, which fetch
// turns into a return value by running the main run loop until it fires. The shared context set in
// SetUp is what leads the requests to the local gateway.
constexpr const char* kAPI = "vendrel.pobble.graborder.getwaybilldata";

class WayBillService : public ::testing::Test {
 protected:
  void SetUp() override {
    os::RunLoop::main().reset();
    os::useManualClock(os::Date(1.8e9));
    gateway_.setAppSecret("secret-1");
    // The gateway must be running before its base URL is read for the context, and both sides must
    // hold the same secret.
    ASSERT_TRUE(gateway_.start());
    auto ctx = std::make_shared<QZCTrellisContext>();
    ctx->setAppKey("key-1");
    ctx->setAppSecret("secret-1");
    ctx->setSdkVersion("3.4.0");
    ctx->setBaseURL(gateway_.baseURL());
    QZCTrellisContext::setContext(ctx);
  }
  void TearDown() override {
    gateway_.stop();
    os::RunLoop::main().reset();
  }
  os::Result<QZBLEPrinterWayBillDataModel> fetch(int64_t order, int64_t sender) {
    // Empty means not answered yet, which keeps a pending call apart from one answered with an
    // error.
    std::optional<os::Result<QZBLEPrinterWayBillDataModel>> result;
    QZBLEPrinterService::sharedInstance().getWayBillData(order, sender, [&](auto r) { result = r; });
    EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return result.has_value(); }, testsupport::kThreadWaitSeconds));
    if (!result) return os::makeError("test", 0, "no answer");
    return *result;
  }
  testsupport::TestGateway gateway_;
};

TEST_F(WayBillService, SendsBothIdsInFullAndReadsTheRecord) {
  gateway_.succeed(kAPI, {{"first_code", "021D-123-678"},
                          {"waybill_code", "889057940352"},
                          {"cp_code", "HLKD"},
                          {"pobble_app_download_url", "https://example.com/app"},
                          {"shipping_user", {{"name", "寄件人"}, {"area_name", "A"}, {"address_detail", "B"}}}});
  // Both ids need more than 32 bits. 4294967296 is 2^32, so cut to 32 bits it would arrive as 0.
  auto record = fetch(9876543210123LL, 4294967296LL);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->waybillCode, "889057940352");
  EXPECT_EQ(record->shippingUser->areaName, "A");
  EXPECT_FALSE(record->consigneeUser);  // a sender without a receiver
  auto sent = gateway_.last(kAPI);
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["order_id"], "9876543210123");
  EXPECT_EQ((*sent)["user_id"], "4294967296");
}

TEST_F(WayBillService, DataThatIsNotAnObjectAndTheGatewaysFailureAreErrors) {
  const os::Value notObjects[] = {os::Value(), os::Value("text"), os::Value(12), os::Value::array()};
  for (const auto& data : notObjects) {
    // The gateway reports success here, so the error must come from the service's own check of the
    // data, with one fixed message for all four shapes.
    gateway_.succeed(kAPI, data);
    auto record = fetch(1, 2);
    ASSERT_FALSE(record) << data.dump();
    EXPECT_EQ(record.error()->localizedDescription(), "获取电子面单信息失败");
  }
  gateway_.failBusiness(kAPI, "3001", "订单不存在");
  auto record = fetch(1, 2);
  ASSERT_FALSE(record);
  // For a business failure the gateway's own message reaches the caller instead of the fixed one
  // above.
  EXPECT_EQ(record.error()->localizedDescription(), "订单不存在");
}

}  // namespace
