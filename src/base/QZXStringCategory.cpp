/*
 * Checks, cuts and compares texts for the module. The emoji search converts the text to UTF-16 and
 * tests each composed character by its units, so the ranges and the units must come from the same
 * text. The two comparisons share one rule, since the first passes its arguments on to the second.
 */
#include "base/QZXStringCategory.h"

#include "os/foundation/Text.h"

bool qzc_isValidEmail(const std::string& text) {
  return os::text::matchesRegex(text, "^.+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*$");
}

namespace {

bool isEmojiSequence(std::u16string_view s) {
  if (s.empty()) return false;
  const char16_t h = s[0];
  if (h >= 0xD800 && h <= 0xDBFF) {
    if (s.size() < 2) return false;
    const char16_t l = s[1];
    // Joins the two surrogates: D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600, which is
    // inside the range below.
    const long codePoint = (static_cast<long>(h) - 0xD800) * 0x400 + (static_cast<long>(l) - 0xDC00) + 0x10000;
    return codePoint >= 0x1D000 && codePoint <= 0x1F77F;
  }
  if (s.size() == 1) {
    if (h >= 0x2100 && h <= 0x27FF) return true;
    if (h >= 0x2B05 && h <= 0x2B07) return true;
    if (h >= 0x2934 && h <= 0x2935) return true;
    if (h >= 0x3297 && h <= 0x3299) return true;
    switch (h) {
      case 0x00A9:
      case 0x00AE:
      case 0x303D:
      case 0x3030:
      case 0x2B55:
      case 0x2B1C:
      case 0x2B1B:
      case 0x2B50:
        return true;
      default:
        return false;
    }
  }
  return s[1] == 0x20E3;
}

}  // namespace

bool qz_containsEmoji(const std::string& text) {
  const std::u16string units = os::text::toUTF16(text);
  for (const os::text::Range& r : os::text::composedCharacterSequences(text)) {
    // A range that runs past the converted units ends the search, with no emoji found so far.
    if (r.end() > units.size()) break;
    if (isEmojiSequence(std::u16string_view(units).substr(r.location, r.length))) return true;
  }
  return false;
}

std::optional<std::string> qzSubstringToIndexWithSafe(const std::string& text, std::size_t index) {
  return os::text::substringToIndex(text, index);
}

bool qzStringIngorecaseEqual(const std::string& text, const std::optional<std::string>& other) {
  return qzTwoStringIngorecaseEqual(text, other);
}

bool qzTwoStringIngorecaseEqual(const std::optional<std::string>& text, const std::optional<std::string>& other) {
  const bool textEmpty = !text || text->empty();
  const bool otherEmpty = !other || other->empty();
  if (!textEmpty && !otherEmpty) return os::text::uppercase(*text) == os::text::uppercase(*other);
  // Reached only when at least one side is empty, so equal lengths mean both are: nullopt and ""
  // compare 0 with 0 and are equal.
  return os::text::utf16Length(text.value_or("")) == os::text::utf16Length(other.value_or(""));
}
