// Replays a corpus through a fuzz target without libFuzzer:
//   fuzz_replay <target> <file or folder>...
// Every file is one input; a crash or a broken property ends the run like a failed test. The process
// runs in an app home of its own (FuzzSupport.h), named on standard error and removed at exit; a run
// that leaves the default app home (~/.local/share/courier, or under $XDG_DATA_HOME) otherwise than it
// found it fails.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/AppHome.h"

namespace fuzz {
namespace {
std::map<std::string, Body>& targets() {
  static std::map<std::string, Body> t;
  return t;
}
}  // namespace
bool registerTarget(const char* name, Body body) {
  targets()[name] = body;
  return true;
}

// What a folder holds: every path below it with its size and modification time (empty when absent).
std::string folderPicture(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return "";
  lines.push_back(".");
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code statError;
    auto size = it->is_regular_file(statError) ? it->file_size(statError) : 0;
    auto time = it->last_write_time(statError).time_since_epoch().count();
    lines.push_back(it->path().lexically_relative(folder).string() + " " + std::to_string(size) + " " + std::to_string(time));
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace fuzz

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Before anything reads the environment or starts a thread: the process's own app home.
  const fs::path& home = fuzz::privateHome();
  const fs::path defaultHome = os::AppHome::defaultRoot();
  const std::string defaultHomeBefore = fuzz::folderPicture(defaultHome);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <target> <file or folder>...\ntargets:", argv[0]);
    for (const auto& [name, body] : fuzz::targets()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  auto it = fuzz::targets().find(argv[1]);
  if (it == fuzz::targets().end()) {
    std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 2; i < argc; ++i) {
    fs::path p = argv[i];
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 2;
  }
  std::fprintf(stderr, "app home: %s (removed at exit)\n", home.c_str());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    std::fprintf(stderr, "%s\n", f.filename().c_str());
    it->second(bytes);
  }
  if (fuzz::folderPicture(defaultHome) != defaultHomeBefore) {
    std::fprintf(stderr, "%s wrote into the default app home %s: a fuzz target runs in the process's own home\n",
                 argv[1], defaultHome.c_str());
    return 1;
  }
  std::printf("%s: %zu inputs replayed\n", argv[1], files.size());
  return 0;
}
