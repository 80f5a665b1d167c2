// `make run` (scripts/run-app) as a newcomer meets it: the account is checked before anything is made,
// and each run's screens and shots go to a folder of their own whose path it prints. Played headless
// with a step script, against a run folder of the test's own.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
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
std::string makeRun(const fs::path& runFolder, const std::string& account, const std::string& courierArgs, int* status,
                    const std::string& timeZone = "Asia/Shanghai") {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY TIME_ZONE='" + timeZone + "' BUILD_DIR='" + testsupport::binaryDir().string() +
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

// A make run in the background, in a session of its own as a terminal's foreground job is: its output
// is read line by line, and interrupt() is a Ctrl-C in its terminal (SIGINT to its whole process group).
class BackgroundRun {
 public:
  BackgroundRun(const fs::path& dir, const fs::path& runFolder, const std::string& account, const std::string& courierArgs) {
    fs::path wrapper = dir / ("run-" + account + ".sh");
    testsupport::writeFile(wrapper, "#!/bin/sh\necho $$\nexec env -u DISPLAY -u WAYLAND_DISPLAY BUILD_DIR='" +
                                        testsupport::binaryDir().string() + "' COURIER_RUN_DIR='" + runFolder.string() +
                                        "' ACCOUNT='" + account + "' COURIER_ARGS='" + courierArgs + "' " +
                                        kRunApp.string() + " </dev/null 2>&1\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    pipe_ = popen(("setsid " + wrapper.string()).c_str(), "r");
    std::string first = line();
    if (!first.empty()) group_ = std::stoi(first);
  }
  ~BackgroundRun() {
    if (pipe_) {
      interrupt();
      readToEnd();
    }
  }
  // The next line of its output, empty at its end.
  std::string line() {
    char buffer[4096];
    if (!pipe_ || !std::fgets(buffer, sizeof buffer, pipe_)) return "";
    output_ += buffer;
    return buffer;
  }
  // Reads until a line holds `text`; false at the end of the output.
  bool readUntil(const std::string& text) {
    for (std::string l = line(); !l.empty(); l = line()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void interrupt() {
    if (group_ > 0) ::kill(-group_, SIGINT);
  }
  // Everything it printed, once it ended.
  const std::string& readToEnd() {
    while (!line().empty()) {
    }
    if (pipe_) pclose(pipe_);
    pipe_ = nullptr;
    return output_;
  }
  const std::string& output() const { return output_; }

 private:
  FILE* pipe_ = nullptr;
  int group_ = 0;
  std::string output_;
};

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

// A zone, an option or a script courier would refuse is refused before the sandbox starts, in courier's
// words, and leaves nothing behind: no run folder, so no empty screens folder either.
TEST(MakeRun, ABadZoneOptionOrScriptIsRefusedBeforeAnythingIsStartedOrMade) {
  fs::path dir = testsupport::freshDir("make-run-refused");
  testsupport::writeFile(dir / "bad.steps", "wait-for 授权登录 60\ntap here\n");
  struct Case {
    const char* name;
    std::string zone, args, said;
  } cases[] = {
      {"a mistyped zone", "Asia/Shanghia", "--headless", "courier: --time-zone: unknown zone Asia/Shanghia"},
      {"an unknown option", "Asia/Shanghai", "--headless --frobnicate", "courier: unknown option --frobnicate"},
      {"a script line that does not read", "Asia/Shanghai", "--headless --script " + (dir / "bad.steps").string(),
       "courier: " + (dir / "bad.steps").string() + ": line 2: tap needs X Y"},
      {"a missing script", "Asia/Shanghai", "--headless --script " + (dir / "none.steps").string(),
       "courier: no script file " + (dir / "none.steps").string()},
  };
  for (const auto& c : cases) {
    fs::path run = dir / "run";
    int status = -1;
    std::string out = makeRun(run, "registered", c.args, &status, c.zone);
    EXPECT_EQ(status, 2) << c.name << ": " << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << c.name << ": " << out;
    EXPECT_NE(out.find("make run: nothing was started"), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(out.find("sandbox ready"), std::string::npos) << c.name << ": " << out;
    EXPECT_FALSE(fs::exists(run)) << c.name << ": " << out;
  }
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

// Two accounts run at once. Each has a label printer of its own (state, labels, control socket), so
// paper taken out of one is not out of the other. The first run started the sandbox; ended with a
// Ctrl-C while the second still runs, it leaves the sandbox to the second, which stops it as the last
// run using it.
TEST(MakeRun, TwoAccountsAtOnceHaveTheirOwnPrintersAndTheLastRunStopsTheSandbox) {
  ASSERT_TRUE(fs::exists(testsupport::sandboxProgram()));
  fs::path dir = testsupport::freshDir("make-run-together");
  fs::path script = dir / "stay.steps";
  testsupport::writeFile(script, "wait-for 授权登录 60\nshot sign-in\nwait 600\nquit\n");
  fs::path run = dir / "run";
  const std::string args = "--headless --script " + script.string();
  const std::string sandboxStatus = testsupport::sandboxProgram().string() + " status --state " + (run / "sandbox").string() + " 2>&1";
  const std::string printerCtl = (testsupport::binaryDir() / "tools" / "printer" / "courier-printer").string() + " ctl --socket ";

  BackgroundRun first(dir, run, "registered", args);
  ASSERT_TRUE(first.readUntil("shot: ")) << first.output();
  EXPECT_NE(first.output().find("make run: sandbox ready"), std::string::npos) << first.output();
  BackgroundRun second(dir, run, "new", args);
  ASSERT_TRUE(second.readUntil("shot: ")) << second.output();
  EXPECT_NE(second.output().find("make run: reusing the sandbox"), std::string::npos) << second.output();

  // Each account's printer, in its own folder, says so as the run starts.
  for (const auto& [account, output] : {std::pair<std::string, std::string>{"registered", first.output()}, {"new", second.output()}}) {
    fs::path printer = run / "printer" / account;
    EXPECT_NE(output.find("printer labels in " + (printer / "labels").string()), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(printer / "state" / "identifier")) << account;
    EXPECT_TRUE(fs::exists(printer / "ctl.sock")) << account;
  }
  EXPECT_FALSE(fs::exists(run / "printer" / "ctl.sock"));
  EXPECT_NE(testsupport::readFile(run / "printer" / "registered" / "state" / "identifier"),
            testsupport::readFile(run / "printer" / "new" / "state" / "identifier"));
  int status = -1;
  std::string out = testsupport::run(printerCtl + (run / "printer" / "registered" / "ctl.sock").string() + " paper out 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  out = testsupport::run(printerCtl + (run / "printer" / "registered" / "ctl.sock").string() + " status 2>&1", &status);
  EXPECT_NE(out.find(" paper=out"), std::string::npos) << out;
  out = testsupport::run(printerCtl + (run / "printer" / "new" / "ctl.sock").string() + " status 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" paper=in"), std::string::npos) << out;

  // Ctrl-C in the first run's terminal: the app ends, the sandbox stays for the second run.
  first.interrupt();
  std::string ended = first.readToEnd();
  EXPECT_NE(ended.find("make run: the sandbox stays for the other runs using it"), std::string::npos) << ended;
  EXPECT_EQ(ended.find("make run: sandbox stopped"), std::string::npos) << ended;
  out = testsupport::run(sandboxStatus, &status);
  EXPECT_EQ(status, 0) << out;
  out = testsupport::run(printerCtl + (run / "printer" / "new" / "ctl.sock").string() + " status 2>&1", &status);
  EXPECT_EQ(status, 0) << out;  // the second app still runs

  // The second, the last run using it, stops it.
  second.interrupt();
  ended = second.readToEnd();
  EXPECT_NE(ended.find("make run: sandbox stopped"), std::string::npos) << ended;
  out = testsupport::run(sandboxStatus, &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_FALSE(fs::exists(run / "sandbox.ours"));
}

// A sandbox started by hand on the run folder's state is reused and left running when the run ends.
TEST(MakeRun, ASandboxStartedByHandIsLeftRunning) {
  ASSERT_TRUE(fs::exists(testsupport::sandboxProgram()));
  fs::path dir = testsupport::freshDir("make-run-by-hand");
  fs::path run = dir / "run";
  testsupport::SandboxProcess byHand(run / "sandbox", dir / "sandbox.err");
  ASSERT_TRUE(byHand.ready()) << testsupport::readFile(dir / "sandbox.err");
  fs::path script = dir / "sign-in-page.steps";
  testsupport::writeFile(script, "wait-for 授权登录 60\nquit\n");
  int status = -1;
  std::string out = makeRun(run, "registered", "--headless --script " + script.string(), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("make run: reusing the sandbox"), std::string::npos) << out;
  EXPECT_EQ(out.find("make run: sandbox stopped"), std::string::npos) << out;
  out = testsupport::run(byHand.command("status") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
}
