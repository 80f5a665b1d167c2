/*
 * Checks how QZCAuthService compares a profile from the server with the one it holds, and how it
 * merges the server's profile into its own. Both tests work on the shared service, so they install
 * a known profile with setUserInfo before anything else. The comparison test then varies one field
 * at a time. The reset test fills the local and remote profiles with different values, so that
 * each check shows which side a field came from.
 */
#include <gtest/gtest.h>

#include "QZCUser/Auth/QZCAuthService.h"

namespace {

// Returns a new value on each call, so a case can change its copy without touching the next one.
// avatarUrl and duty are present but empty, which is what sets them apart from the absent values
// made by reset() in the cases below.
QZCUserInfo stored() {
  QZCUserInfo u;
  u.name = "张三";
  u.avatarUrl = "";
  u.company = "顺丰";
  u.employeeNo = "E1";
  u.duty = "";
  u.workStation = "西湖";
  u.city = "杭州";
  u.userAgent = "{}";
  u.companyType = 1;
  return u;
}

}  // namespace

TEST(AuthProfile, ComparisonNeedsEveryComparedFieldPresentAndEqual) {
  auto& auth = QZCAuthService::sharedInstance();
  auth.setUserInfo(std::make_shared<QZCUserInfo>(stored()));
  EXPECT_FALSE(auth.checkIfNeedToUpdateWithRemoteUserInfo(stored()));

  struct Case {
    const char* name;
    std::function<void(QZCUserInfo&)> change;
  } cases[] = {
      {"name", [](QZCUserInfo& u) { u.name = "李四"; }},
      {"avatar absent", [](QZCUserInfo& u) { u.avatarUrl.reset(); }},
      {"company", [](QZCUserInfo& u) { u.company = "圆通"; }},
      {"employee number", [](QZCUserInfo& u) { u.employeeNo = "E2"; }},
      {"duty absent", [](QZCUserInfo& u) { u.duty.reset(); }},
      {"work station", [](QZCUserInfo& u) { u.workStation = "滨江"; }},
      {"city", [](QZCUserInfo& u) { u.city = "宁波"; }},
      {"user agent", [](QZCUserInfo& u) { u.userAgent = "{\"x\":1}"; }},
      {"company type", [](QZCUserInfo& u) { u.companyType = 2; }},
      {"company type absent", [](QZCUserInfo& u) { u.companyType.reset(); }},
  };
  for (const auto& c : cases) {
    // Start again from the stored profile so that just the one changed field can cause the update.
    QZCUserInfo remote = stored();
    c.change(remote);
    EXPECT_TRUE(auth.checkIfNeedToUpdateWithRemoteUserInfo(remote)) << c.name;
  }
  // Fields outside the comparison do not matter.
  QZCUserInfo remote = stored();
  remote.mobile = "139";
  remote.identityCard = "x";
  EXPECT_FALSE(auth.checkIfNeedToUpdateWithRemoteUserInfo(remote));
}

TEST(AuthProfile, ResetTakesTheServerFieldsButKeepsTheLocalOnes) {
  auto& auth = QZCAuthService::sharedInstance();
  auto local = std::make_shared<QZCUserInfo>(stored());
  // userAgent has a value on both sides, so the check for "UA" below shows that the local one
  // wins.
  local->userAgent = "UA";
  local->notOpenAnnounce = "暂未开通";
  local->opened = true;
  local->sessionId = "S";
  local->mobile = "138";
  local->loginId = "SF|007";
  auth.setUserInfo(local);
  auto kept = auth.userInfo();
  kept->tag1 = "t";  // the copy leaves tag1 empty; set it on the stored profile itself

  QZCUserInfo remote;
  remote.cpCode = "YT";
  remote.cpUserId = "9";
  remote.name = "王五";
  remote.qzUserId = "Q";
  remote.userAgent = "server UA";
  remote.loginId = "YT|9";
  auth.resetUserInfoFromRemote(remote);
  auto after = auth.userInfo();
  EXPECT_EQ(after->cpCode, "YT");
  EXPECT_EQ(after->name, "王五");
  EXPECT_EQ(after->mobile, std::nullopt);  // absent values are taken too
  EXPECT_EQ(after->city, std::nullopt);
  EXPECT_EQ(after->loginId, "YT|9");
  EXPECT_EQ(after->userAgent, "UA");
  EXPECT_EQ(after->notOpenAnnounce, "暂未开通");
  EXPECT_EQ(after->opened, true);
  EXPECT_EQ(after->sessionId, "S");
  EXPECT_EQ(after->tag1, "t");
}
