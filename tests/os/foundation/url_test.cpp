/*
 * Pins down which texts the URL type accepts, how an accepted text is split into parts, and that
 * the parts go back together into the same text.
 */
#include <gtest/gtest.h>

#include "os/foundation/URL.h"

using os::URL;

TEST(URL, SplitsEveryPartAndRebuildsTheSameText) {
  struct Case {
    std::string text;
    std::optional<std::string> scheme, host;
    std::optional<int> port;
    std::string path;
    // Nullopt and empty differ: "a?" has an empty query, "x%20y" has none. Without that difference
    // "a?" could not be rebuilt with its question mark.
    std::optional<std::string> query, fragment;
  } cases[] = {
      {"lumopage?pageURL=MessageBox", std::nullopt, std::nullopt, std::nullopt, "lumopage", "pageURL=MessageBox", std::nullopt},
      {"https://help.courier.example:8443/rules/a.html?x=1&y=#top", "https", "help.courier.example", 8443,
       "/rules/a.html", "x=1&y=", "top"},
      {"qz://page", "qz", "page", std::nullopt, "", std::nullopt, std::nullopt},
      {"a?", std::nullopt, std::nullopt, std::nullopt, "a", "", std::nullopt},
      {"mailto:a@b.c", "mailto", std::nullopt, std::nullopt, "a@b.c", std::nullopt, std::nullopt},
      {"http://u:p@[::1]:80/", "http", "[::1]", 80, "/", std::nullopt, std::nullopt},
      {"x%20y", std::nullopt, std::nullopt, std::nullopt, "x%20y", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = URL::withString(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->port(), c.port) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
    EXPECT_EQ(url->query(), c.query) << c.text;
    EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    EXPECT_EQ(url->absoluteString(), c.text);
  }
}

TEST(URL, TextThatIsNotAValidURLMakesNone) {
  // A percent sign needs two hex digits after it, so 50%, x%4 and x%zz fail while x%20y above
  // passes.
  for (const char* text : {"", "a b", "lumopage?t=我的消息", "a\nb", "50%", "x%4", "x%zz", "a<b", "a|b", "a#b#c",
                           "http://h:12x/", "http://[::1/"}) {
    EXPECT_FALSE(URL::withString(text)) << text;
  }
}

TEST(URL, QueryCanBeReplaced) {
  auto url = URL::withString("https://h/p?a=1#f");
  EXPECT_EQ(url->withQuery("a=1&b=2").absoluteString(), "https://h/p?a=1&b=2#f");
  // Nullopt takes the question mark away too, and the fragment stays.
  EXPECT_EQ(url->withQuery(std::nullopt).absoluteString(), "https://h/p#f");
}
