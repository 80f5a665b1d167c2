/*
 * Checks where the app's folders lie and how files in them are written, read, created and removed.
 * The root comes from COURIER_HOME, else from XDG_DATA_HOME, else from HOME, and asking for a
 * folder also creates it. Some tests change state of the whole process, namely environment
 * variables and the file size limit, so guard objects put it back when their scope ends, even
 * after a failed ASSERT. Failures show as false, an absent value or zero, with an optional error
 * that carries the errno code.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include "os/foundation/AppHome.h"
#include "tests/support/TestSupport.h"

using os::AppHome;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may go stale once the
    // environment changes. A null value asks for the variable to be unset.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      testsupport::setEnv(name, value);
    } else {
      testsupport::unsetEnv(name);
    }
  }
  ~EnvGuard() {
    // An empty optional means the variable did not exist before, which differs from one set to an
    // empty string, so it is unset again.
    if (old_) {
      testsupport::setEnv(name_, old_->c_str());
    } else {
      testsupport::unsetEnv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Gives 0 when stat fails, which cannot equal the expected 0700 or 0600, so a missing file fails
// the comparison. The mask keeps the setuid, setgid and sticky bits, so a stray one of those is
// noticed too.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Files in `dir` other than `keep`: a failed or finished atomic write leaves none behind.
std::vector<std::string> strayFiles(const fs::path& dir, const std::string& keep) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != keep) out.push_back(e.path().filename().string());
  }
  return out;
}

// Lowers the largest file size this process may write, so that a write fails part-way with EFBIG
// even for root (for whom permission bits are no obstacle).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The signal is ignored before the limit drops: by default SIGXFSZ ends the process, and only
    // when it is ignored does the write return EFBIG.
    old_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lim = saved_;
    // Only the soft limit is lowered. An unprivileged process could not raise the hard limit
    // again, and the destructor would then fail to restore it.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    // The limit goes back first, so at no point is the low limit in force with the default signal
    // action.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_);
  }

 private:
  rlimit saved_{};
  void (*old_)(int) = nullptr;
};

}  // namespace

TEST(AppHome, FoldersLieUnderCourierHomeAndAreCreatedPrivate) {
  const fs::path home = testsupport::home();
  struct Case {
    fs::path (*get)();
    const char* relative;
  } cases[] = {
      {&AppHome::documentsDirectory, "Documents"},
      {&AppHome::libraryDirectory, "Library"},
      {&AppHome::cachesDirectory, "Library/Caches"},
      {&AppHome::preferencesDirectory, "Library/Preferences"},
      {&AppHome::temporaryDirectory, "tmp"},
  };
  EXPECT_EQ(AppHome::root(), home);
  for (const auto& c : cases) {
    // Removing the folder first proves that the getter creates it. Removing Library also takes its
    // subfolders, but the getter has remade Library before the Caches row runs.
    fs::remove_all(home / c.relative);
    fs::path p = c.get();
    EXPECT_EQ(p, home / c.relative);
    EXPECT_TRUE(fs::is_directory(p)) << c.relative;
    EXPECT_EQ(modeOf(p), 0700u) << c.relative;
  }
}

TEST(AppHome, DefaultRootIsCourierInTheUsersDataDirectory) {
  fs::path base = testsupport::freshDir("xdg");
  EnvGuard noHome("COURIER_HOME", nullptr);
  {
    // This guard lives in an inner block, so XDG_DATA_HOME has its old value back before the next
    // guard saves and unsets it to reach the HOME fallback.
    EnvGuard xdg("XDG_DATA_HOME", (base / "data").c_str());
    EXPECT_EQ(AppHome::root(), base / "data" / "courier");
    EXPECT_EQ(modeOf(base / "data" / "courier"), 0700u);
  }
  EnvGuard noXdg("XDG_DATA_HOME", nullptr);
  EnvGuard user("HOME", (base / "user").c_str());
  EXPECT_EQ(AppHome::documentsDirectory(), base / "user" / ".local" / "share" / "courier" / "Documents");
}

TEST(AppHome, AtomicWriteReplacesTheFileWithoutTouchingTheOldOne) {
  fs::path dir = testsupport::freshDir("atomic");
  fs::path target = dir / "profile.json";
  testsupport::writeFile(target, "old content");
  // The stream has read nothing yet, so if the write reused the same file, the new bytes would
  // show up in the read below.
  std::ifstream reader(target, std::ios::binary);  // a reader that opened the old file

  ASSERT_TRUE(AppHome::writeFileAtomically(target, std::string("new\0content", 11)));

  std::string seenByOldReader((std::istreambuf_iterator<char>(reader)), {});
  EXPECT_EQ(seenByOldReader, "old content");  // the old file was replaced, not rewritten in place
  EXPECT_EQ(testsupport::readFile(target), std::string("new\0content", 11));
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_TRUE(strayFiles(dir, "profile.json").empty());
}

TEST(AppHome, FailedAtomicWriteLeavesTheTargetWholeAndNoTemporaryFile) {
  fs::path dir = testsupport::freshDir("atomic-fail");
  fs::path target = dir / "big.json";
  testsupport::writeFile(target, "previous");
  os::ErrorRef error;
  {
    // The limit covers every file the process writes, so it is lifted before the checks, whose
    // output may itself go to a file. 64 KiB against 4096 bytes makes the write fail after it has
    // begun.
    FileSizeLimit limit(4096);
    EXPECT_FALSE(AppHome::writeFileAtomically(target, std::string(64 * 1024, 'x'), &error));
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), os::kPOSIXErrorDomain);
  EXPECT_EQ(error->code(), EFBIG);
  EXPECT_EQ(testsupport::readFile(target), "previous");
  EXPECT_TRUE(strayFiles(dir, "big.json").empty());

  os::ErrorRef missing;
  EXPECT_FALSE(AppHome::writeFileAtomically(dir / "no-such-dir" / "f", "x", &missing));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code(), ENOENT);
}

TEST(AppHome, ReadFileGivesBytesOrAbsent) {
  fs::path dir = testsupport::freshDir("read");
  // A zero byte, a byte that is not UTF-8 and a final newline must all come back unchanged, so the
  // length is given explicitly.
  std::string bytes("a\0b\xff\n", 5);
  testsupport::writeFile(dir / "f", bytes);
  EXPECT_EQ(AppHome::readFile(dir / "f"), bytes);
  EXPECT_EQ(AppHome::readFile(dir / "missing"), std::nullopt);
  EXPECT_EQ(AppHome::readFile(dir), std::nullopt);  // a folder is not a file
}

TEST(AppHome, CreateExistsAndRemove) {
  fs::path dir = testsupport::freshDir("fs");
  fs::path deep = dir / "a" / "b" / "c";
  EXPECT_FALSE(AppHome::createDirectory(deep, /*intermediates=*/false));
  // The refused call must not leave even the first level behind.
  EXPECT_FALSE(AppHome::fileExists(dir / "a"));
  EXPECT_TRUE(AppHome::createDirectory(deep));
  EXPECT_TRUE(AppHome::isDirectory(deep));
  // Parent folders made on the way get the private mode too, not just the last one.
  EXPECT_EQ(modeOf(dir / "a"), 0700u);
  EXPECT_TRUE(AppHome::createDirectory(deep));  // already there

  testsupport::writeFile(deep / "file", "x");
  os::ErrorRef error;
  EXPECT_FALSE(AppHome::createDirectory(deep / "file", true, &error));  // a file has that name
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EEXIST);
  EXPECT_TRUE(AppHome::fileExists(deep / "file"));
  EXPECT_FALSE(AppHome::isDirectory(deep / "file"));

  EXPECT_TRUE(AppHome::removeItem(dir / "a"));
  EXPECT_FALSE(AppHome::fileExists(dir / "a"));
  // The error still holds EEXIST from the earlier call, so finding ENOENT shows that this failure
  // replaced it.
  EXPECT_FALSE(AppHome::removeItem(dir / "a", &error));
  EXPECT_EQ(error->code(), ENOENT);
}

TEST(AppHome, FreeCapacityIsWhatTheFileSystemReports) {
  fs::path docs = AppHome::documentsDirectory();
  long long ours = AppHome::freeCapacity();
  std::string py = testsupport::run("python3 -c 'import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize)' '" +
                                    docs.string() + "'");
  // stoll stops at the newline that print adds. The script multiplies the blocks open to
  // unprivileged users by the fragment size, which gives bytes.
  long long theirs = std::stoll(py);
  ASSERT_GT(theirs, 0);
  // Other processes write to the same disk meanwhile: allow a little drift.
  EXPECT_LT(std::llabs(ours - theirs), 256LL * 1024 * 1024) << ours << " vs " << theirs;

  os::ErrorRef error;
  // Zero could also mean a full disk; the error tells the two apart.
  EXPECT_EQ(AppHome::freeCapacity(docs / "missing", &error), 0);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT);
}

TEST(AppHome, ChildPathNeverLeavesItsFolder) {
  const fs::path base = "/home/x/Documents";
  // "a/../b" steps into a and back, so it stays inside, while "a/../../secret" climbs one level
  // above the base. "." and "a/.." resolve to the base itself and are refused as well, because the
  // result must be something below it.
  struct Case {
    const char* relative;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"DWKLocationAreaKey", "/home/x/Documents/DWKLocationAreaKey"},
      {"AuthUserInfo/0.plist", "/home/x/Documents/AuthUserInfo/0.plist"},
      {"a/../b", "/home/x/Documents/b"},
      {"./c", "/home/x/Documents/c"},
      {"../secret", nullptr},
      {"a/../../secret", nullptr},
      {"/etc/passwd", nullptr},
      {"", nullptr},
      {".", nullptr},
      {"a/..", nullptr},
  };
  for (const auto& c : cases) {
    auto got = AppHome::childPath(base, c.relative);
    if (c.expected) {
      EXPECT_EQ(got, fs::path(c.expected)) << c.relative;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.relative;
    }
  }
}
