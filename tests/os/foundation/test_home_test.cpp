// The shared test main (tests/support/TestMain.cpp) gives each run a home in the temporary folder and
// removes it at the end; the home of a run that was killed is removed by a later run's start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Field 22 of /proc/<pid>/stat: when the process started.
std::string startTimeOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return field;
}

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// This test program run again with its temporary folder in `tmp`.
std::string runSelf(const fs::path& tmp, const std::string& arguments, int* status) {
  return testsupport::run("env -u COURIER_KEEP_TEST_HOME TMPDIR='" + tmp.string() + "' " +
                              fs::read_symlink("/proc/self/exe").string() + " " + arguments + " 2>&1",
                          status);
}

}  // namespace

// Run by the test below only: a test run that is killed and cannot clean up after itself.
TEST(TestHomes, DISABLED_KilledMidway) { std::raise(SIGKILL); }

TEST(TestHomes, HomesOfRunsThatEndedAreRemovedAtStartAndNothingElse) {
  auto tmp = testsupport::freshDir("tmp");
  int status = 0;
  runSelf(tmp, "--gtest_also_run_disabled_tests --gtest_filter=TestHomes.DISABLED_KilledMidway", &status);
  EXPECT_EQ(status, 128 + SIGKILL);  // killed (as the shell that ran it reports it)
  auto left = entries(tmp);
  ASSERT_EQ(left.size(), 1u);
  std::string killedHome = *left.begin();
  EXPECT_EQ(killedHome.rfind("courier-test-", 0), 0u) << killedHome;

  // A process that has ended, with the start time it had.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);  // ended, not yet reaped
  std::string link = fs::read_symlink("/proc/self/ns/pid").string();  // "pid:[4026531836]"
  std::string ns = link.substr(link.find('[') + 1, link.find(']') - link.find('[') - 1);
  std::string deadElsewhere = std::to_string(child) + "-" + startTimeOf(child) + "-" + ns + "1";
  std::string dead = std::to_string(child) + "-" + startTimeOf(child) + "-" + ns;
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  std::string alive = std::to_string(getpid()) + "-" + startTimeOf(getpid()) + "-" + ns;
  std::string reused = std::to_string(getpid()) + "-" + startTimeOf(getpid()) + "1-" + ns;

  auto outside = testsupport::freshDir("outside-" + dead + "-abcdef");
  struct Case {
    std::string name;
    enum { folder, file, link } kind;
    bool removed;
  } cases[] = {
      {"courier-test-" + dead + "-abc123", Case::folder, true},       // its process has ended
      {"courier-test-" + reused + "-abc123", Case::folder, true},     // its pid now belongs to another process
      {"courier-test-" + alive + "-abc123", Case::folder, false},     // its process is running
      {"courier-test-abc123", Case::folder, false},                   // kept on purpose: no owner
      {"courier-test-" + deadElsewhere + "-abc123", Case::folder, false},  // pids of another namespace
      {"courier-test-" + dead + "-abc1234", Case::folder, false},     // not a test home's name
      {"courier-test-" + dead, Case::folder, false},
      {"courier-test-x" + dead + "-abc123", Case::folder, false},
      {"other-" + dead + "-abc123", Case::folder, false},
      {"courier-test-" + dead + "-file12", Case::file, false},        // not a folder
      {"courier-test-" + dead + "-link12", Case::link, false},        // a link: neither it nor its target
  };
  for (const auto& c : cases) {
    fs::path p = tmp / c.name;
    if (c.kind == Case::folder) {
      fs::create_directories(p / "Library" / "Caches");
      testsupport::writeFile(p / "Library" / "Caches" / "data", "x");
    } else if (c.kind == Case::file) {
      testsupport::writeFile(p, "x");
    } else {
      fs::create_directory_symlink(outside, p);
    }
  }
  testsupport::writeFile(outside / "data", "x");

  runSelf(tmp, "--gtest_filter=NoSuchTest", &status);
  EXPECT_EQ(status, 0);
  std::set<std::string> expected;
  for (const auto& c : cases)
    if (!c.removed) expected.insert(c.name);
  EXPECT_EQ(entries(tmp), expected);  // the killed run's home is gone too; the new run removed its own
  EXPECT_TRUE(fs::exists(outside / "data"));
}
