#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {
void setHome(const std::filesystem::path& p);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Each test process works in its own home so tests never see each other's files.
  std::string tmpl = (std::filesystem::temp_directory_path() / "courier-test-XXXXXX").string();
  char* dir = mkdtemp(tmpl.data());
  if (!dir) return 2;
  std::filesystem::path home(dir);
  setenv("COURIER_HOME", dir, 1);
  if (!getenv("COURIER_RESOURCES")) {
    setenv("COURIER_RESOURCES", (std::filesystem::path(COURIER_SOURCE_DIR) / "resources").c_str(), 1);
  }
  // Tests run in a fixed zone and locale unless a test sets its own.
  setenv("TZ", "Asia/Shanghai", 0);
  testsupport::setHome(home);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  if (!getenv("COURIER_KEEP_TEST_HOME")) std::filesystem::remove_all(home, ec);
  return rc;
}
