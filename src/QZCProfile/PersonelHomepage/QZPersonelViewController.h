#pragma once
// The courier's personal centre ("Me"): one table under a hidden navigation bar, the status card (name,
// head image, pick-ups, weekly on-time rate, good-remark stars, penalty state) followed by the rows of
// QZPersonelViewModel: wallet, profile, the automatic on-duty switch, web pages, tutorial, feedback,
// customer-service dial and log-out. The order-taking home screen opens it by name (page role).
//
// Every rebuild of the rows (a configuration change, a withdrawal) and every pull starts a user-info
// query; a success reloads the table, either outcome ends a running pull. Main thread only.
//
// The automatic on-duty switch is an action of the keeper (QZCActionKeeper, kind "autoOnline",
// QZCAutoOnlineActionKind), shown through the page's QZCActionWatch: kept for the courier before it is
// sent, one at a time (a toggle while one is out or held sends nothing: sent late, the earlier one could
// overtake it). The switch shows the state the service holds (QZCAutoOnlineActionKind::known(): read
// when the centre opens without one, and by every read and answer since), and while the centre's own
// switch is out, what the courier asked. One that never left the phone (no network, the service
// unreachable) is a plain failure like a refusal: its message shows (once the courier sees the page,
// when another page covers it), and nothing is held. One whose answer never came after it may have
// reached the server may have been made, or may still be made later (a request the server holds is
// carried out after the app gave up): it is held, across a relaunch and another courier's sign-in too,
// and the keeper reads the state the service holds by itself, with no page needed, until a read shows
// the state asked for, or the request is older than the gateway accepts a stamp (then it ends "not
// made", kQZCAutoOnlineNotMadeMessage, said once on this page). While it is held its row's second line
// is the kind's line (kQZCAutoOnlineHeldLine), a toggle says the kind's message; the page follows every
// read.
#include <memory>
#include <optional>

#include "QZCProfile/PersonelHomepage/QZPersonelCells.h"
#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/Button.h"
#include "os/ui/ProgressHUD.h"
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
  // Reads the automatic on-duty state the server holds and shows it (a held switch: the keeper reads it).
  void readAutoOnlineStatus();
  // A switch whose answer never came and that no read has shown made yet.
  bool isAutoOnlineUnconfirmed() const;
  // What the switch shows: the state the service holds (while the centre's own switch is out too, under
  // the page's loading).
  bool shownAutoOnline() const;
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
  QZCActionWatch autoOnlineWatch_{{kQZCAutoOnlineActionKind}};
  std::shared_ptr<os::ui::ProgressHUD> switchLoading_;  // while the centre's own switch is out
};
