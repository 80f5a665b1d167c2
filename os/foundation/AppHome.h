#pragma once
// The app's home: one root folder holding Documents, Library, Library/Caches, Library/Preferences
// and tmp, plus the file operations the rest of the platform builds on.
//
// The root is $COURIER_HOME when set, else "courier" in the user's data directory ($XDG_DATA_HOME,
// or ~/.local/share). Every folder is created with mode 0700 the first time it is asked for.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/foundation/Error.h"

namespace os {

// Writes all the bytes to the descriptor, going on after interruptions; false on any failure.
bool writeAll(int fd, std::string_view bytes);

// Domain of errors that carry a system error number as their code.
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

class AppHome {
 public:
  using Path = std::filesystem::path;

  // The root folder (read from the environment on every call, so a test can point it elsewhere).
  static Path root();
  // The root when COURIER_HOME is not set: "courier" in the user's data directory. Only named, never
  // made (a check that nothing wrote there reads it).
  static Path defaultRoot();
  static Path documentsDirectory();
  static Path libraryDirectory();
  static Path cachesDirectory();       // Library/Caches
  static Path preferencesDirectory();  // Library/Preferences
  static Path temporaryDirectory();    // tmp

  // Replaces the file at `path` with `bytes` so that a reader sees either the old or the new
  // content, never a part: the bytes go to a temporary file in the same folder, are flushed to the
  // disk and then renamed over the target. The target is never truncated first; on failure it is
  // left as it was and no temporary file remains. New files get `mode` (0600 by default).
  static bool writeFileAtomically(const Path& path, std::string_view bytes, ErrorRef* error = nullptr,
                                  unsigned mode = 0600);
  // The whole file, or absent when it cannot be read.
  static std::optional<std::string> readFile(const Path& path);

  static bool fileExists(const Path& path);
  static bool isDirectory(const Path& path);
  // Creates the folder (0700), with its missing parents when `intermediates` is set. An existing
  // folder counts as success; an existing file of that name does not.
  static bool createDirectory(const Path& path, bool intermediates = true, ErrorRef* error = nullptr);
  // Removes a file or a whole folder. A path that does not exist is an error.
  static bool removeItem(const Path& path, ErrorRef* error = nullptr);

  // Free bytes available to the app on the file system holding `path` (the Documents folder when
  // empty); 0 on failure, with the system's error in `error`.
  static long long freeCapacity(const Path& path = {}, ErrorRef* error = nullptr);

  // `base` joined with a relative path that comes from outside (a key, a file name from a server):
  // absent when it is empty, absolute, or would leave `base` through "..".
  static std::optional<Path> childPath(const Path& base, const std::string& relative);
};

// An error of kPOSIXErrorDomain for a system error number, described by the system's text.
ErrorRef posixError(int errnum, const std::string& context = {});

}  // namespace os
