/*
 * Stores the backup mark in an extended attribute and turns to a marker file only when the error
 * says attributes cannot be used here. Reading accepts either form, so removing the mark has to
 * clear both.
 */
#include "os/foundation/BackupAttribute.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os {

namespace {

constexpr const char* kAttribute = "user.courier.excluded-from-backup";

std::filesystem::path markerOf(const std::filesystem::path& path) {
  return path.parent_path() / ("." + path.filename().string() + ".excluded-from-backup");
}

// The errors that lead to the marker file; others, such as a full disk, are reported to the
// caller.
bool unsupported(int e) { return e == ENOTSUP || e == EOPNOTSUPP || e == EPERM; }

void fail(ErrorRef* error, int code, const std::string& message) {
  if (error) *error = makeError("NSPOSIXErrorDomain", code, message);
}

}  // namespace

bool setExcludedFromBackup(const std::filesystem::path& path, bool excluded, ErrorRef* error) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) {
    fail(error, ENOENT, "No such file or directory: " + path.string());
    return false;
  }
  int rc = excluded ? ::setxattr(path.c_str(), kAttribute, "1", 1, 0) : ::removexattr(path.c_str(), kAttribute);
  // ENODATA on removal means there was no mark, which is the state asked for.
  if (rc == 0 || (!excluded && errno == ENODATA)) {
    // A marker left from an earlier fallback would keep the path excluded even with the attribute
    // gone.
    if (!excluded) std::filesystem::remove(markerOf(path), ec);
    return true;
  }
  int e = errno;
  if (!unsupported(e)) {
    fail(error, e, std::strerror(e));
    return false;
  }
  // No extended attributes here: the marker file stands in.
  auto marker = markerOf(path);
  if (!excluded) {
    std::filesystem::remove(marker, ec);
    return true;
  }
  // Empty, and like every file of the app home its owner's alone.
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    fail(error, EIO, "Could not write " + marker.string());
    return false;
  }
  ::close(fd);
  return true;
}

bool isExcludedFromBackup(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return false;
  char value[4] = {};
  ssize_t n = ::getxattr(path.c_str(), kAttribute, value, sizeof value);
  // Only the single character "1" counts. A longer value gives another length, or -1 if it exceeds
  // the four bytes, and the marker then decides.
  if (n == 1 && value[0] == '1') return true;
  return std::filesystem::exists(markerOf(path), ec);
}

}  // namespace os
