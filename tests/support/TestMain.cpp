#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace testsupport {
void setHome(const std::filesystem::path& p);
}

namespace {

namespace fs = std::filesystem;

// A test home is named "courier-test-<pid>-<start>-XXXXXX": the process that made it and when that
// process started (clock ticks after boot, from /proc), so that a later process given the same pid is
// not taken for it. A home kept on purpose (COURIER_KEEP_TEST_HOME) is named "courier-test-XXXXXX",
// as homes were before, and no run takes it away.
constexpr const char* kHomePrefix = "courier-test-";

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

bool ownerIsAlive(pid_t pid, unsigned long long startTime) {
  if (auto now = startTimeOf(pid)) return *now == startTime;  // another start time: the pid was reused
  if (fs::exists("/proc/self/stat")) return false;          // /proc works and knows no such process
  return ::kill(pid, 0) == 0 || errno == EPERM;              // no /proc: the pid alone decides
}

bool allDigits(const std::string& s) {
  return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The owner named by a home folder's name; absent for any other name.
std::optional<std::pair<pid_t, unsigned long long>> ownerOf(const std::string& name) {
  if (name.rfind(kHomePrefix, 0) != 0) return std::nullopt;
  std::string rest = name.substr(std::string(kHomePrefix).size());
  auto dash1 = rest.find('-');
  auto dash2 = dash1 == std::string::npos ? dash1 : rest.find('-', dash1 + 1);
  if (dash2 == std::string::npos || rest.size() - dash2 - 1 != 6) return std::nullopt;
  std::string pid = rest.substr(0, dash1), start = rest.substr(dash1 + 1, dash2 - dash1 - 1);
  if (!allDigits(pid) || !allDigits(start)) return std::nullopt;
  long long p = std::strtoll(pid.c_str(), nullptr, 10);
  if (p <= 0 || p > 0x3fffffff) return std::nullopt;
  return std::make_pair(static_cast<pid_t>(p), std::strtoull(start.c_str(), nullptr, 10));
}

// A killed test run cannot remove its home: the next run removes the homes of processes that are gone.
// Only real folders (no links) of this user named as the home of a process are touched.
void removeHomesOfEndedRuns(const fs::path& tmp) {
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& dir = it->path();
    auto owner = ownerOf(dir.filename().string());
    if (!owner || owner->first == ::getpid()) continue;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (ownerIsAlive(owner->first, owner->second)) continue;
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
  if (!deathTestChild) removeHomesOfEndedRuns(tmp);
  std::string owner;
  if (auto start = startTimeOf(::getpid()); start && !keepHome)
    owner = std::to_string(::getpid()) + "-" + std::to_string(*start) + "-";
  std::string tmpl = (tmp / (kHomePrefix + owner + "XXXXXX")).string();
  char* dir = deathTestChild ? nullptr : mkdtemp(tmpl.data());
  if (!deathTestChild && !dir) return 2;
  fs::path home(deathTestChild ? inherited : dir);
  setenv("COURIER_HOME", home.c_str(), 1);
  if (!getenv("COURIER_RESOURCES")) {
    setenv("COURIER_RESOURCES", (fs::path(COURIER_SOURCE_DIR) / "resources").c_str(), 1);
  }
  // Tests run in a fixed zone and locale unless a test sets its own.
  setenv("TZ", "Asia/Shanghai", 0);
  testsupport::setHome(home);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  if (!deathTestChild && !keepHome) fs::remove_all(home, ec);
  return rc;
}
