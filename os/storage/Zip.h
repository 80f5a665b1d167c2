#pragma once
// Zip archives: packing a folder into one archive and unpacking an archive into a folder.
//
// Unpacking treats the archive as coming from outside. It refuses the whole archive, before writing
// anything, when an entry name is absolute or has a ".." component, when an entry is a symbolic link,
// when an entry would land outside the target folder (also through a link already in that folder),
// when an entry is encrypted or uses a compression method other than stored or deflated, or when
// the archive has more entries or more bytes than the limits allow. Entries are first inflated into a
// private staging folder inside the target (the byte limit is checked against the bytes actually
// inflated, and each entry's CRC is checked); only when all of them are good are they moved into
// place. So a refused or broken archive leaves the target as it was: what this unpack created is
// removed and files that were there before are untouched. (Only a file-system failure while the
// checked entries are being moved into place can leave some existing files already replaced.)
#include <cstdint>
#include <filesystem>

#include "os/foundation/Error.h"

namespace os::storage {

inline constexpr const char* kZipErrorDomain = "os.storage.zip";

// Codes of errors in kZipErrorDomain. The localized description names the path or entry.
enum class ZipError : long long {
  NotFound = 1,       // the folder to pack or the archive to unpack does not exist
  NotADirectory = 2,  // the folder to pack, or the target, is not a folder
  NotAZip = 3,        // the file is not a zip archive
  UnsafeEntry = 4,    // absolute name, ".." component, link, or an entry that would land outside the target
  TooManyEntries = 5,
  TooLarge = 6,       // more bytes (declared or inflated) than maxTotalBytes
  Corrupt = 7,        // damaged data or wrong CRC
  Unsupported = 8,    // encrypted entry or unknown compression method
  Conflict = 9,       // a file where a folder is needed or the other way round
  IOFailed = 10,      // reading or writing a file failed
};

struct ZipLimits {
  std::uint64_t maxEntries = 10000;
  std::uint64_t maxTotalBytes = 512ull * 1024 * 1024;  // sum of the inflated sizes of all entries
};

class Zip {
 public:
  // Writes a zip archive of everything inside `folder` to `zipPath` (replacing it). Entry names are
  // relative to the folder ("a.txt", "logs/", "logs/b.log"), folders included so that empty ones come
  // back; symbolic links inside the folder are not followed and not stored. An empty folder gives an
  // empty archive. The archive appears complete or not at all. nullptr on success.
  static ErrorRef pack(const std::filesystem::path& folder, const std::filesystem::path& zipPath);

  // Unpacks `zipPath` into `destination` (created when missing). With `overwrite`, files already in the
  // destination are replaced by the archive's; without it they are kept and those entries skipped.
  // nullptr on success.
  static ErrorRef unpack(const std::filesystem::path& zipPath, const std::filesystem::path& destination,
                         bool overwrite = true, ZipLimits limits = {});
};

}  // namespace os::storage
