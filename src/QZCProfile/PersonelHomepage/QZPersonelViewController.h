#pragma once
// The courier's personal centre ("Me"): one table under a hidden navigation bar, the status card (name,
// head image, pick-ups, weekly on-time rate, good-remark stars, penalty state) followed by the rows of
// QZPersonelViewModel: wallet, profile, the automatic on-duty switch, web pages, tutorial, feedback,
// customer-service dial and log-out. The order-taking home screen opens it by name (page role).
//
// Every rebuild of the rows (a configuration change, a withdrawal) and every pull starts a user-info
// query; a success reloads the table, either outcome ends a running pull. Main thread only.
#include <memory>

#include "QZCProfile/PersonelHomepage/QZPersonelCells.h"
#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"
#include "os/ui/Button.h"
#include "os/ui/TableView.h"
#include "ui/QZCInternalBaseNavigationViewController.h"
#include "ui/QZNavigationBarLook.h"

class QZPersonelViewController : public QZCInternalBaseNavigationViewController,
                                 public QZActionSheetViewCellDelegate,
                                 public QZPersonalTopCellDelegate,
                                 public os::ui::TableViewDataSource,
                                 public os::ui::TableViewDelegate {
 public:
  ~QZPersonelViewController() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void refreshPage() override;
  void changeSwitchStatus(bool on) override;
  // Reads the automatic on-duty state the server holds into the stored switch and reloads the rows;
  // until it has answered, the page that opens next reads it again.
  void readAutoOnlineStatus();
  void personelTopCellDidPressPunishView() override;
  void returnAction();

  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;

  std::shared_ptr<os::ui::TableView> tableView() const { return tableView_; }
  std::shared_ptr<QZPersonelViewModel> viewModel() const { return viewModel_; }
  std::shared_ptr<QZCPersonelService> orderService();
  std::shared_ptr<os::ui::Button> returnButton();

 private:
  void bindViewModel();
  void confirmDial(const std::string& number, const std::string& address);
  void confirmLogout();

  std::shared_ptr<os::ui::TableView> tableView_;
  std::shared_ptr<QZPersonelViewModel> viewModel_;
  std::shared_ptr<QZCPersonelService> orderService_;
  std::shared_ptr<os::ui::Button> returnButton_;
  QZNavigationBarLook look_;
};
