#include "os/foundation/Text.h"
#include "os/foundation/UTF8.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/TestSupport.h"

namespace {

using os::text::Range;

// Hex of the UTF-8 bytes, so that any text passes through a shell command line unharmed.
std::string hex(const std::string& s) {
  std::string out;
  char buf[3];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// Evaluates a python3 expression over each text (bound to `s`) in one run; results in the same order.
std::vector<std::string> python(const std::string& expression, const std::vector<std::string>& texts) {
  std::string hexes;
  for (const auto& t : texts) hexes += " '" + hex(t) + "'";
  int status = -1;
  std::string out = testsupport::run(
      "python3 -c \"import sys, urllib.parse\n"
      "for h in sys.argv[1:]:\n"
      "    s = bytes.fromhex(h).decode()\n"
      "    print(str(" + expression + ").encode().hex())\"" + hexes,
      &status);
  EXPECT_EQ(status, 0) << expression;
  std::vector<std::string> results;
  std::size_t start = 0;
  for (std::size_t end = out.find('\n'); end != std::string::npos; start = end + 1, end = out.find('\n', start)) {
    std::string h = out.substr(start, end - start);
    std::string bytes;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) bytes += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    results.push_back(bytes);
  }
  EXPECT_EQ(results.size(), texts.size()) << expression;
  results.resize(texts.size());
  return results;
}

const std::vector<std::string> kSamples = {
    "",
    "abc",
    "中文",
    "😀",
    "👍🏽",                                     // thumbs up + skin tone modifier
    "\xF0\x9F\x91\xA8\u200D\xF0\x9F\x91\xA9\u200D\xF0\x9F\x91\xA7",  // family: three emoji joined by ZWJ
    "1\uFE0F\u20E3",                          // keycap one
    "e\u0301",                                // e + combining acute
    "Ünïcödé 汉字 🇨🇳",
    "a b/c?d=中&e#f[0]",
};

TEST(Text, Utf16LengthsAgreeWithPython) {
  auto lengths = python("len(s.encode('utf-16-le')) // 2", kSamples);
  for (std::size_t k = 0; k < kSamples.size(); ++k) {
    const auto& s = kSamples[k];
    EXPECT_EQ(std::to_string(os::text::utf16Length(s)), lengths[k]) << s;
    EXPECT_EQ(os::text::toUTF16(s).size(), os::text::utf16Length(s));
    EXPECT_EQ(os::text::fromUTF16(os::text::toUTF16(s)), s);
  }
}

TEST(Text, IndexesCountUtf16Units) {
  const std::string s = "a😀b";  // U+1F600 is D83D DE00
  EXPECT_EQ(os::text::characterAt(s, 0), u'a');
  EXPECT_EQ(os::text::characterAt(s, 1), char16_t(0xD83D));
  EXPECT_EQ(os::text::characterAt(s, 2), char16_t(0xDE00));
  EXPECT_EQ(os::text::characterAt(s, 3), u'b');
  EXPECT_EQ(os::text::characterAt(s, 4), std::nullopt);

  EXPECT_EQ(os::text::substring(s, {1, 2}), "😀");
  EXPECT_EQ(os::text::substring(s, {3, 1}), "b");
  EXPECT_EQ(os::text::substring(s, {0, 2}), "a\uFFFD");  // a cut surrogate pair leaves a replacement char
  EXPECT_EQ(os::text::substring(s, {4, 0}), "");
  EXPECT_EQ(os::text::substring(s, {2, 3}), std::nullopt);
  EXPECT_EQ(os::text::substring(s, {5, 0}), std::nullopt);

  EXPECT_EQ(os::text::substringToIndex("中文ab", 4), "中文ab");
  EXPECT_EQ(os::text::substringToIndex("中文ab", 5), std::nullopt);
  EXPECT_EQ(os::text::substringToIndex("中文ab", 1), "中");
  EXPECT_EQ(os::text::substringFromIndex("中文ab", 2), "ab");
  EXPECT_EQ(os::text::substringFromIndex("中文ab", 4), "");
  EXPECT_EQ(os::text::substringFromIndex("中文ab", 5), std::nullopt);

  EXPECT_EQ(os::text::rangeOf("😀中文中", "中"), (Range{2, 1}));
  EXPECT_EQ(os::text::rangeOf("abc", "x"), std::nullopt);
}

TEST(Text, RangeOfMatchesOnlyWholeCharacters) {
  // "中" is E4 B8 AD and "😀" F0 9F 98 80: a needle of bytes from inside them is not a character there.
  EXPECT_EQ(os::text::rangeOf("中文", "\xB8\xAD"), std::nullopt);
  EXPECT_EQ(os::text::rangeOf("a😀b", "\x98\x80"), std::nullopt);
  EXPECT_EQ(os::text::rangeOf("a😀b", "\x80" "b"), std::nullopt);
  EXPECT_EQ(os::text::rangeOf("a😀b", "b"), (Range{3, 1}));
  EXPECT_EQ(os::text::rangeOf("a😀b😀", "😀"), (Range{1, 2}));
}

TEST(Text, ComposedCharacterSequencesAreUserPerceivedCharacters) {
  // Boundaries by the extended grapheme cluster rules: modifiers, ZWJ sequences, keycaps, combining
  // marks and regional-indicator pairs stay with their base.
  const std::string s = "a👍🏽1\uFE0F\u20E3e\u0301中\xF0\x9F\x91\xA8\u200D\xF0\x9F\x91\xA9\u200D\xF0\x9F\x91\xA7🇨🇳";
  std::vector<Range> expected = {{0, 1}, {1, 4}, {5, 3}, {8, 2}, {10, 1}, {11, 8}, {19, 4}};
  EXPECT_EQ(os::text::composedCharacterSequences(s), expected);
  EXPECT_EQ(os::text::composedCharacterSequences(""), std::vector<Range>{});
  for (const Range& r : expected) {
    for (std::size_t i = r.location; i < r.end(); ++i) EXPECT_EQ(os::text::rangeOfComposedCharacterSequence(s, i), r) << i;
  }
  EXPECT_EQ(os::text::rangeOfComposedCharacterSequence(s, 23), (Range{23, 0}));

  // Reading UTF-16 units of each sequence, as an emoji test does: first unit of the thumbs-up is a high
  // surrogate, second unit of the keycap is U+20E3.
  EXPECT_EQ(os::text::characterAt(s, expected[1].location), char16_t(0xD83D));
  EXPECT_EQ(os::text::characterAt(s, expected[2].location + 1), char16_t(0xFE0F));
  EXPECT_EQ(os::text::characterAt(s, expected[2].location + 2), char16_t(0x20E3));
  EXPECT_EQ(os::text::composedCharacterSequences("1\u20E3"), (std::vector<Range>{{0, 2}}));
}

TEST(Text, CaseMappingAgreesWithPython) {
  const std::vector<std::string> texts = {"straße ǆ", "ÀÉ İ i", "Hello 世界 ΣΑΣ", "ﬁx"};
  auto upper = python("s.upper()", texts);
  auto lower = python("s.lower()", texts);
  for (std::size_t k = 0; k < texts.size(); ++k) {
    EXPECT_EQ(os::text::uppercase(texts[k]), upper[k]) << texts[k];
    EXPECT_EQ(os::text::lowercase(texts[k]), lower[k]) << texts[k];
  }
}

TEST(Text, CaseInsensitiveComparison) {
  EXPECT_TRUE(os::text::caseInsensitiveEqual("Hello", "hELLO"));
  EXPECT_TRUE(os::text::caseInsensitiveEqual("Straße", "STRASSE"));
  EXPECT_TRUE(os::text::caseInsensitiveEqual("", ""));
  EXPECT_FALSE(os::text::caseInsensitiveEqual("a", ""));
  EXPECT_FALSE(os::text::caseInsensitiveEqual("abc", "abd"));
  EXPECT_LT(os::text::caseInsensitiveCompare("apple", "Banana"), 0);
  EXPECT_GT(os::text::caseInsensitiveCompare("Cherry", "banana"), 0);
  EXPECT_EQ(os::text::caseInsensitiveCompare("ÄBC", "äbc"), 0);
}

TEST(Text, TrimmingWhitespaceAndNewlines) {
  struct Case {
    std::string in, whitespace, withNewlines;
  };
  std::vector<Case> cases = {
      {" \t abc \t ", "abc", "abc"},
      {" abc \n", "abc \n", "abc"},
      {"\r\n x y \r\n", "\r\n x y \r\n", "x y"},
      {"\u3000中\u00A0", "中", "中"},              // ideographic space and no-break space are Zs
      {"\u2028x\u0085", "\u2028x\u0085", "x"},  // line separator and NEL are line ends only
      {" \t\n ", "\n", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::text::trimWhitespace(c.in), c.whitespace) << c.in;
    EXPECT_EQ(os::text::trimWhitespaceAndNewlines(c.in), c.withNewlines) << c.in;
  }
}

TEST(Text, PrefixSuffixSplitReplace) {
  EXPECT_TRUE(os::text::hasPrefix("http://x", "http://"));
  EXPECT_FALSE(os::text::hasPrefix("http", "http://"));
  EXPECT_TRUE(os::text::hasSuffix("a.png", ".png"));
  EXPECT_FALSE(os::text::hasSuffix("png", ".png"));
  EXPECT_TRUE(os::text::hasPrefix("x", ""));
  EXPECT_TRUE(os::text::contains("取件码", "件"));
  EXPECT_FALSE(os::text::contains("abc", "abd"));

  using V = std::vector<std::string>;
  EXPECT_EQ(os::text::split("a,,b", ","), (V{"a", "", "b"}));
  EXPECT_EQ(os::text::split(",a,", ","), (V{"", "a", ""}));
  EXPECT_EQ(os::text::split("", ","), (V{""}));
  EXPECT_EQ(os::text::split("k1=v1&&k2=v2", "&&"), (V{"k1=v1", "k2=v2"}));
  EXPECT_EQ(os::text::split("abc", ""), (V{"abc"}));

  EXPECT_EQ(os::text::replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(os::text::replaceAll("1-2-3", "-", "——"), "1——2——3");
  EXPECT_EQ(os::text::replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(os::text::replaceAll("abc", "b", ""), "ac");
}

TEST(Text, PercentEncodingOfAChosenSetLeavesEverythingElse) {
  const std::string routerSet = "!*'();:@&=+$,/?%#[]";
  EXPECT_EQ(os::text::percentEncode("a b/c?d=中&e", routerSet), "a b%2Fc%3Fd%3D中%26e");
  std::string all = routerSet;
  EXPECT_EQ(os::text::percentEncode(all, routerSet), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  EXPECT_EQ(os::text::percentDecode(os::text::percentEncode(all, routerSet)), all);
  EXPECT_EQ(os::text::percentEncode("😀 x", "😀"), "%F0%9F%98%80 x");
}

TEST(Text, QueryComponentEncodingAgreesWithPython) {
  auto quoted = python("urllib.parse.quote(s, safe='~')", kSamples);
  for (std::size_t k = 0; k < kSamples.size(); ++k) {
    std::string encoded = os::text::percentEncodeQueryComponent(kSamples[k]);
    EXPECT_EQ(encoded, quoted[k]) << kSamples[k];
    EXPECT_EQ(os::text::percentDecode(encoded), kSamples[k]);
  }
  EXPECT_EQ(os::text::percentEncodeAllExcept("a/b c", "/"), "%61/%62%20%63");
}

TEST(Text, PercentDecodingReportsMalformedEscapes) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  std::vector<Case> cases = {
      {"", ""},
      {"a+b%20c", "a+b c"},
      {"%E4%B8%AD%e6%96%87", "中文"},
      {"%2f%2F", "//"},
      {"中%21", "中!"},
      {"%", std::nullopt},
      {"abc%2", std::nullopt},
      {"%zz", std::nullopt},
      {"%2g", std::nullopt},
      {"%E4%B8", std::nullopt},   // cut UTF-8 sequence
      {"%FF", std::nullopt},      // never valid in UTF-8
      {"%C0%AF", std::nullopt},   // overlong "/"
      {"%ED%A0%80", std::nullopt} // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(os::text::percentDecode(c.in), c.out) << c.in;
}

TEST(Text, RegexWholeMatchAgainstSearch) {
  const std::string email = "^.+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*$";
  EXPECT_TRUE(os::text::matchesRegex("a@b.cn", email));
  EXPECT_FALSE(os::text::matchesRegex("a@b.c", email));
  EXPECT_FALSE(os::text::matchesRegex("a@bcn", email));

  // Whole-text match versus finding a part.
  EXPECT_FALSE(os::text::matchesRegex("abc123", "[0-9]+"));
  EXPECT_TRUE(os::text::matchesRegex("123", "[0-9]+"));
  EXPECT_TRUE(os::text::matchesRegex("ABC", "[a-c]+", true));
  EXPECT_FALSE(os::text::matchesRegex("ABC", "[a-c]+"));

  auto first = os::text::firstMatch("😀取件码 4821，手机 13800138000", "\\d+");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(), "4821");
  EXPECT_EQ(first->range, (Range{6, 4}));  // the emoji counts 2 units
  EXPECT_EQ(os::text::firstMatch("abc", "\\d"), std::nullopt);

  auto all = os::text::allMatches("a1b22c333", "(\\d)(\\d)?");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].text(), "1");
  EXPECT_EQ(all[0].groups[2], std::nullopt);
  EXPECT_EQ(all[1].text(), "22");
  EXPECT_EQ(all[1].groups[2], "2");
  EXPECT_EQ(all[2].range, (Range{6, 2}));
  EXPECT_EQ(all[3].range, (Range{8, 1}));

  EXPECT_FALSE(os::text::isValidRegex("(a"));
  EXPECT_TRUE(os::text::isValidRegex("(a)"));
  EXPECT_FALSE(os::text::matchesRegex("(a", "(a"));
  EXPECT_TRUE(os::text::allMatches("(a", "(a").empty());
}

TEST(Text, RegexReplaceWithGroupsAndCachedPatterns) {
  struct Case {
    const char* in;
    const char* pattern;
    const char* replacement;
    bool caseInsensitive;
    const char* out;
  };
  const Case cases[] = {
      {"token=abc&x=1 Token = def", "(token)(\\s*=\\s*)([^&\\s]+)", "$1$2***", true, "token=***&x=1 Token = ***"},
      {"token=abc Token=def", "(token)=([^\\s]+)", "$1=***", false, "token=*** Token=def"},
      {"\"a\":\"1\",'b':'2'", "([\"'])([a-z])\\1:\\1([^\"']*)\\1", "$1$2$1:$1*$1", false, "\"a\":\"*\",'b':'*'"},
      {"取件码 4821", "[0-9]+", "\\$", false, "取件码 $"},
      {"unchanged (a", "(a", "x", false, "unchanged (a"},  // invalid pattern: the text as it was
      {"", "a*", "b", false, "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::text::replaceRegex(c.in, c.pattern, c.replacement, c.caseInsensitive), c.out) << c.in;
    // A second use of the kept pattern gives the same.
    EXPECT_EQ(os::text::replaceRegex(c.in, c.pattern, c.replacement, c.caseInsensitive), c.out) << c.in;
  }
  // Case folding is part of what is kept: the same pattern without it is another pattern.
  EXPECT_TRUE(os::text::matchesRegex("ABC", "[a-c]+", true));
  EXPECT_FALSE(os::text::matchesRegex("ABC", "[a-c]+"));
  // "\d" takes any Unicode digit; checks that must take only ASCII digits say [0-9].
  EXPECT_TRUE(os::text::matchesRegex("１２", "\\d+"));
  EXPECT_FALSE(os::text::matchesRegex("１２", "[0-9]+"));
  // More patterns than are kept still each match as they should.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(os::text::matchesRegex("x" + std::to_string(i), "x" + std::to_string(i))) << i;
  }
}

}  // namespace

TEST(Text, IllFormedUtf8BecomesReplacementCharactersAsPythonReadsIt) {
  // Each maximal ill-formed part is one U+FFFD (Python's "replace" follows the same Unicode practice).
  const std::vector<std::string> bad = {
      "a\xEB\xEB b",            // a three-byte lead cut short twice, as a web page sent it
      "\xEB",                   // a lead at the very end
      "\xE4\xB8",               // a Chinese character cut short at the end
      "\x80\xBF",               // lone continuation bytes: one each
      "\xC0\xAF",               // overlong "/"
      "\xED\xA0\x80",           // an encoded surrogate
      "\xF4\x90\x80\x80",       // past U+10FFFF
      "\xF0\x9F\x98",           // an emoji cut short
      "\xFF\xFE" "abc",         // bytes that never occur in UTF-8
      std::string("x\0\xE4\xB8y", 5),
  };
  std::string hexes;
  for (const auto& t : bad) hexes += " '" + hex(t) + "'";
  int status = -1;
  std::string out = testsupport::run(
      "python3 -c \"import sys\n"
      "for h in sys.argv[1:]:\n"
      "    print(bytes.fromhex(h).decode('utf-8', 'replace').encode().hex())\"" + hexes,
      &status);
  ASSERT_EQ(status, 0) << out;
  std::vector<std::string> expected;
  for (std::size_t start = 0, end = out.find('\n'); end != std::string::npos; start = end + 1, end = out.find('\n', start))
    expected.push_back(out.substr(start, end - start));
  ASSERT_EQ(expected.size(), bad.size());
  for (std::size_t k = 0; k < bad.size(); ++k) {
    const std::string fixed = os::text::validUTF8(bad[k]);
    EXPECT_FALSE(os::text::isValidUTF8(bad[k])) << hex(bad[k]);
    EXPECT_TRUE(os::text::isValidUTF8(fixed)) << hex(bad[k]);
    EXPECT_EQ(hex(fixed), expected[k]) << hex(bad[k]);
    // The UTF-16 reading is the same before and after, so UTF-16 ranges keep their meaning.
    EXPECT_EQ(os::text::toUTF16(fixed), os::text::toUTF16(bad[k])) << hex(bad[k]);
  }
  EXPECT_EQ(os::text::validUTF8("a\xEB\xEB b"), "a\uFFFD\uFFFD b");
  for (const auto& good : kSamples) {
    EXPECT_TRUE(os::text::isValidUTF8(good)) << good;
    EXPECT_EQ(os::text::validUTF8(good), good);
  }
}
