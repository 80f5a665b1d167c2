#pragma once
// What every fuzz target shares: a private app home and scratch folders, made on first use and removed
// when the process ends, so a fuzz run, like a test, never writes into a person's own app home.
//
// The home is made once per process before the first input, whatever the target: by the replayer's
// main (fuzz_replay, ReplayMain.cpp) and by libFuzzer's LLVMFuzzerInitialize (FuzzTarget.h), while the
// process has no other thread. It is set as COURIER_HOME, whatever the environment held (the default
// home ~/.local/share/courier is never used, nor a home COURIER_HOME named). A target that needs the
// folder itself calls privateHome():
//
//   FUZZ_TARGET(sync_envelope) { auto home = fuzz::privateHome(); ... }
//
// The folders are named after the process ("courier-fuzz-<pid>-<start>-<name>-XXXXXX" in the temporary
// folder): those of a process that crashed or was killed are removed by the next fuzz process.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

namespace detail {
inline std::vector<std::filesystem::path>& madeFolders() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}
inline void removeMadeFolders() {
  std::error_code ec;
  for (const auto& folder : madeFolders()) std::filesystem::remove_all(folder, ec);
}

// When a process started (clock ticks after boot, from /proc): 0 when there is no such process.
inline unsigned long long startTimeOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return 0;
  auto close = stat.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

// "courier-fuzz-<pid>-<start>-": the folders of this process carry its pid and start time, so that a
// later process given the same pid is not taken for it.
inline std::string ownerPrefix() {
  static const std::string prefix =
      "courier-fuzz-" + std::to_string(::getpid()) + "-" + std::to_string(startTimeOf(::getpid())) + "-";
  return prefix;
}

// A process that crashed or was killed could not remove its folders: the next one removes the folders
// of processes that have ended (real folders of this user only, as the test main does with test homes).
inline void removeFoldersOfEndedProcesses(const std::filesystem::path& tmp) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind("courier-fuzz-", 0) != 0) continue;
    std::istringstream parts(name.substr(13));
    std::string pid, start;
    if (!std::getline(parts, pid, '-') || !std::getline(parts, start, '-')) continue;
    if (pid.empty() || start.empty() || pid.size() > 10 || start.size() > 20 ||
        pid.find_first_not_of("0123456789") != std::string::npos ||
        start.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    long owner = std::strtol(pid.c_str(), nullptr, 10);
    if (owner == ::getpid() || startTimeOf(owner) == std::strtoull(start.c_str(), nullptr, 10)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code removeError;
    std::filesystem::remove_all(it->path(), removeError);
  }
}
}  // namespace detail

// A fresh folder under the system's temporary folder, removed at exit.
inline std::filesystem::path scratchFolder(const std::string& name) {
  auto tmp = std::filesystem::temp_directory_path();
  if (detail::madeFolders().empty()) detail::removeFoldersOfEndedProcesses(tmp);
  std::string pattern = (tmp / (detail::ownerPrefix() + name + "-XXXXXX")).string();
  const char* made = ::mkdtemp(pattern.data());
  if (!made) std::abort();
  if (detail::madeFolders().empty()) std::atexit(detail::removeMadeFolders);
  detail::madeFolders().emplace_back(made);
  return made;
}

// The process's app home: a fresh scratch folder, set as COURIER_HOME the first time it is asked for.
inline const std::filesystem::path& privateHome() {
  static const std::filesystem::path home = [] {
    auto folder = scratchFolder("home");
    ::setenv("COURIER_HOME", folder.c_str(), 1);
    return folder;
  }();
  return home;
}

// Splits the input at each `separator` (the last piece may be empty).
inline std::vector<std::string_view> pieces(std::string_view input, char separator) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    auto end = input.find(separator, at);
    out.push_back(input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace fuzz
