#pragma once
// The courier's penalty page ("我的处罚"): the current records under their total (with the freeze
// notice of the cached courier info), then the history in grey; a full-page thanks when there is no
// record at all. A current record opens its order's detail page. The personal centre, the grab list's
// frozen banner and the home screen's warning open it by name (page role). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Punishment/QZCPunishmentService.h"
#include "QZCUser/Personel/QZCPersonelService.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableView.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZMyPunishmentTableviewCell : public os::ui::TableViewCell {
 public:
  QZMyPunishmentTableviewCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);
  void fillCellWithData(const std::shared_ptr<QZMyPunishmentModel>& record);
  void showDescriptionLabelWithContent(const std::string& text);
  void layoutSubviews() override;
  std::shared_ptr<os::ui::Label> reasonLabel() const { return reasonLabel_; }
  std::shared_ptr<os::ui::Label> timeLabel() const { return timeLabel_; }
  std::shared_ptr<os::ui::Label> orderNumberLabel() const { return orderNumberLabel_; }
  std::shared_ptr<os::ui::Label> scoreLabel() const { return scoreLabel_; }
  std::shared_ptr<os::ui::Label> descriptionLabel() const { return descriptionLabel_; }

 private:
  std::shared_ptr<os::ui::Label> reasonLabel_, timeLabel_, orderNumberLabel_, scoreLabel_, descriptionLabel_;
  std::shared_ptr<os::ui::ImageView> nextImageView_;
};

class QZNoDeductPointView : public os::ui::View {
 public:
  // Made with its picture and text in place.
  static std::shared_ptr<QZNoDeductPointView> create(const os::ui::Rect& frame);
  explicit QZNoDeductPointView(const os::ui::Rect& frame);
  void layoutSubviews() override;

 private:
  std::shared_ptr<os::ui::ImageView> imageView_;
  std::shared_ptr<os::ui::Label> descriptionLabel_;
};

class QZPunishDetailViewController : public QZCInternalBaseNavigationViewController,
                                     public os::ui::TableViewDataSource,
                                     public os::ui::TableViewDelegate {
 public:
  static constexpr const char* kTitle = "我的处罚";
  static constexpr const char* kPlaceholder = "表现不错没有被扣分诶，继续保持哦~";

  void viewDidLoad() override;
  void refreshPostmanInfo();
  // Reads the records. The table shows only once a reply has come: before, its total (0) and its
  // placeholder ("no deduction") would tell the courier something the server never said, so a failed
  // first reading leaves the page empty under the toast.
  void postmanPunishmentRecord();
  void jumpToPunishmentRulePage();
  // The rules page of an environment (0 online, 1 pre-release, 2 daily); absent for any other.
  static std::optional<std::string> rulePageAddress(long long environment);

  long numberOfSectionsInTableView(os::ui::TableView& t) override { (void)t; return 2; }
  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(os::ui::TableView& t, long section) override;
  std::optional<double> tableViewHeightForFooterInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForHeaderInSection(os::ui::TableView& t, long section) override;
  std::optional<os::ui::IndexPath> tableViewWillSelectRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;

  std::shared_ptr<os::ui::TableView> punishTableView() const { return punishTableView_; }
  std::shared_ptr<QZNoDeductPointView> noDeductPointView() const { return noDeductPointView_; }
  const QZMyPunishmentModel::Records& currentScoreArray() const { return currentScoreArray_; }
  const QZMyPunishmentModel::Records& historyScoreArray() const { return historyScoreArray_; }
  int totalScore() const { return totalScore_; }
  bool isLoading() const { return loading_; }

 private:
  std::shared_ptr<os::ui::TableView> punishTableView_;
  std::shared_ptr<QZNoDeductPointView> noDeductPointView_;
  std::shared_ptr<QZMyPunishmentModel> punishmentModel_;
  QZMyPunishmentModel::Records currentScoreArray_, historyScoreArray_;
  int totalScore_ = 0;
  std::shared_ptr<QZCPersonelService> postmanInfoService_;
  bool loading_ = false;
};
