#pragma once
// The company chooser of manual verification: the companies taking part, in two groups — where the
// pick-up service is open (choosable) and where it is not yet (dimmed, not choosable). Choosing an
// open company hands its record to the opener and pops the page.
//
// Also its row DWKCompanyChooseTableviewCell and the company logo badge DWKAuthCompanyIconView.
//
// Main thread only. The list answer arrives on the main queue and holds the page until it has come.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/Label.h"
#include "os/ui/TableView.h"
#include "os/ui/TableViewCell.h"
#include "shell/Business/Auth/DWKAuthenticateManager.h"
#include "shell/Business/Auth/DWKCompanyChooseModel.h"
#include "shell/UI/Base/DWKViewController.h"
#include "shell/UI/Common/DWKWebImageView.h"

class DWKCompanyChooseTableviewCell : public os::ui::TableViewCell {
 public:
  DWKCompanyChooseTableviewCell(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier);
  // Fills the row; it shows the dimming view exactly when the row does not take touches (set first).
  void setCellWithData(const DWKCompanyChooseModel& model);
  std::shared_ptr<DWKWebImageView> headImgView() const { return headImgView_; }
  std::shared_ptr<os::ui::Label> nameLab() const { return nameLab_; }
  std::shared_ptr<os::ui::View> maskView() const { return maskView_; }
  // Fills the row; it shows the dimming view exactly when the row does not take touches (set first).
  void layoutSubviews() override;

 private:
  std::shared_ptr<DWKWebImageView> headImgView_;
  std::shared_ptr<os::ui::Label> nameLab_;
  std::shared_ptr<os::ui::View> maskView_;
};

// The company logo on a dark badge with its upper corners rounded.
class DWKAuthCompanyIconView : public os::ui::View {
 public:
  // The badge with its logo view in place (a view takes subviews only once it is owned, so build it
  // through these rather than the constructors).
  static std::shared_ptr<DWKAuthCompanyIconView> create(const os::ui::Rect& frame,
                                                        const std::optional<std::string>& imageUrl);
  // Stores a picture the badge does not show.
  static std::shared_ptr<DWKAuthCompanyIconView> create(const os::ui::Rect& frame, os::ui::ImageRef iconImage);
  DWKAuthCompanyIconView(const os::ui::Rect& frame, const std::optional<std::string>& imageUrl);
  DWKAuthCompanyIconView(const os::ui::Rect& frame, os::ui::ImageRef iconImage);
  const std::optional<std::string>& iconUrl() const { return iconUrl_; }
  os::ui::ImageRef iconImage() const { return iconImage_; }
  std::shared_ptr<DWKWebImageView> logoView() const { return logoView_; }
  void layoutSubviews() override;

 private:
  void prepare();
  void setUp();
  std::optional<std::string> iconUrl_;
  os::ui::ImageRef iconImage_;
  std::shared_ptr<DWKWebImageView> logoView_;
};

class DWKCompanyChooseViewController : public DWKViewController,
                                       public os::ui::TableViewDataSource,
                                       public os::ui::TableViewDelegate {
 public:
  using CompletionBlock = std::function<void(const std::shared_ptr<DWKCompanyChooseModel>&)>;

  DWKCompanyChooseViewController();
  ~DWKCompanyChooseViewController() override;

  void setCompletionBlock(CompletionBlock block) { completionBlock_ = std::move(block); }
  const DWKAuthenticateManager::Companies& openCompanyArray() const { return openCompanyArray_; }
  const DWKAuthenticateManager::Companies& unopenedCompanyArray() const { return unopenedCompanyArray_; }
  std::shared_ptr<DWKAuthenticateManager> authManager() const { return authManager_; }
  std::shared_ptr<os::ui::TableView> companyTableView() const { return companyTableView_; }

  void viewDidLoad() override;
  std::string className() const override { return "DWKCompanyChooseViewController"; }

  long numberOfSectionsInTableView(os::ui::TableView& t) override;
  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForHeaderInSection(os::ui::TableView& t, long section) override;
  void tableViewDidSelectRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;

 private:
  CompletionBlock completionBlock_;
  DWKAuthenticateManager::Companies openCompanyArray_, unopenedCompanyArray_;
  std::shared_ptr<DWKAuthenticateManager> authManager_;
  std::shared_ptr<os::ui::TableView> companyTableView_;
};
