// Module log lines (QZLogInfo through the file logger and its line layout) against the same lines
// written to a file with plain write(2). Target: at least 0.8 of the plain writes' rate, that is a
// ratio (time per block, project / baseline) of at most 1.25.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/Compare.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"
#include "os/log/Log.h"

namespace {
constexpr int kLines = 1000;

void LogLinesAgainstPlainWrites(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "courier-bench-log-XXXXXX").string();
  fs::path home = mkdtemp(tmpl.data());
  setenv("COURIER_HOME", home.c_str(), 1);
  QZXLogManager::sharedInstance();
  fs::path plain = home / "plain.log";
  int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  os::DateFormatter stamp("yyyy-MM-dd HH:mm:ss.SSS");
  bench::interleave(
      state,
      [] {
        for (int i = 0; i < kLines; ++i) QZLogInfo("grab order %@ finished, %ld left", std::string("O-12345"), long(i));
        os::log::Log::sharedInstance().flush();
      },
      [&] {
        for (int i = 0; i < kLines; ++i) {
          // The same line text, time stamp included, as a plain program would write it.
          std::string line = stamp.stringFromDate(os::Date::now()) + " [Info] LogLinesAgainstPlainWrites #42 | " +
                             os::format("grab order %@ finished, %ld left", std::string("O-12345"), long(i)) + "\n";
          if (::write(fd, line.data(), line.size()) < 0) std::abort();
        }
      });
  ::close(fd);
  std::error_code ec;
  fs::remove_all(home, ec);
}
}  // namespace

BENCHMARK(LogLinesAgainstPlainWrites)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
