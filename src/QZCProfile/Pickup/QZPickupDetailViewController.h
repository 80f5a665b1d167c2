/*
 * Splits the page into two passive views and the controller that feeds them. The panel and the
 * cell each take one week's record through setInfo and place their labels in layoutSubviews. The
 * controller owns the view model and the table, answers the table's questions from the view model,
 * and redraws when the view model reports a finished load.
 */
#pragma once
// The weekly pick-up statistics page ("周取件详情"): the running week in a panel at the head of the
// list, the past weeks below with their period, count, rate and "达标"/"未达". Pull reloads from page
// 1; scrolling to the end loads the next page while there is one. Opened by name from the personal
// centre's card (page role). Main thread only.
#include <memory>

#include "QZCProfile/Pickup/QZPickupDetailViewModel.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TableView.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

// Make it with create: the constructor only prepares the labels and the line, and create adds them
// as subviews. A panel built by the constructor alone would show none of them.
class QZThisWeekPickupView : public os::ui::View {
 public:
  static std::shared_ptr<QZThisWeekPickupView> create(const os::ui::Rect& frame);
  explicit QZThisWeekPickupView(const os::ui::Rect& frame);
  void setInfo(std::shared_ptr<QZWeaklyPerformanceInfo> info);
  void layoutSubviews() override;
  std::shared_ptr<os::ui::Label> takeNumLabel() const { return takeNumLabel_; }
  std::shared_ptr<os::ui::Label> timeNumLabel() const { return timeNumLabel_; }

 private:
  std::shared_ptr<os::ui::Label> weekLabel_, takeLabel_, timeLabel_, takeNumLabel_, timeNumLabel_;
  std::shared_ptr<os::ui::View> imaginaryLine_;
  std::shared_ptr<QZWeaklyPerformanceInfo> info_;
};

// Shows one past week. The tag always reads "达标" or "未达", following the record's reach flag.
class QZWeekPickupViewCell : public os::ui::TableViewCell {
 public:
  QZWeekPickupViewCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);
  void setInfo(std::shared_ptr<QZWeaklyPerformanceInfo> info);
  void layoutSubviews() override;
  std::shared_ptr<os::ui::Label> weekLabel() const { return weekLabel_; }
  std::shared_ptr<os::ui::Button> tagButton() const { return tagButton_; }

 private:
  std::shared_ptr<os::ui::Label> weekLabel_, takeLabel_, timeLabel_;
  std::shared_ptr<os::ui::Button> tagButton_;
};

// Acts as data source, delegate and URL navigator for the objects it creates. The view model holds
// it weakly as navigator, so the page's life does not depend on a load in flight.
class QZPickupDetailViewController : public QZCInternalBaseNavigationViewController,
                                     public os::ui::TableViewDataSource,
                                     public os::ui::TableViewDelegate {
 public:
  void viewDidLoad() override;
  std::shared_ptr<QZPickupDetailViewModel> viewModel() const { return viewModel_; }
  std::shared_ptr<os::ui::TableView> tableView() const { return tableView_; }
  std::shared_ptr<QZThisWeekPickupView> thisWeekView() const { return thisWeekView_; }

  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForHeaderInSection(os::ui::TableView& t, long section) override;
  std::optional<double> tableViewHeightForFooterInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForFooterInSection(os::ui::TableView& t, long section) override;

 private:
  // Needs the panel, table, view model and capability to be set already, since it and its callback
  // use them without null checks.
  void bindViewModel();
  void followMorePages();
  std::shared_ptr<QZThisWeekPickupView> thisWeekView_;
  std::shared_ptr<os::ui::TableView> tableView_;
  // Null until viewDidLoad; the row count is 0 until then.
  std::shared_ptr<QZPickupDetailViewModel> viewModel_;
  // Shared with the view model, which starts loads from its gestures, while the page ends its
  // refresh controls.
  std::shared_ptr<QZViewControllerCommonCapability> capability_;
};
