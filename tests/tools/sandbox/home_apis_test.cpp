// The home screen's APIs in the sandbox: the incentive tip, the announcement until it is confirmed, the
// message box and the tutorial's reward text, for a signed-in courier only.
#include <gtest/gtest.h>

#include "tests/tools/sandbox/SandboxFixture.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;

namespace {

class HomeApisTest : public SandboxTest {
 protected:
  // Logs in and copies the answer's user and session ids into the context, which later calls then
  // use. A refused login returns before either id is set.
  void signIn() {
    Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
    ASSERT_TRUE(login.ok);
    context()->setUserId(os::stringValue(login.data["user_info"]["qz_user_id"]));
    context()->setSessionId(os::stringValue(login.data["session"]["session_id"]));
  }
};

}  // namespace

TEST_F(HomeApisTest, TipAnnouncementAndMessageBoxNeedASession) {
  // No signIn() comes first, so each API has to refuse with the same code, 27.
  for (const char* api : {"vendrel.pobble.courier.getrewardtip", "vendrel.pardo.sdk.announce",
                          "vendrel.pardo.msgcenter.allmessage.pull", "vendrel.pardo.rookie.content.get"}) {
    Outcome refused = call("GET", api);
    // Stops here on an unexpected success, because the next line dereferences the error.
    ASSERT_FALSE(refused.ok) << api;
    EXPECT_EQ(refused.error->code(), 27) << api;
  }
}

TEST_F(HomeApisTest, TheAnnouncementStaysUntilTheCourierConfirmsIt) {
  signIn();
  Outcome first = call("GET", "vendrel.pardo.sdk.announce");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.data["announcement_id"], 1);
  EXPECT_TRUE(first.data["title"].is_string() && first.data["message"].is_string());
  // Pulling does not use the announcement up: a second pull must equal the first in full.
  EXPECT_EQ(call("GET", "vendrel.pardo.sdk.announce").data, first.data);  // not confirmed yet

  // A confirm without an announcement_id is refused; the next one names id 1, as pulled above.
  Outcome missing = call("GET", "vendrel.pardo.announce.confirm");
  ASSERT_FALSE(missing.ok);
  ASSERT_TRUE(call("GET", "vendrel.pardo.announce.confirm", {{"announcement_id", "1"}}).ok);
  Outcome after = call("GET", "vendrel.pardo.sdk.announce");
  ASSERT_TRUE(after.ok);
  // Once confirmed, the call still succeeds but carries an empty object.
  EXPECT_EQ(after.data, Value::object());
}

TEST_F(HomeApisTest, TipMessageBoxAndRewardTextHaveTheRecordsTheAppReads) {
  signIn();
  Outcome tip = call("GET", "vendrel.pobble.courier.getrewardtip", {{"location_type", "GPS"}});
  ASSERT_TRUE(tip.ok);
  // The flag is the string "true", not a JSON boolean.
  EXPECT_EQ(tip.data["success"], "true");
  EXPECT_FALSE(os::stringValue(tip.data["reward_tip"]).empty());
  EXPECT_EQ(os::stringValue(tip.data["reward_tip_link"]).rfind("https://", 0), 0u);

  Outcome box = call("GET", "vendrel.pardo.msgcenter.allmessage.pull");
  ASSERT_TRUE(box.ok);
  EXPECT_EQ(box.data["unread_all_message_count"], 3);
  auto groups = box.data["message_dto_list"]["xq_message_dto"];
  ASSERT_EQ(groups.size(), 2u);
  // The groups' own counts must add up to the total of 3 above.
  long long unread = 0;
  for (const auto& group : groups) {
    EXPECT_TRUE(group["group_title"].is_string() && group["group_image_url"].is_string());
    EXPECT_FALSE(group["sub_message_dto_list"]["xq_sub_message_dto"].empty());
    unread += group["unread_message_count"].get<long long>();
  }
  EXPECT_EQ(unread, 3);

  Outcome reward = call("GET", "vendrel.pardo.rookie.content.get");
  ASSERT_TRUE(reward.ok);
  // The data is itself the text, with no object around it.
  EXPECT_TRUE(reward.data.is_string());
}
