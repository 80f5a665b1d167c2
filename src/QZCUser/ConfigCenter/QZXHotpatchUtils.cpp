/*
 * Small helpers for file digests, JSON text and paths, and one longer job that fetches a zip
 * archive and unpacks it into a folder. The job starts in downRemoteResourceWithUrl, which turns
 * down a URL that is not https, sends the request and hands a good reply's body to unpackArchive
 * on a global queue. Each outcome, early refusal included, goes through one closure that posts the
 * callback to the main queue.
 */
#include "QZCUser/ConfigCenter/QZXHotpatchUtils.h"

#include <sys/stat.h>

#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Text.h"
#include "os/net/HttpClient.h"
#include "os/security/Digest.h"
#include "os/security/Random.h"
#include "os/storage/Zip.h"

namespace fs = std::filesystem;

std::optional<std::string> QZXHotpatchUtils::genMd5SignWithFile(const fs::path& file) {
  auto digest = os::security::digestFile(os::security::DigestAlgorithm::MD5, file);
  if (!digest) return std::nullopt;
  return os::security::hexEncode(*digest, os::security::HexCase::Lower);
}

std::optional<os::Value> QZXHotpatchUtils::json2Obj(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  bool ok = false;
  os::Value v = os::parseJSON(*text, &ok);
  if (!ok) {
    QZLogDebug("json2Obj failed %@", *text);
    return std::nullopt;
  }
  return v;
}

std::optional<std::string> QZXHotpatchUtils::toJsonString(const os::Value& object) {
  if (!object.is_object() && !object.is_array()) return std::nullopt;
  return os::jsonText(object);
}

std::string QZXHotpatchUtils::getTempFileName() {
  // The cast drops the fraction, so 1700000000.1239 seconds gives "1700000000123". Two calls
  // within one millisecond give the same text, which is why unpackArchive adds random bytes to its
  // file name.
  return std::to_string(static_cast<long long>(os::Date::now().timeIntervalSince1970() * 1000));
}

fs::path QZXHotpatchUtils::getDocumentDir() { return os::AppHome::documentsDirectory(); }

std::optional<fs::path> QZXHotpatchUtils::tripFileName(const fs::path& path) {
  // The root "/" and the empty part after a trailing slash do not count: "/a" has one component
  // and gives nothing, "/a/b" has two and gives "/a".
  std::size_t components = 0;
  for (const auto& part : path) {
    if (!part.empty() && part != "/") ++components;
  }
  if (components < 2) return std::nullopt;
  return path.parent_path();
}

bool QZXHotpatchUtils::removeFile(const fs::path& path) {
  std::error_code ec;
  // Removing a path that does not exist is no error, so that case returns true as well.
  fs::remove_all(path, ec);
  if (ec) {
    QZLogDebug("remove temp dir failed reason(%@)", ec.message());
    return false;
  }
  return true;
}

namespace {

os::ErrorRef utilsError(long long code, const std::string& message) {
  return os::makeError(QZXHotpatchUtilsErrorDomain, code, message);
}

// Writes the archive next to the other temporary files, unpacks it into a fresh private folder and
// removes it again. Runs on a worker.
os::ErrorRef unpackArchive(const std::string& bytes, const fs::path& dir) {
  fs::path tmp = os::AppHome::temporaryDirectory();
  fs::path zip = tmp / ("configcenter_" + QZXHotpatchUtils::getTempFileName() + "_" +
                        os::security::hexEncode(os::security::randomBytes(6).value_or("0")) + ".zip");
  std::error_code ec;
  fs::create_directories(tmp, ec);
  if (!os::AppHome::writeFileAtomically(zip, bytes)) {
    return utilsError(QZXHotpatchUtilsErrorFile, "the archive cannot be written to " + zip.string());
  }
  // The results of these two calls are not checked because mkdir settles the matter: it fails when
  // the old folder is still there or the parent is missing. It also sets mode 0700 from the start,
  // and old files never mix with the new ones.
  fs::remove_all(dir, ec);
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    fs::remove(zip, ec);
    return utilsError(QZXHotpatchUtilsErrorFile, "the folder " + dir.string() + " cannot be made");
  }
  os::storage::ZipLimits limits;
  limits.maxEntries = QZXHotpatchUtils::kMaxArchiveEntries;
  limits.maxTotalBytes = QZXHotpatchUtils::kMaxUnpackedBytes;
  os::ErrorRef error = os::storage::Zip::unpack(zip, dir, true, limits);
  // The archive goes away whether or not unpacking worked; error still holds the outcome.
  fs::remove(zip, ec);
  return error;
}

}  // namespace

void QZXHotpatchUtils::downRemoteResourceWithUrl(const std::string& url, const fs::path& dir,
                                                 std::function<void(os::ErrorRef error)> callback) {
  auto finish = [callback = std::move(callback)](os::ErrorRef error) {
    os::RunLoop::main().async([callback, error] {
      if (callback) callback(error);
    });
  };
  if (!os::text::hasPrefix(os::text::lowercase(url), "https://")) {
    QZLogDebug("downRemoteResourceWithUrl: fail to download file %@", url);
    finish(utilsError(QZXHotpatchUtilsErrorNotHTTPS, "only https archives are fetched: " + url));
    return;
  }
  os::net::HttpRequest request;
  request.url = url;
  request.timeout = kDownloadTimeout;
  request.maxBodySize = kMaxArchiveBytes;
  request.headers.push_back({"Cache-Control", "no-cache"});
  auto client = os::net::HttpClient::create();
  client->setDeliversOnMainQueue(false);
  client->send(std::move(request), [finish, url, dir, client](const os::net::HttpResponse& response, os::ErrorRef error) {
    if (error) {
      QZLogDebug("downRemoteResourceWithUrl: fail to download file %@", url);
      finish(error);
      return;
    }
    if (!response.isSuccessStatus()) {
      finish(utilsError(QZXHotpatchUtilsErrorHTTPStatus,
                        "the archive " + url + " was answered with HTTP status " + std::to_string(response.status)));
      return;
    }
    // The response is only borrowed for this call, so the worker gets its own copy of the body.
    std::string body = response.body;
    os::Queue::global().async([finish, body, dir] { finish(unpackArchive(body, dir)); });
  });
}
