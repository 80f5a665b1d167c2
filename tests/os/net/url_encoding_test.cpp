/*
 * Checks how request parameters become URL text: single components are compared with Python's
 * quoting, then come the joining of pairs, the making of pairs from a dictionary and the adding of
 * a query to a URL.
 */
#include <gtest/gtest.h>

#include "os/net/URLEncoding.h"
#include "tests/support/TestSupport.h"

using namespace os::net;

namespace {

// What Python's form encoding gives for the same texts (RFC 3986 unreserved characters kept, spaces
// as %20), so the expected values do not come from our own code. One encoded text per line.
std::vector<std::string> pythonQuote(const std::vector<std::string>& texts) {
  auto dir = testsupport::freshDir("quote");
  // The texts travel in a JSON file, so quotes and newlines in them need no escaping for the
  // shell.
  testsupport::writeFile(dir / "in.json", os::Value(texts).dump());
  int status = -1;
  auto out = testsupport::run(
      "python3 -c 'import sys,json,urllib.parse\n"
      "for t in json.load(open(sys.argv[1])): print(urllib.parse.quote(t.encode(), safe=\"-._~\"))' " +
          (dir / "in.json").string(),
      &status);
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines;
  size_t start = 0;
  // An empty text still prints its newline and so yields an empty entry. A newline inside a text
  // arrives as %0A and cannot split a line.
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) lines.push_back(out.substr(start, nl - start));
  return lines;
}

}  // namespace

TEST(FormEncoding, MatchesPythonForEveryKindOfCharacter) {
  const std::vector<std::string> texts = {
      "plain", "with space", "a+b=c&d", "100%", "~-._", "/?#[]@!$'()*,;:", "\"<>\\^`{|}",
      "取件码 123", "emoji 😀", std::string("tab\tnl\n"), "",
  };
  auto expected = pythonQuote(texts);
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(formEncodeComponent(texts[i]), expected[i]) << texts[i];
}

// Pairs are neither sorted nor merged: a repeated key stays, and an empty pair still gives "=".
TEST(FormEncoding, JoinsPairsInTheGivenOrder) {
  EXPECT_EQ(formEncode({{"b", "2"}, {"a", "x y"}, {"a", "&"}}), "b=2&a=x%20y&a=%26");
  EXPECT_EQ(formEncode({}), "");
  EXPECT_EQ(formEncode({{"", ""}}), "=");
}

// Whole doubles lose their fraction (2.0 gives "2"), booleans become 1 or 0, and null keeps its
// key with an empty value. Anything but a dictionary gives no parameters.
TEST(FormEncoding, DictionaryParametersAreSortedAndPrintedAsThePlatformPrintsScalars) {
  os::Value dict = {{"v", 2.0}, {"b", 1.5}, {"a", true}, {"n", 7}, {"c", "x y"}, {"z", nullptr}, {"f", false}};
  Parameters expected = {{"a", "1"}, {"b", "1.5"}, {"c", "x y"}, {"f", "0"}, {"n", "7"}, {"v", "2"}, {"z", ""}};
  EXPECT_EQ(parametersFromDictionary(dict), expected);
  EXPECT_TRUE(parametersFromDictionary(os::Value::array({1, 2})).empty());
  EXPECT_TRUE(parametersFromDictionary(os::Value()).empty());
}

// A separator is added only where one is lacking: "?x=1&" does not become "?x=1&&k=...". With no
// parameters the URL stays as it is, without a "?".
TEST(FormEncoding, AppendsToAnExistingQueryAndKeepsTheFragment) {
  struct Case {
    std::string url, expected;
  } cases[] = {
      {"http://h/p", "http://h/p?k=v%20w"},
      {"http://h/p?x=1", "http://h/p?x=1&k=v%20w"},
      {"http://h/p?", "http://h/p?k=v%20w"},
      {"http://h/p?x=1&", "http://h/p?x=1&k=v%20w"},
      {"http://h/p#top", "http://h/p?k=v%20w#top"},
  };
  for (const auto& c : cases) EXPECT_EQ(appendQuery(c.url, {{"k", "v w"}}), c.expected) << c.url;
  EXPECT_EQ(appendQuery("http://h/p", {}), "http://h/p");
}
