// The driven run (--control FD, docs/simulator.md "The control channel"): the probe app started with one
// end of a socket pair as descriptor 3, driven one line at a time as the random courier days drive the
// app: steps answered ok or with why not, the screen as a person sees it, the texts that came into
// sight, the manual clock moved only by the driver, idle asks answered, replaced and told apart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "tests/support/TestSupport.h"

namespace {

// The probe app driven over its control channel.
class DrivenProbe {
 public:
  explicit DrivenProbe(std::vector<std::string> extra) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    run_ = testsupport::freshDir("probe-driven");
    std::vector<std::string> args = {(testsupport::binaryDir() / "tests/os/simulator/simulator_probe").string(), "--control", "3",
                                     "--run-dir", run_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pair[1], 3);  // without close-on-exec: the probe's end
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pair[1]);
    fd_ = pair[0];
  }
  ~DrivenProbe() {
    closeChannel();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool write(const std::string& line) {
    std::string out = line + "\n";
    return fd_ >= 0 && ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
  }
  // The next answer line, within `seconds`.
  std::optional<std::string> read(double seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (auto eol = pending_.find('\n'); eol != std::string::npos) {
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        return line;
      }
      double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) return std::nullopt;
      char buffer[65536];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  std::string ask(const std::string& line) {
    if (!write(line)) return "(not sent)";
    return read().value_or("(no answer)");
  }
  os::Value json(const std::string& line) { return os::parseJSON(ask(line)); }
  // A step, then (as a driver does before it looks) the app idle again; the step's answer.
  std::string step(const std::string& line) {
    std::string answer = ask(line);
    std::string idle = ask("wait-idle");
    EXPECT_NE(idle.find("\"idle\":true"), std::string::npos) << line << ": " << idle;
    return answer;
  }
  // The texts of the screen's views.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    os::Value screen = json("screen");
    for (const auto& v : screen["views"]) out.push_back(os::stringValue(v["text"]));
    return out;
  }
  bool shows(const std::string& text) {
    auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  void closeChannel() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The probe's exit status once it ended (within `seconds`), -1 otherwise.
  int exitStatus(double seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 20);  // the child's end has no descriptor to wait on
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
  std::filesystem::path run_;
};

}  // namespace

// Steps are answered "ok" or "error <why>", one line each; the screen lists what a person sees (a
// button's title is the button, with its frame and whether it is enabled); "seen" gives each text that
// came into sight once, with the views holding it; "quit" ends the run with status 0.
TEST(ControlChannel, StepsAreAnsweredAndTheScreenIsWhatAPersonSees) {
  DrivenProbe probe({});
  os::Value screen = probe.json("screen");
  const os::Value* button = nullptr;
  for (const auto& v : screen["views"]) {
    if (v["text"] == "按钮") button = &v;
  }
  ASSERT_TRUE(button) << os::jsonText(screen);
  EXPECT_EQ((*button)["kind"], "Button");
  EXPECT_EQ((*button)["frame"], (os::Value{20.0, 200.0, 335.0, 44.0}));
  EXPECT_EQ((*button)["enabled"], true);
  probe.json("seen");  // what came into sight at launch
  EXPECT_EQ(probe.step("tap-text 按钮"), "ok");
  EXPECT_TRUE(probe.shows("已点击"));
  os::Value seen = probe.json("seen");
  ASSERT_EQ(seen["seen"].size(), 1u) << os::jsonText(seen);
  EXPECT_EQ(seen["seen"][0]["text"], "已点击");
  EXPECT_EQ(seen["seen"][0]["kind"], "Label");
  EXPECT_FALSE(os::stringValue(seen["seen"][0]["within"]).empty());
  EXPECT_EQ(probe.json("seen")["seen"].size(), 0u);  // told once

  for (const char* bad : {"type abc", "tap-text 没有这个", "wait 1", "frobnicate", "wait-idle 3"}) {
    std::string answer = probe.ask(bad);
    EXPECT_EQ(answer.rfind("error ", 0), 0u) << bad << ": " << answer;
  }
  EXPECT_EQ(probe.step("tap 187 120"), "ok");
  EXPECT_EQ(probe.step("type abc"), "ok");
  EXPECT_TRUE(probe.shows("输入：abc"));
  EXPECT_EQ(probe.ask("quit"), "ok");
  EXPECT_EQ(probe.exitStatus(), 0);
}

// On the manual clock nothing of the app's time passes but what the driver moves: a label due two
// seconds after a tap shows only once the clock has passed it, and "seen" says when its words came and
// went. An idle ask is answered with its tag
// and the clock; an ask that waits (for a push that never comes) is replaced by the next one, which
// answers it at once; "busy" says what the app waits for.
TEST(ControlChannel, TheManualClockMovesOnlyWhenTheDriverSaysAndIdleAsksAreToldApart) {
  DrivenProbe probe({"--manual-clock", "--clock-at", "1765762200"});
  EXPECT_EQ(probe.json("screen")["now"], 1765762200.0);
  EXPECT_EQ(probe.step("tap-text 按钮"), "ok");
  EXPECT_EQ(probe.step("clock +1.5"), "ok");
  EXPECT_TRUE(probe.shows("已点击"));
  EXPECT_FALSE(probe.shows("两秒后"));
  os::Value idle = probe.json("wait-idle ask:7");
  EXPECT_EQ(idle["idle"], true);
  EXPECT_EQ(idle["ask"], "7");
  EXPECT_EQ(idle["now"], 1765762201.5);
  EXPECT_EQ(idle["next"], 1765762202.0);  // the label's timer
  EXPECT_EQ(probe.step("clock +0.5"), "ok");
  EXPECT_TRUE(probe.shows("两秒后"));
  EXPECT_EQ(probe.json("screen")["now"], 1765762202.0);
  // "seen" says when words came into sight and when they went (how long a person had to read them): the
  // label's first words came at the tap and went as its new ones came, two seconds later.
  os::Value seen = probe.json("seen")["seen"];
  std::vector<std::string> said;
  for (const auto& one : seen) {
    if (one["text"] != "已点击" && one["text"] != "两秒后") continue;
    said.push_back(os::stringValue(one["text"]) + (one.contains("gone") ? " gone " : " came ") +
                   std::to_string(static_cast<long long>(os::doubleValue(one["at"]))));
  }
  EXPECT_EQ(said, (std::vector<std::string>{"已点击 came 1765762200", "已点击 gone 1765762202", "两秒后 came 1765762202"}))
      << os::jsonText(seen);

  ASSERT_TRUE(probe.write("wait-idle ask:8 push:never"));
  EXPECT_FALSE(probe.read(0.5));  // waits for the push
  os::Value busy = probe.json("busy");
  EXPECT_EQ(busy["pushes"], (os::Value{"never"}));
  EXPECT_EQ(busy["requests"].size(), 0u);
  ASSERT_TRUE(probe.write("wait-idle ask:9"));
  os::Value replaced = os::parseJSON(probe.read().value_or(""));
  EXPECT_EQ(replaced, (os::Value{{"idle", false}, {"replaced", true}, {"ask", "8"}}));
  EXPECT_EQ(os::parseJSON(probe.read().value_or(""))["ask"], "9");
  for (const char* bad : {"clock 5", "clock +0", "wait-idle held:", "wait-idle 2"}) {
    EXPECT_EQ(probe.ask(bad).rfind("error ", 0), 0u) << bad;
  }
}

// The run ends when the driver closes its end of the channel.
TEST(ControlChannel, TheRunEndsWhenTheDriverGoes) {
  DrivenProbe probe({"--manual-clock"});
  EXPECT_TRUE(probe.json("screen")["views"].is_array());
  probe.closeChannel();
  EXPECT_EQ(probe.exitStatus(), 0);
}

// A control channel that is not there ends the run at once, saying so, with a failure: a descriptor that
// is not open (the driver passed no end), or one open for writing only. Before, the run read nothing,
// took it for the driver going and ended with 0 and no word.
TEST(ControlChannel, ADescriptorThatIsNoChannelIsRefusedWithAMessage) {
  const std::string probe = (testsupport::binaryDir() / "tests/os/simulator/simulator_probe").string();
  struct Case {
    const char* redirections;  // what the shell leaves as descriptor 9 of the probe
    const char* says;
  };
  const Case cases[] = {
      {"9<&-", "courier: --control 9: descriptor 9 is not open (the driver passes its end of the channel as it)\n"},
      {"9>/dev/null", "courier: --control 9: descriptor 9 is not open for reading (the driver passes its end of the channel as it)\n"},
  };
  for (const auto& c : cases) {
    auto run = testsupport::freshDir("probe-no-channel");
    int status = 0;
    std::string out = testsupport::run(probe + " --control 9 --run-dir " + run.string() + " " + c.redirections + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(out, c.says) << c.redirections;
    EXPECT_EQ(status, 2) << c.redirections;
  }
}
