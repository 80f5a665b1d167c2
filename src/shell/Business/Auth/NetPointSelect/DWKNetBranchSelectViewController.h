#pragma once
// The outlet page of the manual verification: the outlets of the courier's company in one district,
// the district chosen with the area picker (header row), and a field for an outlet that is not listed
// (footer row). "确定" hands back the outlet's name and the district's code and closes the page.
//
//   auto page = std::make_shared<DWKNetBranchSelectViewController>();
//   page->setPartnerCode(company.partnerCode);
//   page->setCompletionBlock([](const std::string& name, const std::optional<std::string>& districtCode) {...});
//   navigationController()->pushViewController(page, true);
//
// The answer is the outlet picked from the list or the typed name, whichever was confirmed last (a
// row picked, or an edit ended with text). A new list (another district) drops a picked outlet and
// disables "确定" until one is picked again; a typed name stays the answer. A failed query keeps the
// list shown before. Main thread only; the outlet answers come on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableView.h"
#include "os/ui/TextField.h"
#include "shell/Business/Auth/NetPointSelect/DWKAddressPickerManager.h"
#include "shell/Business/Auth/NetPointSelect/DWKNetBranchModel.h"
#include "shell/UI/Base/DWKViewController.h"

class DWKAuthenticateManager;

class DWKNetBranchSelectViewController : public DWKViewController,
                                         public os::ui::TableViewDataSource,
                                         public os::ui::TableViewDelegate,
                                         public os::ui::TextFieldDelegate,
                                         public QZPickerViewManagerDelegate {
 public:
  // Receives the outlet's name and the district's code.
  using CompletionBlock = std::function<void(const std::string& name, const std::optional<std::string>& districtCode)>;

  static constexpr double kHeaderHeight = 50;
  static constexpr double kFooterHeight = 60;

  DWKNetBranchSelectViewController();

  const std::optional<std::string>& partnerCode() const { return partnerCode_; }
  void setPartnerCode(std::optional<std::string> code) { partnerCode_ = std::move(code); }
  void setCompletionBlock(CompletionBlock block) { completionBlock_ = std::move(block); }

  const std::optional<std::vector<DWKNetBranchModel>>& netBranchModelList() const { return netBranchModelList_; }
  const std::optional<DWKNetBranchModel>& netBranchModel() const { return netBranchModel_; }
  long selectedCellIndex() const { return selectedCellIndex_; }
  bool inputNetBranch() const { return inputNetBranch_; }
  std::shared_ptr<DWKAuthenticateManager> authManager() const { return authManager_; }

  std::shared_ptr<DWKAddressPickerManager> pickerViewManager();
  std::shared_ptr<os::ui::TableView> netBranchTableView();
  std::shared_ptr<os::ui::Button> confirmButton();
  std::shared_ptr<os::ui::TextField> netBranchTextField();
  std::shared_ptr<os::ui::ImageView> selectImageView();  // the footer's mark
  std::shared_ptr<os::ui::Label> areaLabel();            // the header's area text

  void viewDidLoad() override;

  // Asks for the outlets of the partner in the picker's current district.
  void queryNetBranchData();
  // Hands the answer back and closes the page.
  void commitNetBranch();
  // The header's action: the area picker comes up.
  void showPickView();
  // The footer marked as the choice (the answer stays as it is).
  void selectFootView();
  // Takes the typed name: the keyboard closes, and a non-empty name becomes the answer.
  void endEditTextField();

  // Table
  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(os::ui::TableView& t, long section) override;
  std::optional<double> tableViewHeightForFooterInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForHeaderInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForFooterInSection(os::ui::TableView& t, long section) override;
  void tableViewDidSelectRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;

  // Text field
  void textFieldDidBeginEditing(os::ui::TextField& f) override;
  bool textFieldShouldReturn(os::ui::TextField& f) override;

  // Area picker
  void managerDidFinishSelectionWithaddressItem(DWKAddressPickerManager& manager,
                                                std::shared_ptr<DWKAddressPickerModel> item) override;
  void managerDidChangeWithaddressItem(DWKAddressPickerManager& manager,
                                       std::shared_ptr<DWKAddressPickerModel> item) override;
  void managerDidCancelWithaddressItem(DWKAddressPickerManager& manager,
                                       std::shared_ptr<DWKAddressPickerModel> item) override;

  std::string className() const override { return "DWKNetBranchSelectViewController"; }

 private:
  void clearRowMarks();
  void moveTableTo(double y);
  os::ui::ViewRef headerView();
  os::ui::ViewRef footerView();

  std::optional<std::string> partnerCode_;
  CompletionBlock completionBlock_;
  std::optional<std::vector<DWKNetBranchModel>> netBranchModelList_;
  std::optional<DWKNetBranchModel> netBranchModel_;
  long selectedCellIndex_ = 0;
  bool inputNetBranch_ = false;
  std::shared_ptr<DWKAddressPickerManager> pickerViewManager_;
  std::shared_ptr<DWKAuthenticateManager> authManager_;
  std::shared_ptr<os::ui::TableView> netBranchTableView_;
  std::shared_ptr<os::ui::Button> confirmButton_;
  std::shared_ptr<os::ui::TextField> netBranchTextField_;
  std::shared_ptr<os::ui::ImageView> selectImageView_;
  std::shared_ptr<os::ui::Label> areaLabel_;
  os::ui::ViewRef headerView_, footerView_;
};
