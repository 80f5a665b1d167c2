/*
 * Finds and creates the app's folders and does its basic file work on top of POSIX calls and
 * std::filesystem. Folder getters resolve the root from the environment anew and pass the result
 * through one recursive mkdir, so no state is kept between calls. Failures travel as errno values
 * and become error objects at the edge, if the caller gave a place for them. Writing goes through
 * a temporary file and a rename, and names from outside are checked as text before being joined to
 * a base.
 */
#include "os/foundation/AppHome.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace os {

namespace fs = std::filesystem;

// The context goes in front of the system's text, as in "notes.txt: No such file or directory" for
// ENOENT.
ErrorRef posixError(int errnum, const std::string& context) {
  std::string text = std::strerror(errnum);
  if (!context.empty()) text = context + ": " + text;
  return makeError(kPOSIXErrorDomain, errnum, text);
}

namespace {

void setError(ErrorRef* error, int errnum, const std::string& context) {
  if (error) *error = posixError(errnum, context);
}

// mkdir -p with mode 0700 for every folder it makes. Returns 0 or an errno.
int makeDirectories(const fs::path& path, bool intermediates) {
  struct stat st {};
  // Anything but a folder at this path gives EEXIST, also when it is met as a parent of the folder
  // wanted.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : EEXIST;
  if (intermediates) {
    fs::path parent = path.parent_path();
    // The recursion stops at an existing folder, at the empty parent of a relative name, or at
    // "/", which is its own parent. With only /a present, /a/b/c makes /a/b and then /a/b/c.
    if (!parent.empty() && parent != path) {
      int rc = makeDirectories(parent, true);
      if (rc != 0) return rc;
    }
  }
  if (::mkdir(path.c_str(), 0700) == 0) return 0;
  if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;  // lost a race
  return errno;
}

fs::path ensured(const fs::path& p) {
  makeDirectories(p, true);  // a folder that cannot be made shows up as a failing write later
  return p;
}

fs::path userDataDirectory() {
  // A relative XDG_DATA_HOME is ignored, since its meaning would change with the working
  // directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    // Without a usable HOME the user database is asked, and after that the temporary folder
    // serves.
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  if (h.empty()) h = fs::temp_directory_path().string();
  return fs::path(h) / ".local" / "share";
}

}  // namespace

AppHome::Path AppHome::root() {
  // The value is the root itself, with no "courier" appended; an empty value counts as not set.
  if (const char* env = std::getenv("COURIER_HOME"); env && *env) return ensured(fs::path(env));
  return ensured(defaultRoot());
}

AppHome::Path AppHome::defaultRoot() { return userDataDirectory() / "courier"; }

AppHome::Path AppHome::documentsDirectory() { return ensured(root() / "Documents"); }
AppHome::Path AppHome::libraryDirectory() { return ensured(root() / "Library"); }
AppHome::Path AppHome::cachesDirectory() { return ensured(root() / "Library" / "Caches"); }
AppHome::Path AppHome::preferencesDirectory() { return ensured(root() / "Library" / "Preferences"); }
AppHome::Path AppHome::temporaryDirectory() { return ensured(root() / "tmp"); }

bool AppHome::writeFileAtomically(const Path& path, std::string_view bytes, ErrorRef* error, unsigned mode) {
  // A path ending in a slash has no file name and is refused with EINVAL.
  if (path.empty() || !path.has_filename()) {
    setError(error, EINVAL, path.string());
    return false;
  }
  fs::path dir = path.parent_path();
  // A bare name such as "a.json" has no parent, but the directory opened at the end needs a name.
  if (dir.empty()) dir = ".";
  // The temporary file shares the target's folder because rename cannot cross file systems. For
  // "d/a.json" the pattern is "d/.a.json.tmp-XXXXXX"; mkstemp replaces the X's in place, so tmpl
  // names the real file from then on.
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    setError(error, errno, path.string());
    return false;
  }
  // Takes the error by value, so that close and unlink cannot overwrite errno before it is
  // reported.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    setError(error, err, path.string());
    return false;
  };
  // mkstemp creates the file with mode 0600, and fchmod then applies the wanted mode without the
  // umask taking bits away.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(errno);
  if (!writeAll(fd, bytes)) return fail(errno);
  // The content must reach the disk before the rename does, or a crash could leave the target's
  // name on an incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  // Closing can report a late write error. This branch does not use fail, which would close the
  // descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    setError(error, err, path.string());
    return false;
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    setError(error, err, path.string());
    return false;
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // By now the new content is in place, so a folder that cannot be opened or flushed does not turn
  // the result into a failure.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // A write may take only part of the bytes: if 4 of 10 are accepted, the next round offers the
    // remaining 6. A result of 0 counts as failure, which keeps the loop from spinning.
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> AppHome::readFile(const Path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file gives an empty string, not an absent one: copying nothing marks ss as failed,
  // but the test is on in.
  if (in.bad()) return std::nullopt;
  return ss.str();
}

bool AppHome::fileExists(const Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool AppHome::isDirectory(const Path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool AppHome::createDirectory(const Path& path, bool intermediates, ErrorRef* error) {
  if (path.empty()) {
    setError(error, EINVAL, "");
    return false;
  }
  int rc = makeDirectories(path, intermediates);
  if (rc != 0) {
    setError(error, rc, path.string());
    return false;
  }
  return true;
}

bool AppHome::removeItem(const Path& path, ErrorRef* error) {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link can be removed too.
  // remove_all likewise deletes a link without touching what it points to.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    setError(error, ENOENT, path.string());
    return false;
  }
  fs::remove_all(path, ec);
  if (ec) {
    setError(error, ec.value(), path.string());
    return false;
  }
  return true;
}

long long AppHome::freeCapacity(const Path& path, ErrorRef* error) {
  Path p = path.empty() ? documentsDirectory() : path;
  struct statvfs st {};
  if (::statvfs(p.c_str(), &st) != 0) {
    setError(error, errno, p.string());
    return 0;
  }
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. Widening before the multiplication avoids overflow where the fields
  // are 32 bits wide.
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

std::optional<AppHome::Path> AppHome::childPath(const Path& base, const std::string& relative) {
  // A zero byte is refused because system calls would end the name there and use a different path
  // from the one checked.
  if (relative.empty() || relative.find('\0') != std::string::npos) return std::nullopt;
  fs::path rel(relative);
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
  // Counts how far below the base the path stands after each part. "a/../b" goes 1, 0, 1 and is
  // accepted as "b"; "a/../../b" goes 1, 0, -1 and is refused as soon as it drops below the base.
  int depth = 0;
  for (const auto& part : rel) {
    const std::string s = part.string();
    if (s == "..") {
      if (--depth < 0) return std::nullopt;
    } else if (s != "." && !s.empty()) {
      ++depth;
    }
  }
  if (depth == 0) return std::nullopt;  // names the base itself
  return base / rel.lexically_normal();
}

}  // namespace os
