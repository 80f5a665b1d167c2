/*
 * Exercises usage tracking end to end: a test signs in a profile, installs a gateway context,
 * triggers the set-up or sends an event, then reads the result from the Analytics singleton or,
 * through jq, from the journal file it writes. The set-up runs once, at first use, and takes the
 * company code, app key and version from whatever profile and context exist at that moment, so
 * both must be in place before QZSimpleSkeinImp is first touched. This state is process-wide, so
 * the fixtures reset it around each test. Expected credentials come from the settings file through
 * jq, which checks the code's own reading of it independently.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Skein/QZSimpleSkeinImp.h"
#include "QZCUser/Skein/QZSkein.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "os/analytics/Analytics.h"
#include "os/foundation/Object.h"
#include "tests/support/TestSupport.h"

using os::Value;
using os::analytics::Analytics;

namespace {

const std::string kSettings = (testsupport::sourceDir() / "resources/settings/tracking.json").string();

// jq over a file, one compact result per line.
std::string jqFile(const std::string& filter, const std::string& file) {
  // Starts at -1, so a status that was never filled in fails the check below as well. The filter
  // sits between single quotes in the shell command and therefore can't contain one itself.
  int status = -1;
  std::string out = testsupport::run("jq -r -c '" + filter + "' '" + file + "'", &status);
  EXPECT_EQ(status, 0) << filter;
  return out;
}
std::string jq(const std::string& filter) {
  // jq runs as another process and sees only what is on disk, so pending entries are flushed
  // first.
  Analytics::sharedInstance().flush();
  return jqFile(filter, Analytics::journalPath().string());
}
// Removes the line end that jq prints after a result, so the text can be compared with a plain
// value.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}
// What C's printf makes of a number with "%f" (the shell's printf, not ours).
std::string printfF(double v) { return testsupport::run("printf '%f' " + std::to_string(v)); }

// An empty optional makes a profile that lacks that field. That is a different case from nobody
// being signed in, which is setUserInfo(nullptr).
void signIn(std::optional<std::string> cpCode, std::optional<std::string> company,
            std::optional<std::string> qzUserId) {
  auto info = std::make_shared<QZCUserInfo>();
  info->cpCode = std::move(cpCode);
  info->company = std::move(company);
  info->qzUserId = std::move(qzUserId);
  QZCAuthService::sharedInstance().setUserInfo(info);
}

// Replaces the whole current context. Tracking needs just these two values, so no secret or base
// URL is set.
void useGateway(std::optional<std::string> appKey, std::optional<std::string> sdkVersion) {
  auto context = std::make_shared<QZCTrellisContext>();
  context->setAppKey(std::move(appKey));
  context->setSdkVersion(std::move(sdkVersion));
  QZCTrellisContext::setContext(context);
}

// Empty on purpose: the journal reports the class name as pageClass, so renaming it breaks the
// screen test's expected text.
class OrderListScreen : public os::Object {};

// The tracking set-up, its client and journal, the profile and the gateway context as a new process
// has them: the set-up happens at first use, and each test sees its own first use.
void freshTracking() {
  QZSimpleSkeinImp::resetForTesting();
  QZSkein::setLocationProvider(nullptr);
  QZCAuthService::sharedInstance().setUserInfo(nullptr);
  QZCTrellisContext::setContext(nullptr);
  auto& analytics = Analytics::sharedInstance();
  analytics.reset();
  // Flushing comes before the removal below; an entry still pending could otherwise be written
  // afterwards and show up in the next test's journal.
  analytics.flush();
  // With an error code the removal doesn't throw, and a journal that doesn't exist yet is no
  // problem.
  std::error_code ec;
  std::filesystem::remove(Analytics::journalPath(), ec);
}

// Resets on both sides: before, because earlier tests in the process may have run the set-up, and
// after, so later suites don't inherit a profile or location provider.
class Skein : public testing::Test {
 protected:
  void SetUp() override { freshTracking(); }
  void TearDown() override { freshTracking(); }
};

}  // namespace

// ---- set-up at first use: the channel rule ----

struct ChannelCase {
  const char* name;
  std::optional<std::string> cpCode;
  bool profile;  // false: nobody signed in
  // The expected channel; empty means that none may be set, not that it is an empty string.
  std::optional<std::string> channel;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChannelCase. Failures then show the case name instead of raw bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class SkeinChannel : public testing::TestWithParam<ChannelCase> {
 protected:
  void SetUp() override { freshTracking(); }
  void TearDown() override { freshTracking(); }
};

TEST_P(SkeinChannel, FirstUseTakesTheChannelFromTheCompanyCode) {
  useGateway("23456789", "3.4.0");
  if (GetParam().profile) signIn(GetParam().cpCode, "某公司", "1");
  // Called for its side effect: the first access runs the set-up with the context and profile
  // installed above.
  QZSimpleSkeinImp::sharedInstance();
  EXPECT_EQ(Analytics::sharedInstance().channel(), GetParam().channel);
  EXPECT_EQ(Analytics::sharedInstance().appVersion(), "3.4.0");
  // Later profiles change nothing: the set-up happens once.
  signIn("other", "其他", "2");
  QZSimpleSkeinImp::sharedInstance();
  EXPECT_EQ(Analytics::sharedInstance().channel(), GetParam().channel);
}

// The code k_rqvn, in whatever letter case, gets an underscore and the app key appended and keeps
// its own spelling: K_rQvN becomes K_rQvN_23456789. The match is on the whole code, so k_rqvnx
// passes through unchanged. The case names become part of the test names and must stay unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Codes, SkeinChannel,
    testing::Values(ChannelCase{"LowerCase", "k_rqvn", true, "k_rqvn_23456789"},
                    ChannelCase{"UpperCase", "K_RQVN", true, "K_RQVN_23456789"},
                    ChannelCase{"MixedCase", "K_rQvN", true, "K_rQvN_23456789"},
                    ChannelCase{"LongerCode", "k_rqvnx", true, "k_rqvnx"},
                    ChannelCase{"OtherCode", "sf", true, "sf"},
                    ChannelCase{"ProfileWithoutCode", std::nullopt, true, std::nullopt},
                    ChannelCase{"NoProfile", std::nullopt, false, std::nullopt}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

TEST_F(Skein, CompanyCodeRuleWithoutAGatewayContextPrintsTheAbsentKey) {
  QZCTrellisContext::setContext(nullptr);
  signIn("K_RQVN", "某公司", "1");
  QZSimpleSkeinImp::sharedInstance();
  // The missing key is printed into the channel as text, whereas the missing version below stays
  // absent.
  EXPECT_EQ(Analytics::sharedInstance().channel(), "K_RQVN_(null)");
  EXPECT_EQ(Analytics::sharedInstance().appVersion(), std::nullopt);
}

TEST_F(Skein, FirstUseConfiguresTheModuleCredentialsFromTheSettingsFileWithDebugOutput) {
  useGateway("23456789", "3.4.0");
  signIn("sf", "顺丰速运", "10086");
  QZSimpleSkeinImp::sharedInstance();
  auto& a = Analytics::sharedInstance();
  EXPECT_TRUE(a.isDebugOn());
  EXPECT_EQ(a.appKey(), trimmed(jqFile(".module.appKey", kSettings)));
  EXPECT_EQ(a.appKey(), "hpx_52097318");
  EXPECT_TRUE(a.hasAppSecret());
  EXPECT_EQ(a.defaultTracker().globalProperty("cp_name"), "顺丰速运");

  QZSkein::eventHit("Page_QZDTakingSDK_OrderList", "cellClick");
  // The secret from the settings file never reaches the journal.
  std::string secret = trimmed(jqFile(".module.appSecret", kSettings));
  // An empty secret would be found at position 0 of the journal text, so stop here with a clearer
  // failure.
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ(jq("[.appKey,.appVersion,.channel,.globalProperties.cp_name] | @csv"),
            "\"hpx_52097318\",\"3.4.0\",\"sf\",\"顺丰速运\"\n");
  // Reads the file directly, without a flush; it relies on the jq call above having flushed the
  // event.
  EXPECT_EQ(testsupport::readFile(Analytics::journalPath()).find(secret), std::string::npos);
}

TEST(SkeinSettings, TrackingCredentialsAreDeploymentValuesNotCode) {
  // The settings file holds them in their documented shapes...
  EXPECT_EQ(jqFile(R"(.module.appKey | test("^[a-z]{3}_[0-9]{8}$"))", kSettings), "true\n");
  EXPECT_EQ(jqFile(R"(.module.appSecret | test("^[0-9a-f]{32}$"))", kSettings), "true\n");
  EXPECT_EQ(jqFile(".module.appKey", kSettings), "hpx_52097318\n");
  // ...and neither the app's libraries nor this program built from them contains the secret.
  std::string secret = trimmed(jqFile(".module.appSecret", kSettings));
  // Also guards the search below: grep with an empty pattern matches every line.
  ASSERT_EQ(secret.size(), 32u);
  auto exe = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<std::filesystem::path> files{exe};
  // Assumes the program lies two directories below the build root, with the libraries in src
  // beside them.
  auto libraries = exe.parent_path().parent_path().parent_path() / "src";
  for (const auto& entry : std::filesystem::directory_iterator(libraries)) {
    if (entry.path().extension() == ".a") files.push_back(entry.path());
  }
  auto core = libraries / "libcourier_core.a";
  // Without this check a changed build layout could leave no library to search, and the test would
  // pass having proved nothing.
  ASSERT_NE(std::find(files.begin(), files.end(), core), files.end()) << core;  // tracking's own library
  for (const auto& file : files) {
    // grep exits with 0 for a match, 1 for none and 2 for an error, so expecting exactly 1 also
    // catches a file that couldn't be read.
    int status = -1;
    testsupport::run("grep -c -F '" + secret + "' '" + file.string() + "'", &status);
    EXPECT_EQ(status, 1) << file;  // grep: no match
  }
}

TEST_F(Skein, SetWithAppKeyReconfiguresAndTakesTheCompanyOfTheProfileThen) {
  useGateway("23456789", "3.4.0");
  QZSimpleSkeinImp::sharedInstance();  // before login: no channel, no company
  auto& a = Analytics::sharedInstance();
  EXPECT_EQ(a.channel(), std::nullopt);
  EXPECT_EQ(a.defaultTracker().globalProperty("cp_name"), std::nullopt);

  signIn("sf", "顺丰速运", "10086");
  // Signing in doesn't touch a set-up that has already run; this call replaces the credentials and
  // reads the profile again.
  QZSimpleSkeinImp::sharedInstance().setWithAppKey("60718295", "shell-secret", "2.0.1", "201200");
  EXPECT_EQ(a.appKey(), "60718295");
  EXPECT_EQ(a.appVersion(), "2.0.1");
  EXPECT_EQ(a.channel(), "201200");
  EXPECT_EQ(a.defaultTracker().globalProperty("cp_name"), "顺丰速运");

  QZCAuthService::sharedInstance().setUserInfo(nullptr);
  // An absent channel clears the earlier 201200 instead of keeping it, and the company goes with
  // the profile.
  QZSimpleSkeinImp::sharedInstance().setWithAppKey("60718295", "shell-secret", "2.0.1", std::nullopt);
  EXPECT_EQ(a.channel(), std::nullopt);
  EXPECT_EQ(a.defaultTracker().globalProperty("cp_name"), std::nullopt);
}

TEST_F(Skein, RealTimeDebugTakesItsAddressAndKeyFromTheSettingsFile) {
  QZSimpleSkeinImp::sharedInstance().initSKNDebugKey();
  Value debug = Analytics::sharedInstance().realTimeDebug();
  EXPECT_EQ(debug.value("debug_api_url", ""), trimmed(jqFile(".realTimeDebug.debug_api_url", kSettings)));
  EXPECT_EQ(debug.value("debug_key", ""), trimmed(jqFile(".realTimeDebug.debug_key", kSettings)));
  // Two empty keys would satisfy the comparison above, so this rules them out.
  EXPECT_FALSE(debug.value("debug_key", "").empty());
}

// ---- control events ----

TEST_F(Skein, ControlEventCarriesPageControlCompanyPropertiesUserAndPosition) {
  signIn("sf", "顺丰速运", "10086");
  QZSkein::setLocationProvider([] { return QZSkein::Location{30.2741, 120.15507}; });
  QZSkein::eventHit("Page_Crowdsource_Artificial", "company", Value{{"a", "1"}});

  // arg1 joins page and control with a hyphen. arg2 puts the company first, then the caller's
  // properties; user and position go into the properties object only.
  EXPECT_EQ(jq("[.event,.eventId,.page,.arg1,.arg2] | @tsv"),
            "event_id\t2101\tPage_Crowdsource_Artificial\tPage_Crowdsource_Artificial-company\t"
            "cp_name=顺丰速运, a=1\n");
  Value expected = {{"a", "1"},
                    {"cp_name", "顺丰速运"},
                    {"userId", "10086"},
                    {"latitude", printfF(30.2741)},
                    {"longitude", printfF(120.15507)}};
  // Compares the complete text, so an additional property or a coordinate sent as a number fails
  // too.
  EXPECT_EQ(trimmed(jq(".properties")), expected.dump());
  EXPECT_EQ(expected["latitude"], "30.274100");  // six decimals
}

TEST_F(Skein, ControlEventSecondArgumentListsPropertiesInKeyOrder) {
  signIn("sf", "顺丰速运", "10086");
  struct Case {
    Value properties;
    std::string arg2;
  };
  // No properties and an empty object give the same text, b and a come out sorted, and the number
  // 7 prints without quotes.
  const std::vector<Case> cases = {
      {Value(), "cp_name=顺丰速运"},
      {Value::object(), "cp_name=顺丰速运"},
      {Value{{"b", "2"}, {"a", "1"}}, "cp_name=顺丰速运, a=1, b=2"},
      {Value{{"n", 7}}, "cp_name=顺丰速运, n=7"},
  };
  for (const auto& c : cases) QZSkein::eventHit("P", "c", c.properties);
  std::string expected;
  for (const auto& c : cases) expected += c.arg2 + "\n";
  EXPECT_EQ(jq(".arg2"), expected);
}

TEST_F(Skein, BeforeLoginControlEventsCarryNoCompanyNoUserAndNoPositionWhenNoneIsKnown) {
  EXPECT_EQ(QZSkein::currentLocation().has_value(), false);
  QZSkein::eventHit("Page_Crowdsource_Login", "login");
  // The missing company shows as (null) in arg2 but is left out of the properties altogether.
  EXPECT_EQ(jq("[.arg1,.arg2,(.properties|tojson)] | @tsv"),
            "Page_Crowdsource_Login-login\tcp_name=(null)\t{}\n");
}

TEST_F(Skein, ControlEventWithoutPageOrControlPrintsThemAsAbsent) {
  QZSkein::eventHit(std::nullopt, std::nullopt);
  EXPECT_EQ(jq("[.page,.arg1] | tojson"), "[null,\"(null)-(null)\"]\n");
}

TEST_F(Skein, ProfileWithoutCompanyOrUserIdLeavesThoseOutOfTheProperties) {
  signIn("sf", std::nullopt, "10086");
  QZSkein::eventHit("P", "c", Value{{"cp_name", "given"}});
  // An absent company changes nothing: the given entry stays.
  EXPECT_EQ(jq("[.arg2,(.properties|tojson)] | @tsv"),
            "cp_name=(null), cp_name=given\t{\"cp_name\":\"given\",\"userId\":\"10086\"}\n");
}

// ---- page hits, custom events, pages ----

TEST_F(Skein, PageHitSendsTheKeyValueOrNullAndTheCompany) {
  signIn("sf", "顺丰速运", "10086");
  // A missing value is sent as the text null, not as a JSON null.
  QZSkein::pageHit("Page_QZDTakingSDK_ToTake", "receipt_input", std::nullopt);
  QZSkein::pageHit("Page_QZDTakingSDK_ToTake", "receipt_input", "SF123");
  // The profile is read at each hit, so the last one carries no company.
  QZCAuthService::sharedInstance().setUserInfo(nullptr);
  QZSkein::pageHit("Page_QZDTakingSDK_ToTake", "k", "v");
  EXPECT_EQ(jq("[.event,.page,(.properties|tojson)] | @tsv"),
            "page_hit\tPage_QZDTakingSDK_ToTake\t{\"cp_name\":\"顺丰速运\",\"receipt_input\":\"null\"}\n"
            "page_hit\tPage_QZDTakingSDK_ToTake\t{\"cp_name\":\"顺丰速运\",\"receipt_input\":\"SF123\"}\n"
            "page_hit\tPage_QZDTakingSDK_ToTake\t{\"k\":\"v\"}\n");
}

TEST_F(Skein, EventHitWithALabelSendsThatLabelAndNothingElse) {
  signIn("sf", "顺丰速运", "10086");
  // Profile and position are both available here, which shows that the one-argument form really
  // leaves them out.
  QZSkein::setLocationProvider([] { return QZSkein::Location{1, 2}; });
  QZSkein::eventHit("refresh");
  EXPECT_EQ(jq("[.event,.label,.page,.properties,.arg1] | tojson"), "[\"custom\",\"refresh\",null,null,null]\n");
}

TEST_F(Skein, ScreensReportAppearNameAndDisappear) {
  auto screen = std::make_shared<OrderListScreen>();
  QZSkein::pageAppear(screen.get());
  // The name sticks to the screen: appearing is reported under the class name, disappearing under
  // the name given here.
  QZSkein::updatePage(screen, "Page_QZDTakingSDK_OrderList");
  QZSkein::pageDisAppear(screen);
  EXPECT_EQ(jq("[.event,.page,.pageClass] | @tsv"),
            "page_appear\tOrderListScreen\tOrderListScreen\n"
            "page_name\tPage_QZDTakingSDK_OrderList\tOrderListScreen\n"
            "page_disappear\tPage_QZDTakingSDK_OrderList\tOrderListScreen\n");
}
