#include <gtest/gtest.h>

#include "os/ui/Image.h"

#include <filesystem>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/simulator/Simulator.h"
#include "os/simulator/StepScript.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"
#include "tests/support/TestSupport.h"

using os::simulator::parseScript;
using os::simulator::Step;

namespace {

std::string probe() { return (testsupport::binaryDir() / "tests/os/simulator/simulator_probe").string(); }

bool isPNG(const std::filesystem::path& p) {
  std::string bytes = testsupport::readFile(p);
  return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

}  // namespace

TEST(StepScript, ReadsEveryStepWithItsArguments) {
  auto parsed = parseScript(
      "# comment\n\ntap 10 20\ndrag 1 2 3 4 6\ntype 你好 world\nkey back\nwait 1.5\nwait-for 接单 20\n"
      "wait-for 授权 登录\nshot first-screen\npay approve\nposition 30.27 120.15\nquit\ntap-text  我的 订单 \t\ntap-text 确认抢单 5\n"
      "camera pictures/waybill 1.png \nprinter fault jam \n");
  ASSERT_FALSE(parsed.error) << *parsed.error;
  ASSERT_EQ(parsed.steps.size(), 15u);
  EXPECT_EQ(parsed.steps[0].kind, Step::Kind::tap);
  EXPECT_EQ(parsed.steps[0].numbers, (std::vector<double>{10, 20}));
  EXPECT_EQ(parsed.steps[0].line, 3);
  EXPECT_EQ(parsed.steps[1].numbers.size(), 5u);
  EXPECT_EQ(parsed.steps[2].text, "你好 world");
  EXPECT_EQ(parsed.steps[3].text, "back");
  EXPECT_EQ(parsed.steps[5].text, "接单");
  EXPECT_EQ(parsed.steps[5].numbers, (std::vector<double>{20}));
  EXPECT_EQ(parsed.steps[6].text, "授权 登录");
  EXPECT_EQ(parsed.steps[6].numbers, (std::vector<double>{15}));
  EXPECT_EQ(parsed.steps[7].text, "first-screen");
  EXPECT_EQ(parsed.steps[10].kind, Step::Kind::quit);
  EXPECT_EQ(parsed.steps[11].kind, Step::Kind::tapText);
  EXPECT_EQ(parsed.steps[11].text, "我的 订单");  // the rest of the line, spaces inside kept
  EXPECT_EQ(parsed.steps[11].numbers, (std::vector<double>{15}));
  EXPECT_EQ(parsed.steps[12].text, "确认抢单");
  EXPECT_EQ(parsed.steps[12].numbers, (std::vector<double>{5}));
  EXPECT_EQ(parsed.steps[13].kind, Step::Kind::camera);
  EXPECT_EQ(parsed.steps[13].text, "pictures/waybill 1.png");
  EXPECT_EQ(parsed.steps[14].kind, Step::Kind::printer);
  EXPECT_EQ(parsed.steps[14].text, "fault jam");
}

TEST(StepScript, ATapCountAndAPatternToWaitFor) {
  auto parsed = parseScript("tap 10 20 5\nwait-for-match 0?1:5[0-9]:[0-9]{2} 30\nwait-for-match 剩余 [0-9]+ 分钟\n");
  ASSERT_FALSE(parsed.error) << *parsed.error;
  ASSERT_EQ(parsed.steps.size(), 3u);
  EXPECT_EQ(parsed.steps[0].numbers, (std::vector<double>{10, 20, 5}));
  EXPECT_EQ(parsed.steps[1].kind, Step::Kind::waitForMatch);
  EXPECT_EQ(parsed.steps[1].text, "0?1:5[0-9]:[0-9]{2}");
  EXPECT_EQ(parsed.steps[1].numbers, (std::vector<double>{30}));
  EXPECT_EQ(parsed.steps[2].text, "剩余 [0-9]+ 分钟");
  EXPECT_EQ(parsed.steps[2].numbers, (std::vector<double>{15}));
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {{"tap 1 2 0\n", "line 1: tap X Y N: N is a whole number from 1 to 20"},
               {"tap 1 2 2.5\n", "line 1: tap X Y N: N is a whole number from 1 to 20"},
               {"tap 1 2 21\n", "line 1: tap X Y N: N is a whole number from 1 to 20"},
               {"tap 1 2 3 4\n", "line 1: tap needs X Y [N]"},
               {"wait-for-match\n", "line 1: wait-for-match needs the pattern"},
               {"wait-for-match ([0-9]\n", "line 1: wait-for-match: not a regular expression: ([0-9]"}};
  for (const auto& c : cases) {
    auto bad = parseScript(c.script);
    ASSERT_TRUE(bad.error) << c.script;
    EXPECT_EQ(*bad.error, c.error);
  }
}

// SECONDS is 1 to 600 wherever a step takes it, refused when the script is read: a text that ends in a
// number is no longer read as days of waiting. Such a text is written in quotes; a number in the middle
// of a text, or one glued to it, is text as before.
TEST(StepScript, SecondsAreBoundedAndATextEndingInANumberIsQuoted) {
  struct Good {
    const char* script;
    const char* text;
    double seconds;
  } good[] = {{"tap-text \"订单号: 9000009\"\n", "订单号: 9000009", 15},
              {"wait-for \"剩余 2\" 30\n", "剩余 2", 30},
              {"wait-for \"他说\"好\"\" 600\n", "他说\"好\"", 600},
              {"wait-for-match \"[0-9]+ 件\" 1\n", "[0-9]+ 件", 1},
              {"wait-for 第2单 20\n", "第2单", 20},
              {"tap-text 抢2单\n", "抢2单", 15},
              {"wait-for 待抢单 1.5\n", "待抢单", 1.5},
              {"wait-for 剩余 inf\n", "剩余 inf", 15}};
  for (const auto& c : good) {
    auto parsed = parseScript(c.script);
    ASSERT_FALSE(parsed.error) << c.script << ": " << *parsed.error;
    ASSERT_EQ(parsed.steps.size(), 1u) << c.script;
    EXPECT_EQ(parsed.steps[0].text, c.text) << c.script;
    EXPECT_EQ(parsed.steps[0].numbers, (std::vector<double>{c.seconds})) << c.script;
  }
  struct Bad {
    const char* script;
    const char* error;
  } bad[] = {
      {"tap-text 订单号: 9000009\n",
       "line 1: tap-text waits 1 to 600 seconds, not 9000009; a text that ends in a number is written in double "
       "quotes: tap-text \"订单号: 9000009\""},
      {"wait-for 待抢单 601\n",
       "line 1: wait-for waits 1 to 600 seconds, not 601; a text that ends in a number is written in double quotes: "
       "wait-for \"待抢单 601\""},
      {"wait-for-match 剩余 [0-9]+ 0\n",
       "line 1: wait-for-match waits 1 to 600 seconds, not 0; a text that ends in a number is written in double "
       "quotes: wait-for-match \"剩余 [0-9]+ 0\""},
      {"wait-for 温度 -5\n",
       "line 1: wait-for waits 1 to 600 seconds, not -5; a text that ends in a number is written in double quotes: "
       "wait-for \"温度 -5\""},
      {"wait-for \"待抢单\" 9000009\n", "line 1: wait-for waits 1 to 600 seconds, not 9000009"},
      {"wait-for \"待抢单 20\n", "line 1: wait-for: a quoted text ends with a second '\"' (wait-for \"TEXT\" [SECONDS])"},
      {"wait-for \"待抢单\" 马上\n", "line 1: wait-for: only SECONDS may follow the quoted text, not 马上"},
      {"tap-text \"\" 20\n", "line 1: tap-text needs the text"},
      {"wait 601\n", "line 1: wait waits 1 to 600 seconds, not 601"},
      {"wait 0.5\n", "line 1: wait waits 1 to 600 seconds, not 0.5"},
      {"wait-sms 3600\n", "line 1: wait-sms waits 1 to 600 seconds, not 3600"},
      {"wait-sms soon\n", "line 1: wait-sms takes [SECONDS]"}};
  for (const auto& c : bad) {
    auto parsed = parseScript(c.script);
    ASSERT_TRUE(parsed.error) << c.script;
    EXPECT_EQ(*parsed.error, c.error);
  }
}

// Every script of docs/examples keeps its meaning under the bound: each reads, and each SECONDS it gives
// is a plain number at the end of its line.
TEST(StepScript, EveryExampleScriptReadsWithinTheBound) {
  size_t scripts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::sourceDir() / "docs" / "examples")) {
    if (entry.path().extension() != ".steps") continue;
    ++scripts;
    auto parsed = parseScript(testsupport::readFile(entry.path()));
    EXPECT_FALSE(parsed.error) << entry.path() << ": " << parsed.error.value_or("");
    for (const auto& step : parsed.steps) {
      if (step.kind == Step::Kind::tapText || step.kind == Step::Kind::waitFor || step.kind == Step::Kind::waitForMatch) {
        EXPECT_EQ(step.text.find('"'), std::string::npos) << entry.path() << " line " << step.line;
      }
    }
  }
  EXPECT_GT(scripts, 30u);
}

TEST(StepScript, TheNetworkGoesOffAndOn) {
  auto parsed = parseScript("network off\nnetwork on\n");
  ASSERT_FALSE(parsed.error) << *parsed.error;
  ASSERT_EQ(parsed.steps.size(), 2u);
  EXPECT_EQ(parsed.steps[0].kind, Step::Kind::network);
  EXPECT_EQ(parsed.steps[0].text, "off");
  EXPECT_EQ(parsed.steps[1].text, "on");
  for (const char* script : {"network\n", "network down\n", "network off now\n"}) {
    auto bad = parseScript(script);
    ASSERT_TRUE(bad.error) << script;
    EXPECT_EQ(*bad.error, "line 1: network needs off or on");
  }
}

TEST(StepScript, TheSandboxReleasesWhatItHoldsOrOneApisRequests) {
  auto parsed = parseScript("sandbox release\nsandbox release vendrel.pobble.accout.cashwithtype\n");
  ASSERT_FALSE(parsed.error) << *parsed.error;
  ASSERT_EQ(parsed.steps.size(), 2u);
  EXPECT_EQ(parsed.steps[0].kind, Step::Kind::sandbox);
  EXPECT_EQ(parsed.steps[0].text, "");
  EXPECT_EQ(parsed.steps[1].text, "vendrel.pobble.accout.cashwithtype");
  for (const char* script : {"sandbox\n", "sandbox hold\n", "sandbox release a.b c.d\n"}) {
    auto bad = parseScript(script);
    ASSERT_TRUE(bad.error) << script;
    EXPECT_EQ(*bad.error, "line 1: sandbox needs release [API] or clock +SECONDS");
  }
  // The clocks move on by a number of seconds above 0, the sandbox's and the phone's.
  auto clocks = parseScript("sandbox clock +30\nclock +0.5\n");
  ASSERT_FALSE(clocks.error) << *clocks.error;
  EXPECT_EQ(clocks.steps[0].kind, Step::Kind::sandbox);
  EXPECT_EQ(clocks.steps[0].numbers, std::vector<double>{30});
  EXPECT_EQ(clocks.steps[1].kind, Step::Kind::clock);
  EXPECT_EQ(clocks.steps[1].numbers, std::vector<double>{0.5});
  for (const char* script : {"clock 5\n", "clock +0\n", "clock +nan\n", "sandbox clock 5\n"}) {
    EXPECT_TRUE(parseScript(script).error) << script;
  }
}

TEST(StepScript, ARouteIsPairsOfCoordinates) {
  auto parsed = parseScript("route 30.27 120.15 30.28 120.16 -33.9 -151.2\n");
  ASSERT_FALSE(parsed.error) << *parsed.error;
  ASSERT_EQ(parsed.steps.size(), 1u);
  EXPECT_EQ(parsed.steps[0].kind, Step::Kind::route);
  EXPECT_EQ(parsed.steps[0].numbers, (std::vector<double>{30.27, 120.15, 30.28, 120.16, -33.9, -151.2}));
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {{"route\n", "line 1: route needs LAT LON pairs"},
               {"route 30.27\n", "line 1: route needs LAT LON pairs"},
               {"route 30 120 31\n", "line 1: route needs LAT LON pairs"},
               {"route 30 east\n", "line 1: route needs LAT LON pairs"},
               {"route 91 120\n", "line 1: route: a latitude is within ±90 and a longitude within ±180"},
               {"route 30 120 30 -181\n", "line 1: route: a latitude is within ±90 and a longitude within ±180"}};
  for (const auto& c : cases) {
    auto bad = parseScript(c.script);
    ASSERT_TRUE(bad.error) << c.script;
    EXPECT_EQ(*bad.error, c.error);
  }
}

TEST(StepScript, NamesTheLineOfABadStep) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {{"tap 1\n", "line 1: tap needs X Y [N]"},
               {"wait 1\nfly away\n", "line 2: unknown step \"fly\""},
               {"shot ../escape\n", "line 1: shot NAME may hold letters, digits, '-', '_' and '.' only"},
               {"key space\n", "line 1: key needs return, backspace or back"},
               {"type\n", "line 1: type needs the text"},
               {"quit\ntap-text   \n", "line 2: tap-text needs the text"},
               {"wait\n", "line 1: wait needs SECONDS"},
               {"camera \n", "line 1: camera needs FILE"},
               {"printer  \n", "line 1: printer needs a COMMAND"}};
  for (const auto& c : cases) {
    auto parsed = parseScript(c.script);
    ASSERT_TRUE(parsed.error) << c.script;
    EXPECT_EQ(*parsed.error, c.error);
    EXPECT_TRUE(parsed.steps.empty());
  }
}

// The simulator puts the label printer in range and a script controls it as courier-printer ctl does;
// an "error" answer fails the step with the printer's words.
TEST(SimulatorHeadless, APrinterStepControlsThePrinterInRange) {
  auto dir = testsupport::freshDir("probe-printer");
  testsupport::writeFile(dir / "steps", "printer paper out\nprinter fault jam\nprinter status\nprinter wobble\nquit\n");
  int status = -1;
  std::string out = testsupport::run(probe() + " --headless --printer " + (dir / "printer").string() + " --script " +
                                         (dir / "steps").string() + " --run-dir " + (dir / "run").string() + " 2>&1",
                                     &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("paper=out"), std::string::npos) << out;
  EXPECT_NE(out.find("faults=jam"), std::string::npos) << out;
  EXPECT_NE(out.find("courier: script line 4: printer: error unknown command: wobble"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(dir / "printer" / "state" / "identifier"));

  // Without a printer in range the step fails.
  testsupport::writeFile(dir / "none", "printer status\nquit\n");
  out = testsupport::run(probe() + " --headless --script " + (dir / "none").string() + " --run-dir " +
                             (dir / "run2").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("no printer is in range"), std::string::npos) << out;
}

// The sandbox step asks the sandbox named by its control file (courier-sandbox app-settings writes it;
// the roads of docs/examples release held requests through it): without one, or with one that names no
// address, the step fails saying so.
TEST(SimulatorHeadless, ASandboxStepFailsWithoutTheSandboxsAddress) {
  auto dir = testsupport::freshDir("probe-sandbox");
  testsupport::writeFile(dir / "steps", "sandbox release\nquit\n");
  testsupport::writeFile(dir / "control.json", "{\"token\": \"x\"}");
  int status = -1;
  std::string out = testsupport::run("env -u COURIER_SANDBOX_CONTROL_FILE " + probe() + " --headless --script " +
                                         (dir / "steps").string() + " --run-dir " + (dir / "run").string() + " 2>&1",
                                     &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("courier: script line 1: no sandbox to ask: COURIER_SANDBOX_CONTROL_FILE is not set"), std::string::npos) << out;
  out = testsupport::run("COURIER_SANDBOX_CONTROL_FILE=" + (dir / "control.json").string() + " " + probe() + " --headless --script " +
                             (dir / "steps").string() + " --run-dir " + (dir / "run").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("cannot read the sandbox's address and token in " + (dir / "control.json").string()), std::string::npos) << out;
}

TEST(SimulatorHeadless, AScriptTapsTypesAndSavesTheScreens) {
  auto dir = testsupport::freshDir("probe");
  testsupport::writeFile(dir / "steps", "tap 187 120\ntype 你好abc\nwait-for 输入：你好abc\ntap-text 按钮\n"
                                        "wait-for 已点击\nshot done\nquit\n");
  int status = -1;
  std::string out = testsupport::run(probe() + " --headless --script " + (dir / "steps").string() + " --run-dir " +
                                         (dir / "run").string() + " 2>&1",
                                     &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("shot: " + (dir / "run" / "done.png").string()), std::string::npos) << out;
  EXPECT_TRUE(isPNG(dir / "run" / "done.png"));
  // Every change of the screen was written and named.
  EXPECT_TRUE(isPNG(dir / "run" / "screen-0001.png"));
  EXPECT_NE(out.find("screen: " + (dir / "run" / "screen-0002.png").string()), std::string::npos) << out;
}

namespace {

// The window's, sound's and speech's libraries and what they bring (window systems, sound servers,
// codecs): what a headless run must never load; and the barcode reader's, with its video capture, which
// a run that scans nothing does not load either.
const char* const kWindowSoundSpeechLibraries[] = {
    "libSDL2", "libwayland", "libdecor", "libxkbcommon", "libXcursor", "libXi.", "libXrandr", "libXss", "libgbm", "libdrm",
    "libpulse", "libasound", "libpcaudio", "libsonic", "libsamplerate", "libsndfile", "libFLAC", "libvorbis",
    "libopus", "libmp3lame", "libmpg123", "libespeak", "libzbar", "libv4l"};

// The libraries of `text` (the loader's LD_DEBUG=files record, or ldd's list) among those above.
std::vector<std::string> windowSoundSpeechLibrariesIn(const std::string& text) {
  std::vector<std::string> found;
  for (const char* name : kWindowSoundSpeechLibraries)
    if (text.find(name) != std::string::npos) found.push_back(name);
  return found;
}

}  // namespace

// A headless run loads none of the window's, sound's or speech's libraries, neither at its start nor
// while it draws, writes and taps its screens: the loader's own record of every library it loaded in
// the run (LD_DEBUG=files, the libraries loaded later by dlopen included) names none of them, and
// neither does ldd of the program. In the window they are loaded when it opens
// (SimulatorWindow.ClicksAndTypingReachTheAppThroughTheRealWindow).
TEST(SimulatorHeadless, AHeadlessRunLoadsNoWindowSoundOrSpeechLibrary) {
  auto dir = testsupport::freshDir("probe-libraries");
  testsupport::writeFile(dir / "steps", "tap 187 120\ntype abc\nwait-for 输入：abc\ntap-text 按钮\nwait-for 已点击\nshot done\nquit\n");
  int status = -1;
  std::string out = testsupport::run("LD_DEBUG=files LD_DEBUG_OUTPUT=" + (dir / "loaded").string() + " " + probe() +
                                         " --headless --script " + (dir / "steps").string() + " --run-dir " +
                                         (dir / "run").string() + " 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << out;
  std::string loaded;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind("loaded.", 0) == 0) loaded += testsupport::readFile(entry.path());
  ASSERT_NE(loaded.find("libcairo"), std::string::npos) << "no record of the loader: " << loaded.substr(0, 2000);
  EXPECT_EQ(windowSoundSpeechLibrariesIn(loaded), std::vector<std::string>{}) << loaded.substr(0, 20000);
  std::string linked = testsupport::run("ldd " + probe() + " 2>&1", &status);
  ASSERT_EQ(status, 0) << linked;
  EXPECT_EQ(windowSoundSpeechLibrariesIn(linked), std::vector<std::string>{}) << linked;
}

TEST(SimulatorHeadless, TheCameraStepShowsAPictureFromTheScriptsFolder) {
  auto dir = testsupport::freshDir("camera");
  std::filesystem::create_directories(dir / "pictures");
  int status = -1;
  std::string out = testsupport::run("zint -b 20 -d 'YT0001' -o " + (dir / "pictures" / "code.png").string() + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  testsupport::writeFile(dir / "steps", "camera pictures/code.png\nwait-for 相机：" +
                                            std::to_string(os::ui::Image::withContentsOfFile(dir / "pictures" / "code.png")->pixelWidth()) +
                                            "x116\nquit\n");
  testsupport::writeFile(dir / "missing", "camera pictures/none.png\nquit\n");
  testsupport::writeFile(dir / "pictures" / "text.png", "not a picture\n");
  testsupport::writeFile(dir / "not-a-picture", "camera pictures/text.png\nquit\n");
  out = testsupport::run(probe() + " --headless --script " + (dir / "steps").string() + " --run-dir " + (dir / "run").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 0) << out;
  out = testsupport::run(probe() + " --headless --script " + (dir / "missing").string() + " --run-dir " + (dir / "run").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 1: no such file: " + (dir / "pictures" / "none.png").string()), std::string::npos) << out;
  out = testsupport::run(probe() + " --headless --script " + (dir / "not-a-picture").string() + " --run-dir " +
                             (dir / "run").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 1: not a PNG or JPEG picture: " + (dir / "pictures" / "text.png").string()), std::string::npos)
      << out;
}

TEST(SimulatorHeadless, AFailedStepEndsWithStatusOneAndABadScriptWithTwo) {
  auto dir = testsupport::freshDir("probe-fail");
  testsupport::writeFile(dir / "late", "wait-for 不会出现 1\nquit\n");
  testsupport::writeFile(dir / "bad", "tap here\n");
  testsupport::writeFile(dir / "absent", "wait-for 按钮\ntap-text 不存在的按钮 1\nquit\n");
  int status = -1;
  std::string out =
      testsupport::run(probe() + " --headless --script " + (dir / "late").string() + " --run-dir " + dir.string() + " 2>&1", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 1: \"不会出现\" did not appear in time"), std::string::npos) << out;
  out = testsupport::run(probe() + " --headless --script " + (dir / "absent").string() + " --run-dir " + dir.string() +
                             " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 2: no visible view shows \"不存在的按钮\""), std::string::npos) << out;
  out = testsupport::run(probe() + " --headless --script " + (dir / "bad").string() + " 2>&1", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("line 1: tap needs X Y"), std::string::npos) << out;
}

// A wait whose time runs out while the app is still at work (a busy machine) goes on until the work is
// done: it passes when the text comes then, and fails once the app has nothing left under way and the text
// is still not shown.
TEST(SimulatorHeadless, AWaitGoesOnWhileTheAppIsStillAtWorkAndFailsOnceItIsNot) {
  auto dir = testsupport::freshDir("probe-busy");
  testsupport::writeFile(dir / "comes", "tap-text 忙一阵\nwait-for 忙完了 1\nquit\n");
  testsupport::writeFile(dir / "never", "tap-text 白忙\nwait-for 忙完了 1\nquit\n");
  int status = -1;
  std::string out = testsupport::run(probe() + " --headless --script " + (dir / "comes").string() + " --run-dir " +
                                         (dir / "run").string() + " 2>&1",
                                     &status);
  EXPECT_EQ(status, 0) << out;
  out = testsupport::run(probe() + " --headless --script " + (dir / "never").string() + " --run-dir " +
                             (dir / "run").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 2: \"忙完了\" did not appear in time"), std::string::npos) << out;
}

// A tap-text step whose touch never reaches anything that takes it (the text is drawn over a card that
// reacts to no finger) fails the script there, saying what it hit, instead of going on as if something
// had been pressed; a button reached goes on as before.
TEST(SimulatorHeadless, ATapTextWhoseTouchMissesTheControlFailsNamingWhatItHit) {
  auto dir = testsupport::freshDir("probe-missed");
  testsupport::writeFile(dir / "steps", "wait-for 按钮\ntap-text 按钮\nwait-for 已点击\ntap-text 被拦下\nshot after\nquit\n");
  int status = -1;
  std::string out = testsupport::run(probe() + " --headless --script " + (dir / "steps").string() + " --run-dir " +
                                         (dir / "run").string() + " 2>&1",
                                     &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("courier: script line 4: the touch on \"被拦下\" at (187.5, 472) hit a View at (20, 450, 335, 44), "
                     "behind it, which takes no tap"),
            std::string::npos)
      << out;
  // The run stopped at the step: the shot after it was never taken.
  EXPECT_EQ(out.find("shot: "), std::string::npos) << out;
}

// A wait sees what a tap sees: a text under a card is not on the screen for wait-for or wait-for-match
// (the failure says where it lies), and a label under a transparent control is, and tapping it is the
// control's tap.
TEST(SimulatorHeadless, AWaitSeesWhatATapSeesNotATextUnderAnotherView) {
  auto dir = testsupport::freshDir("probe-covered");
  testsupport::writeFile(dir / "covered", "wait-for 按钮\nwait-for 藏在下面 1\nquit\n");
  testsupport::writeFile(dir / "covered-match", "wait-for 按钮\nwait-for-match 藏在.* 1\nquit\n");
  testsupport::writeFile(dir / "under-control", "wait-for 守纪标兵 2\ntap-text 守纪标兵\nwait-for 扣分记录 5\nquit\n");
  int status = -1;
  auto play = [&](const char* script) {
    return testsupport::run(probe() + " --headless --script " + (dir / script).string() + " --run-dir " +
                                (dir / "run").string() + " 2>&1",
                            &status);
  };
  std::string out = play("covered");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 2: \"藏在下面\" did not appear in time (\"藏在下面\" covered at (187.5, 515) by a "
                     "View at (20, 495, 335, 40))"),
            std::string::npos)
      << out;
  out = play("covered-match");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 2: no text matching \"藏在.*\" appeared in time (\"藏在下面\" covered at"), std::string::npos)
      << out;
  out = play("under-control");
  EXPECT_EQ(status, 0) << out;
}

// "tap X Y N" makes a gesture of N taps; fewer do not; a pattern waits for a text that changes.
TEST(SimulatorHeadless, TapsInARowMakeAMultipleTapGesture) {
  auto dir = testsupport::freshDir("probe-taps");
  testsupport::writeFile(dir / "five", "tap 187 360 5\nwait-for 五连击 5\ntap 187 120\ntype 剩余 1:59:58\n"
                                       "wait-for-match 输入：剩余 0?1:5[0-9]:[0-9]{2} 5\nquit\n");
  testsupport::writeFile(dir / "four", "tap 187 360 4\nwait-for 五连击 1\nquit\n");
  testsupport::writeFile(dir / "late", "wait-for-match 输入：[0-9]+ 1\nquit\n");
  int status = -1;
  std::string out = testsupport::run(probe() + " --headless --script " + (dir / "five").string() + " --run-dir " +
                                         (dir / "run").string() + " 2>&1",
                                     &status);
  EXPECT_EQ(status, 0) << out;
  out = testsupport::run(probe() + " --headless --script " + (dir / "four").string() + " --run-dir " + (dir / "run").string() +
                             " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 2: \"五连击\" did not appear in time"), std::string::npos) << out;
  out = testsupport::run(probe() + " --headless --script " + (dir / "late").string() + " --run-dir " + (dir / "run").string() +
                             " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 1: no text matching \"输入：[0-9]+\" appeared in time"), std::string::npos) << out;
}

// A keystroke the field refuses ends the step naming the character; typing with no field being edited
// says so.
TEST(SimulatorHeadless, ARefusedKeystrokeNamesTheCharacter) {
  auto dir = testsupport::freshDir("probe-refused");
  testsupport::writeFile(dir / "refused", "tap 187 120\ntype 你1#2\nquit\n");
  testsupport::writeFile(dir / "nofield", "type abc\nquit\n");
  int status = -1;
  std::string out = testsupport::run(probe() + " --headless --script " + (dir / "refused").string() + " --run-dir " +
                                         dir.string() + " 2>&1",
                                     &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 2: the text field refused \"#\", character 3 of \"你1#2\" (it holds \"你1\")"),
            std::string::npos)
      << out;
  out = testsupport::run(probe() + " --headless --script " + (dir / "nofield").string() + " --run-dir " + dir.string() +
                             " 2>&1",
                         &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("script line 1: no text field is being edited"), std::string::npos) << out;
}

namespace {

// A shell script that shows the probe, playing `dir`/steps, on a display of its own and runs `actions`
// once its window shows (the window's id in $w), then waits for the probe to end. Xvfb picks a free
// display number and names it once it is ready (several test runs on one machine never share a
// display, as `xvfb-run -a` may).
std::string windowDriveScript(const std::filesystem::path& dir, const std::string& actions) {
  std::string d = dir.string();
  return "set -e\n"
         "mkfifo '" + d + "/display'\n"
         "Xvfb -displayfd 3 -screen 0 640x800x24 -nolisten tcp 3>'" + d + "/display' 2>'" + d + "/xvfb.log' & xvfb=$!\n"
         "trap 'kill $xvfb' EXIT\n"
         "read n < '" + d + "/display'\n"
         "export DISPLAY=:$n\n" +
         probe() + " --script '" + d + "/steps' --run-dir '" + d + "/run' & app=$!\n"
         "w=$(xdotool search --sync --onlyvisible --pid $app | head -1)\n" +
         actions + "wait $app\n";
}

}  // namespace

TEST(SimulatorWindow, ClicksAndTypingReachTheAppThroughTheRealWindow) {
  if (testsupport::run("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && echo yes") != "yes\n")
    GTEST_FAIL() << "Xvfb and xdotool are needed (scripts/bootstrap installs them)";
  auto dir = testsupport::freshDir("window");
  // The app waits for what a person does in its window, then saves it and quits. The first click comes
  // as soon as the window shows, while it is getting focus, and must still be a tap.
  testsupport::writeFile(dir / "steps", "wait-for 输入：abc 60\nwait-for 已点击 60\nshot window\nquit\n");
  testsupport::writeFile(dir / "drive.sh", windowDriveScript(dir,
                                                             "xdotool mousemove --window $w 187 120 click 1\n"
                                                             "xdotool type --delay 50 abc\n"
                                                             "xdotool mousemove --window $w 187 222 click 1\n"));
  int status = -1;
  std::string out = testsupport::run("timeout 120 sh " + (dir / "drive.sh").string() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(isPNG(dir / "run" / "window.png")) << out;
}

// The window's name reaches the window manager as text it can read: WM_NAME in the window system's own
// encoding of the title (compound text for "快递员", the bundle's display name),
// never its UTF-8 bytes typed as Latin-1 STRING; _NET_WM_NAME as UTF8_STRING. Read back with xprop.
TEST(SimulatorWindow, TheWindowsNameIsTextTheWindowManagerCanRead) {
  if (testsupport::run("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xprop >/dev/null && echo yes") !=
      "yes\n")
    GTEST_FAIL() << "Xvfb, xdotool and xprop are needed (scripts/bootstrap installs them)";
  auto dir = testsupport::freshDir("window-name");
  testsupport::writeFile(dir / "steps", "wait-for 已点击 60\nquit\n");
  testsupport::writeFile(dir / "drive.sh",
                         windowDriveScript(dir, "LANG=C.UTF-8 LC_ALL=C.UTF-8 xprop -id $w WM_NAME _NET_WM_NAME >'" +
                                                    dir.string() + "/names'\n"
                                                    "xdotool mousemove --window $w 187 222 click 1\n"));
  int status = -1;
  std::string out = testsupport::run("timeout 120 sh " + (dir / "drive.sh").string() + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::string names = testsupport::readFile(dir / "names");
  EXPECT_NE(names.find("WM_NAME(COMPOUND_TEXT) = \"快递员\""), std::string::npos) << names;
  EXPECT_NE(names.find("_NET_WM_NAME(UTF8_STRING) = \"快递员\""), std::string::npos) << names;
  EXPECT_EQ(names.find("(STRING)"), std::string::npos) << names;
}

// The window's library is loaded only when a window opens. Where it cannot be loaded (missing or
// broken: here an empty file the loader finds first), the run says so and which file, and ends with
// status 2 as when no window can be opened; a headless run of the same program never asks for it.
TEST(SimulatorWindow, AWindowLibraryThatCannotBeLoadedIsNamedAndTheRunEndsWithStatusTwo) {
  auto dir = testsupport::freshDir("no-window-library");
  std::filesystem::create_directories(dir / "lib");
  const auto broken = dir / "lib" / "libSDL2-2.0.so.0";
  testsupport::writeFile(broken, "");
  testsupport::writeFile(dir / "steps", "wait-for 按钮\nquit\n");
  const std::string env = "LD_LIBRARY_PATH=" + (dir / "lib").string() + " DISPLAY=:97 ";
  int status = -1;
  std::string out = testsupport::run(env + probe() + " --script " + (dir / "steps").string() + " --run-dir " +
                                         (dir / "run").string() + " 2>&1",
                                     &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("courier: the window library could not be loaded: " + broken.string()), std::string::npos) << out;
  EXPECT_NE(out.find("(use --headless without a display)"), std::string::npos) << out;
  out = testsupport::run(env + probe() + " --headless --script " + (dir / "steps").string() + " --run-dir " +
                             (dir / "run").string() + " 2>&1",
                         &status);
  EXPECT_EQ(status, 0) << out;
}

TEST(SimulatorWindow, TheRunEndsWithStatusOneWhenTheWindowSystemGoesAway) {
  if (testsupport::run("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && echo yes") != "yes\n")
    GTEST_FAIL() << "Xvfb and xdotool are needed (scripts/bootstrap installs them)";
  auto dir = testsupport::freshDir("window-lost");
  testsupport::writeFile(dir / "steps", "wait-for 不会出现 90\nquit\n");
  // The display goes away once the window shows: the app hears that it terminates, says why on
  // standard error and ends with status 1, without a signal.
  std::string d = dir.string();
  testsupport::writeFile(dir / "drive.sh",
                         "mkfifo '" + d + "/display'\n"
                         "Xvfb -displayfd 3 -screen 0 640x800x24 -nolisten tcp 3>'" + d + "/display' 2>'" + d +
                             "/xvfb.log' & xvfb=$!\n"
                         "read n < '" + d + "/display'\n"
                         "DISPLAY=:$n " + probe() + " --script '" + d + "/steps' --run-dir '" + d + "/run' >'" + d +
                             "/out' 2>'" + d + "/err' & app=$!\n"
                         "DISPLAY=:$n xdotool search --sync --onlyvisible --pid $app >/dev/null\n"
                         "kill $xvfb\n"
                         "wait $app\n"
                         "echo \"status $?\"\n");
  std::string out = testsupport::run("timeout 120 sh " + (dir / "drive.sh").string() + " 2>&1");
  std::string err = testsupport::readFile(dir / "err");
  EXPECT_EQ(out, "status 1\n") << err;
  EXPECT_NE(err.find("courier: the window system went away (X connection to :"), std::string::npos) << err;
  EXPECT_EQ(testsupport::readFile(dir / "out"), "probe: will terminate\n") << err;
}

namespace {

// A screen with a button "下班" whose tap is answered as a request that never left the phone: the
// answer comes back on the main queue and shows "网络未连接" for 1.5 s, and the main thread then runs
// 2 s late (a loaded machine under a sanitizer), its work moving the manual clock.
class LateAnswerApp : public os::ui::ApplicationDelegate {
 public:
  explicit LateAnswerApp(std::shared_ptr<os::ManualClock> clock) : clock_(std::move(clock)) {}
  bool applicationDidFinishLaunchingWithOptions(os::ui::Application&, const os::Value&) override {
    auto root = std::make_shared<os::ui::ViewController>();
    window_ = std::make_shared<os::ui::Window>();
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    auto view = root->view();
    auto button = std::make_shared<os::ui::Button>(os::ui::Rect{20, 200, 335, 44});
    button->setTitle(std::string("下班"), os::ui::ControlState::normal);
    // The view holds the button, so the button's action holds the view weakly.
    std::weak_ptr<os::ui::View> weakView = view;
    button->addTarget(this, [this, weakView](os::ui::Control&) {
      os::RunLoop::main().async([weakView] {
        auto view = weakView.lock();
        if (!view) return;
        auto toast = std::make_shared<os::ui::Label>(os::ui::Rect{100, 300, 175, 30});
        toast->setText("网络未连接");
        view->addSubview(toast);
        os::RunLoop::main().after(1.5, [toast] { toast->removeFromSuperview(); });
      });
      os::RunLoop::main().async([clock = clock_] { clock->set(clock->now().addingTimeInterval(2)); });
    }, os::ui::ControlEvent::touchUpInside);
    view->addSubview(button);
    return true;
  }

 private:
  std::shared_ptr<os::ManualClock> clock_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace

// wait-for counts a text that was on the screen after the step began, though the main thread ran late
// and the text was gone by the time the run loop got round to it: the screen is looked at before the
// text's own timer takes it away.
TEST(SimulatorScript, AWaitForSeesATextShownForAMomentWhileTheMainThreadRunsLate) {
  os::RunLoop::main().reset();
  auto clock = os::useManualClock();
  os::ui::driver::reset();
  auto& app = os::ui::Application::sharedApplication();
  app.reset();
  auto dir = testsupport::freshDir("late-answer");
  testsupport::writeFile(dir / "steps", "wait-for 下班\ntap-text 下班\nwait-for 网络未连接 10\nquit\n");
  os::simulator::Options options;
  options.headless = true;
  options.runDirectory = dir / "run";
  options.script = dir / "steps";
  int status = os::simulator::run(std::make_shared<LateAnswerApp>(clock), options);
  EXPECT_EQ(status, 0) << "the text was not seen";
  app.reset();
  os::ui::driver::reset();
  os::RunLoop::main().reset();
  os::setClock(nullptr);
}

TEST(CallSheet, ATelAddressShowsACallSheetThePersonCanCloseAndNothingElse) {
  os::RunLoop::main().reset();
  os::useManualClock();
  os::ui::driver::reset();
  auto& app = os::ui::Application::sharedApplication();
  app.reset();
  auto root = std::make_shared<os::ui::ViewController>();
  auto window = os::ui::driver::show(root);
  app.setOpenURLHandler(os::simulator::showCallSheet);
  app.openURL("https://example.com/help");
  app.openURL("tel://17009000001", os::Value::object(), [](bool) {});
  EXPECT_TRUE(os::ui::AlertController::alertsOnScreen().empty());  // never inside the call
  os::RunLoop::main().drain();
  os::RunLoop::main().advance(0.5);
  auto sheets = os::ui::AlertController::alertsOnScreen();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->title(), "呼叫 17009000001");
  EXPECT_EQ(sheets[0]->preferredStyle(), os::ui::AlertControllerStyle::actionSheet);
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://example.com/help", "tel://17009000001"}));
  ASSERT_TRUE(sheets[0]->pressActionWithTitle("取消"));
  os::RunLoop::main().advance(0.5);
  EXPECT_TRUE(os::ui::AlertController::alertsOnScreen().empty());
  app.reset();
  os::ui::driver::reset();
  os::RunLoop::main().reset();
}
