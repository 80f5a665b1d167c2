#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "os/foundation/Text.h"
#include "os/foundation/Value.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBinaries = testsupport::binaryDir();
const fs::path kCourier = kBinaries / "courier";
const fs::path kSandbox = testsupport::sandboxProgram();

std::string resources() { return (testsupport::sourceDir() / "resources").string(); }

bool isPNG(const fs::path& p) {
  std::string bytes = fs::exists(p) ? testsupport::readFile(p) : std::string();
  return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

}  // namespace

TEST(CourierApp, HelpVersionAndBadOptions) {
  int status = -1;
  std::string out = testsupport::run(kCourier.string() + " --help 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("--script FILE"), std::string::npos) << out;
  out = testsupport::run(kCourier.string() + " --resources " + resources() + " --version 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "courier 1.0.0 (1)\n");
  // From any folder, with no bundle named: the bundle of the checkout it was built from.
  auto elsewhere = testsupport::freshDir("elsewhere");
  for (const char* option : {"--version", "--help"}) {
    out = testsupport::run("cd " + elsewhere.string() + " && env -u COURIER_RESOURCES " + kCourier.string() + " " +
                               option + " 2>&1",
                           &status);
    EXPECT_EQ(status, 0) << option << ": " << out;
    if (std::string(option) == "--version") {
      EXPECT_EQ(out, "courier 1.0.0 (1)\n");
    }
  }
  out = testsupport::run(kCourier.string() + " --fly 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("unknown option --fly"), std::string::npos) << out;
  out = testsupport::run(kCourier.string() + " --time-zone Mars/Olympus --version 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("--time-zone: unknown zone Mars/Olympus"), std::string::npos) << out;
}

// The app names none of the window's, sound's and speech's libraries (nor what they bring: window
// systems, sound servers, codecs) or the barcode reader's among the libraries it links: they are loaded
// when a window opens, the first sound plays or the first picture is read for a code, so `courier --version` and a headless run never load them (the loader's own
// record of what it loaded, LD_DEBUG=files, for --version; SimulatorHeadless.AHeadlessRunLoads... for a
// whole headless run).
TEST(CourierApp, LinksNoWindowSoundOrSpeechLibrary) {
  const char* const libraries[] = {"libSDL2",   "libwayland", "libdecor",  "libxkbcommon", "libpulse",   "libasound",
                                   "libpcaudio", "libsndfile", "libFLAC",   "libvorbis",    "libopus",    "libmp3lame",
                                   "libmpg123", "libespeak",  "libsamplerate", "libXcursor", "libXrandr", "libgbm",
                                   "libzbar",   "libv4l2"};  // the barcode reader, loaded when a picture is first read
  int status = -1;
  std::string linked = testsupport::run("ldd " + kCourier.string() + " 2>&1", &status);
  ASSERT_EQ(status, 0) << linked;
  ASSERT_NE(linked.find("libcairo"), std::string::npos) << linked;
  auto dir = testsupport::freshDir("version-libraries");
  std::string out = testsupport::run("LD_DEBUG=files LD_DEBUG_OUTPUT=" + (dir / "loaded").string() + " " + kCourier.string() +
                                         " --resources " + resources() + " --version 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "courier 1.0.0 (1)\n");
  std::string loaded;
  for (const auto& entry : fs::directory_iterator(dir)) loaded += testsupport::readFile(entry.path());
  ASSERT_NE(loaded.find("libcairo"), std::string::npos) << "no record of the loader";
  for (const char* library : libraries) {
    EXPECT_EQ(linked.find(library), std::string::npos) << library << " is linked:\n" << linked;
    EXPECT_EQ(loaded.find(library), std::string::npos) << library << " is loaded by --version";
  }
}

TEST(CourierApp, MissingOrBrokenResourcesAndSettingsAreNamed) {
  auto dir = testsupport::freshDir("broken");
  fs::create_directories(dir / "bundle");
  testsupport::writeFile(dir / "bundle" / "Info.json", "{\"CFBundleShortVersionString\": \"1.0.0\"}");
  fs::create_directories(dir / "settings");
  testsupport::writeFile(dir / "settings" / "gateway.json", "{ not json");
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"--resources " + (dir / "nowhere").string(), "resources folder " + (dir / "nowhere").string() + " does not exist"},
      {"--resources " + dir.string(), (dir / "Info.json").string() + " cannot be read"},
      {"--resources " + (dir / "bundle").string() + " --settings " + (dir / "none").string(),
       "settings folder " + (dir / "none").string() + " does not exist"},
      {"--resources " + (dir / "bundle").string() + " --settings " + (dir / "settings").string(),
       (dir / "settings" / "gateway.json").string() + " is not a JSON object"},
  };
  for (const auto& c : cases) {
    int status = -1;
    std::string out = testsupport::run(kCourier.string() + " --headless --home " + (dir / "home").string() + " " +
                                           c.args + " 2>&1",
                                       &status);
    EXPECT_EQ(status, 2) << c.args;
    EXPECT_EQ(out, "courier: " + c.message + "\n") << c.args;
  }
}

TEST(CourierApp, HeadlessScriptSignsInAgainstTheSandboxAndLaterLaunchesLogInByThemselves) {
  if (!fs::exists(kSandbox)) GTEST_SKIP() << "courier-sandbox is not part of this build";
  auto dir = testsupport::freshDir("integration");
  testsupport::SandboxProcess sandbox(dir / "state", dir / "sandbox.err");
  ASSERT_TRUE(sandbox.ready()) << testsupport::readFile(dir / "sandbox.err");
  fs::path home = dir / "home";
  int status = -1;
  std::string out = testsupport::run(
      sandbox.command("app-settings --out " + (dir / "app").string() + " --app-home " + home.string()) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  std::string courier = testsupport::environmentFor(dir / "app") + " " + kCourier.string() + " --headless --home " + home.string() +
                        " --resources " + resources();

  // 1. A fresh app home: the sign-in page, the payment app approves, the order-taking home screen with the
  // beginner tutorial and the sandbox's announcement over it; the announcement's button (middle) and the
  // tutorial's close button (top left) uncover the tabs. The home replaced the sign-in page: the back
  // gesture has nothing to go back to there, and the script's step says so.
  testsupport::writeFile(dir / "sign-in.steps",
                         "wait-for 授权登录\nshot sign-in\ntap-text 授权登录\nwait-for 平台公告 60\nshot announcement\n"
                         "wait 1\ntap 187 380\nwait-for 新手入门 20\nwait 1\ntap 27 42\nwait 1\nwait-for 待抢单 20\nshot order-taking\n"
                         "key back\nquit\n");
  out = testsupport::run(courier + " --run-dir " + (dir / "run1").string() + " --script " +
                             (dir / "sign-in.steps").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("courier: script line 14: the key did nothing"), std::string::npos) << out;
  EXPECT_TRUE(isPNG(dir / "run1" / "sign-in.png")) << out;
  EXPECT_TRUE(isPNG(dir / "run1" / "order-taking.png")) << out;
  EXPECT_TRUE(isPNG(dir / "run1" / "screen-0001.png")) << out;
  EXPECT_NE(out.find("shot: " + (dir / "run1" / "order-taking.png").string()), std::string::npos) << out;
  std::string log = testsupport::run(sandbox.command("log"));
  for (const char* api : {"vendrel.pardo.mirelle.auth.sign ok", "vendrel.pardo.app.login ok",
                          "vendrel.pardo.sdk.login ok", "vendrel.member.wireless.courier.registerlogin ok"}) {
    EXPECT_NE(log.find(api), std::string::npos) << api << "\n" << log;
  }
  EXPECT_EQ(log.find("Invalid signature"), std::string::npos) << log;  // every shell sign was accepted

  // 2. The next launch logs in by itself with the stored token and profile; the tutorial was closed.
  testsupport::writeFile(dir / "again.steps", "wait-for 待抢单 60\nshot automatic\nquit\n");
  out = testsupport::run(courier + " --run-dir " + (dir / "run2").string() + " --script " +
                             (dir / "again.steps").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(isPNG(dir / "run2" / "automatic.png")) << out;
  std::string after = testsupport::run(sandbox.command("log"));
  std::string second = after.substr(log.size());
  EXPECT_NE(second.find("vendrel.member.wireless.courier.registerlogin ok"), std::string::npos) << second;
  EXPECT_EQ(second.find("vendrel.pardo.mirelle.auth.sign"), std::string::npos) << second;
}

// A courier who never closed the beginner tutorial logs in by himself (the launch `make run` does): the
// tutorial comes over the home screen and closes with its cross; the back gesture then leaves the
// pages opened from the home (here the message box) instead of dismissing an unseen page, and the
// next launch shows no tutorial, so the gesture has nothing to go back from on the home.
TEST(CourierApp, TheTutorialShowsOverTheHomeOfAnAutomaticLoginOnceAndTheBackGestureLeavesPages) {
  if (!fs::exists(kSandbox)) GTEST_SKIP() << "courier-sandbox is not part of this build";
  auto dir = testsupport::freshDir("tutorial-launch");
  testsupport::SandboxProcess sandbox(dir / "state", dir / "sandbox.err");
  ASSERT_TRUE(sandbox.ready()) << testsupport::readFile(dir / "sandbox.err");
  fs::path home = dir / "home";
  int status = -1;
  std::string out = testsupport::run(
      sandbox.command("app-settings --out " + (dir / "app").string() + " --app-home " + home.string()) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  out = testsupport::run(sandbox.command("seed-login --courier valid") + " > " + (dir / "seed.json").string(), &status);
  ASSERT_EQ(status, 0) << out;
  std::string courier = testsupport::environmentFor(dir / "app") + " " + kCourier.string() + " --headless --home " + home.string() +
                        " --resources " + resources();
  out = testsupport::run(courier + " --seed-login " + (dir / "seed.json").string() + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;

  testsupport::writeFile(dir / "first.steps",
                         "wait-for 平台公告 60\nwait 1\ntap 187 380\nwait-for 新手入门 20\nwait 1\nshot tutorial\n"
                         "tap 27 42\nwait 1\nwait-for 待抢单 20\ntap 348 42\nwait-for 我的消息 20\nwait 1\n"
                         "shot message-box\nkey back\nwait 1\nwait-for 待抢单 20\nshot home\nquit\n");
  out = testsupport::run(courier + " --run-dir " + (dir / "run1").string() + " --script " +
                             (dir / "first.steps").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(isPNG(dir / "run1" / "tutorial.png")) << out;
  EXPECT_TRUE(isPNG(dir / "run1" / "home.png")) << out;
  for (std::string name : {"tutorial", "message-box", "home"}) {
    fs::path shot = dir / "run1" / (name + ".png");
    if (isPNG(shot)) testsupport::writeScreen("courier_automatic_login_" + name, testsupport::readFile(shot));
  }

  // The next launch: the home at once, nothing presented over it.
  testsupport::writeFile(dir / "again.steps", "wait-for 待抢单 60\nwait 1\nkey back\nquit\n");
  out = testsupport::run(courier + " --run-dir " + (dir / "run2").string() + " --script " +
                             (dir / "again.steps").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("courier: script line 3: the key did nothing"), std::string::npos) << out;
}

// The app turns core files off as it starts, before it reads anything of a courier: while it runs its
// core file size limit is 0 (soft and hard), whatever the shell allowed, and crashing (SIGSEGV)
// it leaves no core in its folder (the system's core pattern permitting one).
TEST(CourierApp, ItMakesNoCoreFile) {
  auto dir = testsupport::freshDir("core");
  testsupport::writeFile(dir / "hold.steps", "wait 60\nquit\n");
  // (A sanitizer build would catch the signal itself and exit: it is told to leave SIGSEGV alone.)
  const std::string courier = "ASAN_OPTIONS=\"$ASAN_OPTIONS:handle_segv=0\" TSAN_OPTIONS=\"$TSAN_OPTIONS:handle_segv=0\" " +
                              kCourier.string() + " --headless --home " + (dir / "home").string() + " --resources " +
                              resources() + " --run-dir " + (dir / "run").string() + " --script " +
                              (dir / "hold.steps").string();
  // The limit is read from the running app (up to 20 s for it to start), then it gets SIGSEGV, as a crash.
  const std::string script =
      "cd '" + dir.string() + "' && ulimit -S -c \"$(ulimit -H -c)\" && (" + courier +
      " >app.out 2>&1 & p=$!; line=; for i in $(seq 1 200); do "
      "line=$(grep '^Max core file size' /proc/$p/limits 2>/dev/null); "
      "case \"$line\" in *' 0 '*' 0 '*) break;; esac; kill -0 $p 2>/dev/null || break; sleep 0.1; done; "
      "echo \"$line\"; kill -SEGV $p; wait $p; echo \"status $?\"); echo files:; ls";
  int status = -1;
  std::string out = testsupport::run("bash -c '" + [&] {
    std::string quoted;
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted;
  }() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(os::text::matchesRegex(out, R"((?s).*Max core file size\s+0\s+0\s+bytes.*)")) << out;
  EXPECT_NE(out.find("status 139"), std::string::npos) << out;  // ended by SIGSEGV
  const auto files = out.find("files:");
  ASSERT_NE(files, std::string::npos) << out;
  EXPECT_EQ(out.find("core", files), std::string::npos) << "a core file was left:\n" << out;
}
