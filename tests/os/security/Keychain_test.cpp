/*
 * Exercises the keychain as a folder of files: storing, replacing and removing items, telling
 * service and account pairs apart, and keeping permissions tight. Most tests work in a fresh
 * folder and look at the disk as well as at the returned values, through modeOf and filesBelow.
 * The last test uses the standard location below COURIER_HOME.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "os/security/Keychain.h"
#include "tests/support/TestSupport.h"
#include "os/foundation/Text.h"

using namespace os::security;
namespace fs = std::filesystem;

namespace {

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type, so a
// result compares directly with 0700 or 0600. If stat fails, the zeroed struct gives 0.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Lists folders as well as files, so callers have to count or skip the folders.
std::vector<fs::path> filesBelow(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path());
  return out;
}

}  // namespace

TEST(Keychain, StoresReplacesAndRemovesItemsByServiceAndAccount) {
  Keychain keychain(testsupport::freshDir("kc") / "Keychain");
  EXPECT_EQ(keychain.get("gateway", "courier-1"), std::nullopt);

  std::string binary("tok\x00en\xff", 7);
  ASSERT_TRUE(keychain.set("gateway", "courier-1", "first"));
  ASSERT_TRUE(keychain.set("gateway", "courier-2", binary));
  ASSERT_TRUE(keychain.set("push", "courier-1", ""));
  EXPECT_EQ(keychain.get("gateway", "courier-1"), "first");
  EXPECT_EQ(keychain.get("gateway", "courier-2"), binary);
  // An empty secret is a stored item and must not read as a missing one.
  EXPECT_EQ(keychain.get("push", "courier-1"), "");

  ASSERT_TRUE(keychain.set("gateway", "courier-1", "second"));
  EXPECT_EQ(keychain.get("gateway", "courier-1"), "second");

  EXPECT_TRUE(keychain.remove("gateway", "courier-1"));
  EXPECT_EQ(keychain.get("gateway", "courier-1"), std::nullopt);
  EXPECT_EQ(keychain.get("gateway", "courier-2"), binary);

  os::ErrorRef error;
  // Removing an item a second time fails and says why, so a caller can tell "not there" from other
  // errors.
  EXPECT_FALSE(keychain.remove("gateway", "courier-1", &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kSecurityErrorDomain);
  EXPECT_EQ(error->code(), kSecurityErrorItemNotFound);

  // A second keychain object over the same folder sees the same items.
  EXPECT_EQ(Keychain(keychain.directory()).get("gateway", "courier-2"), binary);
}

TEST(Keychain, PairsThatJoinToTheSameTextAreDifferentItems) {
  Keychain keychain(testsupport::freshDir("kc"));
  ASSERT_TRUE(keychain.set("ab", "c", "one"));
  // Both pairs join to "abc", and the next two to "a/b/c"; a lookup key built by plain joining
  // would let one overwrite the other.
  ASSERT_TRUE(keychain.set("a", "bc", "two"));
  ASSERT_TRUE(keychain.set("a/b", "c", "three"));
  ASSERT_TRUE(keychain.set("a", "b/c", "four"));
  EXPECT_EQ(keychain.get("ab", "c"), "one");
  EXPECT_EQ(keychain.get("a", "bc"), "two");
  EXPECT_EQ(keychain.get("a/b", "c"), "three");
  EXPECT_EQ(keychain.get("a", "b/c"), "four");
}

TEST(Keychain, FolderIsPrivateAndItemFilesAreOwnerOnly) {
  // Neither level exists yet, so the first write has to create the parent as well.
  fs::path dir = testsupport::freshDir("kc") / "Library" / "Keychain";
  Keychain keychain(dir);
  ASSERT_TRUE(keychain.set("gateway", "courier", "secret-token"));
  ASSERT_TRUE(keychain.set("gateway", "courier", "secret-token-2"));  // replaced file keeps the mode
  EXPECT_EQ(modeOf(dir), 0700u);
  auto files = filesBelow(dir);
  ASSERT_EQ(files.size(), 1u);  // no temporary file left behind
  EXPECT_EQ(modeOf(files[0]), 0600u);
}

TEST(Keychain, LoosenedFolderIsMadePrivateAgainOnWrite) {
  fs::path dir = testsupport::freshDir("kc") / "Keychain";
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  // The folder already exists with mode 0755, so setting the mode only at creation would leave it
  // open to others.
  ASSERT_TRUE(Keychain(dir).set("s", "a", "v"));
  EXPECT_EQ(modeOf(dir), 0700u);
}

TEST(Keychain, ServiceAndAccountNeverSteerOrNameTheFiles) {
  fs::path root = testsupport::freshDir("kc");
  fs::path dir = root / "Keychain";
  Keychain keychain(dir);
  // Path steps, absolute paths, a line break, a zero byte and empty names: each would go wrong if
  // used as a file name.
  const std::pair<std::string, std::string> pairs[] = {
      {"../../escape", "../x"}, {"/etc/passwd", "/tmp/y"}, {"a\nb", std::string("nul\0byte", 8)}, {"", ""}, {"..", "."}};
  for (const auto& [service, account] : pairs) ASSERT_TRUE(keychain.set(service, account, "v:" + service + account));
  for (const auto& [service, account] : pairs) EXPECT_EQ(keychain.get(service, account), "v:" + service + account);

  // Listing from root rather than dir also shows a file written beside the folder.
  auto files = filesBelow(root);
  EXPECT_EQ(files.size(), std::size(pairs) + 1);  // the folder and one file per item, nothing else
  // A fixed run of 64 hex digits leaves no room for service or account text in the name.
  const std::string name = "[0-9a-f]{64}\\.item";
  for (const auto& f : files) {
    if (f == dir) continue;
    EXPECT_EQ(f.parent_path(), dir);
    EXPECT_TRUE(os::text::matchesRegex(f.filename().string(), name)) << f;
  }
}

TEST(Keychain, StandardKeychainLivesInTheAppLibrary) {
  // COURIER_HOME must be set before this runs, since a path cannot be built from the null that
  // getenv gives otherwise.
  fs::path expected = fs::path(std::getenv("COURIER_HOME")) / "Library" / "Keychain";
  Keychain keychain = Keychain::standard();
  EXPECT_EQ(keychain.directory(), expected);
  ASSERT_TRUE(keychain.set("DWK", "accessToken", "t0ken"));
  // A new object finds the item, so it came from the folder and not from memory.
  EXPECT_EQ(Keychain::standard().get("DWK", "accessToken"), "t0ken");
  EXPECT_EQ(modeOf(expected), 0700u);
}
