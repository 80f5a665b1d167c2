#include "shell/Business/Auth/NetPointSelect/Manager/DWKAddressDatabaseManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/ThreadChecker.h"
#include "os/foundation/Value.h"
#include "os/net/HttpClient.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"

namespace {

// The whole country's table is a few hundred kilobytes; a file far larger is not an area file and is
// refused before it is read or parsed (a stored copy is parsed on the main thread at first use).
constexpr std::size_t kMaxAreaFileSize = 4u * 1024u * 1024u;

std::shared_ptr<DWKAddressDatabaseManager>& sharedSlot() {
  static std::shared_ptr<DWKAddressDatabaseManager> shared;
  return shared;
}

std::optional<std::string> textOf(const os::Value& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null() || it->is_object() || it->is_array()) return std::nullopt;
  return os::stringValue(*it);
}

// The rows standing under `code` in "addressArea" (none when the entry is missing or not a list). A
// row whose code `seen` already holds is dropped: the first row of a code stands for it, so a list read
// for one code is never read again for a second row of that code.
DWKAddressDatabaseManager::AreaList rowsUnder(const os::Value& area, const std::string& code,
                                              std::set<std::string>& seen) {
  DWKAddressDatabaseManager::AreaList out;
  auto it = area.find(code);
  if (it == area.end() || !it->is_array()) return out;
  for (const auto& row : *it) {
    if (!row.is_object()) continue;
    auto id = textOf(row, "areaId");
    if (id && !seen.insert(*id).second) continue;
    out.emplace_back(std::move(id), textOf(row, "areaName"), textOf(row, "fatherAreaId"));
  }
  return out;
}

bool isHttpsAddress(const std::string& url) {
  std::string head = url.substr(0, 8);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  return head == "https://" && url.size() > 8;
}

}  // namespace

std::optional<DWKAddressDatabaseManager::AreaTable> DWKAddressDatabaseManager::parseAreaFile(const std::string& text) {
  if (text.size() > kMaxAreaFileSize) return std::nullopt;
  bool ok = false;
  os::Value json = os::parseJSON(text, &ok);
  if (!ok) return std::nullopt;
  AreaTable table;
  if (!json.is_object()) return table;
  auto areaIt = json.find("addressArea");
  if (areaIt == json.end() || !areaIt->is_object()) return table;
  const os::Value& area = *areaIt;
  // Each code once per level: every list of the file is read at most once as a province's cities and
  // once as a city's districts, so the work grows with the file, whatever its rows repeat.
  std::set<std::string> provinceCodes, cityCodes, districtCodes;
  table.provinces = rowsUnder(area, "1", provinceCodes);
  for (const auto& province : table.provinces) {
    if (!province.areaCode) continue;
    AreaList cities = rowsUnder(area, *province.areaCode, cityCodes);
    for (const auto& city : cities) {
      if (city.areaCode) table.districts[*city.areaCode] = rowsUnder(area, *city.areaCode, districtCodes);
    }
    table.cities[*province.areaCode] = std::move(cities);
  }
  return table;
}

std::size_t DWKAddressDatabaseManager::maxAreaFileSize() { return kMaxAreaFileSize; }

DWKAddressDatabaseManager& DWKAddressDatabaseManager::sharedInstance() {
  OS_DCHECK_MAIN_THREAD();
  auto& shared = sharedSlot();
  if (!shared) shared = std::make_shared<DWKAddressDatabaseManager>();
  return *shared;
}

void DWKAddressDatabaseManager::resetForTesting() { sharedSlot().reset(); }

DWKAddressDatabaseManager::DWKAddressDatabaseManager()
    : sessionManager_(QZCTrellisSessionManager::manager()), filePath_(areaDataFilePath()) {
  loadNetworkAreaDataFromFile();
  if (!hasAreaData()) loadBundleAreaData();
}

std::string DWKAddressDatabaseManager::areaDataFilePath() {
  return (os::AppHome::cachesDirectory() / "area.json").string();
}

void DWKAddressDatabaseManager::loadFile(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return;
  if (size > kMaxAreaFileSize) {
    QZLogWarn("area file %@ not read: %@ bytes, more than an area file holds", path, std::to_string(size));
    return;
  }
  auto text = os::AppHome::readFile(path);
  if (text) setAreaPropertiesByOringalJSONString(*text);
}

void DWKAddressDatabaseManager::loadNetworkAreaDataFromFile() {
  if (hasAreaData()) return;
  loadFile(filePath_);
}

void DWKAddressDatabaseManager::loadBundleAreaData() {
  if (hasAreaData()) return;
  auto path = os::Bundle::mainBundle().pathForResource("area", "json");
  if (path) loadFile(path->string());
}

bool DWKAddressDatabaseManager::setAreaPropertiesByOringalJSONString(const std::optional<std::string>& text) {
  if (!text) return false;
  auto table = parseAreaFile(*text);
  if (!table) return false;
  apply(*table);
  return !table->provinces.empty();
}

void DWKAddressDatabaseManager::apply(const AreaTable& table) {
  // Without provinces the file names no cities or districts either.
  if (table.provinces.empty()) return;
  provinceArray_ = table.provinces;
  for (const auto& [code, cities] : table.cities) cityDict_[code] = cities;
  for (const auto& [code, districts] : table.districts) districtDict_[code] = districts;
}

void DWKAddressDatabaseManager::fetchAreaDataFromServerAndSaveToFile(Completion completion) {
  os::Value stored = DWKUserDefaults::userDefaultsValueForKey(kDWKCityJsonFileVersionKey);
  std::string version = stored.is_null() ? std::string("0") : os::stringValue(stored);
  auto done = [completion](bool replaced) {
    if (completion) completion(replaced);
  };
  std::weak_ptr<DWKAddressDatabaseManager> weak = weak_from_this_as<DWKAddressDatabaseManager>();
  sessionManager_->GETWithAPI(
      kDWKDivisionQueryAPI, os::Value{{"version", version}},
      [weak, done](const os::Value& data) {
        auto self = weak.lock();
        if (!self || !data.is_object()) return done(false);
        std::optional<std::string> newVersion;
        if (auto it = data.find("version"); it != data.end() && !it->is_null()) newVersion = os::stringValue(*it);
        auto url = data.find("address_file_url");
        if (url != data.end() && !url->is_null()) {
          // The version is the downloaded file's: it is kept once that file has replaced the table.
          self->downloadCityJsonWithURL(os::stringValue(*url), newVersion, done);
          return;
        }
        if (newVersion) DWKUserDefaults::setUserDefaulstWithKey(kDWKCityJsonFileVersionKey, *newVersion);
        done(false);
      },
      [done](const os::ErrorRef& error) {
        QZLogError("division query failed. error=%@", error);
        done(false);
      });
}

void DWKAddressDatabaseManager::downloadCityJsonWithURL(const std::string& url,
                                                        const std::optional<std::string>& version,
                                                        Completion completion) {
  // Every outcome reaches the caller on the main queue, in a later turn than this call.
  auto finish = [completion](bool replaced) {
    os::RunLoop::main().async([completion, replaced] {
      if (completion) completion(replaced);
    });
  };
  if (!isHttpsAddress(url)) {
    QZLogWarn("area file not downloaded: not an https address");
    return finish(false);
  }
  std::weak_ptr<DWKAddressDatabaseManager> weak = weak_from_this_as<DWKAddressDatabaseManager>();
  std::string path = filePath_;
  os::net::HttpRequest request;
  request.url = url;
  request.maxBodySize = kMaxAreaFileSize;
  os::net::HttpClient::shared()->send(
      std::move(request),
      [weak, path, version, completion](const os::net::HttpResponse& response, os::ErrorRef error) {
        // On the network worker: the checks and the write go to a worker of their own.
        if (error || !response.isSuccessStatus() || response.body.empty()) {
          os::RunLoop::main().async([status = response.status, error, completion] {
            QZLogWarn("area file download failed: status %ld error=%@", status, error);
            if (completion) completion(false);
          });
          return;
        }
        os::Queue::global().async([weak, path, version, completion, body = response.body] {
          auto table = parseAreaFile(body);
          if (!table || table->provinces.empty()) {
            os::RunLoop::main().async([completion] {
              QZLogWarn("area file download refused: no provinces in it");
              if (completion) completion(false);
            });
            return;
          }
          os::ErrorRef writeError;
          if (!os::AppHome::writeFileAtomically(path, body, &writeError)) {
            os::RunLoop::main().async([writeError, completion] {
              QZLogError("area file not stored. error=%@", writeError);
              if (completion) completion(false);
            });
            return;
          }
          os::RunLoop::main().async([weak, version, completion, table = std::move(*table)] {
            auto self = weak.lock();
            if (self) {
              self->apply(table);
              if (version) DWKUserDefaults::setUserDefaulstWithKey(kDWKCityJsonFileVersionKey, *version);
            }
            if (completion) completion(self != nullptr);
          });
        });
      });
}
