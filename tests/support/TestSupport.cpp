#include "tests/support/TestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace testsupport {

namespace {
std::filesystem::path& homeStorage() {
  static std::filesystem::path p;
  return p;
}
}  // namespace

void setHome(const std::filesystem::path& p) { homeStorage() = p; }
const std::filesystem::path& home() { return homeStorage(); }

namespace {
// Adding a name to the environment reallocates its array; getenv takes no lock, so a thread of the
// code under test reading at that moment (the analytics journal looking up COURIER_HOME, libcurl its
// proxy settings) reads freed memory and the test program crashes. Replacing the value of a name
// already there leaves the array in place.
constexpr const char* kTestVariables[] = {
    "COURIER_HOME", "COURIER_RESOURCES", "COURIER_SETTINGS_DIR", "COURIER_CA_FILE", "COURIER_PUSH_BROKER",
    "COURIER_PUSH_TLS", "COURIER_SIGNING_SECRETS_FILE", "COURIER_BROKER_PID_FILE", "HOME", "XDG_DATA_HOME",
    "LC_ALL", "TZ",
};
}  // namespace

void reserveEnvironment() {
  for (const char* name : kTestVariables) ::setenv(name, "", 0);
}

void setEnv(const char* name, const std::string& value) {
  if (!std::getenv(name)) {
    std::fprintf(stderr, "testsupport::setEnv: %s is not among the names reserved in TestSupport.cpp\n", name);
    std::abort();
  }
  ::setenv(name, value.c_str(), 1);
}

void unsetEnv(const char* name) { setEnv(name, ""); }

std::filesystem::path freshDir(const std::string& name) {
  static int counter = 0;
  auto p = home() / ("t-" + name + "-" + std::to_string(++counter));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

std::filesystem::path fixture(const std::string& name) {
  return sourceDir() / "tests" / "fixtures" / name;
}

std::filesystem::path writeScreen(const std::string& name, const std::string& png) {
  auto dir = binaryDir() / "screens";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto path = dir / (name + ".png");
  writeFile(path, png);
  return path;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) {
    if (status) *status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
  int rc = pclose(f);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace testsupport
