// The configuration centre against the sandbox: the start-up query and the one a new key causes, the
// stored keys and configurations, whole updates and merges, observers, set-config, and archives over
// https (only https, 2xx, bounded, unpacked safely).
#include <gtest/gtest.h>

#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/ConfigCenter/QZXHotpatchUtils.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "os/foundation/AppHome.h"
#include "tests/support/SandboxProcess.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Patches.h"
#include "tests/support/net/WorkWait.h"
#include "tests/support/ThreadWait.h"

using os::Value;
using sandboxtest::SandboxTest;
namespace fs = std::filesystem;

namespace {

class Recorder : public QZXConfigChangeObserver {
 public:
  void update(const std::string& majorKey, const Value& data) override { updates.push_back({majorKey, data}); }
  std::vector<std::pair<std::string, Value>> updates;
};

class ConfigCentreTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    QZXConfigCenterAdapter::shareInstance().reset();
    QZXHotpatchService::shareInstance().reset();
    fs::remove_all(os::AppHome::documentsDirectory() / "ConfigCenter");
  }
  void TearDown() override {
    QZXConfigCenterAdapter::shareInstance().reset();
    SandboxTest::TearDown();
  }
  static QZXConfigCenterAdapter& centre() { return QZXConfigCenterAdapter::shareInstance(); }
  int queries() {
    int n = 0;
    for (const auto& line : logLines()) n += line.find("GET vendrel.pardo.configcenter.query ok") != std::string::npos;
    return n;
  }
  // Waits (bounded by the app's work) until the sandbox answered `n` queries and the answers were applied.
  bool answered(int n) {
    bool seen = testsupport::waitForWork([&] { return queries() >= n; });
    os::RunLoop::main().waitUntil([] { return false; }, 0.5);  // the reply's way back
    return seen;
  }
  std::string cli(const std::string& args, int* status = nullptr) {
    return testsupport::run(testsupport::sandboxProgram().string() + " " + args + " --state " + dir_.string() + " 2>&1",
                            status);
  }
  static std::string jq(const std::string& filter, const fs::path& file) {
    return testsupport::run("jq -c '" + filter + "' '" + file.string() + "'");
  }
};

}  // namespace

TEST_F(ConfigCentreTest, KeysRegisteredBeforeTheStartArePartOfTheFirstQueryAndAreStored) {
  auto personal = std::make_shared<Recorder>();
  centre().registerObserver("kFerrowConfig", personal);
  centre().registerObserver("kFerrowConfig", personal);  // twice: told twice
  EXPECT_TRUE(personal->updates.empty());
  centre().initialize();
  centre().initialize();  // once per process
  ASSERT_TRUE(answered(1));
  EXPECT_EQ(queries(), 1);
  ASSERT_EQ(personal->updates.size(), 2u);
  EXPECT_EQ(personal->updates[0].first, "kFerrowConfig");
  EXPECT_EQ(os::stringValue(personal->updates[0].second["vendrel_official_tel"]), "4000000000");
  EXPECT_EQ(centre().queryConfigWithKey("kFerrowConfig", "vendrel_official_tel_title", Value("x")), Value("联系客服"));
  EXPECT_EQ(centre().queryConfigWithKey("kFerrowConfig", "absent", Value("fallback")), Value("fallback"));
  EXPECT_EQ(centre().queryWithMajorKey("kNever", "a", Value(3)), Value(3));
  EXPECT_FALSE(centre().queryConfigWithKey("kNever"));

  // Stored as the server said it, key list and configuration, checked by jq.
  QZXConfigCenterAdapter::waitForWrites();
  fs::path root = os::AppHome::documentsDirectory() / "ConfigCenter" / "1.0.0" / "1408";
  EXPECT_EQ(jq(".", root / "majorkey"), "[\"kFerrowConfig\"]\n");
  EXPECT_EQ(jq(".version, .vendrel_official_tel", root / "kFerrowConfig"), "1\n\"4000000000\"\n");

  // A new key is added to the list and asked for at once.
  auto patch = std::make_shared<Recorder>();
  centre().registerObserver("kHostPatchConfig", patch);
  ASSERT_TRUE(answered(2));
  QZXConfigCenterAdapter::waitForWrites();
  EXPECT_EQ(jq(".", root / "majorkey"), "[\"kFerrowConfig\",\"kHostPatchConfig\"]\n");
  // The server had nothing newer than version 1: no "newconfig", nobody told.
  EXPECT_EQ(personal->updates.size(), 2u);
  EXPECT_TRUE(patch->updates.empty());
  EXPECT_FALSE(centre().queryConfigWithKey("kHostPatchConfig"));
  // Registering again changes nothing in the list and sends nothing.
  centre().unregisterObserver("kHostPatchConfig", patch.get());
  centre().registerObserver("kFerrowConfig", std::make_shared<Recorder>());
  os::RunLoop::main().advance(1);
  EXPECT_EQ(queries(), 2);
}

TEST_F(ConfigCentreTest, SetConfigReachesTheNextStartAndTheStoredVersionIsReported) {
  auto personal = std::make_shared<Recorder>();
  centre().registerObserver("kFerrowConfig", personal);
  centre().initialize();
  ASSERT_TRUE(answered(1));
  int status = -1;
  std::string out = cli("set-config kFerrowConfig 2 '{\"vendrel_official_tel\":\"4001112222\","
                        "\"vendrel_official_tel_title\":\"联系我们\"}'", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(testsupport::run("echo '" + out + "' | jq -c .version"), "2\n");
  EXPECT_NE(cli("set-config kFerrowConfig 0 '{}'", &status).find("above 0"), std::string::npos);
  EXPECT_NE(status, 0);
  EXPECT_NE(cli("set-config kFerrowConfig 3 '[1]'", &status).find("object"), std::string::npos);
  EXPECT_NE(status, 0);

  // The next start: the stored configuration at once, then the news.
  QZXConfigCenterAdapter::waitForWrites();
  centre().reset();
  auto again = std::make_shared<Recorder>();
  centre().registerObserver("kFerrowConfig", again);
  centre().initialize();
  ASSERT_TRUE(answered(2));
  ASSERT_EQ(again->updates.size(), 1u);  // before initialize nothing is loaded: the reply tells it
  EXPECT_EQ(centre().queryConfigWithKey("kFerrowConfig", "vendrel_official_tel", Value()), Value("4001112222"));

  // Stored with its version: a third start asks with version 2 and gets nothing new.
  QZXConfigCenterAdapter::waitForWrites();
  centre().reset();
  auto third = std::make_shared<Recorder>();
  centre().initialize();
  centre().registerObserver("kFerrowConfig", third);  // told at once from the file
  ASSERT_EQ(third->updates.size(), 1u);
  EXPECT_EQ(third->updates[0].second["vendrel_official_tel_title"], Value("联系我们"));
  ASSERT_TRUE(answered(3));
  EXPECT_EQ(third->updates.size(), 1u);
}

TEST_F(ConfigCentreTest, WholeUpdatesReplaceMergesSetAndNullRemoves) {
  centre().initialize();
  ASSERT_TRUE(answered(1));
  auto a = std::make_shared<Recorder>();
  centre().registerObserver("kA", a);
  ASSERT_TRUE(answered(2));
  struct Case {
    const char* newconfig;
    Value expected;
  } cases[] = {
      {R"({"kA":{"iswholeupdate":true,"data":{"version":1,"x":1,"y":"t"}}})", {{"version", 1}, {"x", 1}, {"y", "t"}}},
      {R"({"kA":{"iswholeupdate":false,"data":{"x":null,"z":[1]}}})", {{"version", 1}, {"y", "t"}, {"z", {1}}}},
      {R"({"kA":{"data":{}}})", {{"version", 1}, {"y", "t"}, {"z", {1}}}},
      {R"({"kOther":{"iswholeupdate":true,"data":{"q":1}}})", {{"version", 1}, {"y", "t"}, {"z", {1}}}},
      {R"(not json)", {{"version", 1}, {"y", "t"}, {"z", {1}}}},
      {R"({"kA":{"iswholeupdate":true}})", {{"version", 1}, {"y", "t"}, {"z", {1}}}},
      {R"({"kA":{"iswholeupdate":true,"data":{}}})", Value::object()},
  };
  for (const auto& c : cases) {
    std::size_t before = a->updates.size();
    centre().processRemoteConfig({{"newconfig", c.newconfig}});
    ASSERT_EQ(a->updates.size(), before + 1) << c.newconfig;
    EXPECT_EQ(a->updates.back().second, c.expected) << c.newconfig;
    EXPECT_EQ(*centre().queryConfigWithKey("kA"), c.expected) << c.newconfig;
  }
  EXPECT_FALSE(centre().queryConfigWithKey("kOther"));  // not registered: ignored
  std::size_t before = a->updates.size();
  centre().processRemoteConfig({{"resourceless", 1}});  // no "newconfig": nothing
  EXPECT_EQ(a->updates.size(), before);
}

// A version out of range is the entry's invalid form: it changes nothing and writes nothing, where it
// was cast undefined before; a version in range is taken and stored with its data.
TEST_F(ConfigCentreTest, AVersionOutOfRangeMakesTheEntryInvalid) {
  centre().initialize();
  ASSERT_TRUE(answered(1));
  auto a = std::make_shared<Recorder>();
  centre().registerObserver("kA", a);
  ASSERT_TRUE(answered(2));
  centre().processRemoteConfig({{"newconfig", R"({"kA":{"iswholeupdate":true,"data":{"version":3,"x":1}}})"}});
  QZXConfigCenterAdapter::waitForWrites();
  const Value kept = {{"version", 3}, {"x", 1}};
  ASSERT_EQ(*centre().queryConfigWithKey("kA"), kept);
  fs::path file = QZXConfigCenterAdapter::getConfigInstallPath() / "kA";
  ASSERT_EQ(jq(".version", file), "3\n");
  struct Case {
    const char* version;
    bool taken;
  } cases[] = {{"1e300", false},      {"-1e300", false}, {"18446744073709551615", false}, {"9223372036854775807", false},
               {"\"99999999999999999999\"", false}, {"9007199254740993", false}, {"4", true}, {"\"5\"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto before = *centre().queryConfigWithKey("kA");
    std::string newconfig = std::string(R"({"kA":{"iswholeupdate":true,"data":{"version":)") + c.version + R"(,"x":2}}})";
    centre().processRemoteConfig({{"newconfig", newconfig}});
    QZXConfigCenterAdapter::waitForWrites();
    if (c.taken) {
      EXPECT_EQ((*centre().queryConfigWithKey("kA"))["x"], 2);
      EXPECT_EQ(jq(".x", file), "2\n");
    } else {
      EXPECT_EQ(*centre().queryConfigWithKey("kA"), before);
      EXPECT_EQ(jq(".x", file), "1\n");
    }
  }
}

TEST_F(ConfigCentreTest, MajorKeysSortCaseInsensitivelyWithNumbersByValue) {
  std::vector<std::string> keys = {"k10", "K2", "k1", "b", "A", "k02x", "k2a"};
  std::sort(keys.begin(), keys.end(), QZXConfigCenterAdapter::majorKeyLess);
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "b", "k1", "K2", "k2a", "k02x", "k10"}));
}

// Archives reach the app only over https with a 2xx answer, within their bounds, and unpack only when
// every entry is safe; otherwise the folder is left as it was.
TEST_F(ConfigCentreTest, ArchivesAreFetchedOnlyOverHttpsAndUnpackedOnlyWhenSafe) {
  fs::path files = sandbox::filesDir(dir_);
  fs::create_directories(files);
  std::string made = testsupport::run(
      "cd '" + files.string() + "' && python3 - <<'PY'\n"
      "import zipfile, os\n"
      "with zipfile.ZipFile('good.zip', 'w') as z:\n"
      "    z.writestr('newconfig', '{\"kA\": {\"iswholeupdate\": true, \"data\": {\"a\": 1}}}')\n"
      "    z.writestr('sub/b.txt', 'b')\n"
      "with zipfile.ZipFile('dotdot.zip', 'w') as z:\n"
      "    z.writestr('ok.txt', 'ok')\n"
      "    z.writestr('../escaped.txt', 'x')\n"
      "with zipfile.ZipFile('absolute.zip', 'w') as z:\n"
      "    z.writestr('/tmp/absolute-entry.txt', 'x')\n"
      "with zipfile.ZipFile('link.zip', 'w') as z:\n"
      "    i = zipfile.ZipInfo('link')\n"
      "    i.create_system = 3\n"
      "    i.external_attr = (0o120777 << 16)\n"
      "    z.writestr(i, '/etc')\n"
      "with zipfile.ZipFile('bomb.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    with z.open('zeros', 'w', force_zip64=True) as f:\n"
      "        block = bytes(1 << 20)\n"
      "        for _ in range(1024): f.write(block)\n"
      "open('notzip.zip', 'w').write('plain text')\n"
      "PY\necho made");
  ASSERT_EQ(made, "made\n");
  std::string base = "https://localhost:" + std::to_string(sandbox_->gateway().port()) + "/files/";
  fs::path target = testsupport::freshDir("unpacked") / "out";
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {{base + "good.zip", true},
               {"http://localhost:" + std::to_string(sandbox_->gateway().port()) + "/files/good.zip", false},
               {base + "missing.zip", false},
               {base + "dotdot.zip", false},
               {base + "absolute.zip", false},
               {base + "link.zip", false},
               {base + "bomb.zip", false},
               {base + "notzip.zip", false}};
  for (const auto& c : cases) {
    fs::remove_all(target);
    bool done = false;
    int calls = 0;
    os::ErrorRef error;
    QZXHotpatchUtils::downRemoteResourceWithUrl(c.url, target, [&](os::ErrorRef e) {
      EXPECT_TRUE(os::RunLoop::isMainThread());
      ++calls;
      error = e;
      done = true;
    });
    ASSERT_TRUE(testsupport::waitForWork([&] { return done; })) << c.url;
    os::RunLoop::main().advance(0.2);
    EXPECT_EQ(calls, 1) << c.url;
    EXPECT_EQ(!error, c.ok) << c.url << ": " << (error ? error->description() : "no error");
    if (c.ok) {
      EXPECT_EQ(testsupport::readFile(target / "sub" / "b.txt"), "b");
      EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_all);
    } else {
      // Nothing of a refused archive is left in the folder.
      EXPECT_TRUE(!fs::exists(target) || fs::is_empty(target)) << c.url;
    }
  }
  EXPECT_FALSE(fs::exists(target.parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/absolute-entry.txt"));
  // No downloaded archive stays behind in the temporary folder.
  for (const auto& e : fs::directory_iterator(os::AppHome::temporaryDirectory())) {
    EXPECT_EQ(e.path().filename().string().rfind("configcenter_", 0), std::string::npos) << e.path();
  }
}

// A reply's "resource" archive is read and its folder removed; the configuration comes from "newconfig".
TEST_F(ConfigCentreTest, ASetConfigResourceIsServedOverHttpsAndRemovedAfterReading) {
  fs::path zip = testsupport::freshDir("resource") / "r.zip";
  ASSERT_EQ(testsupport::run("cd '" + zip.parent_path().string() +
                             "' && echo '{}' > newconfig && zip -q r.zip newconfig && echo ok"),
            "ok\n");
  int status = -1;
  std::string out = cli("set-config kFerrowConfig 5 '{\"vendrel_official_tel\":\"4005555555\"}' --resource " +
                        zip.string(), &status);
  ASSERT_EQ(status, 0) << out;
  auto personal = std::make_shared<Recorder>();
  centre().registerObserver("kFerrowConfig", personal);
  centre().initialize();
  ASSERT_TRUE(answered(1));
  ASSERT_TRUE(os::RunLoop::main().waitUntil(
      [&] {
        for (const auto& line : logLines())
          if (line.find("GET /files/config-5.zip ok") != std::string::npos) return true;
        return false;
      }, testsupport::kThreadWaitSeconds));
  EXPECT_EQ(centre().queryConfigWithKey("kFerrowConfig", "vendrel_official_tel", Value()), Value("4005555555"));
  // The unpacked folder goes once it was read.
  os::RunLoop::main().advance(1);
  ASSERT_TRUE(testsupport::waitForWork(
      [&] {
        for (const auto& e : fs::directory_iterator(os::AppHome::temporaryDirectory())) {
          std::string name = e.path().filename().string();
          if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) return false;
        }
        return true;
      }));
}
