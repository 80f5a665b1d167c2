// Dates as text from outside, and date patterns (a server can send the format too).
// Links: courier_base
#include <string>

#include "base/QZDateUtil.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/DateFormatter.h"

FUZZ_TARGET(dates) {
  static const os::DateFormatter reader("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai");
  (void)reader.dateFromString(input);
  (void)QZDateUtil::string2Date(std::string(input));
  (void)QZDateUtil::dayIntervalSinceNow(std::string(input));
  // The first line as a pattern, the rest as a date in it.
  auto cut = input.find('\n');
  if (cut == std::string_view::npos || cut > 64) return;
  os::DateFormatter f(std::string(input.substr(0, cut)), "UTC", "en_US_POSIX");
  (void)f.dateFromString(input.substr(cut + 1));
  (void)f.stringFromDate(os::Date(1765584000));
  // However many patterns come in, the kept formatters stay few.
  FUZZ_CHECK(os::cachedDateFormatterCount() <= os::kCachedDateFormatterLimit);
}
