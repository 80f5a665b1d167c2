#pragma once
// The grab list screen's duty switch, help-centre page and penalty views. QZCGrabOrderViewController
// derives from this class; the list itself (rows, loading, grabbing, pushes) is the screen's own.
//
// The duty button is one circle: small "下班" at the lower left while the courier is on duty, big
// "上班" centred low on the page while he is off duty, when the help-centre web page covers the list
// (never the toasts up on it).
// The button shows the state the service holds: as read, and as the switch's answer echoes it (an echo
// of the old state moves nothing); a tap while a switch request is in flight is ignored. Every switch is
// an action of the keeper (QZCActionKeeper, kind "duty", QZCDutyActionKind), shown through the page's
// QZCActionWatch: kept for the courier before it is sent, so a switch out when the app is killed is
// still his at the next start. A switch the server refused is a plain failure (its message shown), and
// so is one that provably never left the phone (no network, the service unreachable: the network's
// message shown, nothing held, the next tap sends again). A switch whose answer never came after it may
// have reached the server may have been made, or may still be made later (a request the server holds is
// carried out after the app gave up): it is held, and the keeper reads the duty state by itself (at
// once, after a growing wait, when the network comes back, at the courier's sign-in) until the state
// asked for shows, or the request is older than the gateway accepts a stamp (then it ends "not made",
// kQZCDutyNotMadeMessage, said once). While it is held the button keeps the form of the state the
// service holds and reads the kind's title ("确认中"), and a tap sends nothing: it says the kind's
// message (kQZCDutyHeldMessage) and reads the state. Every read of the held switch moves the button to
// the state read, with no page asking, and so does its settling; a switch settled by an answer this
// screen did not hear (sent by a list gone since: before a sign-out) has the state read again, and read
// again each time the network comes back until a read answers. The state is also read on pull-to-refresh
// (the screen calls judgeWorkStatus), on a tab switch (the home screen does) and as soon as the list or
// the courier's standing is read successfully again. The courier's standing (read each time the screen
// is about to appear) shows the floating penalty-warning button (warned) or the frozen-account panel
// (frozen: over the whole list, but never over the toasts up on it, said before the standing came back
// and told all the same); both open the penalty detail page. A refusal, or a switch ended "not made",
// that comes while another page covers the screen is shown once the courier sees the screen again.
//
// What the screen does with it, in its set-up (after the base page's viewDidLoad and the table):
//   setUpDutyViews();          // isOnDuty true, the small button; duty button, warning button and
//                              // help-centre web view added to the view (the web view hidden)
//   preLoadHelpCenterPage();
//   ... load the list ...
//   judgeWorkStatus();
// viewWillAppear / viewWillDisappear here bind and release the help page's container services and
// read the courier's standing; a screen that overrides them calls these first.
//
// The help-centre address is https in every environment (hosts: settings "web", "helpCenterHosts",
// by environment index); the courier id and session go into it only when that host is one of the
// service's own hosts ("serviceHosts"). Its "qzcNavigation" "openURL" handler answers only pages of
// the service's own hosts over https.
//
// Main thread only; gateway answers arrive on the main queue and are dropped when the screen has gone.
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/GrabOrder/QZCDutyActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZFrozenAccountView.h"
#include "QZCTakingOrder/GrabOrder/QZOnDutyView.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Value.h"
#include "os/ui/Button.h"
#include "os/ui/Geometry.h"
#include "os/web/WebView.h"
#include "ui/QZInternalBaseViewController.h"

class QZCGrabOrderViewModel;

// The help-centre page's path below its host.
inline constexpr const char* kQZCHelpCenterPath = "/pobble/deredov-ivod-urezed/entry.html";

class QZCGrabOrderDutyViewController : public QZInternalBaseViewController,
                                       public QZFrozenAccountViewDelegate,
                                       public os::web::WebViewDelegate {
 public:
  QZCGrabOrderDutyViewController();
  ~QZCGrabOrderDutyViewController() override;

  // The list view model shown now; its duty and courier-information calls are the ones used here.
  virtual std::shared_ptr<QZCGrabOrderViewModel> viewModel() const = 0;

  // The frame the host gives the screen before its view loads.
  const os::ui::Rect& viewFrame() const { return viewFrame_; }
  void setViewFrame(const os::ui::Rect& frame) { viewFrame_ = frame; }

  // The duty state the screen believes; true from the start.
  bool isOnDuty() const { return isOnDuty_; }
  void setIsOnDuty(bool onDuty) { isOnDuty_ = onDuty; }
  // A switch request is in flight (further taps are ignored meanwhile).
  bool isSwitchingDuty() const { return switchingDuty_; }

  // Each made on first use.
  std::shared_ptr<os::ui::Button> onDutyButton();
  std::shared_ptr<QZOnDutyView> onDutyView();  // never added to a view
  std::shared_ptr<QZFrozenAccountView> frozenAccountView();
  std::shared_ptr<os::ui::Button> warningButton();
  std::shared_ptr<os::web::WebView> helpCenterWebView();
  bool helpCenterServicesBound() const { return helpCenterServicesBound_; }

  void setUpDutyViews();
  // The duty button's big (off-duty, true) or small (on-duty, false) form.
  void setButtonBigSize(bool big);
  // Reads the duty state from the server and follows it; also stores the automatic on-duty switch. A
  // held switch is read by the keeper instead (the screen follows what it reads).
  void judgeWorkStatus();
  // A switch whose answer never came, and that no read has shown made yet (nor too old to be made).
  bool isDutyUnconfirmed() const;
  // Reads the duty state when it is unconfirmed (a read that succeeded elsewhere says the server answers).
  void confirmDutyIfUnconfirmed();
  // The duty button's action.
  void changeDutyStatus();
  // Loads the help-centre page into its web view.
  void preLoadHelpCenterPage();
  // Reads the courier's standing and shows the warning button or the frozen-account panel.
  void refreshPostmanInfo();
  // Opens the penalty detail page.
  void jumpToPunishDetail();
  void frozenAccountViewDidPressDetailButton(QZFrozenAccountView& view, os::ui::Button& button) override;

  // The help-centre address for an environment index (0 online, 1 pre-release, 2 daily; absent for
  // any other) with the courier id and session, when the host is one of the service's own.
  static std::optional<std::string> helpCenterAddress(long long environment, const std::optional<std::string>& courierId,
                                                      const std::optional<std::string>& sessionId);

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  os::ui::Rect viewFrame_;
  bool isOnDuty_ = true;
  bool switchingDuty_ = false;
  // A switch settled that this page neither heard the answer of nor saw read: the state is read again.
  bool settledUnheard_ = false;
  bool helpCenterServicesBound_ = false;
  QZCActionWatch dutyWatch_{{kQZCDutyActionKind}};
  std::shared_ptr<os::ui::Button> onDutyButton_;
  std::shared_ptr<QZOnDutyView> onDutyView_;
  std::shared_ptr<QZFrozenAccountView> frozenAccountView_;
  std::shared_ptr<os::ui::Button> warningButton_;
  std::shared_ptr<os::web::WebView> helpCenterWebView_;

  void showHelpCenterOverList();
  void dutyEchoed(bool wasOnDuty, bool nowOnDuty);
  // Moves the button (and the help page) to the state the service holds; stores the automatic switch.
  void followDutyState(bool online, bool autoOnline);
  // The keeper's news of the duty switch: the state read, the hold, its end.
  void dutyKeeperChanged(const QZCActionWatch::Change& change);
  // The duty button's title: the hold while a switch is held, else the form's own.
  void showDutyHold();
};
