// `make run` (scripts/run-app) as a newcomer meets it: the account is checked before anything is made,
// and each run's screens and shots go to a folder of their own whose path it prints. Played headless
// with a step script, against a run folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/SandboxProcess.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRunApp = testsupport::sourceDir() / "scripts" / "run-app";

// scripts/run-app with the built programs of this build, the run folder given and no display.
std::string makeRun(const fs::path& runFolder, const std::string& account, const std::string& courierArgs, int* status) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY BUILD_DIR='" + testsupport::binaryDir().string() +
                        "' COURIER_RUN_DIR='" + runFolder.string() + "' ACCOUNT='" + account + "' COURIER_ARGS='" +
                        courierArgs + "' " + kRunApp.string() + " </dev/null 2>&1";
  return testsupport::run(command, status);
}

// The folder a run printed for its screens ("make run: screens and shots of this run go to PATH").
fs::path screensFolderOf(const std::string& output) {
  const std::string said = "make run: screens and shots of this run go to ";
  auto at = output.find(said);
  if (at == std::string::npos) return {};
  auto end = output.find('\n', at);
  return output.substr(at + said.size(), end - at - said.size());
}

}  // namespace

// A name that is no fixture account lists the accounts and leaves nothing behind: no run folder, no app
// home, no sandbox started.
TEST(MakeRun, AnAccountThatIsNoFixtureIsRefusedBeforeAnythingIsMade) {
  ASSERT_TRUE(fs::exists(testsupport::sandboxProgram()));
  fs::path run = testsupport::freshDir("make-run-nobody") / "run";
  int status = -1;
  std::string out = makeRun(run, "nobody", "--headless", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("make run: ACCOUNT=nobody is not a fixture account; the fixture accounts are:"), std::string::npos) << out;
  EXPECT_NE(out.find("registered\taccount 10001"), std::string::npos) << out;
  EXPECT_NE(out.find("manual\taccount"), std::string::npos) << out;
  EXPECT_EQ(out.find("sandbox ready"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(run)) << out;
}

// Two runs of one account and a run of another, each taking a shot of the same name: three folders,
// each printed, each holding its own shot and its own headless screens; nothing replaced.
TEST(MakeRun, EachRunWritesItsScreensToAFolderOfItsOwnAndPrintsIt) {
  ASSERT_TRUE(fs::exists(testsupport::sandboxProgram()));
  fs::path dir = testsupport::freshDir("make-run-screens");
  fs::path script = dir / "sign-in-page.steps";
  testsupport::writeFile(script, "wait-for 授权登录 60\nshot sign-in\nquit\n");
  std::vector<fs::path> folders;
  for (const char* account : {"registered", "registered", "new"}) {
    int status = -1;
    std::string out = makeRun(dir / "run", account, "--headless --script " + script.string(), &status);
    ASSERT_EQ(status, 0) << out;
    fs::path folder = screensFolderOf(out);
    ASSERT_FALSE(folder.empty()) << out;
    EXPECT_EQ(folder.parent_path(), dir / "run" / "screens") << out;
    EXPECT_EQ(folder.filename().string().rfind(std::string(account) + "-", 0), 0u) << folder;
    // courier writes its shot and screens there, and says so.
    EXPECT_NE(out.find("shot: " + (folder / "sign-in.png").string()), std::string::npos) << out;
    EXPECT_NE(out.find("screen: " + (folder / "screen-0001.png").string()), std::string::npos) << out;
    folders.push_back(folder);
  }
  EXPECT_EQ(std::set<fs::path>(folders.begin(), folders.end()).size(), 3u);
  for (const auto& folder : folders) {
    EXPECT_TRUE(fs::exists(folder / "sign-in.png")) << folder;
    EXPECT_TRUE(fs::exists(folder / "screen-0001.png")) << folder;
  }
  testsupport::writeScreen("make-run-sign-in", testsupport::readFile(folders.back() / "sign-in.png"));
}

// Two accounts run one after the other: each has its own app settings folder, written for it, and the
// second run leaves the first one's alone. Its payment app still approves as the first account, its phone
// still logs in to the broker as the first account's phone, and its env.sh (sourced as a newcomer would)
// still names its own files and its own phone's number. No shared settings folder is written.
TEST(MakeRun, TwoAccountsKeepTheirAppSettingsApart) {
  ASSERT_TRUE(fs::exists(testsupport::sandboxProgram()));
  fs::path dir = testsupport::freshDir("make-run-settings");
  fs::path script = dir / "sign-in-page.steps";
  testsupport::writeFile(script, "wait-for 授权登录 60\nquit\n");
  fs::path run = dir / "run";
  const std::vector<std::string> files = {"payment-app.json", "phone-broker.json", "env.sh", "settings/printing.json"};
  int status = -1;
  std::string out = makeRun(run, "registered", "--headless --script " + script.string(), &status);
  ASSERT_EQ(status, 0) << out;
  fs::path registered = run / "app" / "registered";
  std::vector<std::string> before;
  for (const auto& file : files) {
    ASSERT_TRUE(fs::exists(registered / file)) << file;
    before.push_back(testsupport::readFile(registered / file));
  }
  out = makeRun(run, "new", "--headless --script " + script.string(), &status);
  ASSERT_EQ(status, 0) << out;
  fs::path fresh = run / "app" / "new";
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(testsupport::readFile(registered / files[i]), before[i]) << files[i];
    EXPECT_TRUE(fs::exists(fresh / files[i])) << files[i];
  }
  EXPECT_FALSE(fs::exists(run / "app" / "env.sh"));
  EXPECT_FALSE(fs::exists(run / "app" / "payment-app.json"));

  // Each folder speaks for its own account (read with jq and the shell, as the app and a newcomer do).
  auto jq = [](const std::string& filter, const fs::path& file) {
    std::string value = testsupport::run("jq -r '" + filter + "' '" + file.string() + "'");
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  EXPECT_EQ(jq(".account", registered / "payment-app.json"), "registered");
  EXPECT_EQ(jq(".account", fresh / "payment-app.json"), "new");
  EXPECT_NE(jq(".userId", registered / "payment-app.json"), jq(".userId", fresh / "payment-app.json"));
  EXPECT_EQ(jq(".username", registered / "phone-broker.json"), "sandbox-phone-10001");
  EXPECT_NE(jq(".username", fresh / "phone-broker.json"), "sandbox-phone-10001");
  auto sourced = [](const fs::path& env) {
    return testsupport::run("bash -c 'source \"" + env.string() +
                            "\" && printf \"%s\\n\" \"$COURIER_PHONE_NUMBER\" \"$COURIER_PAYMENT_APP_FILE\" "
                            "\"$COURIER_PHONE_BROKER_FILE\" \"$COURIER_SETTINGS_DIR\" \"$COURIER_SANDBOX_CONTROL_FILE\"'");
  };
  EXPECT_EQ(sourced(registered / "env.sh"), "13800000001\n" + (registered / "payment-app.json").string() + "\n" +
                                                (registered / "phone-broker.json").string() + "\n" +
                                                (registered / "settings").string() + "\n" +
                                                (registered / "sandbox-control.json").string() + "\n");
  EXPECT_EQ(sourced(fresh / "env.sh"), "13900000003\n" + (fresh / "payment-app.json").string() + "\n" +
                                           (fresh / "phone-broker.json").string() + "\n" + (fresh / "settings").string() +
                                           "\n" + (fresh / "sandbox-control.json").string() + "\n");
}
