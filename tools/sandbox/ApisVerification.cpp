// Manual real-name verification: the companies taking part, the outlets of a company in a district,
// the submission of a verification record, and the review that decides it.
#include <filesystem>

#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/ObjectStore.h"
#include "tools/sandbox/Sandbox.h"
#include "tools/sandbox/Verification.h"
#include "tools/sandbox/WebPages.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Text.h"

namespace sandbox {

namespace {

using os::storage::Statement;

constexpr const char* kUnderReview = "2101";
constexpr const char* kAlreadyVerified = "2102";
constexpr const char* kUnknownVerificationCompany = "2103";
constexpr const char* kCompanyNotOpen = "2104";
constexpr const char* kNoScreenshot = "2105";
constexpr const char* kSubmitterWithoutMobile = "2006";  // as registration answers it
constexpr std::size_t kMaxNameChars = 20;
constexpr std::size_t kMaxFacilityChars = 50;

constexpr const char* kVerificationSchema = R"(
CREATE TABLE IF NOT EXISTS verification_companies (
  cp_code TEXT PRIMARY KEY, name TEXT NOT NULL, partner_code TEXT NOT NULL, logo_url TEXT NOT NULL,
  opened INTEGER NOT NULL, position INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS facilities (
  partner_code TEXT NOT NULL, area_id TEXT NOT NULL, code TEXT NOT NULL, name TEXT NOT NULL, address TEXT NOT NULL,
  PRIMARY KEY (partner_code, code));
CREATE TABLE IF NOT EXISTS identification_fails (account_id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS verification_submissions (
  id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL, name TEXT NOT NULL, cp_code TEXT NOT NULL,
  cp_name TEXT NOT NULL, facility_name TEXT NOT NULL, address_id TEXT NOT NULL, pic_key TEXT NOT NULL,
  submitted INTEGER NOT NULL, status INTEGER NOT NULL, remark TEXT NOT NULL DEFAULT '', decided INTEGER);
)";

struct VerificationCompany {
  std::string cpCode, name, partnerCode, logoUrl;
  bool opened = true;
};

std::vector<VerificationCompany> verificationCompanies(SandboxState& state) {
  auto lock = state.lock();
  std::vector<VerificationCompany> out;
  auto s = state.database().prepare(
      "SELECT cp_code, name, partner_code, logo_url, opened FROM verification_companies ORDER BY position");
  while (s && s->step() == Statement::Result::Row) {
    out.push_back({s->text(0), s->text(1), s->text(2), s->text(3), s->int64(4) != 0});
  }
  return out;
}

os::Value companyWire(SandboxState& state, const VerificationCompany& c) {
  return {{"cp_name", c.name}, {"cp_logo_url", servedAddress(state, c.logoUrl)}, {"cp_code", c.cpCode}, {"partner_code", c.partnerCode}};
}

ApiResult verificationCompanyList(const ApiCall& call) {
  os::Value open = os::Value::array(), notOpen = os::Value::array();
  for (const auto& c : verificationCompanies(call.state)) (c.opened ? open : notOpen).push_back(companyWire(call.state, c));
  return ApiResult::ok(os::Value{{"support_cp_list", {{"xqcp_info_dto", open}}},
                                 {"un_support_cp_list", {{"xqcp_info_dto", notOpen}}}});
}

ApiResult facilityList(const ApiCall& call) {
  auto partner = call.param("partner_code");
  if (!partner || partner->empty()) return ApiResult::failure(kBadParameter, "参数错误: partner_code");
  auto area = call.param("area_id");
  if (!area || !os::text::matchesRegex(*area, R"([0-9]{6})")) return ApiResult::failure(kBadParameter, "参数错误: area_id");
  auto lock = call.state.lock();
  os::Value list = os::Value::array();
  auto s = call.state.database().prepare(
      "SELECT code, name, address FROM facilities WHERE partner_code = ? AND area_id = ? ORDER BY code");
  if (s && s->bind(1, *partner) && s->bind(2, *area)) {
    while (s->step() == Statement::Result::Row) {
      list.push_back({{"facility_code", s->text(0)}, {"facility_name", s->text(1)}, {"facility_address", s->text(2)}});
    }
  }
  return ApiResult::ok(os::Value{{"xq_facility_list", {{"xq_facility_info_dto", list}}}});
}

// The blanks the app's forms trim before they judge a text: every Unicode separator (the full-width
// U+3000 too), tab and the line ends. Trimmed any other way, a name the form accepted could be refused.
std::string trimmed(const std::string& text) { return os::text::trimWhitespaceAndNewlines(text); }

// A member of the record as text ("" when missing or not a text).
std::string member(const os::Value& record, const char* key) {
  const os::Value& v = os::valueForKey(record, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// "account_id" of the record: a number, or a text of digits.
std::optional<std::int64_t> recordAccount(const os::Value& record) {
  const os::Value& v = os::valueForKey(record, "account_id");
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_string() && os::text::matchesRegex(v.get<std::string>(), R"([0-9]{1,18})")) return std::stoll(v.get<std::string>());
  return std::nullopt;
}

// "courier_info_option": the record as JSON text. The record is the account's own: the request carries
// the sign-in proof of the account it names ("login_token"); the screenshot it names must be an object
// of the verification bucket under the account's own key prefix ("<ms>-<account id>"), which only a
// credential issued to that account could have written. A courier whom the automatic identification
// verified may dispute what it found and submit by hand; one verified by a review, or registered, may not.
ApiResult submit(const ApiCall& call) {
  bool parsed = false;
  os::Value record = os::parseJSON(call.paramOr("courier_info_option"), &parsed);
  if (!parsed || !record.is_object()) return ApiResult::failure(kBadParameter, "参数错误: courier_info_option");
  auto accountId = recordAccount(record);
  if (!accountId) return ApiResult::failure(kBadParameter, "参数错误: account_id");
  auto lock = call.state.lock();
  auto proven = provenAccount(call, std::to_string(*accountId));
  if (!proven.courier) return proven.refusal;
  auto courier = proven.courier;
  if (courier->status == 5) return ApiResult::failure(kUnderReview, "您的认证资料正在审核中，请勿重复提交");
  auto latest = latestSubmission(call.state, *accountId);
  if (courier->status == 10 || (courier->status == 7 && latest && latest->status == 7)) {
    return ApiResult::failure(kAlreadyVerified, "您已通过认证，无需重复提交");
  }
  // The review verifies a courier who has bound his work mobile: approved without one he could not
  // register, and nothing would offer him the binding any more.
  if (courier->mobile.empty()) return ApiResult::failure(kSubmitterWithoutMobile, "请先绑定手机号");

  std::string name = trimmed(member(record, "name"));
  if (name.empty()) return ApiResult::failure(kBadParameter, "请填写姓名");
  if (characterCount(name) > kMaxNameChars) return ApiResult::failure(kBadParameter, "姓名不能超过20个字");
  std::string cpCode = member(record, "cp_code");
  std::optional<VerificationCompany> company;
  for (auto& c : verificationCompanies(call.state)) {
    if (c.cpCode == cpCode) company = c;
  }
  if (!company) return ApiResult::failure(kUnknownVerificationCompany, "不支持的快递公司");
  if (!company->opened) return ApiResult::failure(kCompanyNotOpen, "该快递公司暂未开通抢件寄单");
  std::string facility = trimmed(member(record, "facility_name"));
  if (facility.empty()) return ApiResult::failure(kBadParameter, "请选择所属网点");
  if (characterCount(facility) > kMaxFacilityChars) return ApiResult::failure(kBadParameter, "网点名称过长");
  std::string addressId = member(record, "address_id");
  if (!os::text::matchesRegex(addressId, R"([0-9]{6})")) return ApiResult::failure(kBadParameter, "请选择网点所在地区");

  // The key names a file of the store: only plain names, never a path.
  std::string key = member(record, "cp_system_pic_url");
  if (!os::text::matchesRegex(key, R"([0-9]{1,16}-[0-9]{1,18}([._\-][A-Za-z0-9._\-]{0,120})?)") ||
      key.find("..") != std::string::npos ||
      !storeScopeAllows(std::to_string(*accountId), kVerificationBucket, key)) {
    return ApiResult::failure(kNoScreenshot, "截图无效，请重新上传");
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(call.stateDir / "objects" / kVerificationBucket / key, ec)) {
    return ApiResult::failure(kNoScreenshot, "截图未上传成功，请重新上传");
  }

  auto& db = call.state.database();
  bool stored = db.transaction([&] {
    auto s = db.prepare(
        "INSERT INTO verification_submissions (account_id, name, cp_code, cp_name, facility_name, address_id, pic_key, "
        "submitted, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 5)");
    if (!s || !s->bind(1, *accountId) || !s->bind(2, name) || !s->bind(3, company->cpCode) ||
        !s->bind(4, company->name) || !s->bind(5, facility) || !s->bind(6, addressId) || !s->bind(7, key) ||
        !s->bind(8, nowMillis()) || !s->execute()) {
      return false;
    }
    courier->status = 5;
    return call.state.saveCourier(*courier);
  });
  if (!stored) return ApiResult::failure("9999", "提交失败，请稍后重试");
  return ApiResult::ok();
}

std::optional<VerificationSubmission> readSubmission(Statement& s) {
  if (s.step() != Statement::Result::Row) return std::nullopt;
  VerificationSubmission v;
  v.id = s.int64(0), v.accountId = s.int64(1), v.name = s.text(2), v.cpCode = s.text(3), v.cpName = s.text(4);
  v.facilityName = s.text(5), v.addressId = s.text(6), v.picKey = s.text(7), v.submitted = s.int64(8);
  v.status = s.int64(9), v.remark = s.text(10);
  return v;
}

#define SUBMISSION_COLUMNS \
  "SELECT id, account_id, name, cp_code, cp_name, facility_name, address_id, pic_key, submitted, status, remark " \
  "FROM verification_submissions "

// A fixture account of the sign-in that has not bound a mobile yet (status 1): payment user
// "20880000000000<n>" (16 digits), its open id "<openPrefix>0000000<n>".
Courier newSignInAccount(std::int64_t accountId, const std::string& n, const std::string& openPrefix,
                         const std::string& realName) {
  Courier c;
  c.accountId = accountId;
  c.mirelleUserId = "2088" + std::string(12 - n.size(), '0') + n;
  c.mirelleLoginAccount = "courier" + n + "@pay.example";
  c.mirelleOpenId = openPrefix + std::string(8 - n.size(), '0') + n;
  c.realName = realName;
  c.bizUid = "biz-" + std::to_string(accountId);
  c.openId = 700000 + accountId;
  c.status = 1;
  return c;
}

bool insertFixture(SandboxState& state) {
  auto& db = state.database();
  const VerificationCompany companies[] = {
      {"SBX", "沙盒速递", "SBX-STD", "https://static.courier.example/cp/sbx.png", true},
      {"LQX", "蓝鹊快运", "LQX-STD", "https://static.courier.example/cp/lqx.png", true},
      {"HYK", "鸿雁快递", "HYK-STD", "https://static.courier.example/cp/hyk.png", false},
      {"QYW", "青鹰物流", "QYW-STD", "https://static.courier.example/cp/qyw.png", false}};
  int position = 0;
  for (const auto& c : companies) {
    auto s = db.prepare("INSERT OR REPLACE INTO verification_companies VALUES (?, ?, ?, ?, ?, ?)");
    if (!s || !s->bind(1, c.cpCode) || !s->bind(2, c.name) || !s->bind(3, c.partnerCode) || !s->bind(4, c.logoUrl) ||
        !s->bind(5, c.opened ? 1 : 0) || !s->bind(6, position++) || !s->execute()) {
      return false;
    }
  }
  struct Facility {
    const char *partner, *area, *code, *name, *address;
  };
  const Facility facilities[] = {
      {"SBX-STD", "330110", "SBX-YH-01", "余杭仓前网点", "浙江省杭州市余杭区仓前街道文一西路1001号"},
      {"SBX-STD", "330110", "SBX-YH-02", "余杭五常网点", "浙江省杭州市余杭区五常街道五常大道168号"},
      {"SBX-STD", "330110", "SBX-YH-03", "余杭临平网点", "浙江省杭州市余杭区南苑街道人民大道88号"},
      {"SBX-STD", "330106", "SBX-XH-01", "西湖文三网点", "浙江省杭州市西湖区文三路259号"},
      {"SBX-STD", "330106", "SBX-XH-02", "西湖转塘网点", "浙江省杭州市西湖区转塘街道象山路12号"},
      {"SBX-STD", "330102", "SBX-SC-01", "上城湖滨网点", "浙江省杭州市上城区湖滨街道平海路6号"},
      {"LQX-STD", "330110", "LQX-YH-01", "蓝鹊余杭良渚站", "浙江省杭州市余杭区良渚街道良渚大道20号"},
      {"LQX-STD", "330110", "LQX-YH-02", "蓝鹊余杭闲林站", "浙江省杭州市余杭区闲林街道闲兴路9号"},
      {"LQX-STD", "330106", "LQX-XH-01", "蓝鹊西湖古荡站", "浙江省杭州市西湖区古荡街道天目山路176号"},
      {"LQX-STD", "310115", "LQX-PD-01", "蓝鹊浦东张江站", "上海市浦东新区张江镇碧波路690号"}};
  for (const auto& f : facilities) {
    auto s = db.prepare("INSERT OR REPLACE INTO facilities VALUES (?, ?, ?, ?, ?)");
    if (!s || !s->bind(1, f.partner) || !s->bind(2, f.area) || !s->bind(3, f.code) || !s->bind(4, f.name) ||
        !s->bind(5, f.address) || !s->execute()) {
      return false;
    }
  }
  // A new courier whose automatic identification fails: he binds his mobile, then verifies by hand.
  if (!state.courierByAccount(kManualAccountId) &&
      !state.saveCourier(newSignInAccount(kManualAccountId, "9", "0200900000000000", "郑九"))) {
    return false;
  }
  auto fails = db.prepare("INSERT OR IGNORE INTO identification_fails (account_id) VALUES (?)");
  if (!fails || !fails->bind(1, kManualAccountId) || !fails->execute()) return false;
  state.setSetting("fixture.verification", "1");
  return true;
}

}  // namespace

// The fixture courier under review ("review"): his submission waits for the review's decision, its
// screenshot in the store as an upload leaves it. Added once, also to state folders made before, while
// he is still under review with nothing submitted.
bool addReviewSubmission(SandboxState& state, const std::filesystem::path& stateDir) {
  if (state.setting("fixture.review-submission")) return true;
  auto courier = state.courierByAccount(kReviewAccountId);
  if (courier && courier->status == 5 && !latestSubmission(state, kReviewAccountId)) {
    std::int64_t submitted = nowMillis() - 3 * 3600 * 1000LL;
    std::string key = std::to_string(submitted) + "-" + std::to_string(kReviewAccountId) + ".png";
    auto screenshot = logoPNG("sbx.png");
    std::filesystem::path object = stateDir / "objects" / kVerificationBucket / key;
    os::AppHome::createDirectory(object.parent_path());  // 0700, as the store makes its folders
    if (!screenshot || !writeFileAtomically(object, *screenshot, 0600)) return false;
    auto s = state.database().prepare(
        "INSERT INTO verification_submissions (account_id, name, cp_code, cp_name, facility_name, address_id, pic_key, "
        "submitted, status) VALUES (?, ?, 'SBX', '沙盒速递', '西湖文三网点', '330106', ?, ?, 5)");
    if (!s || !s->bind(1, kReviewAccountId) || !s->bind(2, courier->realName) || !s->bind(3, key) ||
        !s->bind(4, submitted) || !s->execute()) {
      return false;
    }
  }
  state.setSetting("fixture.review-submission", "1");
  return true;
}

bool setUpVerificationState(SandboxState& state, const std::filesystem::path& stateDir, std::string* error) {
  auto lock = state.lock();
  auto& db = state.database();
  os::ErrorRef err;
  if (!db.exec(kVerificationSchema, &err)) {
    if (error) *error = "cannot set up the verification tables: " + (err ? err->localizedDescription().value_or("") : "");
    return false;
  }
  // A new courier without a real name at his payment account, whom the automatic identification finds:
  // he disputes what it found and verifies by hand. Added once, also to state folders made before.
  if (!state.courierByAccount(kDisputedAccountId) &&
      !state.saveCourier(newSignInAccount(kDisputedAccountId, "10", "0200100000000000", ""))) {
    if (error) *error = "cannot add the disputed fixture account";
    return false;
  }
  if (!addReviewSubmission(state, stateDir)) {
    if (error) *error = "cannot add the submission of the fixture account under review";
    return false;
  }
  if (state.setting("fixture.verification")) return true;
  bool ok = db.transaction([&] { return insertFixture(state); }, &err);
  if (!ok && error) {
    *error = "cannot write the verification fixture: " + (err ? err->localizedDescription().value_or("") : "?");
  }
  return ok;
}

bool automaticIdentification(SandboxState& state, std::int64_t accountId) {
  auto lock = state.lock();
  auto s = state.database().prepare("SELECT 1 FROM identification_fails WHERE account_id = ?");
  return !(s && s->bind(1, accountId) && s->step() == Statement::Result::Row);
}

std::optional<VerificationSubmission> latestSubmission(SandboxState& state, std::int64_t accountId) {
  auto lock = state.lock();
  auto s = state.database().prepare(SUBMISSION_COLUMNS "WHERE account_id = ? ORDER BY id DESC LIMIT 1");
  if (!s || !s->bind(1, accountId)) return std::nullopt;
  return readSubmission(*s);
}

std::vector<VerificationSubmission> submissions(SandboxState& state) {
  auto lock = state.lock();
  std::vector<VerificationSubmission> out;
  auto s = state.database().prepare(SUBMISSION_COLUMNS "ORDER BY id DESC");
  while (s) {
    auto v = readSubmission(*s);
    if (!v) break;
    out.push_back(*v);
  }
  return out;
}

Decision decideSubmission(SandboxState& state, std::int64_t accountId, bool approve, const std::string& remark) {
  auto lock = state.lock();
  auto latest = latestSubmission(state, accountId);
  auto courier = state.courierByAccount(accountId);
  if (!courier) return {std::nullopt, "no account " + std::to_string(accountId)};
  if (!latest || latest->status != 5 || courier->status != 5) {
    return {std::nullopt, "account " + std::to_string(accountId) + " has no submission under review"};
  }
  if (!approve && trimmed(remark).empty()) return {std::nullopt, "a refusal needs a remark"};
  auto& db = state.database();
  bool ok = db.transaction([&] {
    auto s = db.prepare("UPDATE verification_submissions SET status = ?, remark = ?, decided = ? WHERE id = ?");
    if (!s || !s->bind(1, approve ? 7 : 6) || !s->bind(2, approve ? std::string() : trimmed(remark)) ||
        !s->bind(3, nowMillis()) || !s->bind(4, latest->id) || !s->execute()) {
      return false;
    }
    if (approve) {
      courier->status = 7;
      courier->realName = latest->name;
      courier->cpCode = latest->cpCode;
      courier->workStation = latest->facilityName;
      if (courier->postmanId.empty()) courier->postmanId = "P" + std::to_string(accountId);
    } else {
      courier->status = 6;
    }
    return state.saveCourier(*courier);
  });
  if (!ok) return {std::nullopt, "cannot store the decision"};
  return {latestSubmission(state, accountId), ""};
}

std::optional<std::string> refusalRemark(SandboxState& state, std::int64_t accountId) {
  auto latest = latestSubmission(state, accountId);
  if (!latest || latest->status != 6 || latest->remark.empty()) return std::nullopt;
  return latest->remark;
}

void addVerificationApis(ApiTable& table) {
  table.add({"vendrel.pardo.app.courier.verification.getcplist", Access::Open, verificationCompanyList});
  // A replayed submission would submit again, after a refusal too.
  table.add({"vendrel.pardo.app.courier.verification.submitinfo", Access::Open, submit, Replay::Refused});
  table.add({"vendrel.pardo.app.facilitylist.get", Access::Open, facilityList});
}

}  // namespace sandbox
