#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace testsupport {
void setHome(const std::filesystem::path& p);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Each test process works in its own home so tests never see each other's files. A death test's
  // child run in the "threadsafe" style is this program started again: it works in its parent's home
  // (inherited through COURIER_HOME), so the parent can read what the child wrote before it died.
  const char* inherited = getenv("COURIER_HOME");
  bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty() && inherited && *inherited;
  std::string tmpl = (std::filesystem::temp_directory_path() / "courier-test-XXXXXX").string();
  char* dir = deathTestChild ? nullptr : mkdtemp(tmpl.data());
  if (!deathTestChild && !dir) return 2;
  std::filesystem::path home(deathTestChild ? inherited : dir);
  setenv("COURIER_HOME", home.c_str(), 1);
  if (!getenv("COURIER_RESOURCES")) {
    setenv("COURIER_RESOURCES", (testsupport::sourceDir() / "resources").c_str(), 1);
  }
  // Tests run in a fixed zone and locale unless a test sets its own.
  setenv("TZ", "Asia/Shanghai", 0);
  testsupport::setHome(home);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  if (!deathTestChild && !getenv("COURIER_KEEP_TEST_HOME")) std::filesystem::remove_all(home, ec);
  return rc;
}
