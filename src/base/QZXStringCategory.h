#pragma once
// Text helpers of the module. Lengths and indexes count UTF-16 code units, as everywhere in os::text.
#include <cstddef>
#include <optional>
#include <string>

// Whether the whole text is an e-mail address by "^.+@([A-Za-z0-9-]+\.)+[A-Za-z]{2}[A-Za-z]*$".
bool qzc_isValidEmail(const std::string& text);

// Whether any composed character of the text is an emoji (no for the empty text):
// - a surrogate pair whose code point lies in U+1D000...U+1F77F;
// - a single unit in U+2100...U+27FF, U+2B05...U+2B07, U+2934...U+2935, U+3297...U+3299, or one of
//   U+00A9, U+00AE, U+303D, U+3030, U+2B55, U+2B1C, U+2B1B, U+2B50;
// - a longer sequence (not starting with a surrogate) whose second unit is U+20E3 (a keycap).
bool qz_containsEmoji(const std::string& text);

// The first `index` characters; the whole text when index equals its length; absent beyond it.
std::optional<std::string> qzSubstringToIndexWithSafe(const std::string& text, std::size_t index);

// Case-insensitive equality: both non-empty and equal once upper-cased; when either is empty or
// absent, equal only when both lengths are equal (two empty texts are equal, "" and "a" are not).
bool qzStringIngorecaseEqual(const std::string& text, const std::optional<std::string>& other);
bool qzTwoStringIngorecaseEqual(const std::optional<std::string>& text, const std::optional<std::string>& other);

// An absent text and "" are both empty.
inline bool qzx_isEmptyText(const std::optional<std::string>& text) { return !text || text->empty(); }
