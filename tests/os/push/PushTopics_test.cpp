/*
 * Checks how push topics are built and taken apart level by level. The percent-encoding is
 * compared with Python's own encoder, run once through the shell with the sample texts as quoted
 * arguments, and each result is decoded back to its text. The remaining tests use fixed strings:
 * broken escapes, downstream topics for one app key, and the layout of filters and topics.
 */
#include <gtest/gtest.h>

#include "os/push/PushTopics.h"
#include "tests/support/TestSupport.h"

using namespace os::push;

namespace {

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. Empty text
// becomes '' and still counts as an argument.
std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What python's percent-encoding with no safe characters gives for each of `texts`, in one run:
// an encoded level never holds a line break, so the answers come one per line.
std::vector<std::string> pythonQuote(const std::vector<std::string>& texts) {
  // The line break after the import is needed because Python allows no for statement after a
  // semicolon. The surrogateescape handler turns an argument back into the bytes it was passed as.
  std::string command =
      "python3 -c 'import sys, urllib.parse\nfor a in sys.argv[1:]: "
      "print(urllib.parse.quote(a.encode(\"utf-8\", \"surrogateescape\"), safe=\"\"))'";
  for (const auto& text : texts) command += " " + shellQuote(text);
  int status = -1;
  auto out = testsupport::run(command, &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> lines;
  // An empty text prints an empty line, which is kept as an empty string, so answers stay aligned
  // with the texts.
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

}  // namespace

TEST(PushTopics, LevelsArePercentEncodedLikeAnyUrlEncoderWithNoSafeCharacters) {
  const std::vector<std::string> texts = {"pardo", "2088|102", "a/b+c#d", "中文 ID", "100%",
                                         "~._-AZaz09", "$SYS", "", "'\"\\"};
  auto expected = pythonQuote(texts);
  // The loop indexes both lists with one counter, so a short answer has to stop the test here.
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(topics::encodeLevel(texts[i]), expected[i]) << texts[i];
    EXPECT_EQ(topics::decodeLevel(expected[i]), texts[i]) << expected[i];
  }
}

TEST(PushTopics, DecodingAcceptsEitherCaseAndRefusesBrokenEscapes) {
  EXPECT_EQ(topics::decodeLevel("order%2f9%2F10"), "order/9/10");
  EXPECT_EQ(topics::decodeLevel("%E4%B8%AD"), "中");
  // In "%%41" the first percent sign is followed by "%4", which is not a pair of hex digits, so
  // the whole level is refused although "%41" alone would decode.
  for (std::string broken : {"%", "%4", "a%g1", "%%41", "x%4"}) {
    EXPECT_FALSE(topics::decodeLevel(broken).has_value()) << broken;
  }
}

TEST(PushTopics, DownstreamTopicsAreTakenApartOnlyForTheirApp) {
  struct Case {
    std::string topic;
    bool present;
    bool toUser;
    std::string recipient, service;
    std::optional<std::string> dataId;
  };
  // The app key "app#1" appears encoded as "app%231". A broken data id such as "%zz" still gives a
  // result, with dataId unset, while an empty last level gives an empty string. A broken service
  // level ("par%do") refuses the whole topic.
  const std::vector<Case> cases = {
      {"push/v1/app%231/down/device/DEV-1/pardo/1001", true, false, "DEV-1", "pardo", "1001"},
      {"push/v1/app%231/down/user/2088%7C7/pardo/order%2F9", true, true, "2088|7", "pardo", "order/9"},
      {"push/v1/app%231/down/user/u/pardo/", true, true, "u", "pardo", ""},
      {"push/v1/app%231/down/user/u/pardo/%zz", true, true, "u", "pardo", std::nullopt},
      {"push/v1/other/down/device/DEV-1/pardo/1", false, false, "", "", std::nullopt},
      {"push/v1/app%231/down/device/DEV-1/pardo", false, false, "", "", std::nullopt},
      {"push/v1/app%231/down/device/DEV-1/pardo/1/2", false, false, "", "", std::nullopt},
      {"push/v1/app%231/down/group/DEV-1/pardo/1", false, false, "", "", std::nullopt},
      {"push/v1/app%231/up/pardo/DEV-1/u/1", false, false, "", "", std::nullopt},
      {"push/v1/app%231/down/device/DEV-1/par%do/1", false, false, "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = topics::parseDownstream(c.topic, "app#1");
    ASSERT_EQ(d.has_value(), c.present) << c.topic;
    if (!d) continue;
    EXPECT_EQ(d->toUser, c.toUser) << c.topic;
    EXPECT_EQ(d->recipient, c.recipient) << c.topic;
    EXPECT_EQ(d->serviceId, c.service) << c.topic;
    EXPECT_EQ(d->dataId, c.dataId) << c.topic;
  }
}

TEST(PushTopics, TopicsFollowTheDocumentedLayout) {
  EXPECT_EQ(topics::deviceFilter("k 1", "D", "pardo"), "push/v1/k%201/down/device/D/pardo/+");
  EXPECT_EQ(topics::userFilter("k", "2088|7", "pardo"), "push/v1/k/down/user/2088%7C7/pardo/+");
  // An empty user leaves an empty level ("D//R"), so the number of levels stays the same.
  EXPECT_EQ(topics::upstream("k", "marlo", "D", "", "R"), "push/v1/k/up/marlo/D//R");
  EXPECT_EQ(topics::upstream("k", "marlo", "D", "u/1", "R"), "push/v1/k/up/marlo/D/u%2F1/R");
  EXPECT_EQ(topics::appState("k", "D"), "push/v1/k/state/D/app");
  EXPECT_EQ(topics::userState("k", "D"), "push/v1/k/state/D/user");
  EXPECT_EQ(topics::hex(std::string("\x0a\xff", 2)), "0aff");
  EXPECT_EQ(topics::hex(""), "");
}
