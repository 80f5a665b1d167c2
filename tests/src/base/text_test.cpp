/*
 * Pins the text and URL helpers to fixed inputs and results: e-mail form, emoji detection, prefix
 * cutting, case-blind comparison, percent-coding and query parsing. The tests share no state. The
 * table loops print the failing input, so a new case needs only a new row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/QZXStringCategory.h"
#include "base/QZXURLCategory.h"

using os::Value;

TEST(EmailCheck, AcceptsNameAtDottedDomainWithTwoLetterOrLongerEnding) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a@b.cn", true},          {"courier.one@mail.example.com", true}, {"x@a-b.c9.org", true},
      {"a@b.c", false},          {"a@bcn", false},                        {"@b.cn", false},
      {"a@b.cn1", false},        {"a@.cn", false},                        {"", false},
      {"张三@b.cn", true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(qzc_isValidEmail(text), valid) << text;
}

// The ranges decide, not Unicode's own emoji property: U+1F9D1 is an emoji, yet it must give false
// because it lies past U+1F77F.
TEST(EmojiCheck, FollowsTheCodePointRules) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1\u20E3", true},             // keycap sequence
      {"\u00A9", true},              // copyright sign alone
      {"\u00AE", true},
      {"\u2122", true},              // inside U+2100...U+27FF
      {"\u2B50", true},
      {"\u3030", true},
      {"\U0001F600", true},          // surrogate pair inside U+1D000...U+1F77F
      {"\U0001D000", true},
      {"\U0001F77F", true},
      {"\U0001F780", false},         // just past the range
      {"\U0001F9D1", false},
      {"\u2099", false},
      {"快递员取件", false},
      {"abc", false},
      {"", false},
      {"取件\U0001F600完成", true},
      {"\u00A9\uFE0F", false},       // two units, second not a keycap
  };
  for (const auto& [text, emoji] : cases) EXPECT_EQ(qz_containsEmoji(text), emoji) << text;
}

TEST(TextHelpers, SafeSubstringAndIgnoreCaseEquality) {
  // The index counts characters, not UTF-8 bytes: this text is 7 bytes long, but 3 already takes
  // all of it.
  EXPECT_EQ(qzSubstringToIndexWithSafe("快递a", 3), "快递a");
  // An index past the end gives no value instead of a clipped string.
  EXPECT_EQ(qzSubstringToIndexWithSafe("快递a", 4), std::nullopt);
  EXPECT_EQ(qzSubstringToIndexWithSafe("快递a", 1), "快");
  EXPECT_EQ(qzSubstringToIndexWithSafe("", 0), "");

  struct Case {
    std::optional<std::string> a, b;
    bool equal;
  };
  // An absent string equals an empty one. The last row compares 6 letters with 7, so unequal
  // lengths alone must not settle the answer.
  const std::vector<Case> cases = {
      {"Pardo", "pARDO", true}, {"", std::nullopt, true}, {std::nullopt, std::nullopt, true},
      {"a", "", false},         {"", "a", false},         {"ab", "abc", false},
      {"straße", "STRASSE", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qzTwoStringIngorecaseEqual(c.a, c.b), c.equal) << c.a.value_or("nil") << "/" << c.b.value_or("nil");
    // The one-sided helper takes a plain first string, so rows without one are skipped.
    if (c.a) {
      EXPECT_EQ(qzStringIngorecaseEqual(*c.a, c.b), c.equal);
    }
  }
}

TEST(URLRouterCoding, EncodesExactlyTheReservedCharacters) {
  EXPECT_EQ(qzcURLRouterEncode("/"), "%2F");
  EXPECT_EQ(qzcURLRouterEncode("a b"), "a b");
  // The percent sign must be encoded too, or a literal "%2F" would decode to "/".
  EXPECT_EQ(qzcURLRouterEncode("!*'();:@&=+$,/?%#[]"), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  EXPECT_EQ(qzcURLRouterEncode("取件-_.~<>\"{}|\\^`"), "取件-_.~<>\"{}|\\^`");
  // A plus stays a plus, unlike in form decoding.
  EXPECT_EQ(qzcURLRouterDecode("%E5%8F%96%20a%2Fb+c"), "取 a/b+c");
  // One malformed escape fails the whole text.
  EXPECT_EQ(qzcURLRouterDecode("%zz"), std::nullopt);
  EXPECT_EQ(qzcURLRouterDecode("100%"), std::nullopt);
  auto text = "pardo://order?id=1&name=取件 员";
  EXPECT_EQ(qzcURLRouterDecode(qzcURLRouterEncode(text)), text);
}

TEST(URLRouterParams, ReadsQueryPairsSkippingBareAndEmptyOnes) {
  // Pairs split at their first "=" and are decoded afterwards, so the encoded "?" and "=" in the
  // last row stay inside the value. A repeated key keeps its last value, and an undecodable value
  // drops only its own pair.
  const std::vector<std::pair<std::string, Value>> cases = {
      {"qz://page?a=1&&b=%E4%B8%AD&c&d=", {{"a", "1"}, {"b", "中"}}},
      {"qz://page", Value::object()},
      {"qz://page?", Value::object()},
      {"qz://page?x=1&x=2", {{"x", "2"}}},
      {"qz://page?=v&k=v=w", {{"k", "v=w"}}},
      {"qz://page?&&a=1#frag", {{"a", "1#frag"}}},
      {"qz://page?a=%zz&b=2", {{"b", "2"}}},
      {"qz://page?url=http%3A%2F%2Fh%2Fp%3Fq%3D1", {{"url", "http://h/p?q=1"}}},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(qzcURLRouterParams(url), expected) << url;
}
