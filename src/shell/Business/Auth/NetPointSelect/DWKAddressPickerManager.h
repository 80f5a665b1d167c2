#pragma once
// The area picker: three dependent wheel columns (province, city, district) over the area table, in a
// bottom sheet (DWKPickerView) with "取消" and "完成". The manager copies the table once, when it is
// made (a later download does not reach it), and keeps the selection as three codes, starting at
// province "330000", city "330100", district "330110" for any code that is empty.
//
//   auto source = std::make_shared<DWKAddressPickerManagerDataSource>("选择地区", view());
//   picker_ = DWKAddressPickerManager::managerWithDataSource(source);   // the sheet joins the view
//   picker_->setDelegate(self);
//   picker_->addressItem()->districtCode;   // the current area
//   picker_->showPickerView();
//
// Each showing takes a snapshot of the selection; "取消" puts the selection back to it and tells the
// delegate, "完成" keeps the selection's item and tells the delegate; turning a column tells the
// delegate of the change.
//
// Main thread only; the delegate is called on it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "os/ui/View.h"
#include "shell/Business/Auth/NetPointSelect/DWKAddressPickerModel.h"
#include "shell/Business/Auth/NetPointSelect/DWKPickerView.h"
#include "shell/Business/Auth/NetPointSelect/Manager/DWKAddressDatabaseManager.h"

class DWKAddressPickerManager;

class QZPickerViewManagerDelegate {
 public:
  virtual ~QZPickerViewManagerDelegate() = default;
  virtual void managerDidFinishSelectionWithaddressItem(DWKAddressPickerManager& manager,
                                                        std::shared_ptr<DWKAddressPickerModel> item) = 0;
  virtual void managerDidChangeWithaddressItem(DWKAddressPickerManager& manager,
                                               std::shared_ptr<DWKAddressPickerModel> item) = 0;
  virtual void managerDidCancelWithaddressItem(DWKAddressPickerManager& manager,
                                               std::shared_ptr<DWKAddressPickerModel> item) {
    (void)manager;
    (void)item;
  }
};

// How an owner sets a manager up.
class DWKAddressPickerManagerDataSource {
 public:
  DWKAddressPickerManagerDataSource() = default;
  DWKAddressPickerManagerDataSource(std::optional<std::string> title, const std::shared_ptr<os::ui::View>& bindView)
      : title(std::move(title)), bindView(bindView) {}

  std::optional<std::string> title;                      // shown in the sheet's toolbar
  std::weak_ptr<os::ui::View> bindView;                  // receives the sheet
  std::optional<std::vector<std::string>> filterArray;  // province names must not begin with these
  bool noHKMCTW = false;                                 // also leave out 香港, 台湾, 澳门, 海外
};

inline constexpr const char* kDWKDefaultProvinceCode = "330000";
inline constexpr const char* kDWKDefaultCityCode = "330100";
inline constexpr const char* kDWKDefaultDistrictCode = "330110";

class DWKAddressPickerManager : public os::Object, public DWKPickerDelegate {
 public:
  using AreaList = DWKAddressDatabaseManager::AreaList;
  using AreaMap = DWKAddressDatabaseManager::AreaMap;

  // Made over the shared area table (or `table` when given: tests).
  static std::shared_ptr<DWKAddressPickerManager> managerWithDataSource(
      std::shared_ptr<DWKAddressPickerManagerDataSource> dataSource,
      const DWKAddressDatabaseManager::AreaTable* table = nullptr);
  ~DWKAddressPickerManager() override;

  std::shared_ptr<DWKAddressPickerManagerDataSource> dataSource() const { return dataSource_; }
  std::shared_ptr<QZPickerViewManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QZPickerViewManagerDelegate> delegate) { delegate_ = std::move(delegate); }
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  std::shared_ptr<DWKPickerView> qzPickerView() const { return qzPickerView_; }

  const AreaList& provinceArray() const { return provinceArray_; }
  const AreaList& cityArray() const { return cityArray_; }
  const AreaList& districtArray() const { return districtArray_; }
  const std::optional<std::string>& currentProvinceAreaCode() const { return currentProvinceAreaCode_; }
  const std::optional<std::string>& currentCityAreaCode() const { return currentCityAreaCode_; }
  const std::optional<std::string>& currentDistrictCode() const { return currentDistrictCode_; }

  // The current item: computed by currentAddressModel the first time, afterwards the stored one.
  std::shared_ptr<DWKAddressPickerModel> addressItem();
  // Fills in the default codes, turns the wheel to the current codes and stores the item for them.
  std::shared_ptr<DWKAddressPickerModel> currentAddressModel();
  // An item with the given codes and the names found for the current codes.
  std::shared_ptr<DWKAddressPickerModel> getAddressPickerItemByCurrentProvinceCode(
      const std::optional<std::string>& provinceCode, const std::optional<std::string>& cityCode,
      const std::optional<std::string>& districtCode);
  // Adopts an item given from outside (its names and codes, the province and city looked up).
  void setAddressItem(const std::shared_ptr<DWKAddressPickerModel>& item);

  void showPickerView();
  void hidePickerView();

  // DWKPickerDelegate
  void cancelPickerView(DWKPickerView& pickerView) override;
  void selectedPickerView(DWKPickerView& pickerView) override;
  long numberOfComponentsInPickerView(os::ui::PickerView& p) override;
  long pickerViewNumberOfRowsInComponent(os::ui::PickerView& p, long component) override;
  std::optional<std::string> pickerViewTitleForRow(os::ui::PickerView& p, long row, long component) override;
  void pickerViewDidSelectRow(os::ui::PickerView& p, long row, long component) override;

  std::string className() const override { return "DWKAddressPickerManager"; }

  DWKAddressPickerManager() = default;

 private:
  void initCodeData();
  void initPickerViewWithTitle(const std::optional<std::string>& title);
  void initPickerViewDataSource(const DWKAddressDatabaseManager::AreaTable& table);
  // Turns the columns to the current codes (codes not found leave their column).
  void turnWheelToCurrentCodes();
  void takeSnapshot();
  AreaList citiesOf(const std::optional<std::string>& provinceCode) const;
  AreaList districtsOf(const std::optional<std::string>& cityCode) const;
  void tellChange();

  std::shared_ptr<DWKAddressPickerManagerDataSource> dataSource_;
  std::weak_ptr<QZPickerViewManagerDelegate> delegate_;
  long tag_ = 0;
  std::shared_ptr<DWKPickerView> qzPickerView_;
  AreaList provinceArray_, cityArray_, districtArray_;
  bool cityArraySet_ = false, districtArraySet_ = false;
  AreaMap cityDict_, districtDict_;
  std::optional<std::string> currentProvinceAreaCode_, currentCityAreaCode_, currentDistrictCode_;
  std::optional<std::string> currentProvinceAreaCodeTmp_, currentCityAreaCodeTmp_, currentAreaCodeTmp_;
  bool hasSnapshot_ = false;
  std::optional<std::string> provinceName_, cityName_, districtName_;
  std::shared_ptr<DWKAddressPickerModel> addressPickerItem_;
};
