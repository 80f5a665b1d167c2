/*
 * Checks where QZCFileManager places its directories: under the module name in Documents,
 * Library/Caches and tmp, with one more level per user for the user directories. The user level
 * comes from a provider function that the tests swap between calls. The manager is shared, and a
 * changed provider takes effect on the next call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "QZCUser/Utils/File/QZCFileManager.h"
#include "os/log/Log.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

class CourierFileManager : public ::testing::Test {
 protected:
  // The provider is static and would otherwise carry its user id into the next test.
  void TearDown() override { QZCFileManager::setUserIdProvider(nullptr); }
};

TEST_F(CourierFileManager, ModuleDirectoriesLieUnderTheModuleName) {
  auto& manager = QZCFileManager::sharedInstance();
  const fs::path home = testsupport::home();
  EXPECT_EQ(manager.fileManager()->pathComponent(), "QZVeverurEDI");
  EXPECT_EQ(manager.documentDirectory(), (home / "Documents" / "QZVeverurEDI").string());
  EXPECT_EQ(manager.cacheDirectory(), (home / "Library" / "Caches" / "QZVeverurEDI").string());
  EXPECT_EQ(manager.temporaryDirectory(), (home / "tmp" / "QZVeverurEDI").string());
}

TEST_F(CourierFileManager, UserDirectoriesAreNamedAfterTheUserIdOrZero) {
  auto& manager = QZCFileManager::sharedInstance();
  const fs::path home = testsupport::home();
  const fs::path zero = home / "Documents" / "QZVeverurEDI" / "0";
  // The folder must be missing here, so that its presence after the call shows that
  // userDocumentDirectory creates it.
  EXPECT_FALSE(fs::exists(zero));
  EXPECT_EQ(manager.userDocumentDirectory(), zero.string());
  EXPECT_TRUE(fs::is_directory(zero));

  QZCFileManager::setUserIdProvider([] { return std::optional<std::string>("2088102"); });
  EXPECT_EQ(manager.userDocumentDirectory(), (home / "Documents" / "QZVeverurEDI" / "2088102").string());
  EXPECT_EQ(manager.userCacheDirectory(), (home / "Library" / "Caches" / "QZVeverurEDI" / "2088102").string());
  EXPECT_TRUE(fs::is_directory(home / "Library" / "Caches" / "QZVeverurEDI" / "2088102"));

  // A provider that returns no id leads to the same "0" folder as having no provider.
  QZCFileManager::setUserIdProvider([] { return std::optional<std::string>(); });
  EXPECT_EQ(manager.userCacheDirectory(), (home / "Library" / "Caches" / "QZVeverurEDI" / "0").string());
}

TEST_F(CourierFileManager, AUserIdThatIsNotAFolderNameGivesNothing) {
  auto& manager = QZCFileManager::sharedInstance();
  for (const std::string id : {"../escape", "a/b", "/abs", "..", "."}) {
    QZCFileManager::setUserIdProvider([id] { return std::optional<std::string>(id); });
    EXPECT_EQ(manager.userDocumentDirectory(), std::nullopt) << id;
  }
  // Joined to the module folder, "../escape" would have landed here, one level above QZVeverurEDI.
  EXPECT_FALSE(fs::exists(testsupport::home() / "Documents" / "escape"));
}
