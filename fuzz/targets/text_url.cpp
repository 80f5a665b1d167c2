// Text helpers with UTF-16 semantics and the URL helpers, on any bytes.
// Links: courier_base
#include <string>

#include "base/QZXURLCategory.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/Text.h"
#include "os/foundation/UTF8.h"

FUZZ_TARGET(text_url) {
  // The first line is searched for in the rest.
  auto cut = input.find('\n');
  std::string_view needle = input.substr(0, cut == std::string_view::npos ? input.size() : cut);
  std::string_view text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  if (auto r = os::text::rangeOf(text, needle)) {
    // A match is a run of whole characters of the text that reads as the needle.
    std::u16string t = os::text::toUTF16(text);
    FUZZ_CHECK(r->location + r->length <= t.size());
    FUZZ_CHECK(t.substr(r->location, r->length) == os::text::toUTF16(needle));
  }
  // Ill-formed UTF-8 made well-formed reads as the same UTF-16 text, so UTF-16 ranges keep their place.
  std::string valid = os::text::validUTF8(input);
  FUZZ_CHECK(os::text::isValidUTF8(valid));
  FUZZ_CHECK(os::text::toUTF16(valid) == os::text::toUTF16(input));
  FUZZ_CHECK(os::text::isValidUTF8(input) == (valid == input));
  size_t length = os::text::utf16Length(input);
  for (size_t i : {size_t(0), length / 2, length}) {
    (void)os::text::substringToIndex(input, i);
    (void)os::text::substringFromIndex(input, i);
    (void)os::text::rangeOfComposedCharacterSequence(input, i);
  }
  (void)os::text::composedCharacterSequences(input);
  (void)os::text::split(text, needle);
  (void)os::text::uppercase(input);
  std::string s(input);
  (void)qzcURLRouterParams(s);
  (void)qzcURLRouterDecode(s);
  (void)qzcURLRouterEncode(s);
}
