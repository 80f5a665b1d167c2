#pragma once
// The province/city/district table the area picker offers, held in memory for the process.
//
// On first use it is read from the copy downloaded earlier ("area.json" in the app's Caches) or, when
// that gives no provinces, from the copy in the bundle (resource "area" of type "json"). The outlet
// page asks for a newer copy each time it opens (fetchAreaDataFromServerAndSaveToFile): the gateway's
// division query names the current version and, when the app's copy is older, where to download it.
// A download is accepted only from an https address with a 2xx answer whose body is an area file
// with provinces; it is checked and written off the main thread, then replaces the table on the main
// queue, and only then is its version kept. Anything else keeps the table and the version, so the
// next query offers the file again.
//
// The area file: {"addressArea": {"1": [provinces], "<province code>": [cities], "<city code>":
// [districts]}}, each row {"areaId", "areaName", "fatherAreaId"}.
//
// Main thread only; the query's and the download's results reach the table on the main queue.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "shell/Business/Auth/NetPointSelect/Manager/DWKAddressInfoModel.h"

class QZCTrellisSessionManager;

// The standard user defaults key of the area file's version last taken ("0" before any).
inline constexpr const char* kDWKCityJsonFileVersionKey = "DWKCityJsonFileVersionKey";
inline constexpr const char* kDWKDivisionQueryAPI = "vendrel.pardo.app.division.query";

class DWKAddressDatabaseManager : public os::Object {
 public:
  using AreaList = std::vector<DWKAddressInfoModel>;
  using AreaMap = std::map<std::string, AreaList>;

  // One area file, parsed: the provinces in file order, the cities of each province and the districts
  // of each city that the file names. Empty provinces: the file gave none.
  struct AreaTable {
    AreaList provinces;
    AreaMap cities, districts;
  };
  // Parses an area file's text; absent when it is not JSON or larger than maxAreaFileSize(). A code
  // given again at the same level (a second province "330000", a city code under two provinces) is
  // the first row of that code: later ones are dropped. Any thread.
  static std::optional<AreaTable> parseAreaFile(const std::string& text);
  // The largest area file taken (downloaded, stored or parsed), in bytes.
  static std::size_t maxAreaFileSize();

  // The shared table, loaded on first use.
  static DWKAddressDatabaseManager& sharedInstance();
  // Tests: the next sharedInstance() loads afresh (answers on their way to the old one are dropped).
  static void resetForTesting();

  DWKAddressDatabaseManager();

  const AreaList& provinceArray() const { return provinceArray_; }
  const AreaMap& cityDict() const { return cityDict_; }
  const AreaMap& districtDict() const { return districtDict_; }
  // The table holds at least one province.
  bool hasAreaData() const { return !provinceArray_.empty(); }
  const std::string& filePath() const { return filePath_; }
  // Caches/area.json of the app home.
  static std::string areaDataFilePath();

  // Each does nothing while the table is present; otherwise reads its file and parses it in.
  void loadNetworkAreaDataFromFile();
  void loadBundleAreaData();
  // Parses an area file into the table: its provinces (when it has any) replace the province list,
  // and the city and district lists it names replace those of the same codes; others stay. Text that
  // is not JSON changes nothing. False when the text gave no provinces.
  bool setAreaPropertiesByOringalJSONString(const std::optional<std::string>& text);

  // Called on the main queue once a refresh has ended, whatever its outcome: true when a downloaded
  // file replaced the table.
  using Completion = std::function<void(bool replaced)>;
  // Asks the gateway for a newer area file and downloads it when there is one (in the background).
  void fetchAreaDataFromServerAndSaveToFile(Completion completion = {});
  // Downloads an area file and, when it is sound, stores it, loads it and then keeps `version`
  // (absent: none is kept).
  void downloadCityJsonWithURL(const std::string& url, const std::optional<std::string>& version = std::nullopt,
                               Completion completion = {});

  std::string className() const override { return "DWKAddressDatabaseManager"; }

 private:
  void apply(const AreaTable& table);
  void loadFile(const std::string& path);

  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
  std::string filePath_;
  AreaList provinceArray_;
  AreaMap cityDict_, districtDict_;
};
