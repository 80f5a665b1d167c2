// What the module's load hook does before main, checked from main's first line: no thread is
// running, nothing was written under the user's data folder, and the first line logged lands in the
// app home and time zone that main set up.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QZCUser/Manager/QZCCourierManager.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"
#include "os/foundation/Clock.h"
#include "os/foundation/DateFormatter.h"
#include "os/log/Log.h"

namespace fs = std::filesystem;

namespace {
int failures = 0;
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
  }
}
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}
}  // namespace

int main() {
  check(threadCount() == 1, "only the main thread runs when main starts, found " + std::to_string(threadCount()));
  const char* data = std::getenv("XDG_DATA_HOME");
  // ctest points XDG_DATA_HOME at a folder of the build, so that a write there is seen and harms nothing.
  if (data) check(!fs::exists(fs::path(data) / "courier"), "nothing is written under the user's data folder before main");

  std::string tmpl = (fs::temp_directory_path() / "courier-logstart-XXXXXX").string();
  fs::path home = mkdtemp(tmpl.data());
  setenv("COURIER_HOME", home.c_str(), 1);
  setenv("TZ", "America/New_York", 1);
  os::useManualClock(os::Date(1765584000.5));

  (void)QZCCourierManager::sharedInstance();
  QZLogError("first line %d", 1);  // synchronous: in the file when the call returns
  fs::path dir = home / "Library" / "Caches" / "QZVeverurEDILogs";
  check(fs::path(QZXLogManager::sharedInstance().logsDirectory()) == dir, "log folder under the home set in main");
  std::string text;
  if (fs::is_directory(dir)) {
    for (const auto& e : fs::directory_iterator(dir)) {
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
  }
  check(text.find("first line 1") != std::string::npos, "the first line is in the home's log folder");
  std::string stamp = os::DateFormatter("yyyy-MM-dd HH:mm:ss.SSS", "America/New_York").stringFromDate(os::Date::now());
  check(text.find(stamp + " [Error]") != std::string::npos, "the line is stamped in the zone set in main: " + stamp);

  std::error_code ec;
  fs::remove_all(home, ec);
  if (data) fs::remove_all(fs::path(data) / "courier", ec);
  if (failures == 0) std::printf("log start: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
