#pragma once
// The log files of one directory: naming, creating, listing and deleting the oldest.
//
// File names are "<prefix> <yyyy-MM-dd--HH-mm-ss-SSS>.log" with the local time of creation; a second
// file created in the same millisecond gets " 2", " 3"... before ".log". A file made with a tag (whose
// lines belong to someone: letters, digits, "_" and "-", at least one of them not a digit) carries it
// last: "<prefix> <stamp>[ <n>] <tag>.log". Only files named this way (with this manager's prefix) are
// treated as log files; anything else in the directory is left alone.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Clock.h"

namespace os::log {

class LogFileManager {
 public:
  // `prefix` empty: the main bundle's identifier, or "courier" when the bundle has none.
  explicit LogFileManager(std::filesystem::path logsDirectory, std::string prefix = "");

  const std::filesystem::path& logsDirectory() const { return dir_; }
  const std::string& prefix() const { return prefix_; }

  // How many log files the directory keeps at most, the newest ones (0 = no limit). Default 5.
  unsigned maximumNumberOfLogFiles() const { return maxFiles_; }
  void setMaximumNumberOfLogFiles(unsigned n) { maxFiles_ = n; }

  // The name a log file created at `date` with `tag` gets (without the uniquing number).
  std::string newLogFileName(os::Date date, const std::string& tag = "") const;
  bool isLogFile(const std::string& fileName) const;
  // The tag in a log file's name ("" when it has none); absent when the name is no log file's.
  std::optional<std::string> tagOfLogFile(const std::string& fileName) const;
  // Whether a text can be a file's tag (see above).
  static bool isValidTag(std::string_view tag);
  // Paths of the log files in the directory, newest first.
  std::vector<std::filesystem::path> sortedLogFilePaths() const;

  // Creates the directory when needed and a new empty log file named for `date` (and `tag`, which must
  // be empty or valid), then deletes the oldest files beyond the maximum (never the new one). nullopt
  // when the file cannot be created.
  std::optional<std::filesystem::path> createNewLogFile(os::Date date, const std::string& tag = "");
  // Deletes the oldest log files beyond the maximum, never `keep`.
  void deleteOldLogFiles(const std::filesystem::path& keep = {});

 private:
  struct SortKey {
    std::string stamp;
    unsigned long number = 1;
    std::string tag;
  };
  std::optional<SortKey> sortKey(const std::string& fileName) const;

  std::filesystem::path dir_;
  std::string prefix_;
  std::atomic<unsigned> maxFiles_{5};
};

}  // namespace os::log
