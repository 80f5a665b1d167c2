#include "os/foundation/UTF8.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace os::text {

bool isValidUTF8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {  // the common case, one byte at a time without ICU
      ++i;
      continue;
    }
    // U8_NEXT takes 32-bit lengths: a window that holds any whole character is enough.
    int32_t j = 0;
    int32_t len = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
    UChar32 c;
    U8_NEXT(p + i, j, len, c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(j);
  }
  return true;
}

std::string validUTF8(std::string_view s) {
  if (isValidUTF8(s)) return std::string(s);
  // The same reading as the UTF-16 conversion (ICU's U8_NEXT: each maximal ill-formed part becomes one
  // U+FFFD), so UTF-16 lengths and ranges of the text are the same before and after.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::string out;
  out.reserve(n + 8);
  std::size_t i = 0;
  while (i < n) {
    int32_t j = 0;
    int32_t len = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
    UChar32 c;
    U8_NEXT(p + i, j, len, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.data() + i, static_cast<std::size_t>(j));
    }
    i += static_cast<std::size_t>(j);
  }
  return out;
}

}  // namespace os::text
