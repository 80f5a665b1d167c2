#pragma once
// Text operations on UTF-8 std::string with the platform's text semantics: lengths, indexes and
// ranges count UTF-16 code units (an emoji outside the BMP is 2 units, a CJK character 1), case
// mapping and comparison are Unicode-aware, regular expressions are ICU's.
//
// Where a UTF-16 range cuts a surrogate pair, the lone half becomes U+FFFD in the UTF-8 result.
// Invalid UTF-8 in the input is read as U+FFFD as well.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os::text {

// A range of UTF-16 code units.
struct Range {
  std::size_t location = 0;
  std::size_t length = 0;
  std::size_t end() const { return location + length; }
  bool operator==(const Range&) const = default;
};

std::u16string toUTF16(std::string_view s);
std::string fromUTF16(std::u16string_view s);

// Number of UTF-16 code units.
std::size_t utf16Length(std::string_view s);
// The UTF-16 code unit at `index`; absent when the index is not inside the text.
std::optional<char16_t> characterAt(std::string_view s, std::size_t index);
// The text of a UTF-16 range; absent when the range does not lie inside the text.
std::optional<std::string> substring(std::string_view s, Range r);
// The first `index` units (index == length gives the whole text); absent when index > length.
std::optional<std::string> substringToIndex(std::string_view s, std::size_t index);
// The units from `index` to the end (index == length gives ""); absent when index > length.
std::optional<std::string> substringFromIndex(std::string_view s, std::size_t index);

// The composed character sequence (user-perceived character: grapheme cluster) holding the unit at
// `index`; an empty range at `index` when the index is not inside the text.
Range rangeOfComposedCharacterSequence(std::string_view s, std::size_t index);
// Every composed character sequence in order; together they cover the whole text.
std::vector<Range> composedCharacterSequences(std::string_view s);

// Case mapping with the locale-independent Unicode rules ("straße" -> "STRASSE").
std::string uppercase(std::string_view s);
std::string lowercase(std::string_view s);
// Compares after Unicode case folding: negative, 0 or positive.
int caseInsensitiveCompare(std::string_view a, std::string_view b);
bool caseInsensitiveEqual(std::string_view a, std::string_view b);

// Removes leading and trailing white space: tab and the Unicode space separators (Zs).
std::string trimWhitespace(std::string_view s);
// Removes leading and trailing white space and line ends: all Unicode separators (Z*), tab,
// U+000A to U+000D and U+0085.
std::string trimWhitespaceAndNewlines(std::string_view s);

bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view part);
// UTF-16 range of the first occurrence of `part`; absent when it does not occur or is empty.
std::optional<Range> rangeOf(std::string_view s, std::string_view part);

// Pieces between the separators, empty pieces kept ("a,,b" -> "a", "", "b"; "" -> one empty piece).
// An empty separator gives the whole text as the only piece.
std::vector<std::string> split(std::string_view s, std::string_view separator);
// Every non-overlapping occurrence of `target`, left to right, replaced. An empty target changes nothing.
std::string replaceAll(std::string_view s, std::string_view target, std::string_view replacement);

// Percent-encodes (as %XX, upper-case hex, of the UTF-8 bytes) every character of `s` that occurs in
// `charactersToEscape`; everything else, spaces and non-ASCII text included, stays as it is.
std::string percentEncode(std::string_view s, std::string_view charactersToEscape);
// Percent-encodes every character except the ASCII characters in `allowed`.
std::string percentEncodeAllExcept(std::string_view s, std::string_view allowed);
// Query-component encoding: everything except the unreserved ASCII characters A-Z a-z 0-9 - . _ ~.
std::string percentEncodeQueryComponent(std::string_view s);
// Replaces every %XX escape by its byte. Absent when an escape is malformed (a "%" not followed by two
// hex digits) or the result is not valid UTF-8. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view s);

// A regular-expression match. Ranges are UTF-16; groups[0] is the whole match, groups[i] the i-th
// capture group (absent when that group did not take part in the match).
struct RegexMatch {
  Range range;
  std::vector<std::optional<std::string>> groups;
  const std::string& text() const { return *groups[0]; }
};

// Patterns are compiled once and kept (a bounded number of them), so a check run for every request
// or line costs no compilation. ICU's "\\d" and "\\s" take any Unicode digit or space: write [0-9]
// where only ASCII digits may pass.

// True when the whole text matches the ICU pattern. An invalid pattern matches nothing.
bool matchesRegex(std::string_view s, std::string_view pattern, bool caseInsensitive = false);
// The first match anywhere in the text; absent when none (or the pattern is invalid).
std::optional<RegexMatch> firstMatch(std::string_view s, std::string_view pattern, bool caseInsensitive = false);
// Every non-overlapping match, left to right.
std::vector<RegexMatch> allMatches(std::string_view s, std::string_view pattern, bool caseInsensitive = false);
// Every match of the ICU pattern replaced, left to right; in `replacement` "$n" stands for the n-th
// group and "\\$" for a dollar sign. The text comes back unchanged when the pattern or the replacement
// is invalid.
std::string replaceRegex(std::string_view s, std::string_view pattern, std::string_view replacement,
                         bool caseInsensitive = false);
// True when the ICU pattern compiles.
bool isValidRegex(std::string_view pattern);

// The first character that takes no room on the screen though it is there: a format character
// (general category Cf: zero-width space and joiners, direction marks, the byte order mark, the soft
// hyphen) or any other default-ignorable one (variation selectors, Hangul fillers). Absent when there
// is none. Invalid UTF-8 is read as U+FFFD, which shows.
std::optional<char32_t> firstInvisibleCharacter(std::string_view s);
// "U+200B": how a code point is named in messages and logs.
std::string codePointName(char32_t c);

}  // namespace os::text
