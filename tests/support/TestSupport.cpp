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
