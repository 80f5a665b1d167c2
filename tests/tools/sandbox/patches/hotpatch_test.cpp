// Script hot patches against the sandbox: published, downloaded over https, checked against the patch
// key of the app's settings, installed once and run at every start; anything not signed exactly as
// PKCS#1 v1.5 type 1 over the MD5 of "KEY", or whose scripts differ from "KEY", runs nothing. openssl
// is the independent signer.
#include <gtest/gtest.h>

#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Hotpatch/QZXHotpatchService.h"
#include "QZCUser/Hotpatch/QZXRSA.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/UserDefaults.h"
#include "os/script/PatchEngine.h"
#include "os/script/ScriptEngine.h"
#include "os/security/Digest.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tools/sandbox/Patches.h"
#include "tests/support/net/WorkWait.h"

using os::Value;
namespace fs = std::filesystem;

namespace {

std::vector<std::string>& recorded() {
  static std::vector<std::string> list;
  return list;
}

class HotpatchTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::string error;
    auto key = sandbox::ensurePatchKey(dir_, &error);
    ASSERT_TRUE(key) << error;
    publicKey_ = *key;
    settings_ = testsupport::freshDir("settings");
    testsupport::writeFile(settings_ / "hotpatch.json", os::jsonText({{"publicKey", publicKey_}}));
    testsupport::setEnv("COURIER_SETTINGS_DIR", settings_);
    forgetEverything();
    recorded().clear();
    os::script::PatchEngine::registerExtensionClass("TestRecorder", [](os::script::PatchContext& context) {
      context.defineFunction("record", [](const Value& args) -> os::script::PatchCallResult {
        recorded().push_back(os::stringValue(args[0]));
        return {};
      });
    });
  }
  void TearDown() override {
    forgetEverything();
    testsupport::unsetEnv("COURIER_SETTINGS_DIR");
    SandboxTest::TearDown();
  }
  static void forgetEverything() {
    QZXConfigCenterAdapter::shareInstance().reset();
    QZXHotpatchService::shareInstance().reset();
    fs::remove_all(os::AppHome::documentsDirectory() / "ConfigCenter");
    fs::remove_all(os::AppHome::documentsDirectory() / "VarNel");
    for (const char* key : {"VarnelVersion_1.0.0", "VarnelSetAside_1.0.0", "VarnelSetAsideList_1.0.0", "VarnelRunning_1.0.0",
                            "VarnelKeyDigests_1.0.0"}) {
      os::UserDefaults::standardUserDefaults().removeObjectForKey(key);
    }
  }
  // A new process: the centre and the service start as the session service starts them.
  void launch() {
    QZXConfigCenterAdapter::shareInstance().reset();
    QZXHotpatchService::shareInstance().reset();
    QZXConfigCenterAdapter::shareInstance().initialize();
    QZXHotpatchService::shareInstance().initialize();
    os::script::PatchEngine::shared().addExtensions({"TestRecorder"});
    settle();
  }
  // Asks the server again, as the next start or a new key would.
  void sync() {
    QZXConfigCenterAdapter::shareInstance().syncConfig();
    settle();
  }
  // Lets replies, downloads, checks and installs end: no request out, nothing queued on the main
  // thread, and the service with nothing under way.
  void settle() {
    ASSERT_TRUE(testsupport::waitForWork([] {
      return os::net::requestsInFlight() == 0 && os::RunLoop::main().postedTaskCount() == 0 &&
             QZXHotpatchService::shareInstance().isSettled();
    }));
  }
  int downloads() {
    int n = 0;
    for (const auto& line : logLines()) n += line.find("GET /files/") != std::string::npos;
    return n;
  }
  static long long version() { return QZXHotpatchService::shareInstance().version(); }
  std::string cli(const std::string& args, int* status = nullptr) {
    return testsupport::run(testsupport::sandboxProgram().string() + " " + args + " --state " + dir_.string() + " 2>&1",
                            status);
  }
  static fs::path patchFolder(const std::map<std::string, std::string>& files) {
    fs::path dir = testsupport::freshDir("patch");
    for (const auto& [name, text] : files) testsupport::writeFile(dir / name, text);
    return dir;
  }
  void publish(const fs::path& dir, const std::string& flags = "") {
    int status = -1;
    std::string out = cli("publish-patch --dir " + dir.string() + " " + flags, &status);
    ASSERT_EQ(status, 0) << out;
  }
  std::string publicKey_;
  fs::path settings_;
};

using Recorded = std::vector<std::string>;

}  // namespace

TEST_F(HotpatchTest, APublishedPatchIsInstalledOnceRunsAtEveryStartAndUnsignedOnesRunNothing) {
  publish(patchFolder({{"main.js", "record('v1'); include('lib.js');"}, {"lib.js", "record('lib1');"}}));
  launch();
  EXPECT_EQ(version(), 1);
  // The start-up query and the one the patch's own key causes both offer version 1: one download.
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(recorded(), (Recorded{"v1", "lib1"}));
  EXPECT_EQ(os::UserDefaults::standardUserDefaults().integerForKey("VarnelVersion_1.0.0"), 1);
  fs::path installed = os::AppHome::documentsDirectory() / "VarNel" / "1.0.0" / "1";
  EXPECT_TRUE(fs::exists(installed / "main.js"));
  EXPECT_TRUE(QZXHotpatchService::verifyPatch(installed));
  sync();
  EXPECT_EQ(downloads(), 1);

  // The next start runs it again from its folder without fetching it.
  recorded().clear();
  launch();
  EXPECT_EQ(recorded(), (Recorded{"v1", "lib1"}));
  EXPECT_EQ(downloads(), 1);

  // Unsigned, and signed with encryption padding: fetched, refused, nothing evaluated.
  recorded().clear();
  publish(patchFolder({{"main.js", "record('v2');"}}), "--unsigned");
  sync();
  publish(patchFolder({{"main.js", "record('v3');"}}), "--bad-padding");
  sync();
  EXPECT_EQ(downloads(), 3);
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(version(), 1);
  EXPECT_FALSE(fs::exists(installed.parent_path() / "2"));
  EXPECT_FALSE(fs::exists(installed.parent_path() / "3"));

  // A later good patch is installed and runs; the old one still runs at the start before it.
  publish(patchFolder({{"main.js", "record('v4');"}}));
  sync();
  EXPECT_EQ(version(), 4);
  EXPECT_EQ(recorded(), (Recorded{"v4"}));
  recorded().clear();
  launch();
  EXPECT_EQ(recorded(), (Recorded{"v4"}));
}

// The command line as the docs write it: after the command, --version is the patch's own version (not
// the program's), and that version is the one the app is offered and installs.
TEST_F(HotpatchTest, APatchVersionOnTheCommandLineIsThePatchsVersion) {
  fs::path patch = patchFolder({{"main.js", "record('nine');"}});
  int status = -1;
  std::string out = testsupport::run(testsupport::sandboxProgram().string() + " publish-patch --state " + dir_.string() +
                                         " --dir " + patch.string() + " --version 9 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << out;
  Value printed = os::parseJSON(out);
  EXPECT_EQ(printed.value("version", 0), 9) << out;
  EXPECT_NE(printed.value("resource_url", std::string()).find("/files/patch-9.zip"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(sandbox::filesDir(dir_) / "patch-9.zip"));
  launch();
  EXPECT_EQ(version(), 9);
  EXPECT_EQ(recorded(), (Recorded{"nine"}));
}

// openssl signs; every departure from the exact form is refused with nothing evaluated.
TEST_F(HotpatchTest, OnlyExactTypeOneSignaturesOverTheKeyFilePass) {
  launch();
  fs::path key = dir_ / "patch-key.pem";
  fs::path files = sandbox::filesDir(dir_);
  fs::create_directories(files);
  std::string base = "https://localhost:" + std::to_string(sandbox_->gateway().port()) + "/files/";
  // KEY from openssl's MD5 of each script; then a change; then the sign file; zipped by zip(1).
  auto offer = [&](int v, const std::string& tamperBeforeSign, const std::string& sign,
                   const std::string& tamperAfterSign) {
    fs::path dir = patchFolder({{"main.js", "record('v" + std::to_string(v) + "'); include('lib.js');"},
                                {"lib.js", "record('lib" + std::to_string(v) + "');"}});
    std::string script =
        "set -e; cd '" + dir.string() + "'\n"
        "m=$(openssl dgst -md5 -r main.js | cut -c1-32); l=$(openssl dgst -md5 -r lib.js | cut -c1-32)\n"
        "printf '{\"main.js\":\"%s\",\"lib.js\":\"%s\"}' \"$m\" \"$l\" > KEY\n" +
        tamperBeforeSign + "\nk=$(openssl dgst -md5 -r KEY | cut -c1-32)\n" + sign + "\n" + tamperAfterSign +
        "\nzip -q -r '" + (files / ("p" + std::to_string(v) + ".zip")).string() + "' .\necho ok";
    int status = -1;
    std::string out = testsupport::run(script + " 2>&1", &status);
    ASSERT_EQ(out, "ok\n") << script;
    out = cli("set-config kHostPatchConfig " + std::to_string(v) + " '{\"resource_url\":\"" + base + "p" +
                  std::to_string(v) + ".zip\"}'",
              &status);
    ASSERT_EQ(status, 0) << out;
    sync();
  };
  const std::string pkcs1 = "printf '%s' \"$k\" | openssl pkeyutl -sign -inkey '" + key.string() + "' -out sign";
  // The private-key transform of a block built by hand (pkeyutl's raw "decrypt" is exactly that).
  auto raw = [&](const std::string& python) {
    return "python3 -c \"import sys; k=sys.argv[1].encode(); sys.stdout.buffer.write(" + python + ")\" \"$k\" > block\n"
           "openssl pkeyutl -decrypt -inkey '" + key.string() + "' -pkeyopt rsa_padding_mode:none -in block -out sign\nrm block";
  };
  offer(1, "", pkcs1, "");
  EXPECT_EQ(version(), 1);
  EXPECT_EQ(recorded(), (Recorded{"v1", "lib1"}));
  // Our own check agrees with openssl's verification of the same sign file.
  fs::path installed = os::AppHome::documentsDirectory() / "VarNel" / "1.0.0" / "1";
  testsupport::writeFile(settings_ / "k.pem", publicKey_);
  EXPECT_EQ(testsupport::run("openssl pkeyutl -verifyrecover -pubin -inkey '" + (settings_ / "k.pem").string() +
                             "' -in '" + (installed / "sign").string() + "'"),
            QZXRSA::decryptData(testsupport::readFile(installed / "sign"), publicKey_).value_or("none"));

  struct Case {
    const char* what;
    std::string before, sign, after;
  } cases[] = {
      {"a changed script byte", "", pkcs1, "printf 'X' >> lib.js"},
      {"a changed KEY byte", "", pkcs1, "sed -i 's/main/Main/' KEY"},
      {"uppercase hex in KEY", "sed -i -E 's/\"([0-9a-f]{32})\"/\"\\U\\1\"/g' KEY && grep -q '[A-F]' KEY", pkcs1, ""},
      {"no sign file", "", "true", ""},
      {"a trailing newline", "", "printf '%s\\n' \"$k\" | openssl pkeyutl -sign -inkey '" + key.string() + "' -out sign", ""},
      {"three FF bytes", "", raw("b'\\\\x00\\\\x01' + b'\\\\xff'*3 + b'\\\\x00' + k + b'\\\\x00' + b'A'*(256-6-len(k)-1)"), ""},
      {"type 2 padding", "", raw("b'\\\\x00\\\\x02' + b'\\\\x5a'*(256-3-len(k)) + b'\\\\x00' + k"), ""},
  };
  int v = 2;
  for (const auto& c : cases) {
    recorded().clear();
    int before = downloads();
    offer(v, c.before, c.sign, c.after);
    EXPECT_EQ(downloads(), before + 1) << c.what;
    EXPECT_TRUE(recorded().empty()) << c.what;
    EXPECT_EQ(version(), 1) << c.what;
    EXPECT_FALSE(fs::exists(installed.parent_path() / std::to_string(v))) << c.what;
    ++v;
  }
  // The old patch still runs at the next start.
  recorded().clear();
  launch();
  EXPECT_EQ(recorded(), (Recorded{"v1", "lib1"}));
}

TEST_F(HotpatchTest, IncludeRunsOnlyThePatchsOwnVerifiedScripts) {
  publish(patchFolder({{"main.js",
                        "record('main'); include('lib.js'); include('sub/deep.js'); include('../outside.js');"
                        " include('/tmp/abs.js'); include('nojs'); include(''); include('missing.js');"
                        " include('data.json'); include('sub/../lib.js');"},
                       {"lib.js", "record('lib');"},
                       {"sub/deep.js", "record('deep');"},
                       {"data.json", "record('json');"}}));
  fs::path root = os::AppHome::documentsDirectory() / "VarNel" / "1.0.0";
  testsupport::writeFile(root / "outside.js", "record('outside');");
  testsupport::writeFile("/tmp/abs.js", "record('absolute');");
  launch();
  EXPECT_EQ(version(), 1);
  EXPECT_EQ(recorded(), (Recorded{"main", "lib", "deep", "lib"}));

  // A script changed on disk: the next start runs nothing, and the same version offered again is
  // fetched anew and runs.
  testsupport::writeFile(root / "1" / "lib.js", "record('tampered');");
  recorded().clear();
  int before = downloads();
  launch();
  EXPECT_EQ(downloads(), before + 1);
  EXPECT_EQ(recorded(), (Recorded{"main", "lib", "deep", "lib"}));
  EXPECT_EQ(testsupport::readFile(root / "1" / "lib.js"), "record('lib');");
  fs::remove("/tmp/abs.js");
}

TEST_F(HotpatchTest, AnEndlessPatchIsStoppedAndTheNextPatchStillRuns) {
  publish(patchFolder({{"main.js", "record('looping'); for (;;) {}"}}));
  launch();
  EXPECT_EQ(version(), 1);
  EXPECT_EQ(recorded(), (Recorded{"looping"}));
  publish(patchFolder({{"main.js", "record('after');"}}));
  sync();
  EXPECT_EQ(version(), 2);
  EXPECT_EQ(recorded(), (Recorded{"looping", "after"}));
}

// A patch stopped by its time limit at a start is set aside: the next start runs nothing, and says why
// in the log; a newer version runs again. So is one the app never came back from (a crash or a kill
// while it ran, which leaves its version noted as running).
TEST_F(HotpatchTest, APatchThatRanPastItsLimitOrNeverCameBackIsNotRunAtTheNextStart) {
  os::script::ScriptEngine::shared().setTimeLimit(0.3);
  publish(patchFolder({{"main.js", "record('looping'); eval('for (;;) {}');"}}));
  launch();
  EXPECT_EQ(version(), 1);
  EXPECT_EQ(recorded(), (Recorded{"looping"}));
  EXPECT_EQ(QZXHotpatchService::shareInstance().setAsideVersion(), 1);
  recorded().clear();
  launch();
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(version(), 1);
  // A newer version runs, at once and at the next start.
  publish(patchFolder({{"main.js", "record('fixed');"}}));
  sync();
  EXPECT_EQ(version(), 2);
  recorded().clear();
  launch();
  EXPECT_EQ(recorded(), (Recorded{"fixed"}));
  // The process ended while version 2 ran: what the run leaves noted until it returns.
  os::UserDefaults::standardUserDefaults().setInteger(2, "VarnelRunning_1.0.0");
  recorded().clear();
  launch();
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(QZXHotpatchService::shareInstance().setAsideVersion(), 2);
  EXPECT_FALSE(os::UserDefaults::standardUserDefaults().objectForKey("VarnelRunning_1.0.0").is_number());
  os::script::ScriptEngine::shared().reset();
}

// A signed patch whose time goes into regular expressions (a match that backtracks at length, called
// again and again, or without end) is stopped at its time limit like any other, set aside, and the
// start goes on: none of its time hides from the limit inside the engine's matcher.
TEST_F(HotpatchTest, APatchSpendingItsTimeInRegularExpressionsIsStoppedAndSetAside) {
  os::script::ScriptEngine::shared().setTimeLimit(0.3);
  const std::string text = "var text = new Array(27).join('a') + '!';";
  publish(patchFolder({{"main.js", text + " record('matching'); for (var i = 0; i < 20; i++) /^(a+)+$/.test(text); record('done');"}}));
  auto started = std::chrono::steady_clock::now();
  launch();
  EXPECT_EQ(version(), 1);
  EXPECT_EQ(recorded(), (Recorded{"matching"}));
  EXPECT_EQ(QZXHotpatchService::shareInstance().setAsideVersion(), 1);
  // A newer one that matches without end is stopped too.
  publish(patchFolder({{"main.js", text + " record('endless'); for (;;) /^(a+)+$/.test(text);"}}));
  sync();
  EXPECT_EQ(version(), 2);
  EXPECT_EQ(recorded(), (Recorded{"matching", "endless"}));
  EXPECT_EQ(QZXHotpatchService::shareInstance().setAsideVersion(), 2);
  // Both within their limit and the waits of the test itself, far from the minutes they would take.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  os::script::ScriptEngine::shared().reset();
}

// A version set aside does not take the fix of the version before it along: while its files are in
// place, the next start runs that version instead (and one set aside itself is never taken back).
TEST_F(HotpatchTest, TheVersionBeforeASetAsideOneRunsAtTheNextStart) {
  os::script::ScriptEngine::shared().setTimeLimit(0.3);
  publish(patchFolder({{"main.js", "record('fix 1');"}}));
  launch();
  EXPECT_EQ(recorded(), (Recorded{"fix 1"}));
  publish(patchFolder({{"main.js", "record('fix 2');"}}));
  sync();
  publish(patchFolder({{"main.js", "record('looping'); for (;;) {}"}}));
  sync();
  EXPECT_EQ(version(), 3);
  EXPECT_EQ(recorded(), (Recorded{"fix 1", "fix 2", "looping"}));
  EXPECT_EQ(QZXHotpatchService::shareInstance().setAsideVersion(), 3);

  recorded().clear();
  launch();
  EXPECT_EQ(recorded(), (Recorded{"fix 2"}));
  EXPECT_EQ(version(), 3);
  EXPECT_EQ(QZXHotpatchService::shareInstance().runningVersion(), 2);

  // Version 2 does not come back from a run (the process was killed while it ran): set aside as well,
  // the start after it runs version 1.
  os::UserDefaults::standardUserDefaults().setInteger(2, "VarnelRunning_1.0.0");
  recorded().clear();
  launch();
  EXPECT_EQ(recorded(), (Recorded{"fix 1"}));
  EXPECT_TRUE(QZXHotpatchService::shareInstance().isSetAside(3));
  EXPECT_TRUE(QZXHotpatchService::shareInstance().isSetAside(2));

  // Without version 1's files nothing runs; a newer version runs again.
  fs::remove_all(QZXHotpatchService::shareInstance().installPathFor(1));
  recorded().clear();
  launch();
  EXPECT_TRUE(recorded().empty());
  publish(patchFolder({{"main.js", "record('fix 4');"}}));
  sync();
  EXPECT_EQ(recorded(), (Recorded{"fix 4"}));
  recorded().clear();
  launch();
  EXPECT_EQ(recorded(), (Recorded{"fix 4"}));
  os::script::ScriptEngine::shared().reset();
}

// A signed patch proves its files, not the version it is offered under: the files of an installed patch
// offered again as a newer version are refused, and the installed one keeps running.
TEST_F(HotpatchTest, AnOldPatchOfferedAgainUnderANewVersionIsRefused) {
  auto first = patchFolder({{"main.js", "record('old');"}});
  publish(first);
  launch();
  publish(patchFolder({{"main.js", "record('new');"}}));
  sync();
  EXPECT_EQ(version(), 2);
  recorded().clear();
  // The very folder of version 1, signed again (the same KEY) and offered as version 3.
  publish(first);
  sync();
  EXPECT_EQ(version(), 2);
  EXPECT_TRUE(recorded().empty());
  EXPECT_FALSE(fs::exists(os::AppHome::documentsDirectory() / "VarNel" / "1.0.0" / "3"));
  launch();
  EXPECT_EQ(recorded(), (Recorded{"new"}));
  EXPECT_EQ(version(), 2);
}

// The RSA operations, with openssl on the other side.
TEST(QZXRSATest, KeysFormsAndBlocksAsOpensslMakesThem) {
  fs::path dir = testsupport::freshDir("rsa");
  std::string made = testsupport::run(
      "cd '" + dir.string() + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out k1024.pem 2>/dev/null"
      " && openssl pkey -in k1024.pem -pubout -out p1024.pem"
      " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:512 -out k512.pem 2>/dev/null"
      " && openssl pkey -in k512.pem -pubout -out p512.pem"
      " && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem 2>/dev/null"
      " && openssl pkey -in ec.pem -pubout -outform DER -out ec.der"
      " && openssl pkey -in k1024.pem -pubout -outform DER -out p1024.der"
      " && printf 'abc' | openssl pkeyutl -sign -inkey k1024.pem -out s1024"
      " && printf 'abc' | openssl pkeyutl -sign -inkey k512.pem -out s512 && echo ok");
  ASSERT_EQ(made, "ok\n");
  std::string p1024 = testsupport::readFile(dir / "p1024.pem");
  // Long-form lengths (0x81 0x9F for a 1024-bit key's structure) are read; other algorithms refused.
  std::string der = testsupport::readFile(dir / "p1024.der");
  ASSERT_EQ(static_cast<unsigned char>(der[1]), 0x81);
  auto stripped = QZXRSA::stripPublicKeyHeader(der);
  ASSERT_TRUE(stripped);
  EXPECT_EQ(testsupport::run("openssl rsa -pubin -in '" + (dir / "p1024.pem").string() +
                             "' -RSAPublicKey_out -outform DER 2>/dev/null | md5sum | cut -c1-32"),
            os::security::md5Hex(*stripped) + "\n");
  EXPECT_FALSE(QZXRSA::stripPublicKeyHeader(testsupport::readFile(dir / "ec.der")));
  EXPECT_FALSE(QZXRSA::stripPublicKeyHeader(""));
  EXPECT_FALSE(QZXRSA::addPublicKey(testsupport::readFile(dir / "ec.pem")));
  // Line breaks, tabs and blanks in the PEM text do not matter.
  std::string spaced = p1024;
  for (std::size_t at = spaced.find('\n'); at != std::string::npos; at = spaced.find('\n', at + 3)) spaced.insert(at, " \t");
  EXPECT_TRUE(QZXRSA::addPublicKey(spaced));

  EXPECT_EQ(QZXRSA::decryptData(testsupport::readFile(dir / "s1024"), p1024), std::optional<std::string>("abc"));
  // A key below 1024 bits proves nothing.
  EXPECT_FALSE(QZXRSA::decryptData(testsupport::readFile(dir / "s512"), testsupport::readFile(dir / "p512.pem")));
  EXPECT_FALSE(QZXRSA::decryptData(testsupport::readFile(dir / "s1024"), "not a key"));

  // Encryption openssl's private key undoes.
  auto cipher = QZXRSA::encryptString("secret text", p1024);
  ASSERT_TRUE(cipher);
  testsupport::writeFile(dir / "c.b64", *cipher + "\n");
  EXPECT_EQ(testsupport::run("openssl base64 -d -A -in '" + (dir / "c.b64").string() + "' | openssl pkeyutl -decrypt -inkey '" +
                             (dir / "k1024.pem").string() + "'"),
            "secret text");
  EXPECT_FALSE(QZXRSA::encryptData(std::string(118, 'x'), p1024));  // more than 128 - 11 bytes
  EXPECT_EQ(QZXRSA::decryptString(os::security::base64Encode(testsupport::readFile(dir / "s1024")), p1024),
            std::optional<std::string>("abc"));
}
