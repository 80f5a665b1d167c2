// The manual verification service against the sandbox: the company list (open and not open), the
// outlets of a company in a district, the screenshot upload into the sandbox's store and the
// submission with its refusals, replays and review.
#include <gtest/gtest.h>

#include <atomic>

#include "os/foundation/AppHome.h"
#include "shell/Business/Auth/DWKAuthenticateManager.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/ObjectStore.h"
#include "tools/sandbox/Verification.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"

using os::Value;
using sandboxtest::Outcome;
using sandboxtest::SandboxTest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kStatusAPI = "vendrel.pardo.app.verificationstatus.query";

class VerificationServiceTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    settings_ = testsupport::freshDir("settings");
    testsupport::writeFile(settings_ / "objectstore.json",
                           os::jsonText({{"endpoint", sandbox_->info()["objectstore"]["url"]},
                                         {"region", "cn-hangzhou"},
                                         {"buckets", {{"log", "pardo-log-ios"}, {"verification", "pardoapp"}}}}));
    testsupport::setEnv("COURIER_SETTINGS_DIR", settings_);
    manager_ = std::make_shared<DWKAuthenticateManager>();
    // The manual courier has signed in: his sign-in proof is in the keychain, as the app login left it.
    proof_ = sandbox_->state().issueLoginProof(sandbox::kManualAccountId);
    ASSERT_TRUE(DWKAuthTokenStore::setLoginProof(proof_));
  }
  void TearDown() override {
    DWKAuthTokenStore::removeToken();
    manager_.reset();
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    SandboxTest::TearDown();
  }

  // The manual fixture courier has bound his mobile (the identification page comes after that).
  void bindManualCourier() {
    auto courier = sandbox_->state().courierByAccount(sandbox::kManualAccountId);
    ASSERT_TRUE(courier);
    courier->mobile = "13800000009";
    courier->cpCode = "SBX";
    ASSERT_TRUE(sandbox_->state().saveCourier(*courier));
  }

  struct Uploaded {
    std::atomic<bool> done{false};
    bool ok = false;
    std::optional<std::string> message;
  };
  std::shared_ptr<Uploaded> upload(const fs::path& file) {
    auto out = std::make_shared<Uploaded>();
    manager_->uploadHeadImage(file.string(), [out](bool ok, const std::optional<std::string>& message) {
      out->ok = ok;
      out->message = message;
      out->done = true;
    });
    EXPECT_TRUE(os::RunLoop::main().waitUntil([&] { return out->done.load(); }, testsupport::kThreadWaitSeconds));
    return out;
  }
  fs::path screenshot(const std::string& name) {
    auto file = testsupport::freshDir("shots") / name;
    testsupport::writeFile(file, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(2000, 'p'));
    return file;
  }

  std::shared_ptr<DWKAuthenticationTrellisModel> record(const std::string& key) {
    auto r = std::make_shared<DWKAuthenticationTrellisModel>();
    r->accountId = sandbox::kManualAccountId;
    r->name = "郑九";
    r->cpCode = "SBX";
    r->cpName = "沙盒速递";
    r->facilityName = "余杭仓前网点";
    r->addressId = "330110";
    r->cpSystemPicUrl = key;
    return r;
  }

  struct Submitted {
    bool done = false, ok = false;
    Value data;
    os::ErrorRef error;
  };
  Submitted submit(const std::shared_ptr<DWKAuthenticationTrellisModel>& r) {
    auto out = std::make_shared<Submitted>();
    manager_->uploadAuthMessage(r->toCompanySelectModel(), [out](bool ok, const Value& data, const os::ErrorRef& e) {
      out->done = true, out->ok = ok, out->data = data, out->error = e;
    });
    EXPECT_FALSE(out->done) << "answered inside the call";
    EXPECT_TRUE(testsupport::waitForWork([&] { return out->done; }));
    return *out;
  }

  long long status() {
    Outcome o = call("GET", kStatusAPI, {{"account_id", std::to_string(sandbox::kManualAccountId)}, {"login_token", proof_}});
    EXPECT_TRUE(o.ok);
    return os::longLongValue(o.data["status"]);
  }

  fs::path settings_;
  std::shared_ptr<DWKAuthenticateManager> manager_;
  std::string proof_;
};

}  // namespace

TEST_F(VerificationServiceTest, TheCompanyListHasTheOpenAndTheNotOpenCompaniesInTheServersOrder) {
  bool done = false;
  DWKAuthenticateManager::Companies open, notOpen;
  manager_->getCPListBlock([&](bool ok, const auto& o, const auto& n, const os::ErrorRef& e) {
    EXPECT_TRUE(ok) << DWKError::description(e);
    open = o, notOpen = n, done = true;
  });
  ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));
  ASSERT_EQ(open.size(), 2u);
  ASSERT_EQ(notOpen.size(), 2u);
  EXPECT_EQ(open[0]->cpCode, "SBX");
  EXPECT_EQ(open[0]->cpName, "沙盒速递");
  EXPECT_EQ(open[0]->partnerCode, "SBX-STD");
  // The sandbox serves the logos itself, so the list points at its own address.
  EXPECT_EQ(open[0]->cpLogoUrl, "https://localhost:" + *sandbox_->state().setting("port.gateway") + "/cp/sbx.png");
  EXPECT_EQ(open[1]->cpCode, "LQX");
  EXPECT_EQ(notOpen[0]->cpCode, "HYK");
  EXPECT_EQ(notOpen[1]->cpName, "青鹰物流");
  // A reply without a list gives an empty one.
  EXPECT_TRUE(DWKAuthenticateManager::companyModelListFromList(Value()).empty());
  EXPECT_TRUE(DWKAuthenticateManager::companyModelListFromList(Value{{"cp_code", "X"}}).empty());
  EXPECT_EQ(DWKAuthenticateManager::companyModelListFromList(Value::array({{{"cp_code", "X"}}})).size(), 1u);
}

TEST_F(VerificationServiceTest, TheOutletsAreThoseOfThePartnerCodeInTheDistrict) {
  struct Case {
    std::optional<std::string> partner, area;
    std::vector<std::string> names;
    std::string error;  // the server's message when refused
  } cases[] = {
      {"SBX-STD", "330110", {"余杭仓前网点", "余杭五常网点", "余杭临平网点"}, ""},
      {"LQX-STD", "330110", {"蓝鹊余杭良渚站", "蓝鹊余杭闲林站"}, ""},
      {"SBX-STD", "310115", {}, ""},
      {"NOBODY", "330110", {}, ""},
      {std::nullopt, "330110", {}, "参数错误: partner_code"},
      {"SBX-STD", std::nullopt, {}, "参数错误: area_id"},
      {"SBX-STD", "33011", {}, "参数错误: area_id"},
  };
  for (const auto& c : cases) {
    bool done = false;
    DWKAuthenticateManager::Branches list;
    os::ErrorRef error;
    manager_->queryNetBranchList(c.partner, c.area, [&](const auto& l, const os::ErrorRef& e) {
      list = l, error = e, done = true;
    });
    ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));
    std::string label = c.partner.value_or("-") + "/" + c.area.value_or("-");
    if (c.error.empty()) {
      EXPECT_FALSE(error) << label;
    } else {
      ASSERT_TRUE(error) << label;
      EXPECT_EQ(error->localizedDescription(), c.error) << label;
    }
    ASSERT_EQ(list.size(), c.names.size()) << label;
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->facilityName, c.names[i]) << label;
  }
  // The record carries the address and the code.
  bool done = false;
  DWKAuthenticateManager::Branches list;
  manager_->queryNetBranchList(std::string("SBX-STD"), std::string("330106"), [&](const auto& l, const os::ErrorRef&) {
    list = l, done = true;
  });
  ASSERT_TRUE(testsupport::waitForWork([&] { return done; }));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->facilityCode, "SBX-XH-01");
  EXPECT_EQ(list[0]->facilityAddress, "浙江省杭州市西湖区文三路259号");
}

TEST_F(VerificationServiceTest, TheRecordGoesOutWithoutAnOutletCodeAndWithTheAccountAsANumber) {
  DWKAuthenticationTrellisModel r;
  r.name = "郑九";
  r.facilityName = "余杭仓前网点";
  Value json = os::parseJSON(*r.toCompanySelectModel()->toJSONString());
  EXPECT_EQ(json, Value({{"name", "郑九"}, {"facility_name", "余杭仓前网点"}}));  // no account id: left out
  r.accountId = 10009;
  r.facilityCode = std::nullopt;
  json = os::parseJSON(*r.toCompanySelectModel()->toJSONString());
  EXPECT_TRUE(json["account_id"].is_number_integer());
  EXPECT_EQ(json["account_id"], 10009);
  EXPECT_FALSE(json.contains("facility_code"));
}

TEST_F(VerificationServiceTest, ASubmissionWithAnUploadedScreenshotPutsTheCourierUnderReviewOnce) {
  bindManualCourier();
  auto file = screenshot("1765584000000-10009.png");
  auto up = upload(file);
  ASSERT_TRUE(up->ok) << up->message.value_or("");
  EXPECT_EQ(testsupport::readFile(dir_ / "objects/pardoapp/1765584000000-10009.png"), testsupport::readFile(file));
  EXPECT_EQ(status(), 1);

  Submitted s = submit(record("1765584000000-10009.png"));
  ASSERT_TRUE(s.ok) << DWKError::description(s.error);
  EXPECT_EQ(status(), 5);
  auto stored = sandbox::latestSubmission(sandbox_->state(), sandbox::kManualAccountId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->name, "郑九");
  EXPECT_EQ(stored->cpCode, "SBX");
  EXPECT_EQ(stored->facilityName, "余杭仓前网点");
  EXPECT_EQ(stored->addressId, "330110");
  EXPECT_EQ(stored->picKey, "1765584000000-10009.png");

  // A second submission while under review (the courier's own, stamped anew) is refused and stores
  // nothing.
  aSecondLater();
  Submitted again = submit(record("1765584000000-10009.png"));
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(DWKError::message(again.error), "您的认证资料正在审核中，请勿重复提交");
  EXPECT_EQ(submissionsMade().size(), 1u);

  // Refused with a remark: the status query shows it, and a new submission is taken.
  auto decision = sandbox::decideSubmission(sandbox_->state(), sandbox::kManualAccountId, false, "截图看不清姓名");
  ASSERT_TRUE(decision.submission) << decision.error;
  Outcome refused = call("GET", kStatusAPI, {{"account_id", "10009"}, {"login_token", proof_}});
  EXPECT_EQ(refused.data["status"], 6);
  EXPECT_EQ(refused.data["remark"], "截图看不清姓名");
  aSecondLater();
  ASSERT_TRUE(submit(record("1765584000000-10009.png")).ok);
  // Approved: verified with the submitted name and company.
  decision = sandbox::decideSubmission(sandbox_->state(), sandbox::kManualAccountId, true, "");
  ASSERT_TRUE(decision.submission) << decision.error;
  EXPECT_EQ(status(), 7);
  EXPECT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->realName, "郑九");
  aSecondLater();
  Submitted after = submit(record("1765584000000-10009.png"));
  EXPECT_EQ(DWKError::message(after.error), "您已通过认证，无需重复提交");
  // Nothing more to decide.
  EXPECT_FALSE(sandbox::decideSubmission(sandbox_->state(), sandbox::kManualAccountId, true, "").submission);
}

TEST_F(VerificationServiceTest, ASubmissionThatIsNotTheCouriersOwnOrIsIncompleteIsRefusedWithTheServersMessage) {
  bindManualCourier();
  ASSERT_TRUE(upload(screenshot("1765584000000-10009.png"))->ok);
  // Another courier's picture, as his own upload stored it.
  testsupport::writeFile(dir_ / "objects/pardoapp/1765584000001-10003.png", "another courier's picture");
  testsupport::writeFile(dir_ / "secret.png", "not an object");
  struct Case {
    std::string label;
    std::function<void(DWKAuthenticationTrellisModel&)> change;
    std::string message;
  } cases[] = {
      {"unknown account", [](auto& r) { r.accountId = 99999; }, "只能操作本人的账号"},
      {"another account", [](auto& r) { r.accountId = 10003; }, "只能操作本人的账号"},
      {"no account", [](auto& r) { r.accountId = std::nullopt; }, "参数错误: account_id"},
      {"unknown company", [](auto& r) { r.cpCode = "NOPE"; }, "不支持的快递公司"},
      {"company not open", [](auto& r) { r.cpCode = "HYK"; }, "该快递公司暂未开通抢件寄单"},
      {"blank name", [](auto& r) { r.name = "  "; }, "请填写姓名"},
      {"long name", [](auto& r) { r.name = "一二三四五六七八九十一二三四五六七八九十一"; }, "姓名不能超过20个字"},
      {"no outlet", [](auto& r) { r.facilityName = std::nullopt; }, "请选择所属网点"},
      {"no district", [](auto& r) { r.addressId = "abc"; }, "请选择网点所在地区"},
      {"picture never uploaded", [](auto& r) { r.cpSystemPicUrl = "1765584009999-10009.png"; }, "截图未上传成功，请重新上传"},
      {"another courier's picture", [](auto& r) { r.cpSystemPicUrl = "1765584000001-10003.png"; }, "截图无效，请重新上传"},
      {"a path", [](auto& r) { r.cpSystemPicUrl = "../../secret.png"; }, "截图无效，请重新上传"},
      {"a prefix of another id", [](auto& r) { r.cpSystemPicUrl = "1765584000000-100090.png"; }, "截图无效，请重新上传"},
  };
  for (const auto& c : cases) {
    auto r = record("1765584000000-10009.png");
    c.change(*r);
    Submitted s = submit(r);
    EXPECT_FALSE(s.ok) << c.label;
    EXPECT_EQ(DWKError::message(s.error), c.message) << c.label;
  }
  // Not JSON at all.
  Outcome bad = call("GET", kDWKSubmitVerificationAPI, {{"courier_info_option", "{name:"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error->localizedDescription(), "参数错误: courier_info_option");
  // Another courier, signed in with his own proof (or a session of his), cannot submit for him; without
  // a proof nobody can.
  Outcome login = call("POST", "vendrel.member.wireless.courier.registerlogin", sandboxtest::loginRequest(validToken()));
  ASSERT_TRUE(login.ok);
  context()->setUserId(os::stringValue(login.data["user_info"]["qz_user_id"]));
  context()->setSessionId(os::stringValue(login.data["session"]["session_id"]));
  ASSERT_TRUE(DWKAuthTokenStore::setLoginProof(sandbox_->state().issueLoginProof(sandbox::kValidAccountId)));
  Submitted other = submit(record("1765584000000-10009.png"));
  EXPECT_EQ(DWKError::message(other.error), "只能操作本人的账号");
  DWKAuthTokenStore::removeToken();
  Submitted anonymous = submit(record("1765584000000-10009.png"));
  EXPECT_EQ(anonymous.error ? anonymous.error->code() : 0, 2020);
  EXPECT_TRUE(submissionsMade().empty());
  EXPECT_EQ(status(), 1);
}

// The service trims a name and an outlet with the blanks the form trims before it judges them (every
// Unicode separator, the full-width U+3000 too, tab and the line ends): a name the form counted as 20
// characters or fewer is taken, and stored trimmed.
TEST_F(VerificationServiceTest, NamesAndOutletsAreTrimmedOfTheBlanksTheFormTrims) {
  bindManualCourier();
  ASSERT_TRUE(upload(screenshot("1765584000000-10009.png"))->ok);
  const std::string nineteen = "一二三四五六七八九十一二三四五六七八九";
  struct Case {
    std::string label, name, facility, storedName, storedFacility;
  } cases[] = {
      {"19 characters and two ideographic spaces", nineteen + "\u3000\u3000", "余杭仓前网点", nineteen, "余杭仓前网点"},
      {"ideographic spaces before", "\u3000\u3000" + nineteen, "\u3000余杭仓前网点\u3000", nineteen, "余杭仓前网点"},
      {"no-break and em spaces", "\u00A0郑九\u2003", "\u00A0余杭仓前网点", "郑九", "余杭仓前网点"},
      {"line and paragraph separators", "\u2028郑九\u2029", "余杭仓前网点\u2028", "郑九", "余杭仓前网点"},
      {"next line, vertical tab, form feed", "\u0085\v郑九\f", "\t余杭仓前网点\r\n", "郑九", "余杭仓前网点"},
      {"blanks inside stay", "\u3000郑\u3000九\u3000", "余杭 仓前网点", "郑\u3000九", "余杭 仓前网点"},
  };
  for (const auto& c : cases) {
    auto r = record("1765584000000-10009.png");
    r->name = c.name;
    r->facilityName = c.facility;
    aSecondLater();
    Submitted s = submit(r);
    ASSERT_TRUE(s.ok) << c.label << ": " << DWKError::description(s.error);
    auto stored = sandbox::latestSubmission(sandbox_->state(), sandbox::kManualAccountId);
    ASSERT_TRUE(stored) << c.label;
    EXPECT_EQ(stored->name, c.storedName) << c.label;
    EXPECT_EQ(stored->facilityName, c.storedFacility) << c.label;
    // Refused, he may submit again for the next case.
    ASSERT_TRUE(sandbox::decideSubmission(sandbox_->state(), sandbox::kManualAccountId, false, "重新提交").submission);
  }
  // Blanks alone are no name; 21 characters between them are too long still.
  struct Refused {
    std::string label, name, message;
  } refusals[] = {{"ideographic spaces only", "\u3000\u3000", "请填写姓名"},
                  {"separators only", "\u2028\u00A0\u0085", "请填写姓名"},
                  {"21 characters", "\u3000" + nineteen + "十一\u3000", "姓名不能超过20个字"}};
  for (const auto& c : refusals) {
    auto r = record("1765584000000-10009.png");
    r->name = c.name;
    aSecondLater();
    Submitted s = submit(r);
    EXPECT_FALSE(s.ok) << c.label;
    EXPECT_EQ(DWKError::message(s.error), c.message) << c.label;
  }
  // A refusal's remark is trimmed the same way: blanks alone are none.
  auto r = record("1765584000000-10009.png");
  aSecondLater();
  ASSERT_TRUE(submit(r).ok);
  EXPECT_FALSE(sandbox::decideSubmission(sandbox_->state(), sandbox::kManualAccountId, false, "\u3000\u3000").submission);
}

// A courier whose automatic identification found him (status 7) but who says it is wrong submits by
// hand: he goes under review. Verified by that review, he cannot submit again.
TEST_F(VerificationServiceTest, ACourierWhoDisputesHisAutomaticIdentificationSubmitsByHand) {
  constexpr std::int64_t kNew = 10003;
  auto courier = sandbox_->state().courierByAccount(kNew);
  ASSERT_TRUE(courier);
  courier->mobile = "13900000003";
  courier->cpCode = "SBX";
  ASSERT_TRUE(sandbox_->state().saveCourier(*courier));
  std::string proof = sandbox_->state().issueLoginProof(kNew);
  ASSERT_TRUE(DWKAuthTokenStore::setLoginProof(proof));
  Value account = {{"account_id", std::to_string(kNew)}, {"login_token", proof}};
  ASSERT_TRUE(call("GET", "vendrel.pardo.postman.verify", account).ok);
  EXPECT_EQ(call("GET", kStatusAPI, account).data["status"], 7);

  ASSERT_TRUE(upload(screenshot("1765584000000-10003.png"))->ok);
  auto r = record("1765584000000-10003.png");
  r->accountId = kNew;
  r->name = "王五";
  Submitted s = submit(r);
  ASSERT_TRUE(s.ok) << DWKError::description(s.error);
  EXPECT_EQ(call("GET", kStatusAPI, account).data["status"], 5);
  // Under review, the automatic identification does not verify him again.
  Outcome again = call("GET", "vendrel.pardo.postman.verify", account);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.error->code(), 2021);
  EXPECT_EQ(call("GET", kStatusAPI, account).data["status"], 5);

  ASSERT_TRUE(sandbox::decideSubmission(sandbox_->state(), kNew, true, "").submission);
  aSecondLater();
  Submitted after = submit(r);
  EXPECT_EQ(DWKError::message(after.error), "您已通过认证，无需重复提交");
  EXPECT_EQ(submissionsMade().size(), 1u);
}

// The submission request captured on its way and sent again after the review refused it: the gateway
// has seen that signed request, so it does not submit again. The courier's own new submission, stamped
// and signed anew, is taken.
TEST_F(VerificationServiceTest, ASubmissionReplayedAfterARefusalDoesNotSubmitAgain) {
  bindManualCourier();
  ASSERT_TRUE(upload(screenshot("1765584000000-10009.png"))->ok);
  aSecondLater();  // the stamp stands still from here: the same parameters make the same signed request
  Value captured = {{"courier_info_option", *record("1765584000000-10009.png")->toCompanySelectModel()->toJSONString()},
                    {"login_token", proof_}};
  ASSERT_TRUE(call("GET", kDWKSubmitVerificationAPI, captured).ok);
  ASSERT_TRUE(sandbox::decideSubmission(sandbox_->state(), sandbox::kManualAccountId, false, "截图看不清姓名").submission);
  EXPECT_EQ(status(), 6);
  Outcome replay = call("GET", kDWKSubmitVerificationAPI, captured);
  ASSERT_FALSE(replay.ok);
  EXPECT_EQ(replay.error->code(), 31);
  EXPECT_EQ(status(), 6);
  EXPECT_EQ(submissionsMade().size(), 1u);
  aSecondLater();
  ASSERT_TRUE(call("GET", kDWKSubmitVerificationAPI, captured).ok);
  EXPECT_EQ(status(), 5);
  EXPECT_EQ(submissionsMade().size(), 2u);
}

// The review verifies a courier who has bound his work mobile: a submission without one is refused
// with the server's message (registration would refuse him later, and nothing would offer the binding).
TEST_F(VerificationServiceTest, ASubmissionWithoutABoundMobileIsRefused) {
  ASSERT_TRUE(upload(screenshot("1765584000000-10009.png"))->ok);
  ASSERT_EQ(sandbox_->state().courierByAccount(sandbox::kManualAccountId)->mobile, "");
  Submitted s = submit(record("1765584000000-10009.png"));
  ASSERT_FALSE(s.ok);
  EXPECT_EQ(s.error->code(), 2006);
  EXPECT_EQ(DWKError::message(s.error), "请先绑定手机号");
  EXPECT_TRUE(submissionsMade().empty());
  EXPECT_EQ(status(), 1);
  // Bound, the same courier's submission is taken.
  bindManualCourier();
  aSecondLater();
  ASSERT_TRUE(submit(record("1765584000000-10009.png")).ok);
  EXPECT_EQ(status(), 5);
}

TEST_F(VerificationServiceTest, AnUploadThatFailsTellsTheCourierInWordsHeUnderstands) {
  // A picture without an account in its name never leaves the phone.
  auto out = upload(screenshot("1765584000000-.png"));
  EXPECT_FALSE(out->ok);
  EXPECT_EQ(out->message, "未获取到登录账号，请重新登录后再上传截图");
  // The upload fails (the file is gone before it is read): the courier's message, not the store's
  // error domain.
  out = upload(testsupport::freshDir("gone") / "1765584000000-10009.png");
  EXPECT_FALSE(out->ok);
  EXPECT_EQ(out->message, kDWKUploadFailedMessage);
  EXPECT_TRUE(objectsStored().empty());
}
