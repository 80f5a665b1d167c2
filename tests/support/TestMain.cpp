#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {
void setHome(const std::filesystem::path& p);
}

namespace {

namespace fs = std::filesystem;

// A test home is named "courier-test-<pid>-<start>-<ns>-XXXXXX": the process that made it, when that
// process started (clock ticks after boot, from /proc), so that a later process given the same pid is
// not taken for it, and its pid namespace, so that a run in another namespace (a container sharing
// the temporary folder) is never judged by pids that are not its own. A home kept on purpose
// (COURIER_KEEP_TEST_HOME) is named "courier-test-XXXXXX", as homes were before: no run takes it away.
constexpr const char* kHomePrefix = "courier-test-";

struct Owner {
  pid_t pid = 0;
  unsigned long long start = 0;
  unsigned long long pidNamespace = 0;
};

// The start time of a running process; absent when there is no such process (or /proc is missing).
std::optional<unsigned long long> startTimeOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return std::nullopt;
  // The command name (field 2) is in parentheses and may hold blanks: count fields after its end.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return std::nullopt;
}

// This process's pid namespace ("pid:[4026531836]" names it).
std::optional<unsigned long long> pidNamespace() {
  std::error_code ec;
  std::string link = fs::read_symlink("/proc/self/ns/pid", ec).string();
  auto open = link.find('['), close = link.find(']');
  if (ec || open == std::string::npos || close == std::string::npos || close <= open + 1) return std::nullopt;
  return std::strtoull(link.substr(open + 1, close - open - 1).c_str(), nullptr, 10);
}

std::optional<Owner> thisProcess() {
  auto start = startTimeOf(::getpid());
  auto ns = pidNamespace();
  if (!start || !ns) return std::nullopt;
  return Owner{::getpid(), *start, *ns};
}

bool allDigits(const std::string& s) {
  return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The owner named by a home folder's name; absent for any other name.
std::optional<Owner> ownerOf(const std::string& name) {
  if (name.rfind(kHomePrefix, 0) != 0) return std::nullopt;
  std::vector<std::string> parts;
  std::istringstream rest(name.substr(std::string(kHomePrefix).size()));
  for (std::string part; std::getline(rest, part, '-');) parts.push_back(part);
  if (parts.size() != 4 || parts[3].size() != 6) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (!allDigits(parts[static_cast<size_t>(i)])) return std::nullopt;
  long long pid = std::strtoll(parts[0].c_str(), nullptr, 10);
  if (pid <= 0 || pid > 0x3fffffff) return std::nullopt;
  return Owner{static_cast<pid_t>(pid), std::strtoull(parts[1].c_str(), nullptr, 10),
               std::strtoull(parts[2].c_str(), nullptr, 10)};
}

// Whether the owner, a process of our pid namespace, is still running (the same process, not a later
// one given its pid).
bool isRunning(const Owner& owner) {
  auto start = startTimeOf(owner.pid);
  return start && *start == owner.start;
}

// A killed test run cannot remove its home: the next run removes the homes of processes that are gone.
// Only real folders (no links) of this user named as the home of a process are touched.
void removeHomesOfEndedRuns(const fs::path& tmp, const Owner& self) {
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& dir = it->path();
    auto owner = ownerOf(dir.filename().string());
    if (!owner || owner->pidNamespace != self.pidNamespace || owner->pid == self.pid) continue;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (isRunning(*owner)) continue;
    std::error_code removeError;
    fs::remove_all(dir, removeError);  // another run starting now may be removing it too
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Each test process works in its own home so tests never see each other's files. A death test's
  // child run in the "threadsafe" style is this program started again: it works in its parent's home
  // (inherited through COURIER_HOME), so the parent can read what the child wrote before it died.
  const char* inherited = getenv("COURIER_HOME");
  bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty() && inherited && *inherited;
  bool keepHome = getenv("COURIER_KEEP_TEST_HOME") != nullptr;
  fs::path tmp = fs::temp_directory_path();
  // Without /proc nothing can be told about other runs: no home is removed and none is named.
  auto self = thisProcess();
  if (!deathTestChild && self) removeHomesOfEndedRuns(tmp, *self);
  std::string owner;
  if (self && !keepHome)
    owner = std::to_string(self->pid) + "-" + std::to_string(self->start) + "-" + std::to_string(self->pidNamespace) + "-";
  std::string tmpl = (tmp / (kHomePrefix + owner + "XXXXXX")).string();
  char* dir = deathTestChild ? nullptr : mkdtemp(tmpl.data());
  if (!deathTestChild && !dir) return 2;
  fs::path home(deathTestChild ? inherited : dir);
  setenv("COURIER_HOME", home.c_str(), 1);
  if (!getenv("COURIER_RESOURCES")) {
    setenv("COURIER_RESOURCES", (testsupport::sourceDir() / "resources").c_str(), 1);
  }
  // Tests run in a fixed zone and locale unless a test sets its own.
  setenv("TZ", "Asia/Shanghai", 0);
  testsupport::reserveEnvironment();
  testsupport::setHome(home);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  if (!deathTestChild && !keepHome) fs::remove_all(home, ec);
  return rc;
}
