// A courier whose phone is set to a zone other than the service's (Asia/Urumqi, used across Xinjiang,
// UTC, New York, or a zone a day ahead) signs in and works through the gateway as anyone else: the
// gateway reads every request's zone-less time stamp in Asia/Shanghai and refuses one more than 10
// minutes from its clock, so the app stamps the service's wall time whatever the phone's zone.
#include <gtest/gtest.h>

#include "os/foundation/DateFormatter.h"
#include "tests/tools/sandbox/SandboxFixture.h"

using os::Value;
using sandboxtest::Outcome;

namespace {

using sandboxtest::kModuleLogin;
using sandboxtest::kDutyUpdate;
using sandboxtest::kDutyQuery;
using sandboxtest::kWallet;

class PhoneZoneTest : public sandboxtest::SandboxTest {
 protected:
  void TearDown() override {
    os::setDeviceTimeZone("");
    SandboxTest::TearDown();
  }
};

std::string why(const Outcome& out) { return out.error ? out.error->description() : std::string(); }

}  // namespace

TEST_F(PhoneZoneTest, APhoneInAnotherZoneSignsInAndMakesSignedCalls) {
  for (const char* zone : {"Asia/Urumqi", "UTC", "America/New_York", "Pacific/Kiritimati"}) {
    SCOPED_TRACE(zone);
    ASSERT_TRUE(os::setDeviceTimeZone(zone));
    useFreshContext();
    aSecondLater();  // each sign-in its own request, not a replay of the one before
    Outcome login = call("POST", kModuleLogin, sandboxtest::loginRequest(validToken()));
    ASSERT_TRUE(login.ok) << why(login);
    context()->setUserId("10001");
    context()->setSessionId(os::stringValue(login.data["session"]["session_id"]));

    aSecondLater();
    Outcome on = call("GET", kDutyUpdate, {{"courier_id", "10001"}, {"online_state", "1"}});
    ASSERT_TRUE(on.ok) << why(on);
    EXPECT_EQ(on.data, (Value{{"online", true}}));
    Outcome duty = call("GET", kDutyQuery, {{"courier_id", "10001"}});
    ASSERT_TRUE(duty.ok) << why(duty);
    EXPECT_EQ(duty.data["online"], true);
    Outcome wallet = call("GET", kWallet, {{"start_index_settlement", 0}, {"start_index_withdraw", 0}, {"limit", 10}});
    ASSERT_TRUE(wallet.ok) << why(wallet);
    EXPECT_TRUE(wallet.data.contains("list_result")) << wallet.data.dump();
    aSecondLater();
    Outcome off = call("GET", kDutyUpdate, {{"courier_id", "10001"}, {"online_state", "0"}});
    ASSERT_TRUE(off.ok) << why(off);
  }
  // None of the phone's requests was refused for its time stamp.
  for (const auto& line : logLines()) EXPECT_EQ(line.find("Missing common parameter"), std::string::npos) << line;
}
