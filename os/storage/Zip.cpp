/*
 * Packs a folder into a zip archive and unpacks one through minizip, returning an error object on
 * failure and a null one on success. Packing lists the tree, sorts it and writes the entries to a
 * temporary file that is renamed at the end. Unpacking depends on the order of its stages: read
 * the directory into a list of items, check the list against itself and the target folder, inflate
 * into a staging folder, then rename into place. The items carry state from stage to stage, and a
 * guard object cleans up when a stage fails.
 */
#include "os/storage/Zip.h"

#include "os/foundation/AppHome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace os::storage {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr unsigned long kMadeByUnix = (3u << 8) | 20u;  // host 3 (Unix), format 2.0
constexpr unsigned long kUtf8NameFlag = 0x800;           // general purpose bit 11: name is UTF-8
// Sits in the low bits of the external attributes, below the Unix mode in the upper 16, so both
// can be stored in one value.
constexpr unsigned long kDosDirectoryAttribute = 0x10;

// The "entry" key is set only when a name is given, so errors about the archive as a whole have no
// such key.
ErrorRef zipError(ZipError code, const std::string& message, const std::string& entry = {}) {
  Value info = Value::object();
  info[kLocalizedDescriptionKey] = message;
  if (!entry.empty()) info["entry"] = entry;
  return makeError(kZipErrorDomain, static_cast<long long>(code), std::move(info));
}

std::string errnoText() { return std::strerror(errno); }

// True when `path` is `root` or lies below it; both are absolute and normalised.
bool isWithin(const fs::path& path, const fs::path& root) {
  // Compares whole path components rather than characters: with root "/a/b", "/a/b/c" is within,
  // while "/a/bc" is not because "bc" differs from "b".
  auto rootIt = root.begin();
  auto it = path.begin();
  for (; rootIt != root.end(); ++rootIt, ++it) {
    if (rootIt->empty()) continue;  // a trailing separator of the root
    if (it == path.end() || *it != *rootIt) return false;
  }
  return true;
}

// "/tmp/out/" becomes "/tmp/out", while "/" stays as it is because it has no relative part.
// Without this, the walks that climb with parent_path() until they equal the root could miss it.
fs::path withoutTrailingSeparator(fs::path p) {
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// ---- packing ----

struct PackItem {
  std::string name;  // entry name, "/"-separated, folders end in "/"
  fs::path path;
  // Filled by lstat while listing; writeEntry takes the type, size, mode and time from it without
  // asking the file system again.
  struct stat st;
};

void setZipTime(zip_fileinfo& zi, time_t mtime) {
  struct tm t {};
  localtime_r(&mtime, &t);
  // DOS dates start in 1980.
  if (t.tm_year < 80) {
    // The whole time is replaced, not just the year, so a file from 1975 is stored as midnight on
    // 1 January 1980. The day must be set because a zeroed tm has day 0.
    t = tm{};
    t.tm_mday = 1;
    t.tm_year = 80;
  }
  zi.tmz_date.tm_sec = static_cast<uInt>(t.tm_sec);
  zi.tmz_date.tm_min = static_cast<uInt>(t.tm_min);
  zi.tmz_date.tm_hour = static_cast<uInt>(t.tm_hour);
  zi.tmz_date.tm_mday = static_cast<uInt>(t.tm_mday);
  zi.tmz_date.tm_mon = static_cast<uInt>(t.tm_mon);
  // struct tm counts years from 1900 and minizip is given the full year, so 124 becomes 2024. The
  // month stays zero-based on both sides.
  zi.tmz_date.tm_year = static_cast<uInt>(t.tm_year + 1900);
}

// Plain ASCII names need no flag, as their bytes are the same in UTF-8; one byte of 0x80 or above
// is enough to set it.
bool needsUtf8Flag(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Adds one item to the open archive. Folders are stored as entries without data; files are read in
// chunks and deflated. The first failure is the one returned.
ErrorRef writeEntry(zipFile zf, const PackItem& item) {
  bool dir = S_ISDIR(item.st.st_mode);
  zip_fileinfo zi{};
  setZipTime(zi, item.st.st_mtime);
  // The Unix mode goes in the upper half: a file with mode 0100644 (0x81A4) gives 0x81A40000, and
  // a folder with 040755 (0x41ED) gives 0x41ED0010.
  zi.external_fa = (static_cast<uLong>(item.st.st_mode & 0xFFFF) << 16) | (dir ? kDosDirectoryAttribute : 0);
  // Sizes from 4294967295 bytes up do not fit the 32-bit fields. This must be decided before the
  // data is written, since the local header comes first.
  int zip64 = !dir && static_cast<uint64_t>(item.st.st_size) >= 0xffffffffull;
  // The negative window size asks for a raw deflate stream without a zlib header, which is the
  // form zip entries hold.
  int rc = zipOpenNewFileInZip4_64(zf, item.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, dir ? 0 : Z_DEFLATED,
                                   dir ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                   kMadeByUnix, needsUtf8Flag(item.name) ? kUtf8NameFlag : 0, zip64);
  if (rc != ZIP_OK) return zipError(ZipError::IOFailed, "cannot add entry " + item.name, item.name);
  ErrorRef failure;
  if (!dir) {
    // O_NOFOLLOW makes the open fail if the last component has become a symbolic link since it was
    // listed.
    int fd = ::open(item.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      failure = zipError(ZipError::IOFailed, "cannot read " + item.path.string() + ": " + errnoText(), item.name);
    } else {
      std::vector<char> buf(kChunk);
      for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        // A signal interrupted the read before data arrived, so it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          failure = zipError(ZipError::IOFailed, "cannot read " + item.path.string() + ": " + errnoText(), item.name);
          break;
        }
        if (n == 0) break;
        if (zipWriteInFileInZip(zf, buf.data(), static_cast<unsigned>(n)) != ZIP_OK) {
          failure = zipError(ZipError::IOFailed, "cannot write entry " + item.name, item.name);
          break;
        }
      }
      ::close(fd);
    }
  }
  // The entry is closed after a failed read or write too, but an error from closing does not
  // replace the earlier one.
  if (zipCloseFileInZip(zf) != ZIP_OK && !failure) {
    failure = zipError(ZipError::IOFailed, "cannot finish entry " + item.name, item.name);
  }
  return failure;
}

// ---- unpacking ----

struct UnpackItem {
  std::string name;  // as stored
  fs::path rel;      // normalised relative path; empty for the target folder itself
  bool dir = false;
  // True when the archive gives usable Unix permissions; otherwise the file keeps the mode it was
  // created with.
  bool hasMode = false;
  mode_t mode = 0;
  tm_unz time{};
  // Size stated by the directory, 0 for folders. inflateEntry compares it with the bytes that
  // really came out.
  uint64_t size = 0;
  // Where the entry stands in the directory, so inflateEntry can return to it after the whole list
  // has been read.
  unz64_file_pos pos{};
  bool skip = false;  // the file exists and is kept
  // File inside the staging folder; stays empty for folders and skipped entries.
  fs::path staged;
};

// Owns the minizip handle, so each early return of the unpacking closes it. The handle is null
// when minizip could not open the file.
class ArchiveReader {
 public:
  explicit ArchiveReader(const fs::path& p) : uf_(unzOpen64(p.c_str())) {}
  ~ArchiveReader() {
    if (uf_) unzClose(uf_);
  }
  // A copy would close the same handle twice.
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  unzFile get() const { return uf_; }

 private:
  unzFile uf_;
};

// An archive with no entries is only its end record, which then sits at offset 0; minizip cannot open
// such a file, so it is recognised here.
bool isEmptyArchive(const fs::path& p) {
  std::error_code ec;
  auto size = fs::file_size(p, ec);
  // The end record takes 22 bytes and may be followed by a comment whose length is a 16-bit
  // number, which bounds the size on both sides.
  if (ec || size < 22 || size > 22 + 0xFFFF) return false;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return false;
  unsigned char h[22];
  bool ok = std::fread(h, 1, sizeof h, f) == sizeof h;
  std::fclose(f);
  auto u16 = [&](int at) { return static_cast<unsigned>(h[at] | (h[at + 1] << 8)); };
  // Besides the signature, both entry counts must be 0 and the comment must fill the rest exactly:
  // a 30-byte file needs a stated comment length of 8.
  return ok && h[0] == 'P' && h[1] == 'K' && h[2] == 5 && h[3] == 6 && u16(8) == 0 && u16(10) == 0 &&
         u16(20) == size - 22;
}

// Splits an entry name into safe components. Refuses absolute names and ".." components; "." and
// empty components are dropped.
ErrorRef relativePathOf(const std::string& name, fs::path& rel) {
  if (name.empty()) return zipError(ZipError::UnsafeEntry, "entry with an empty name", name);
  // Kept as a std::string the name may hold a NUL, but C calls would stop there and see a
  // different path from the one checked.
  if (name.find('\0') != std::string::npos) return zipError(ZipError::UnsafeEntry, "entry name holds a NUL byte", name);
  if (name.front() == '/') return zipError(ZipError::UnsafeEntry, "absolute entry name: " + name, name);
  rel.clear();
  size_t start = 0;
  // The bound includes name.size() so that a trailing "/" yields one last empty part, which is
  // dropped. "a/./b//c" gives "a/b/c", and "./" gives an empty path, meaning the target folder
  // itself.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    // Whole components are compared, so a name such as "a..b" is accepted. Even "a/../b", which
    // would stay inside, is refused.
    if (part == "..") return zipError(ZipError::UnsafeEntry, "entry name goes up a folder: " + name, name);
    if (!part.empty() && part != ".") rel /= part;
    start = end + 1;
  }
  return nullptr;
}

// Reverse of setZipTime: 2024 becomes 124, and a year below 1900 is taken as already counted from
// 1900. Returns -1 when mktime cannot represent the time.
time_t timeOf(const tm_unz& d) {
  struct tm t {};
  t.tm_year = static_cast<int>(d.tm_year >= 1900 ? d.tm_year - 1900 : d.tm_year);
  t.tm_mon = static_cast<int>(d.tm_mon);
  t.tm_mday = static_cast<int>(d.tm_mday);
  t.tm_hour = static_cast<int>(d.tm_hour);
  t.tm_min = static_cast<int>(d.tm_min);
  t.tm_sec = static_cast<int>(d.tm_sec);
  // Lets mktime work out whether daylight saving time applies, as the archive does not say.
  t.tm_isdst = -1;
  return mktime(&t);
}

// Reads the central directory and checks every entry without writing anything.
ErrorRef readEntries(unzFile uf, const ZipLimits& limits, std::vector<UnpackItem>& items) {
  unz_global_info64 gi{};
  if (unzGetGlobalInfo64(uf, &gi) != UNZ_OK) return zipError(ZipError::NotAZip, "cannot read the archive directory");
  // Refuses on the stated count before walking the directory; the loop below also counts the
  // entries it really meets.
  if (gi.number_entry > limits.maxEntries) {
    return zipError(ZipError::TooManyEntries, "archive has " + std::to_string(gi.number_entry) +
                                                  " entries, more than " + std::to_string(limits.maxEntries));
  }
  uint64_t declared = 0;
  // A name length is a 16-bit number, so this holds the longest name and a terminator.
  std::vector<char> nameBuf(0x10000 + 1);
  int rc = unzGoToFirstFile(uf);
  while (rc == UNZ_OK) {
    if (items.size() >= limits.maxEntries) {
      return zipError(ZipError::TooManyEntries, "archive has more than " + std::to_string(limits.maxEntries) + " entries");
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(uf, &info, nameBuf.data(), static_cast<uLong>(nameBuf.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      return zipError(ZipError::Corrupt, "cannot read an entry of the archive directory");
    }
    UnpackItem item;
    // Uses the stated length instead of stopping at a NUL, so relativePathOf sees the whole name.
    item.name.assign(nameBuf.data(), std::min<size_t>(info.size_filename, nameBuf.size() - 1));
    if (auto e = relativePathOf(item.name, item.rel)) return e;

    // Holds the file type and permissions when the archive was made on Unix.
    unsigned unixMode = static_cast<unsigned>((info.external_fa >> 16) & 0xFFFF);
    if ((unixMode & S_IFMT) == S_IFLNK) {
      return zipError(ZipError::UnsafeEntry, "entry is a symbolic link: " + item.name, item.name);
    }
    if (info.flag & 1) return zipError(ZipError::Unsupported, "entry is encrypted: " + item.name, item.name);
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
      return zipError(ZipError::Unsupported,
                      "entry uses compression method " + std::to_string(info.compression_method) + ": " + item.name,
                      item.name);
    }
    // Any one of three signs makes a folder: a trailing slash, the Unix file type or the DOS
    // attribute. The name is not empty here, since relativePathOf refused that.
    item.dir = item.name.back() == '/' || (unixMode & S_IFMT) == S_IFDIR || (info.external_fa & kDosDirectoryAttribute);
    // A name such as "." reduces to the target folder itself, which is fine for a folder entry but
    // leaves a file nowhere to go.
    if (!item.dir && item.rel.empty()) {
      return zipError(ZipError::UnsafeEntry, "file entry without a name: " + item.name, item.name);
    }
    // The high byte of the version field is the host, where 3 is Unix. Permission bits that are
    // all zero count as not given, which avoids a file nobody can open.
    item.hasMode = (info.version >> 8) == 3 && (unixMode & 0777) != 0;
    // Keeps only the read, write and execute bits; set-user-ID, set-group-ID and sticky bits are
    // dropped.
    item.mode = static_cast<mode_t>(unixMode & 0777);
    item.time = info.tmu_date;
    item.size = item.dir ? 0 : info.uncompressed_size;
    // Subtracts instead of adding so the sum cannot overflow. With a limit of 100 and 70 declared,
    // an entry of 40 is refused because 70 > 60; the first test keeps the subtraction from
    // wrapping.
    if (item.size > limits.maxTotalBytes || declared > limits.maxTotalBytes - item.size) {
      return zipError(ZipError::TooLarge, "archive holds more than " + std::to_string(limits.maxTotalBytes) + " bytes",
                      item.name);
    }
    declared += item.size;
    if (unzGetFilePos64(uf, &item.pos) != UNZ_OK) return zipError(ZipError::Corrupt, "cannot locate " + item.name, item.name);
    items.push_back(std::move(item));
    rc = unzGoToNextFile(uf);
  }
  // Only the end-of-list code means that the walk was complete; another code means it broke off.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return zipError(ZipError::Corrupt, "damaged archive directory");
  return nullptr;
}

// Entries must agree with each other: no path is both a file and a folder.
ErrorRef checkShape(const std::vector<UnpackItem>& items) {
  std::set<fs::path> files, dirs;
  for (const auto& item : items) {
    if (item.rel.empty()) continue;
    (item.dir ? dirs : files).insert(item.rel);
    // Parents count as folders even without entries of their own: "a/b/c.txt" adds "a/b" and "a".
    for (fs::path p = item.rel.parent_path(); !p.empty(); p = p.parent_path()) dirs.insert(p);
  }
  // A second pass, once dirs is complete, makes entry order irrelevant: the files "a" and "a/b"
  // conflict whichever comes first. Two files of the same name pass, and the later one wins.
  for (const auto& item : items) {
    if (!item.dir && dirs.count(item.rel)) {
      return zipError(ZipError::Conflict, "entry is both a file and a folder: " + item.name, item.name);
    }
  }
  return nullptr;
}

// Entries must land inside `root` (following links already there) and fit what is there already.
ErrorRef checkTargets(std::vector<UnpackItem>& items, const fs::path& root, bool overwrite) {
  for (auto& item : items) {
    if (item.rel.empty()) continue;
    fs::path target = root / item.rel;
    std::error_code ec;
    // Resolves links in the part of the path that exists and appends the rest, so a link inside
    // the target folder that leads elsewhere is caught by the check below.
    fs::path real = fs::weakly_canonical(target, ec);
    if (ec) return zipError(ZipError::IOFailed, "cannot resolve " + target.string() + ": " + ec.message(), item.name);
    if (!isWithin(real, root)) {
      return zipError(ZipError::UnsafeEntry, "entry would land outside the target folder: " + item.name, item.name);
    }
    // Climbs from the entry's parent up to the root. status() follows links, so a link to a folder
    // is accepted as a folder.
    for (fs::path p = target.parent_path(); p != root && isWithin(p, root); p = p.parent_path()) {
      auto st = fs::status(p, ec);
      if (fs::exists(st) && !fs::is_directory(st)) {
        return zipError(ZipError::Conflict, "a file stands where a folder is needed: " + p.string(), item.name);
      }
    }
    auto st = fs::status(target, ec);
    if (!fs::exists(st)) continue;
    if (item.dir != fs::is_directory(st)) {
      return zipError(ZipError::Conflict, "entry does not fit what is at " + target.string(), item.name);
    }
    // Only files are skipped; a folder that is already there is simply reused.
    if (!item.dir && !overwrite) item.skip = true;
  }
  return nullptr;
}

// Removes, on failure, what one unpack made; keeps it on success.
struct Rollback {
  fs::path firstCreatedAncestor;  // the highest folder of the target path that did not exist before
  fs::path staging;
  std::vector<fs::path> createdFiles;
  std::vector<fs::path> createdDirs;
  bool committed = false;

  ~Rollback() {
    std::error_code ec;
    // Staging goes in both cases; after a success it holds no more than leftovers of the move.
    if (!staging.empty()) fs::remove_all(staging, ec);
    if (committed) return;
    for (auto it = createdFiles.rbegin(); it != createdFiles.rend(); ++it) fs::remove(*it, ec);
    // Folders are recorded parent first, so going backwards removes the deepest ones before those
    // that hold them.
    for (auto it = createdDirs.rbegin(); it != createdDirs.rend(); ++it) fs::remove_all(*it, ec);
    if (!firstCreatedAncestor.empty()) fs::remove_all(firstCreatedAncestor, ec);
  }
};

// Creates the missing folders from `root` down to `dir`, recording each one made.
bool makeFolders(const fs::path& dir, const fs::path& root, Rollback& rb) {
  // Collected from the deepest up and made in reverse. With "/r/a" present, a call for "/r/a/b/c"
  // collects c then b, and creates b then c.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = dir; p != root && isWithin(p, root); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return false;
    rb.createdDirs.push_back(*it);
  }
  return true;
}

// Inflates one entry into its staging file, counting the bytes that really come out.
ErrorRef inflateEntry(unzFile uf, UnpackItem& item, const fs::path& staged, uint64_t& total, const ZipLimits& limits) {
  if (unzGoToFilePos64(uf, &item.pos) != UNZ_OK || unzOpenCurrentFile(uf) != UNZ_OK) {
    return zipError(ZipError::Corrupt, "cannot open entry " + item.name, item.name);
  }
  int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    unzCloseCurrentFile(uf);
    return zipError(ZipError::IOFailed, "cannot write " + staged.string() + ": " + errnoText(), item.name);
  }
  ErrorRef failure;
  uint64_t written = 0;
  std::vector<char> buf(kChunk);
  for (;;) {
    int n = unzReadCurrentFile(uf, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      failure = zipError(ZipError::Corrupt, "damaged data in entry " + item.name, item.name);
      break;
    }
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    // This total runs across all entries of the archive, so the limit holds for real output even
    // when the directory states smaller sizes.
    total += static_cast<uint64_t>(n);
    if (total > limits.maxTotalBytes) {
      failure = zipError(ZipError::TooLarge, "archive inflates to more than " + std::to_string(limits.maxTotalBytes) + " bytes",
                         item.name);
      break;
    }
    if (!os::writeAll(fd, std::string_view(buf.data(), static_cast<size_t>(n)))) {
      failure = zipError(ZipError::IOFailed, "cannot write " + staged.string() + ": " + errnoText(), item.name);
      break;
    }
  }
  if (!failure) {
    // Set through the open descriptor, so a read-only mode does not hinder the writing, and fchmod
    // is not reduced by the umask.
    if (item.hasMode) fchmod(fd, item.mode);
    time_t t = timeOf(item.time);
    if (t != static_cast<time_t>(-1)) {
      // Access and modification time both get the stored value. This must follow the last write,
      // which would set the modification time anew.
      struct timespec times[2] = {{t, 0}, {t, 0}};
      futimens(fd, times);
    }
  }
  if (::close(fd) != 0 && !failure) {
    failure = zipError(ZipError::IOFailed, "cannot write " + staged.string() + ": " + errnoText(), item.name);
  }
  // Closing is where minizip reports a checksum mismatch after a full read. It also runs after a
  // failure, to release the entry.
  int closed = unzCloseCurrentFile(uf);
  if (!failure && (closed == UNZ_CRCERROR || closed != UNZ_OK || written != item.size)) {
    failure = zipError(ZipError::Corrupt, "entry " + item.name + " fails its check", item.name);
  }
  return failure;
}

}  // namespace

// Lists everything before the archive is opened for writing, so a failed listing ends with only
// the temporary file to remove.
ErrorRef Zip::pack(const fs::path& folder, const fs::path& zipPath) {
  std::error_code ec;
  auto st = fs::status(folder, ec);
  if (!fs::exists(st)) return zipError(ZipError::NotFound, "no such folder: " + folder.string());
  if (!fs::is_directory(st)) return zipError(ZipError::NotADirectory, "not a folder: " + folder.string());

  // Made absolute and normalised so it can be compared with the listed paths below.
  fs::path out = fs::absolute(zipPath, ec).lexically_normal();
  if (ec || !out.has_filename()) return zipError(ZipError::IOFailed, "bad archive path: " + zipPath.string());
  if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);

  // Written under a temporary name and renamed, so the archive appears whole or not at all.
  std::string tmpl = (out.parent_path() / ("." + out.filename().string() + ".XXXXXX")).string();
  // Creates a uniquely named file in the archive's own folder, which keeps the final rename on one
  // file system.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return zipError(ZipError::IOFailed, "cannot create " + out.string() + ": " + errnoText());
  ::close(fd);
  fs::path tmp(tmpl);

  std::vector<PackItem> items;
  ErrorRef failure;
  fs::recursive_directory_iterator it(folder, ec), end;
  if (ec) failure = zipError(ZipError::IOFailed, "cannot list " + folder.string() + ": " + ec.message());
  for (; !failure && it != end; it.increment(ec)) {
    PackItem item;
    item.path = it->path();
    // lstat describes a link itself rather than what it points to, so the type test below can
    // leave links out.
    if (::lstat(item.path.c_str(), &item.st) != 0) {
      failure = zipError(ZipError::IOFailed, "cannot read " + item.path.string() + ": " + errnoText());
      break;
    }
    // Only files and folders are stored; links, pipes and sockets are left out.
    if (!S_ISREG(item.st.st_mode) && !S_ISDIR(item.st.st_mode)) continue;
    fs::path abs = fs::absolute(item.path, ec).lexically_normal();
    if (abs == out || abs == tmp) continue;  // the archive being written may lie inside the folder
    // For the folder "/data/docs", "/data/docs/a/b.txt" becomes "a/b.txt", so the folder's own
    // name is not stored.
    item.name = item.path.lexically_relative(folder).generic_string();
    if (S_ISDIR(item.st.st_mode)) item.name += "/";
    items.push_back(std::move(item));
  }
  // A failed increment turns the iterator into the end iterator and stops the loop, so only ec
  // tells a broken listing from a finished one.
  if (!failure && ec) failure = zipError(ZipError::IOFailed, "cannot list " + folder.string() + ": " + ec.message());

  zipFile zf = failure ? nullptr : zipOpen64(tmp.c_str(), APPEND_STATUS_CREATE);
  if (!failure && !zf) failure = zipError(ZipError::IOFailed, "cannot create " + out.string());
  if (!failure) {
    // Gives an order that does not depend on the file system and puts a folder before its
    // contents, as "a/" sorts before "a/b".
    std::sort(items.begin(), items.end(), [](const PackItem& a, const PackItem& b) { return a.name < b.name; });
    for (const auto& item : items) {
      if ((failure = writeEntry(zf, item))) break;
    }
  }
  // Closing writes the central directory, so it must come before the rename. It also releases the
  // handle after a failed entry.
  if (zf && zipClose(zf, nullptr) != ZIP_OK && !failure) failure = zipError(ZipError::IOFailed, "cannot finish " + out.string());
  if (!failure && ::rename(tmp.c_str(), out.c_str()) != 0) {
    failure = zipError(ZipError::IOFailed, "cannot create " + out.string() + ": " + errnoText());
  }
  if (failure) fs::remove(tmp, ec);
  return failure;
}

// Nothing is written to the target until the whole directory has passed its checks. Damage found
// later, while inflating, only affects staging, since no file moves into place before all are
// inflated.
ErrorRef Zip::unpack(const fs::path& zipPath, const fs::path& destination, bool overwrite, ZipLimits limits) {
  std::error_code ec;
  auto zst = fs::status(zipPath, ec);
  if (!fs::exists(zst)) return zipError(ZipError::NotFound, "no such archive: " + zipPath.string());
  if (fs::is_directory(zst)) return zipError(ZipError::NotAZip, "not a zip archive: " + zipPath.string());
  ArchiveReader reader(zipPath);
  unzFile uf = reader.get();
  // Asked only after minizip has refused the file; the result is then just an existing or newly
  // made target folder.
  if (!uf && isEmptyArchive(zipPath)) {
    fs::path dest = fs::absolute(destination, ec);
    if (fs::exists(dest, ec) && !fs::is_directory(dest, ec)) {
      return zipError(ZipError::NotADirectory, "not a folder: " + dest.string());
    }
    fs::create_directories(dest, ec);
    if (ec) return zipError(ZipError::IOFailed, "cannot create " + dest.string() + ": " + ec.message());
    return nullptr;
  }
  if (!uf) return zipError(ZipError::NotAZip, "not a zip archive: " + zipPath.string());

  std::vector<UnpackItem> items;
  if (auto e = readEntries(uf, limits, items)) return e;
  if (auto e = checkShape(items)) return e;

  fs::path dest = withoutTrailingSeparator(fs::absolute(destination, ec).lexically_normal());
  if (ec) return zipError(ZipError::IOFailed, "bad target folder: " + destination.string());
  auto dst = fs::status(dest, ec);
  if (fs::exists(dst) && !fs::is_directory(dst)) return zipError(ZipError::NotADirectory, "not a folder: " + dest.string());
  // Links are resolved here because checkTargets compares resolved entry paths with this root; an
  // unresolved root would make good entries look outside it.
  fs::path root = withoutTrailingSeparator(fs::weakly_canonical(dest, ec));
  if (ec) return zipError(ZipError::IOFailed, "cannot resolve " + dest.string() + ": " + ec.message());
  if (auto e = checkTargets(items, root, overwrite)) return e;

  Rollback rb;
  if (!fs::exists(dst)) {
    // Climbs to the highest missing folder: for "/data/x/y" with only "/data" present it ends at
    // "/data/x". It is recorded before the folders are made, so a creation that fails half-way is
    // undone too.
    for (fs::path p = root; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
      rb.firstCreatedAncestor = p;
      if (p == p.parent_path()) break;
    }
    fs::create_directories(root, ec);
    if (ec) return zipError(ZipError::IOFailed, "cannot create " + root.string() + ": " + ec.message());
  }

  // Stage every file inside the target folder (same file system, so moving into place is a rename).
  std::string tmpl = (root / ".unzip-XXXXXX").string();
  // mkdtemp replaces the X characters in tmpl with the name it chose, so staging can only be taken
  // from it afterwards.
  if (!::mkdtemp(tmpl.data())) return zipError(ZipError::IOFailed, "cannot write in " + root.string() + ": " + errnoText());
  rb.staging = tmpl;

  uint64_t total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    auto& item = items[i];
    if (item.dir || item.skip) continue;
    // Named by index, so entries with the same name get separate files and no subfolders are
    // needed.
    item.staged = rb.staging / std::to_string(i);
    if (auto e = inflateEntry(uf, item, item.staged, total, limits)) return e;
  }

  // Every entry is good: move them into place in archive order (a later duplicate wins).
  for (auto& item : items) {
    // An empty path is the target folder, which exists by now.
    if (item.rel.empty() || item.skip) continue;
    fs::path target = root / item.rel;
    // Folders are created here by makeFolders; the stored modes and times are applied to files
    // only.
    if (item.dir) {
      if (!makeFolders(target, root, rb)) return zipError(ZipError::IOFailed, "cannot create " + target.string(), item.name);
      continue;
    }
    if (!makeFolders(target.parent_path(), root, rb)) {
      return zipError(ZipError::IOFailed, "cannot create " + target.parent_path().string(), item.name);
    }
    // Looks at the link itself, as rename replaces a link rather than its target.
    bool existed = fs::exists(fs::symlink_status(target, ec));
    if (::rename(item.staged.c_str(), target.c_str()) != 0) {
      return zipError(ZipError::IOFailed, "cannot write " + target.string() + ": " + errnoText(), item.name);
    }
    // Only new files are listed, since Rollback deletes what it lists. For a duplicate, the second
    // move finds the first one's file, so the path is recorded once.
    if (!existed) rb.createdFiles.push_back(target);
  }
  // From here the Rollback destructor removes only the staging folder.
  rb.committed = true;
  return nullptr;
}

}  // namespace os::storage
