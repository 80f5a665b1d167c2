#pragma once
// JSON, file and download helpers shared by the configuration centre and the script hot patch.
// Class operations only, no state.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "os/foundation/Error.h"
#include "os/foundation/Value.h"

inline constexpr const char* QZXHotpatchUtilsErrorDomain = "QZXHotpatchUtils";

// Codes of QZXHotpatchUtilsErrorDomain (unpacking errors keep os/storage's zip domain).
enum QZXHotpatchUtilsError : long long {
  QZXHotpatchUtilsErrorNotHTTPS = 1,      // the archive's URL is not https
  QZXHotpatchUtilsErrorHTTPStatus = 2,    // the server answered with a status other than 2xx
  QZXHotpatchUtilsErrorFile = 3,          // the archive or its folder could not be written
};

class QZXHotpatchUtils {
 public:
  // Bounds of a downloaded archive: its size, and what it may unpack to.
  static constexpr std::size_t kMaxArchiveBytes = 10u * 1024u * 1024u;
  static constexpr std::uint64_t kMaxArchiveEntries = 1000;
  static constexpr std::uint64_t kMaxUnpackedBytes = 50ull * 1024 * 1024;
  static constexpr double kDownloadTimeout = 20.0;

  // 32 lowercase hexadecimal digits of the MD5 of the file's bytes (read in small pieces); absent when
  // the file cannot be read.
  static std::optional<std::string> genMd5SignWithFile(const std::filesystem::path& file);
  // The JSON value of the text; absent for no text or a parse error.
  static std::optional<os::Value> json2Obj(const std::optional<std::string>& text);
  // Compact JSON text of an object or array; absent for anything else.
  static std::optional<std::string> toJsonString(const os::Value& object);
  // Milliseconds since 1970 of the current time, as decimal text.
  static std::string getTempFileName();
  static std::filesystem::path getDocumentDir();
  // The path without its last component; absent when the path has fewer than two components.
  static std::optional<std::filesystem::path> tripFileName(const std::filesystem::path& path);
  // Removes the file or folder; false (and a Debug line) when it cannot.
  static bool removeFile(const std::filesystem::path& path);

  // Downloads a zip archive over https (2xx only, at most kMaxArchiveBytes, kDownloadTimeout seconds,
  // no cached data) and unpacks it, within the bounds above, into `dir`, which is made afresh (an
  // existing one is removed first) and private to the app. The callback gets nullptr or the error,
  // once, on the main queue; the work itself runs on a worker.
  static void downRemoteResourceWithUrl(const std::string& url, const std::filesystem::path& dir,
                                        std::function<void(os::ErrorRef error)> callback);
};
