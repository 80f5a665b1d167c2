/*
 * Text operations that need character knowledge turn the UTF-8 input into an ICU string of UTF-16
 * units, work there and turn the result back, so their indexes count units. Prefix, suffix, split,
 * replace and percent coding work on the bytes directly. The regex functions go through one
 * compile step that keeps patterns in a map under a mutex, while the matcher is made anew per
 * call. Failures show as an absent, empty, false or unchanged result, not as an error code.
 */
#include "os/foundation/Text.h"
#include "os/foundation/Encoding.h"
#include "os/foundation/UTF8.h"

#include <cstdio>

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace os::text {
namespace {

// ICU counts in int32_t, so the text must be shorter than 2^31 bytes.
icu::UnicodeString unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The tab is a control character, not a space separator, so it is tested by value. No-break space
// (U+00A0) is a separator and is dropped; zero-width space (U+200B) is a format character and
// stays.
bool isWhitespace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

// U+000A to U+000D and U+0085 are control characters by category, so the separator test below
// would miss them.
bool isWhitespaceOrNewline(UChar32 c) {
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Walks whole code points inward from both ends, so a surrogate pair is judged as one character.
// For "  a " start stops at 2 and end at 3, which leaves "a". When all of the text is dropped,
// start reaches n, the second loop does not run, and the result is empty.
template <class Pred>
std::string trim(std::string_view s, Pred drop) {
  icu::UnicodeString u = unicode(s);
  const char16_t* p = u.getBuffer();
  int32_t n = u.length();
  int32_t start = 0;
  while (start < n) {
    int32_t next = start;
    UChar32 c;
    U16_NEXT(p, next, n, c);
    if (!drop(c)) break;
    start = next;
  }
  int32_t end = n;
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    // The lower bound is start, not 0, so the backward walk cannot enter what the first loop
    // dropped.
    U16_PREV(p, start, prev, c);
    if (!drop(c)) break;
    end = prev;
  }
  return utf8(u.tempSubStringBetween(start, end));
}

void appendEscaped(std::string& out, unsigned char byte) {
  out += '%';
  appendHex(out, byte, HexCase::Upper);
}

// Compiled patterns are kept (bounded) so that a check made for every request or every log line
// compiles its pattern once. ICU lets several threads make matchers of one pattern at a time.
using CompiledPattern = std::shared_ptr<const icu::RegexPattern>;

// Returns null for a pattern ICU refuses. Such a pattern is not kept, so asking again compiles
// again. The case flag is part of the key because it is compiled into the pattern.
CompiledPattern compile(std::string_view pattern, bool caseInsensitive) {
  constexpr std::size_t kKeptPatterns = 128;
  static std::mutex lock;
  static std::map<std::pair<std::string, bool>, CompiledPattern, std::less<>> kept;
  std::pair<std::string, bool> key(pattern, caseInsensitive);
  {
    // Held only for the lookup, so a slow compilation does not block other threads. Two threads
    // may then compile the same pattern at once; emplace keeps the first, and the later thread
    // uses its own equal copy.
    std::lock_guard<std::mutex> hold(lock);
    if (auto it = kept.find(key); it != kept.end()) return it->second;
  }
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  CompiledPattern compiled(
      icu::RegexPattern::compile(unicode(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
  if (U_FAILURE(status)) return nullptr;
  std::lock_guard<std::mutex> hold(lock);
  // The 129th pattern empties the whole map and becomes its only entry. Callers still matching
  // with a dropped pattern hold it through their shared_ptr.
  if (kept.size() >= kKeptPatterns) kept.clear();
  kept.emplace(std::move(key), compiled);
  return compiled;
}

// Runs `each` for every match (or only the first) and stops on error.
template <class Each>
void findMatches(std::string_view s, std::string_view pattern, bool caseInsensitive, bool onlyFirst, Each each) {
  // The matcher refers to both the pattern and the input without owning them, so both are locals
  // declared before it and are destroyed after it.
  auto compiled = compile(pattern, caseInsensitive);
  if (!compiled) return;
  icu::UnicodeString input = unicode(s);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
  if (U_FAILURE(status)) return;
  while (matcher->find(status) && U_SUCCESS(status)) {
    RegexMatch m;
    int32_t start = matcher->start(status);
    int32_t end = matcher->end(status);
    m.range = Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
    for (int32_t g = 0; g <= matcher->groupCount(); ++g) {
      // A start of -1 marks a group that took no part, which differs from a group that matched the
      // empty string. For "(a)|(b)" on "b" the groups are "b", absent, "b".
      if (matcher->start(g, status) < 0) {
        m.groups.emplace_back(std::nullopt);
      } else {
        m.groups.emplace_back(utf8(matcher->group(g, status)));
      }
    }
    // An error while reading the groups discards this half-filled match; matches already handed to
    // `each` stay with the caller.
    if (U_FAILURE(status)) return;
    each(std::move(m));
    if (onlyFirst) return;
  }
}

}  // namespace

std::u16string toUTF16(std::string_view s) {
  icu::UnicodeString u = unicode(s);
  return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

std::string fromUTF16(std::u16string_view s) {
  // Wraps the caller's units without copying them. The first argument says that no terminating NUL
  // is promised, which a view cannot give.
  return utf8(icu::UnicodeString(false, s.data(), static_cast<int32_t>(s.size())));
}

std::size_t utf16Length(std::string_view s) { return static_cast<std::size_t>(unicode(s).length()); }

// The unit may be half of a surrogate pair: for U+1F600, index 0 gives 0xD83D and index 1 gives
// 0xDE00.
std::optional<char16_t> characterAt(std::string_view s, std::size_t index) {
  icu::UnicodeString u = unicode(s);
  if (index >= static_cast<std::size_t>(u.length())) return std::nullopt;
  return u.charAt(static_cast<int32_t>(index));
}

std::optional<std::string> substring(std::string_view s, Range r) {
  icu::UnicodeString u = unicode(s);
  auto n = static_cast<std::size_t>(u.length());
  // Compared in two steps because location + length could wrap. With n = 5, location 3 and the
  // largest size_t as length, the sum would wrap to 2 and pass; here the length is held against 5
  // - 3 = 2 and refused.
  if (r.location > n || r.length > n - r.location) return std::nullopt;
  return utf8(u.tempSubString(static_cast<int32_t>(r.location), static_cast<int32_t>(r.length)));
}

std::optional<std::string> substringToIndex(std::string_view s, std::size_t index) {
  return substring(s, Range{0, index});
}

std::optional<std::string> substringFromIndex(std::string_view s, std::size_t index) {
  icu::UnicodeString u = unicode(s);
  if (index > static_cast<std::size_t>(u.length())) return std::nullopt;
  return utf8(u.tempSubString(static_cast<int32_t>(index)));
}

// For "e" followed by U+0301, index 1 gives end 2 and start 0, so the range is {0, 2}: the letter
// with its accent.
Range rangeOfComposedCharacterSequence(std::string_view s, std::size_t index) {
  icu::UnicodeString u = unicode(s);
  if (index >= static_cast<std::size_t>(u.length())) return Range{index, 0};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without ICU's break rules the single unit at the index is the fallback.
  if (U_FAILURE(status)) return Range{index, 1};
  it->setText(u);
  // following() gives the end of the sequence holding the unit; the boundary before that end is its start
  // (preceding() would first move an index inside a surrogate pair back to the pair's start).
  int32_t end = it->following(static_cast<int32_t>(index));
  int32_t start = it->previous();
  return Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

// Consecutive boundaries form the ranges, each start being the previous end, so there are no gaps.
// Empty text has no boundary after the first and gives no ranges.
std::vector<Range> composedCharacterSequences(std::string_view s) {
  std::vector<Range> out;
  icu::UnicodeString u = unicode(s);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return out;
  it->setText(u);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    out.push_back(Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
  }
  return out;
}

// The root locale keeps the result the same on every system: "i" becomes "I" even where the user's
// language is Turkish. The length may change.
std::string uppercase(std::string_view s) { return utf8(unicode(s).toUpper(icu::Locale::getRoot())); }

std::optional<char32_t> firstInvisibleCharacter(std::string_view s) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(s.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, length, c);
    // U8_NEXT reports malformed bytes as a negative value but has already moved i past them, so
    // the loop still advances.
    if (c < 0) continue;
    // Both tests are needed: a variation selector such as U+FE0F is a mark by category, so only
    // the property finds it.
    if (u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
      return static_cast<char32_t>(c);
    }
  }
  return std::nullopt;
}

std::string codePointName(char32_t c) {
  char buf[16];
  // Four digits are the minimum, not the limit: U+0041, but U+1F600. The longest result is 2 + 8
  // characters and a NUL, which fits the buffer.
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

std::string lowercase(std::string_view s) { return utf8(unicode(s).toLower(icu::Locale::getRoot())); }

// Full case folding makes "straße" equal to "STRASSE". Nothing is normalised, so a precomposed "é"
// differs from "e" with a combining accent.
int caseInsensitiveCompare(std::string_view a, std::string_view b) {
  return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT);
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b) { return caseInsensitiveCompare(a, b) == 0; }

std::string trimWhitespace(std::string_view s) { return trim(s, isWhitespace); }

std::string trimWhitespaceAndNewlines(std::string_view s) { return trim(s, isWhitespaceOrNewline); }

// substr shortens the view when s is shorter than the prefix, so the comparison then fails without
// a size test.
bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool hasSuffix(std::string_view s, std::string_view suffix) {
  // The size test must come first: the subtraction would wrap for a longer suffix, and substr
  // would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// An empty part is contained in any text, whereas rangeOf reports it as absent.
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::optional<Range> rangeOf(std::string_view s, std::string_view part) {
  if (part.empty()) return std::nullopt;
  // Searched as UTF-16 units, not bytes: a needle that is not valid UTF-8 (a lone continuation byte)
  // must not match inside a character of the text.
  icu::UnicodeString text = unicode(s);
  icu::UnicodeString needle = unicode(part);
  int32_t at = text.indexOf(needle);
  if (at < 0) return std::nullopt;
  return Range{static_cast<std::size_t>(at), static_cast<std::size_t>(needle.length())};
}

std::vector<std::string> split(std::string_view s, std::string_view separator) {
  // An empty separator would be found at start again and again without advancing, so the loop
  // below would not end.
  if (separator.empty()) return {std::string(s)};
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, start)) {
    out.emplace_back(s.substr(start, at - start));
    start = at + separator.size();
  }
  // The rest after the last separator is added even when empty, so "a," gives "a" and "".
  out.emplace_back(s.substr(start));
  return out;
}

// The search resumes behind the target in the source, so inserted text is not searched again:
// "aaa" with "aa" replaced by "a" gives "aa".
std::string replaceAll(std::string_view s, std::string_view target, std::string_view replacement) {
  if (target.empty()) return std::string(s);
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = s.find(target); at != std::string_view::npos; at = s.find(target, start)) {
    out.append(s.substr(start, at - start));
    out.append(replacement);
    start = at + target.size();
  }
  out.append(s.substr(start));
  return out;
}

// The set is decoded to code points first, so a non-ASCII character matches as a whole and not by
// a byte it shares with another. With "é" in the set, "é" becomes "%C3%A9".
std::string percentEncode(std::string_view s, std::string_view charactersToEscape) {
  std::u32string escape;
  for (int32_t i = 0, n = static_cast<int32_t>(charactersToEscape.size()); i < n;) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(charactersToEscape.data()), i, n, c);
    if (c >= 0) escape.push_back(static_cast<char32_t>(c));
  }
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (int32_t i = 0, n = static_cast<int32_t>(s.size()); i < n;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // Malformed bytes give a negative c and are copied unchanged.
    bool hit = c >= 0 && escape.find(static_cast<char32_t>(c)) != std::u32string::npos;
    for (int32_t k = start; k < i; ++k) {
      if (hit) {
        appendEscaped(out, p[k]);
      } else {
        out += static_cast<char>(p[k]);
      }
    }
  }
  return out;
}

namespace {
// The ASCII characters a text keeps as they are, looked up by byte (every request's parameters go
// through here: a search of the allowed characters for each byte cost more than the rest of it).
struct KeptASCII {
  std::array<bool, 0x80> kept{};
  explicit KeptASCII(std::string_view allowed) {
    for (char ch : allowed) {
      // Non-ASCII characters in the allowed text are ignored, so they are escaped regardless.
      if (auto byte = static_cast<unsigned char>(ch); byte < 0x80) kept[byte] = true;
    }
  }
};

// Works byte by byte, as the bytes of a non-ASCII character are all 0x80 or above. A "%" is
// escaped too unless allowed, so text already encoded is encoded twice: "%20" becomes "%2520".
std::string percentEncodeKeeping(std::string_view s, const KeptASCII& allowed) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80 && allowed.kept[byte]) {
      out += ch;
    } else {
      appendEscaped(out, byte);
    }
  }
  return out;
}
}  // namespace

std::string percentEncodeAllExcept(std::string_view s, std::string_view allowed) {
  return percentEncodeKeeping(s, KeptASCII(allowed));
}

std::string percentEncodeQueryComponent(std::string_view s) {
  // Built on the first call and only read afterwards, so threads can share it.
  static const KeptASCII unreserved("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
  return percentEncodeKeeping(s, unreserved);
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // The "%" and two digits need three bytes; "%4" at the end has two left and is refused.
    if (s.size() - i < 3) return std::nullopt;
    int hi = hexDigitValue(s[i + 1]);
    int lo = hexDigitValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%C3" this is 12 * 16 + 3 = 195. The skip below covers the two digits, and the loop's
    // own step the "%".
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked once on the whole result, because one character may be spread over several escapes:
  // "%C3" alone is invalid, "%C3%A9" is "é".
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

bool matchesRegex(std::string_view s, std::string_view pattern, bool caseInsensitive) {
  auto compiled = compile(pattern, caseInsensitive);
  if (!compiled) return false;
  icu::UnicodeString input = unicode(s);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
  if (U_FAILURE(status)) return false;
  // matches() must span the whole input, unlike the find() used by findMatches.
  bool whole = matcher->matches(status);
  return U_SUCCESS(status) && whole;
}

std::optional<RegexMatch> firstMatch(std::string_view s, std::string_view pattern, bool caseInsensitive) {
  std::optional<RegexMatch> found;
  findMatches(s, pattern, caseInsensitive, true, [&](RegexMatch m) { found = std::move(m); });
  return found;
}

// If ICU reports an error midway, the matches found before it are returned.
std::vector<RegexMatch> allMatches(std::string_view s, std::string_view pattern, bool caseInsensitive) {
  std::vector<RegexMatch> found;
  findMatches(s, pattern, caseInsensitive, false, [&](RegexMatch m) { found.push_back(std::move(m)); });
  return found;
}

std::string replaceRegex(std::string_view s, std::string_view pattern, std::string_view replacement,
                         bool caseInsensitive) {
  auto compiled = compile(pattern, caseInsensitive);
  if (!compiled) return std::string(s);
  icu::UnicodeString input = unicode(s);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
  if (U_FAILURE(status)) return std::string(s);
  // With the pattern "(a)(b)", the replacement "$2-$1" turns "ab" into "b-a". Naming a group the
  // pattern lacks sets an error status, and the original text is returned.
  icu::UnicodeString out = matcher->replaceAll(unicode(replacement), status);
  if (U_FAILURE(status)) return std::string(s);
  return utf8(out);
}

// A valid pattern stays in the cache, so a case-sensitive match that follows need not compile it;
// a case-insensitive one has its own entry.
bool isValidRegex(std::string_view pattern) { return compile(pattern, false) != nullptr; }

}  // namespace os::text
