/*
 * Runs link detection over short texts and sets the backup-exclusion mark on a file in a fresh
 * directory. The link cases go through one shared detector and compare the resulting URLs in text
 * order, then look at the range and text of a single match. The backup case sets the mark, reads
 * it back, clears it, and ends with a file that does not exist.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include "os/foundation/BackupAttribute.h"
#include "os/foundation/LinkDetector.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(LinkDetector, FindsLinksInTextInOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> urls;
  };
  const std::vector<Case> cases = {
      {"请打开 https://m.example.com/a?b=1 查看", {"https://m.example.com/a?b=1"}},
      {"see www.example.org/help.", {"http://www.example.org/help"}},
      {"first example.com then http://b.example.net/x, done", {"http://example.com", "http://b.example.net/x"}},
      {"no links here, just 1.5 and a.b", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (auto& l : os::LinkDetector::shared().links(c.text)) got.push_back(l.url);
    EXPECT_EQ(got, c.urls) << c.text;
  }
  auto first = os::LinkDetector::shared().firstLink("去 https://a.example.com 看");
  ASSERT_TRUE(first.has_value());
  // The Chinese character and the space take four bytes in UTF-8, yet the location is 2, so the
  // range does not count bytes.
  EXPECT_EQ(first->range.location, 2u);
  EXPECT_EQ(first->text, "https://a.example.com");
  EXPECT_FALSE(os::LinkDetector::shared().firstLink("nothing").has_value());
}

TEST(BackupAttribute, MarksFilesAndReportsMissingOnes) {
  auto dir = testsupport::freshDir("backup");
  auto file = dir / "profile.json";
  testsupport::writeFile(file, "{}");
  EXPECT_FALSE(os::isExcludedFromBackup(file));
  os::ErrorRef error;
  ASSERT_TRUE(os::setExcludedFromBackup(file, true, &error));
  EXPECT_TRUE(os::isExcludedFromBackup(file));
  char value[4] = {};
  // getxattr returns the value's length, so 1 means exactly one byte was stored; a failure returns
  // -1 and takes the other branch.
  if (::getxattr(file.c_str(), "user.courier.excluded-from-backup", value, sizeof value) == 1) {
    EXPECT_EQ(value[0], '1');
  } else {  // no extended attributes on this file system: the marker file stands in
    EXPECT_TRUE(std::filesystem::exists(dir / ".profile.json.excluded-from-backup"));
  }
  ASSERT_TRUE(os::setExcludedFromBackup(file, false));
  EXPECT_FALSE(os::isExcludedFromBackup(file));
  EXPECT_FALSE(os::setExcludedFromBackup(dir / "missing", true, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(os::isExcludedFromBackup(dir / "missing"));
}

}  // namespace
