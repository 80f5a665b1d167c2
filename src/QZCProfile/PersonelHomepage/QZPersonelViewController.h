#pragma once
// The courier's personal centre ("Me"): one table under a hidden navigation bar, the status card (name,
// head image, pick-ups, weekly on-time rate, good-remark stars, penalty state) followed by the rows of
// QZPersonelViewModel: wallet, profile, the automatic on-duty switch, web pages, tutorial, feedback,
// customer-service dial and log-out. The order-taking home screen opens it by name (page role).
//
// Every rebuild of the rows (a configuration change, a withdrawal) and every pull starts a user-info
// query; a success reloads the table, either outcome ends a running pull. Main thread only.
//
// The automatic on-duty switch sends one request at a time. One that never left the phone (no network,
// the service unreachable) is a plain failure like a refusal: its message shows (once the courier sees
// the page, when another page covers it), the switch shows the stored state, and nothing is held. One whose answer never came after it may have reached the server
// may have been made, or may still be made later (a request the server holds is carried out after the app gave up):
// the page reads the state the server holds and shows it, and the switch stays unconfirmed until a read
// shows the state asked for, or the request is older than the gateway accepts a stamp. Meanwhile a
// toggle sends nothing (a late request could overtake it), and the state is read again after a growing
// wait (QZCConfirmRetry) while the page lives; the page opened next, after a relaunch too, holds it
// again and reads it while it is unsettled (kAutoOnlineAskedKey).
#include <memory>
#include <optional>

#include "QZCProfile/PersonelHomepage/QZPersonelCells.h"
#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"
#include "base/QZCConfirmRetry.h"
#include "os/foundation/Clock.h"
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
  // Shown when a switch is tapped while an earlier one's outcome is not known yet.
  static constexpr const char* kAutoOnlineUnconfirmedMessage = "自动上班状态确认中，请稍后再试";
  // Seconds after which a switch request can no longer be carried out.
  static constexpr double kAutoOnlineStampLifetime = QZCConfirmRetry::kStampLifetime;
  // The unconfirmed switch, kept in the standard defaults so that a relaunch holds it too, until a read
  // settles it: {"courier_id": "10001", "auto_online": true, "sent_at_ms": 1765800000123}.
  static constexpr const char* kAutoOnlineAskedKey = "AUTO_ONLINE_STATUS_ASKED";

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
  // A switch whose answer never came and that no read has shown made yet.
  bool isAutoOnlineUnconfirmed() const { return askedAutoOnline_.has_value(); }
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
  std::optional<bool> askedAutoOnline_;  // the state an unanswered switch asked for
  os::Date askedAt_;
  // The signed-in courier's kept unanswered switch: held again when none is held here (a relaunch, a
  // page opened again), kept when one is left unanswered, forgotten once settled.
  void restoreAskedAutoOnline();
  void keepAskedAutoOnline();
  bool autoOnlineBusy_ = false;          // a switch or a read of its state is on its way
  std::unique_ptr<QZCConfirmRetry> autoOnlineRetry_;
};
