/*
 * Drives a three-column area wheel from three selected codes. The codes are the source of truth:
 * the city and district lists are derived from them, on each row count the wheel asks for and each
 * time an item is built. A turn of a column changes its code, resets the columns to its right and
 * tells the delegate. Showing the sheet saves the codes, cancelling restores them, and confirming
 * stores the item built from them. The factory must run first, since the other steps use the sheet
 * and the data source it sets up.
 */
#include "shell/Business/Auth/NetPointSelect/DWKAddressPickerManager.h"

#include <algorithm>

#include "os/ui/Screen.h"
#include "shell/Business/Auth/NetPointSelect/DWKAddressPicker.h"

namespace {

constexpr double kSheetHeight = 261;
const char* const kNoHKMCTWRegions[] = {"香港", "台湾", "澳门", "海外"};
// Old division tables list a catch-all district under many cities; it is no place a courier works.
constexpr const char* kOtherDistrictName = "其它区";

// An empty text counts as no code, so the defaults replace both.
bool isEmpty(const std::optional<std::string>& code) { return !code || code->empty(); }

// Two absent codes do not match, so a row without a code is never taken for an empty selection.
bool sameCode(const DWKAddressInfoModel& row, const std::optional<std::string>& code) {
  return row.areaCode && code && *row.areaCode == *code;
}

// Gives the first matching row, or -1 when there is none; callers must test for row >= 0 before
// indexing.
long indexOfCode(const DWKAddressPickerManager::AreaList& rows, const std::optional<std::string>& code) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (sameCode(rows[i], code)) return static_cast<long>(i);
  }
  return -1;
}

// An empty list gives no code, so choosing a city without districts leaves the district code
// absent.
std::optional<std::string> firstCode(const DWKAddressPickerManager::AreaList& rows) {
  if (rows.empty()) return std::nullopt;
  return rows.front().areaCode;
}

}  // namespace

// Construction happens here and not in the constructor because the sheet takes a shared pointer to
// the manager as its delegate, which needs the manager to be owned by a shared pointer already.
std::shared_ptr<DWKAddressPickerManager> DWKAddressPickerManager::managerWithDataSource(
    std::shared_ptr<DWKAddressPickerManagerDataSource> dataSource, const DWKAddressDatabaseManager::AreaTable* table) {
  auto manager = std::make_shared<DWKAddressPickerManager>();
  // A missing data source is replaced by an empty one, so later steps can use dataSource_ without
  // a null test.
  manager->dataSource_ = dataSource ? std::move(dataSource) : std::make_shared<DWKAddressPickerManagerDataSource>();
  manager->initCodeData();
  manager->initPickerViewWithTitle(manager->dataSource_->title);
  if (table) {
    manager->initPickerViewDataSource(*table);
  } else {
    auto& shared = DWKAddressDatabaseManager::sharedInstance();
    manager->initPickerViewDataSource({shared.provinceArray(), shared.cityDict(), shared.districtDict()});
  }
  // The view is held weakly; when it is gone or was never given, the sheet is made but joins no
  // view.
  if (auto bindView = manager->dataSource_->bindView.lock()) bindView->addSubview(manager->qzPickerView_);
  return manager;
}

DWKAddressPickerManager::~DWKAddressPickerManager() {
  if (qzPickerView_) qzPickerView_->setDelegate(nullptr);
}

void DWKAddressPickerManager::initCodeData() {
  if (isEmpty(currentProvinceAreaCode_)) currentProvinceAreaCode_ = kDWKDefaultProvinceCode;
  if (isEmpty(currentCityAreaCode_)) currentCityAreaCode_ = kDWKDefaultCityCode;
  if (isEmpty(currentDistrictCode_)) currentDistrictCode_ = kDWKDefaultDistrictCode;
}

void DWKAddressPickerManager::initPickerViewWithTitle(const std::optional<std::string>& title) {
  const os::ui::Rect screen = os::ui::Screen::main().bounds;
  // The sheet sits at the bottom edge over the full width: on a screen 667 high its top is at 667
  // - 261 = 406.
  qzPickerView_ = DWKPickerView::create(
      os::ui::Rect{0, screen.size.height - kSheetHeight, screen.size.width, kSheetHeight}, title);
  qzPickerView_->setDelegate(shared_from_this_as<DWKAddressPickerManager>());
}

// Copies the table and filters the copies, so the shared table keeps its full content.
void DWKAddressPickerManager::initPickerViewDataSource(const DWKAddressDatabaseManager::AreaTable& table) {
  provinceArray_ = table.provinces;
  if (dataSource_->noHKMCTW) {
    auto filter = dataSource_->filterArray.value_or(std::vector<std::string>{});
    for (const char* region : kNoHKMCTWRegions) filter.emplace_back(region);
    // The widened list is written back to the owner's data source object, where the owner can see
    // the added names.
    dataSource_->filterArray = std::move(filter);
  }
  if (dataSource_->filterArray) {
    const auto& filter = *dataSource_->filterArray;
    std::erase_if(provinceArray_, [&](const DWKAddressInfoModel& province) {
      // A province without a name cannot match a prefix and stays in the list.
      if (!province.areaName) return false;
      return std::any_of(filter.begin(), filter.end(), [&](const std::string& prefix) {
        // Compares only the beginning, so "香港" also removes a longer name such as "香港特别行政区". An
        // empty prefix would match every name.
        return province.areaName->compare(0, prefix.size(), prefix) == 0;
      });
    });
  }
  cityDict_ = table.cities;
  districtDict_.clear();
  for (const auto& [code, districts] : table.districts) {
    AreaList kept;
    for (const auto& district : districts) {
      if (district.areaName && *district.areaName == kOtherDistrictName) continue;
      kept.push_back(district);
    }
    // A city keeps its entry even when all its districts were dropped; its third column is then
    // empty.
    districtDict_[code] = std::move(kept);
  }
}

DWKAddressPickerManager::AreaList DWKAddressPickerManager::citiesOf(const std::optional<std::string>& code) const {
  if (!code) return {};
  auto it = cityDict_.find(*code);
  return it == cityDict_.end() ? AreaList{} : it->second;
}

// An absent or unknown code gives an empty list, which shows as a column without rows.
DWKAddressPickerManager::AreaList DWKAddressPickerManager::districtsOf(const std::optional<std::string>& code) const {
  if (!code) return {};
  auto it = districtDict_.find(*code);
  return it == districtDict_.end() ? AreaList{} : it->second;
}

std::shared_ptr<DWKAddressPickerModel> DWKAddressPickerManager::addressItem() {
  if (!addressPickerItem_) return currentAddressModel();
  return addressPickerItem_;
}

// The defaults go in before the reload because the row counts are derived from the codes. The
// snapshot is renewed too, so a cancel after this call returns to these codes.
std::shared_ptr<DWKAddressPickerModel> DWKAddressPickerManager::currentAddressModel() {
  initCodeData();
  qzPickerView_->reload();
  turnWheelToCurrentCodes();
  takeSnapshot();
  addressPickerItem_ =
      getAddressPickerItemByCurrentProvinceCode(currentProvinceAreaCode_, currentCityAreaCode_, currentDistrictCode_);
  return addressPickerItem_;
}

// Works from left to right, since each list depends on the code chosen in the column before it.
// With the default codes it finds "330000" among the provinces, "330100" among that province's
// cities and "330110" among that city's districts.
void DWKAddressPickerManager::turnWheelToCurrentCodes() {
  auto wheel = qzPickerView_->pickerView();
  if (long row = indexOfCode(provinceArray_, currentProvinceAreaCode_); row >= 0) {
    wheel->selectRow(row, 0, true);
    // Fills the list only if nothing has done so yet; afterwards the row-count callback, the item
    // builder and the column turns keep it current.
    if (!cityArraySet_) {
      cityArray_ = citiesOf(currentProvinceAreaCode_);
      cityArraySet_ = true;
    }
  }
  wheel->reloadComponent(1);
  if (long row = indexOfCode(cityArray_, currentCityAreaCode_); row >= 0) {
    wheel->selectRow(row, 1, true);
    if (!districtArraySet_) {
      districtArray_ = districtsOf(currentCityAreaCode_);
      districtArraySet_ = true;
    }
  }
  wheel->reloadComponent(2);
  if (long row = indexOfCode(districtArray_, currentDistrictCode_); row >= 0) wheel->selectRow(row, 2, true);
}

// A new snapshot overwrites the one before, so only the latest can be restored.
void DWKAddressPickerManager::takeSnapshot() {
  currentProvinceAreaCodeTmp_ = currentProvinceAreaCode_;
  currentCityAreaCodeTmp_ = currentCityAreaCode_;
  currentAreaCodeTmp_ = currentDistrictCode_;
  hasSnapshot_ = true;
}

// The parameters are only copied into the item; the names come from the current codes. Callers
// must therefore pass the current codes, or codes and names will disagree. As a side effect the
// city and district lists are derived anew.
std::shared_ptr<DWKAddressPickerModel> DWKAddressPickerManager::getAddressPickerItemByCurrentProvinceCode(
    const std::optional<std::string>& provinceCode, const std::optional<std::string>& cityCode,
    const std::optional<std::string>& districtCode) {
  std::optional<std::string> provinceName, cityName, districtName;
  if (long row = indexOfCode(provinceArray_, currentProvinceAreaCode_); row >= 0) {
    provinceName = provinceArray_[static_cast<std::size_t>(row)].areaName;
  }
  cityArray_ = citiesOf(currentProvinceAreaCode_);
  cityArraySet_ = true;
  if (long row = indexOfCode(cityArray_, currentCityAreaCode_); row >= 0) {
    cityName = cityArray_[static_cast<std::size_t>(row)].areaName;
  }
  districtArray_ = districtsOf(currentCityAreaCode_);
  districtArraySet_ = true;
  // A city without districts gives the name "", while a code not found in a filled list leaves the
  // name absent.
  if (districtArray_.empty()) {
    districtName = std::string();
  } else if (long row = indexOfCode(districtArray_, currentDistrictCode_); row >= 0) {
    districtName = districtArray_[static_cast<std::size_t>(row)].areaName;
  }
  return std::make_shared<DWKAddressPickerModel>(provinceCode, provinceName, cityCode, cityName, districtCode,
                                                 districtName);
}

// Takes over all three codes, even absent ones, which initCodeData later replaces by the defaults.
// The wheel is not turned here; that waits for the next showing or currentAddressModel. The item
// itself is stored and passed on unchanged, while looked-up values go only into the manager's own
// fields.
void DWKAddressPickerManager::setAddressItem(const std::shared_ptr<DWKAddressPickerModel>& item) {
  if (!item) return;
  provinceName_ = item->provinceName;
  cityName_ = item->cityName;
  districtName_ = item->districtName;
  currentProvinceAreaCode_ = item->provinceCode;
  currentCityAreaCode_ = item->cityCode;
  currentDistrictCode_ = item->districtCode;
  addressPickerItem_ = item;
  // An item that has only a province code gets its name from the table.
  if (!item->provinceName) {
    if (long row = indexOfCode(provinceArray_, item->provinceCode); row >= 0) {
      currentProvinceAreaCode_ = provinceArray_[static_cast<std::size_t>(row)].areaCode;
      provinceName_ = provinceArray_[static_cast<std::size_t>(row)].areaName;
    }
  }
  // An item that has only a province name gets its code from the first province with exactly that
  // name.
  if (!item->provinceCode) {
    for (const auto& province : provinceArray_) {
      if (province.areaName && province.areaName == item->provinceName) {
        currentProvinceAreaCode_ = province.areaCode;
        provinceName_ = province.areaName;
        break;
      }
    }
  }
  // Runs after the province is settled, because cities are searched only within it. A city found
  // by name takes the table's code in place of the item's; without a match the item's code stays.
  if (currentProvinceAreaCode_) {
    for (const auto& city : citiesOf(currentProvinceAreaCode_)) {
      if (city.areaName && city.areaName == item->cityName) {
        currentCityAreaCode_ = city.areaCode;
        cityName_ = city.areaName;
      }
    }
  }
  if (auto d = delegate()) d->managerDidChangeWithaddressItem(*this, addressPickerItem_);
}

void DWKAddressPickerManager::showPickerView() {
  // The selection from before this showing is what "取消" puts back; the wheel shows the selection.
  initCodeData();
  turnWheelToCurrentCodes();
  takeSnapshot();
  // The wheel already stands on the selection when the sheet appears. The delegate is then told at
  // once, so it knows the area even if no column is turned.
  qzPickerView_->show();
  auto item = addressItem();
  if (auto d = delegate()) d->managerDidChangeWithaddressItem(*this, item);
}

void DWKAddressPickerManager::hidePickerView() { qzPickerView_->hide(); }

void DWKAddressPickerManager::cancelPickerView(DWKPickerView&) {
  // Without a snapshot the selection stays as it is.
  if (hasSnapshot_) {
    currentProvinceAreaCode_ = currentProvinceAreaCodeTmp_;
    currentCityAreaCode_ = currentCityAreaCodeTmp_;
    currentDistrictCode_ = currentAreaCodeTmp_;
    currentProvinceAreaCodeTmp_.reset();
    currentCityAreaCodeTmp_.reset();
    currentAreaCodeTmp_.reset();
    // The snapshot is used up, so a second cancel without a new showing changes nothing in the
    // selection.
    hasSnapshot_ = false;
  }
  hidePickerView();
  // Building the item from the restored codes also brings the city and district lists back in line
  // with them. The stored item is not replaced.
  auto item =
      getAddressPickerItemByCurrentProvinceCode(currentProvinceAreaCode_, currentCityAreaCode_, currentDistrictCode_);
  if (auto d = delegate()) d->managerDidCancelWithaddressItem(*this, item);
}

void DWKAddressPickerManager::selectedPickerView(DWKPickerView&) {
  hidePickerView();
  addressPickerItem_ =
      getAddressPickerItemByCurrentProvinceCode(currentProvinceAreaCode_, currentCityAreaCode_, currentDistrictCode_);
  // Drops the snapshot, so a later cancel cannot undo a confirmed choice.
  hasSnapshot_ = false;
  if (auto d = delegate()) d->managerDidFinishSelectionWithaddressItem(*this, addressPickerItem_);
}

long DWKAddressPickerManager::numberOfComponentsInPickerView(os::ui::PickerView&) { return 3; }

// Counting also derives the column's list from the current code, so the titles asked for next come
// from the same list as the count.
long DWKAddressPickerManager::pickerViewNumberOfRowsInComponent(os::ui::PickerView&, long component) {
  switch (component) {
    case 0:
      return static_cast<long>(provinceArray_.size());
    case 1:
      cityArray_ = citiesOf(currentProvinceAreaCode_);
      cityArraySet_ = true;
      return static_cast<long>(cityArray_.size());
    case 2:
      districtArray_ = districtsOf(currentCityAreaCode_);
      districtArraySet_ = true;
      return static_cast<long>(districtArray_.size());
    default:
      return 0;
  }
}

std::optional<std::string> DWKAddressPickerManager::pickerViewTitleForRow(os::ui::PickerView&, long row,
                                                                         long component) {
  switch (component) {
    case 0:
      return DWKAddressPicker::stringValueForRow(row, provinceArray_);
    case 1:
      return DWKAddressPicker::stringValueForRow(row, cityArray_);
    case 2:
      return DWKAddressPicker::stringValueForRow(row, districtArray_);
    default:
      return std::string();
  }
}

// Reports a fresh item without storing it; addressItem keeps giving the stored one until the
// choice is confirmed.
void DWKAddressPickerManager::tellChange() {
  auto item =
      getAddressPickerItemByCurrentProvinceCode(currentProvinceAreaCode_, currentCityAreaCode_, currentDistrictCode_);
  if (auto d = delegate()) d->managerDidChangeWithaddressItem(*this, item);
}

// A turn resets every column to its right to the first row. If a new province's first city is
// "330100" and that city's first district is "330110", those two become the selection.
void DWKAddressPickerManager::pickerViewDidSelectRow(os::ui::PickerView& wheel, long row, long component) {
  if (component == 0) {
    const DWKAddressInfoModel* province = DWKAddressPicker::itemOrNilAtRow(row, provinceArray_);
    currentProvinceAreaCode_ = province ? province->areaCode : std::nullopt;
    cityArray_ = citiesOf(currentProvinceAreaCode_);
    wheel.reloadComponent(1);
    wheel.selectRow(0, 1, true);
    // Must be set before column 2 is reloaded, because the row-count callback derives the
    // districts from this code.
    currentCityAreaCode_ = firstCode(cityArray_);
    districtArray_ = districtsOf(currentCityAreaCode_);
    wheel.reloadComponent(2);
    wheel.selectRow(0, 2, true);
    currentDistrictCode_ = firstCode(districtArray_);
  } else if (component == 1) {
    const DWKAddressInfoModel* city = DWKAddressPicker::itemOrNilAtRow(row, cityArray_);
    currentCityAreaCode_ = city ? city->areaCode : std::nullopt;
    districtArray_ = districtsOf(currentCityAreaCode_);
    wheel.reloadComponent(2);
    wheel.selectRow(0, 2, true);
    currentDistrictCode_ = firstCode(districtArray_);
  } else if (component == 2) {
    const DWKAddressInfoModel* district = DWKAddressPicker::itemOrNilAtRow(row, districtArray_);
    currentDistrictCode_ = district ? district->areaCode : std::nullopt;
  } else {
    // An unknown column changes nothing, so the delegate is not told.
    return;
  }
  tellChange();
  wheel.reloadAllComponents();
}
