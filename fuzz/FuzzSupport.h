#pragma once
// What targets that touch files share: a private app home and scratch folders, made on first use and
// removed when the process ends, so a fuzz run never writes into a person's own app home.
//
//   FUZZ_TARGET(sync_envelope) { fuzz::privateHome(); ... }
//
// privateHome() sets COURIER_HOME (unless it is set already) before the target's first use of the
// platform layer, while the process has no other thread: call it first in the body.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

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
}  // namespace detail

// A fresh folder under the system's temporary folder, removed at exit.
inline std::filesystem::path scratchFolder(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("courier-fuzz-" + name + "-XXXXXX")).string();
  const char* made = ::mkdtemp(pattern.data());
  if (!made) std::abort();
  if (detail::madeFolders().empty()) std::atexit(detail::removeMadeFolders);
  detail::madeFolders().emplace_back(made);
  return made;
}

// The process's app home: COURIER_HOME as given, else a scratch folder.
inline const std::filesystem::path& privateHome() {
  static const std::filesystem::path home = [] {
    if (const char* given = std::getenv("COURIER_HOME"); given && *given) return std::filesystem::path(given);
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
