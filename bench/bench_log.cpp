// Module log lines (QZLogInfo through the log mask, the file logger and its line layout, as the app
// writes them) against the same lines made the C library's way (clock_gettime, localtime_r, strftime,
// snprintf) and written to a file with plain write(2). Target: at least 0.8 of the plain writes' rate,
// that is a ratio (time per block, project / baseline) of at most 1.25.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench/Compare.h"
#include "QZCUser/Utils/QZCLogMask.h"
#include "base/QZXLog.h"
#include "base/QZXLogManager.h"
#include "os/log/Log.h"

namespace {
constexpr int kLines = 1000;

void LogLinesAgainstPlainWrites(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "courier-bench-log-XXXXXX").string();
  fs::path home = mkdtemp(tmpl.data());
  setenv("COURIER_HOME", home.c_str(), 1);
  // Every line passes the mask, as the module's load hook sets it up.
  os::log::Log::sharedInstance().setTextFilter([](std::string_view text) { return QZCLogMask::maskedText(text); });
  QZXLogManager::sharedInstance();
  fs::path plain = home / "plain.log";
  int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  bench::interleave(
      state,
      [] {
        for (int i = 0; i < kLines; ++i) QZLogInfo("grab order %@ finished, %ld left", std::string("O-12345"), long(i));
        os::log::Log::sharedInstance().flush();
      },
      [&] {
        for (int i = 0; i < kLines; ++i) {
          // The same line text, time stamp included, as a plain C program would write it: the C
          // library's clock, local time and strftime, then snprintf.
          timespec now{};
          clock_gettime(CLOCK_REALTIME, &now);
          tm local{};
          localtime_r(&now.tv_sec, &local);
          char stamp[32];
          size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
          char line[256];
          int length = std::snprintf(line, sizeof line, "%.*s.%03ld [Info] LogLinesAgainstPlainWrites #42 | grab order %s finished, %ld left\n",
                                     static_cast<int>(n), stamp, now.tv_nsec / 1000000L, "O-12345", long(i));
          if (length < 0 || ::write(fd, line, static_cast<size_t>(length)) < 0) std::abort();
        }
      });
  ::close(fd);
  std::error_code ec;
  fs::remove_all(home, ec);
}
}  // namespace

BENCHMARK(LogLinesAgainstPlainWrites)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
