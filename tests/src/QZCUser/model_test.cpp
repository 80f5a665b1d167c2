/*
 * Checks how the module's records pass between fields, JSON text and archives, how errors are put
 * together, and for whom the cache keeps a record. Two small test records, one derived from the
 * other, show which JSON key each field reads and writes. The first of them then goes into the
 * cache, whose entries depend on the courier set in the session facts, so the cache tests sign a
 * courier in first and sign him out at the end. The config manager and the session facts are
 * shared by the whole process, so the tests put them back.
 */
#include <gtest/gtest.h>

#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "base/QZXError.h"
#include "tests/support/TestSupport.h"

using os::Value;

namespace {

// The fields are optional, so that one which was never set can be told from an empty one.
class QZCTestCompany : public QZCTrellisModel {
 public:
  std::optional<std::string> name;
  std::optional<long long> companyType;
  std::optional<std::string> cpCode;
  Value customPropertyMapper() const override {
    // cpCode is this class's own field; "inherited" names nothing this class declares.
    return Value{{"cpCode", "company_code"}, {"inherited", "x_y"}};
  }
  OS_RECORD(QZCTestCompany, QZCTrellisModel, OS_FIELD(name), OS_FIELD(companyType), OS_FIELD(cpCode))
};

class QZCTestBranch : public QZCTestCompany {
 public:
  std::optional<std::string> branchName;
  OS_RECORD(QZCTestBranch, QZCTestCompany, OS_FIELD(branchName))
};

}  // namespace

OS_RECORD_REGISTER(QZCTestCompany)

TEST(TrellisModel, OwnFieldsUseSnakeCaseKeysBothWays) {
  // Both spellings are given on purpose: company_type supplies the 2, and the 9 under companyType
  // is ignored.
  auto c = QZXJSONModel::modelWithJSON<QZCTestCompany>(
      Value{{"name", "顺丰"}, {"company_type", 2}, {"company_code", "SF"}, {"companyType", 9}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "顺丰");
  EXPECT_EQ(c->companyType, 2);
  EXPECT_EQ(c->cpCode, "SF");
  EXPECT_EQ(c->modelToJSONString(), R"({"company_code":"SF","company_type":2,"name":"顺丰"})");
  EXPECT_FALSE(c->modelCustomPropertyMapper().contains("inherited"));
}

// What applied in the base class does not carry over. QZCTestBranch takes 3 from companyType and
// ignores the 4 under company_type, and cpCode is read from cpCode, no longer from company_code.
// Only branchName, its own field, has a snake case key.
TEST(TrellisModel, DerivedClassReadsInheritedFieldsUnderTheirOwnNames) {
  auto b = QZXJSONModel::modelWithJSON<QZCTestBranch>(
      Value{{"companyType", 3}, {"company_type", 4}, {"branch_name", "西湖"}, {"cpCode", "YT"}});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->companyType, 3);
  EXPECT_EQ(b->branchName, "西湖");
  EXPECT_EQ(b->cpCode, "YT");
  EXPECT_EQ(b->modelToJSONString(), R"({"branch_name":"西湖","companyType":3,"cpCode":"YT"})");
}

TEST(JSONModel, ToJSONStringLeavesOutAbsentFieldsAndReservedNames) {
  QZCTestCompany c;
  EXPECT_EQ(c.toJSONString(), "{}");
  // An empty string is a value, so it is written, unlike the fields that are absent.
  c.name = "";
  auto text = c.toJSONString();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"name":""})");
  for (const char* k : {"description", "debugDescription", "hash", "superclass"}) {
    EXPECT_EQ(text->find(k), std::string::npos);
  }
  EXPECT_EQ(QZXJSONModel::modelWithJSON<QZCTestCompany>(Value()), nullptr);
  EXPECT_EQ(QZXJSONModel::modelWithJSON<QZCTestCompany>(Value::array()), nullptr);
  EXPECT_TRUE(QZXJSONModel::modelWithJSONData<QZCTestCompany>(R"({"name":"n"})"));
}

TEST(JSONModel, CopyArchiveAndEquality) {
  QZCTestCompany c;
  c.name = "n";
  c.companyType = 1;
  auto copy = std::dynamic_pointer_cast<QZCTestCompany>(c.copy());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->isEqual(c));
  EXPECT_EQ(copy->hash(), c.hash());
  // The copy has fields of its own: c keeps 1, so the two stop being equal, and c can still serve
  // for the archive check.
  copy->companyType = 2;
  EXPECT_FALSE(copy->isEqual(c));
  QZCTestCompany back;
  ASSERT_TRUE(back.decode(c.encode()));
  EXPECT_TRUE(back.isEqual(c));
}

TEST(ModuleErrors, ConstructionAndDescription) {
  auto bare = qzx_errorWithCode(-2, std::nullopt);
  EXPECT_EQ(bare->domain(), "QZDovovezIVEErrorDomain");
  EXPECT_EQ(message(bare), std::nullopt);
  EXPECT_TRUE(bare->userInfo().empty());
  EXPECT_EQ(bare->description(), "< domain = QZDovovezIVEErrorDomain, code = -2, message = (null), userInfo = {\n} >");

  // A description already present in the user info wins over the message argument, so "ignored"
  // does not show.
  auto kept = qzx_errorWithCode(5, std::string("ignored"), Value{{os::kLocalizedDescriptionKey, "原来的"}, {"k", 1}});
  EXPECT_EQ(message(kept), "原来的");
  EXPECT_EQ(kept->userInfo()["k"], 1);
  // Without status values these two give an empty string, whereas message gives an absent one for
  // an error without text.
  EXPECT_EQ(statusCode(kept), "");
  EXPECT_EQ(statusMessage(kept), "");

  auto business = qzx_errorWitCode(2001, std::string("已被抢"), std::string("2001"), std::string("已被抢"), Value());
  EXPECT_EQ(business->code(), 2001);
  EXPECT_EQ(message(business), "已被抢");
  EXPECT_EQ(statusCode(business), "2001");
  EXPECT_EQ(statusMessage(business), "已被抢");
}

TEST(ConfigManager, StartsOnlineAndKeepsWhatIsSet) {
  auto& c = QZCConfigManager::sharedInstance();
  c.reset();  // as a new process has it, whatever ran before in this one
  EXPECT_EQ(c.environment(), 0);
  EXPECT_EQ(c.appKey(), std::nullopt);
  c.setEnvironment(QZCEnvironmentDaily);
  c.setAppKey("k");
  EXPECT_EQ(QZCConfigManager::sharedInstance().environment(), 2);
  // Puts the shared manager back, so that later tests do not find environment 2 and the key "k".
  c.reset();
}

namespace {
QZCUserInfo sampleProfile() {
  QZCUserInfo u;
  u.cpCode = "SF";
  u.cpUserId = "007";
  u.name = "张三";
  u.mobile = "13800000000";
  u.companyType = 1;
  u.mirelleId = "m-1";
  u.qzUserId = "q-9";
  u.deviceId = "dev";
  u.loginId = "SF|007";
  u.tag1 = "t";
  u.identityCard = "330100199001011234";
  u.opened = true;
  u.userAgent = "{}";
  return u;
}
}  // namespace

TEST(UserInfo, CopyLeavesDeviceLoginIdAndTagEmpty) {
  QZCUserInfo u = sampleProfile();
  auto c = u.copyUserInfo();
  EXPECT_EQ(c->deviceId, std::nullopt);
  EXPECT_EQ(c->loginId, std::nullopt);
  EXPECT_EQ(c->tag1, std::nullopt);
  // With the three fields put back, isEqual compares the whole record, so it would show if the
  // copy had lost another field of the sample.
  c->deviceId = u.deviceId;
  c->loginId = u.loginId;
  c->tag1 = u.tag1;
  EXPECT_TRUE(c->isEqual(u));  // everything else is equal
}

TEST(UserInfo, WireFormNeverCarriesTheIdentityCard) {
  QZCUserInfo u = sampleProfile();
  auto wire = u.toUserInfoTrellisModel();
  // Parsed before it is checked, so the order of the keys in the text does not matter.
  Value json = os::parseJSON(*wire->toJSONString());
  EXPECT_FALSE(json.contains("identity_card"));
  EXPECT_EQ(json["cp_user_id"], "007");
  EXPECT_EQ(json["company_type"], 1);
  EXPECT_EQ(json["login_id"], "SF|007");
  EXPECT_FALSE(json.contains("mirelle_id"));  // no wire key

  // The other direction does read identity_card: the number is accepted from a reply but left out
  // of the wire form.
  auto back = QZXJSONModel::modelWithJSON<QZCAuthResultUserInfoModel>(
      Value{{"user_agent", "UA"}, {"qz_user_id", "q"}, {"identity_card", "id"}})->toUserInfo();
  EXPECT_EQ(back->userAgent, "UA");
  EXPECT_EQ(back->qzUserId, "q");
  EXPECT_EQ(back->identityCard, "id");
  EXPECT_EQ(back->mirelleId, std::nullopt);
}

namespace {
// Signs a courier in as far as the session facts tell (nobody with an absent id).
void signedIn(const std::optional<std::string>& qzUserId) {
  std::shared_ptr<QZCUserInfo> profile;
  if (qzUserId) {
    profile = std::make_shared<QZCUserInfo>();
    profile->qzUserId = qzUserId;
  }
  QZCSessionFacts::sharedInstance().setProfile(profile);
}
// A destructor also runs when an ASSERT returns early, so no courier stays signed in for the next
// test.
struct SignedOutAtEnd {
  ~SignedOutAtEnd() { QZCSessionFacts::sharedInstance().setProfile(nullptr); }
};
}  // namespace

TEST(RecordCache, StoresRecordsSurvivingAReopenAndRefusesNil) {
  SignedOutAtEnd signedOut;
  signedIn("10001");
  auto dir = testsupport::freshDir("qzcache");
  QZCTestCompany c;
  c.name = "cached";
  {
    // The block ends this cache before the next one opens on the same directory, so what is read
    // back has to come from storage and not from this object's memory.
    QZCCache cache(std::make_shared<os::storage::Cache>("QZXCache", os::storage::Cache::Options{10, dir}));
    EXPECT_EQ(cache.objectForKey("never"), nullptr);
    EXPECT_TRUE(cache.setObject(&c, std::string("__qz_cache_postmanExtendInfo_")));
    EXPECT_FALSE(cache.setObject(nullptr, std::string("k")));
    EXPECT_FALSE(cache.setObject(&c, std::nullopt));
  }
  {
    QZCCache reopened(std::make_shared<os::storage::Cache>("QZXCache", os::storage::Cache::Options{10, dir}));
    auto back = reopened.objectForKey<QZCTestCompany>(std::string("__qz_cache_postmanExtendInfo_"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(c));
    reopened.removeAllObjects();
  }
  // A third opening shows that the removal reached the storage too.
  QZCCache again(std::make_shared<os::storage::Cache>("QZXCache", os::storage::Cache::Options{10, dir}));
  EXPECT_EQ(again.objectForKey(std::string("__qz_cache_postmanExtendInfo_")), nullptr);
}

// An entry is its courier's: another courier signed in on the phone reads nothing under the same key,
// and with nobody signed in nothing is read or kept. Removing all takes every courier's.
TEST(RecordCache, AnEntryIsReadOnlyForTheCourierWhoStoredIt) {
  SignedOutAtEnd signedOut;
  auto dir = testsupport::freshDir("qzcache-owner");
  QZCCache cache(std::make_shared<os::storage::Cache>("QZXCache", os::storage::Cache::Options{10, dir}));
  const std::string key = "__qz_cache_postmanExtendInfo_";
  QZCTestCompany his;
  his.name = "frozen until 2099-12-31";
  signedIn("10008");
  ASSERT_TRUE(cache.setObject(&his, key));
  signedIn("10001");
  EXPECT_EQ(cache.objectForKey(key), nullptr) << "another courier's entry was read";
  QZCTestCompany mine;
  mine.name = "in good standing";
  ASSERT_TRUE(cache.setObject(&mine, key));
  // The key is the same, but 10001 is signed in, so this takes out his "in good standing" record.
  // The read under 10008 below still finds the first one.
  cache.removeObjectForKey(key);  // his own only
  signedIn("10008");
  auto back = cache.objectForKey<QZCTestCompany>(key);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, his.name);
  // The entry of 10008 still exists here, so the null below comes from nobody being signed in and
  // not from an empty cache.
  signedIn(std::nullopt);
  EXPECT_EQ(cache.objectForKey(key), nullptr);
  EXPECT_FALSE(cache.setObject(&mine, key));
  signedIn("10008");
  cache.removeAllObjects();
  EXPECT_EQ(cache.objectForKey(key), nullptr);
}
