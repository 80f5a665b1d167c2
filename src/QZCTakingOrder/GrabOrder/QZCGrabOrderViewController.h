#pragma once
// The grab list: the task groups offered near the courier, the first tab of the order-taking home
// screen. One row per group; pull down to reload; a group whose pick-up window is longer than 30
// minutes is grabbed at once, a shorter one only through the confirm mask's button within its 5 s
// countdown. After a grab a one-order group opens its pick-up page and a larger group moves the home
// screen to its my-orders tab. Order pushes reload the list and, while the app is in front, play the
// new-order, company-order, appended-order or cancelled-order prompt. The duty switch, the help page
// and the penalty views come from the base class.
//
// Loads may overlap: a reply of an older load never replaces the list of a newer one. A grab runs one
// at a time; a confirmation while one is in flight only removes the mask.
//
// Every grab is an action of the keeper (QZCActionKeeper, kind "grab", QZCGrabActionKind), kept for
// the courier before it is sent, so a grab out when the app was killed is still his at the next start,
// and another courier signed in on the phone never sees it. A grab that provably never left the phone
// (no network, the service unreachable) is a plain failure: the network's message shows, nothing is
// held, and a tap grabs again. A grab whose answer never came after it may have reached the server may
// have been made, or may still be made later; and the service's "taken" answer (2001) may be his own
// grab from his other phone. Either is held (the page's QZCActionWatch): its row's button reads the
// kind's title ("确认中"), a tap says its message (kQZCGrabHeldMessage), and nothing is sent for the
// group again until the server's state tells the outcome, read by the keeper with no page needed (the
// list, then his orders; at once, after a growing wait, when the network comes back, at his sign-in)
// and at a tap on the group. The group among his orders: the grab went through, and shows as a
// success does ("抢单成功", the pick-up page of a one-order group over whatever page is on top, or his
// orders). Not among them: someone else has it or it was cancelled ("抢单未成功，订单已被抢走或已取消",
// or the service's own words after a 2001), or it can no longer be carried out once older than the
// gateway accepts a stamp ("抢单未成功，请重试"): said once the courier sees the list. Every list the
// keeper reads is shown. An outcome settled while no list was there (after a relaunch) is told by the
// next list shown.
//
// Main thread only. Gateway answers, pushes and the foreground notification arrive on the main queue;
// an answer that arrives after the screen has gone changes nothing on it (a grab's success still
// still settles the kept grab, after which the pages listing his orders read them again).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderDutyViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderTableViewCell.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewModel.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZXApplyOrderConfirmMaskView.h"
#include "base/QZCConfirmRetry.h"
#include "QZCUser/Push/QZCPushNotificationHandler.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/TableView.h"
#include "ui/QZCEmptyResultView.h"

class QZToastView;

inline constexpr const char* kQZCGrabListPageName = "Page_QZDTakingSDK_GrabList";
// A window longer than this (ms) is grabbed without confirmation.
inline constexpr std::int64_t kQZCGrabWithoutConfirmInterval = 1800000;
// Seconds after which a grab request can no longer be carried out.
inline constexpr double kQZCGrabStampLifetime = QZCConfirmRetry::kStampLifetime;

// The page that shows the grab list as its first tab (the order-taking home screen). After a grab that
// opens no pick-up page the grab list asks it for its my-orders tab: setSelectionState(1).
class QZCTakingOrderTabSwitching {
 public:
  virtual ~QZCTakingOrderTabSwitching() = default;
  virtual void setSelectionState(long long state) = 0;
};

class QZCGrabOrderViewController : public QZCGrabOrderDutyViewController,
                                   public os::ui::TableViewDataSource,
                                   public os::ui::TableViewDelegate,
                                   public QZCGrabOrderTableViewCellDelegate,
                                   public QZXApplyOrderConfirmMaskViewDelegate,
                                   public QZCMessageHandler {
 public:
  // The home screen's way: the empty list first.
  QZCGrabOrderViewController();
  explicit QZCGrabOrderViewController(std::shared_ptr<QZCGrabOrderViewModel> viewModel);
  ~QZCGrabOrderViewController() override;

  std::shared_ptr<QZCGrabOrderViewModel> viewModel() const override { return viewModel_; }
  void setViewModel(std::shared_ptr<QZCGrabOrderViewModel> viewModel) { viewModel_ = std::move(viewModel); }
  std::shared_ptr<os::ui::TableView> tableView() const { return tableView_.lock(); }
  bool operationInProgress() const { return operationInProgress_; }
  // A grab of the group ended without an answer (or "taken") and its outcome is not known yet.
  bool isGrabUnconfirmed(const std::string& groupId) const;
  // Made on first use.
  std::shared_ptr<QZXApplyOrderConfirmMaskView> applyOrderConfirmView();
  std::shared_ptr<QZCEmptyResultView> emptyResultView();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void configureData();
  void setupTableView();
  void refreshUI();
  void requestGrabOrdersData();
  void refreshDataAfterEnterForeground();
  // At once when the window is longer than 30 minutes, else through the confirm mask.
  void grabOrder(const std::shared_ptr<QZCGrabOrderCellViewModel>& row);
  void confirmToGrabOrder(const std::shared_ptr<QZCGrabOrderCellViewModel>& row);
  // The prompt of an order push: 10 "new_order", 11 "company_order", 12 "appending_order", 17
  // "cancel_order" when its "cancel_type" reads true; nothing for any other.
  void playAudio(long long type, const os::Value& message);
  // The notice of an order push as a local notification (nothing in the app sends one).
  void sendLocalNotification(const os::Value& message, long long msgType);
  // The notice text and user information sendLocalNotification hands over; absent: nothing is sent.
  static std::optional<std::pair<std::optional<std::string>, os::Value>> localNotificationFor(const os::Value& message,
                                                                                            long long msgType);

  // Fills a row from the row view model at its index, the screen as the row's delegate.
  void configureCell(QZCGrabOrderTableViewCell& cell, const os::ui::IndexPath& indexPath);

  // Push observer.
  void onReceiveMessage(const os::Value& message, long long type) override;
  void onPushChannelRestored() override;
  // Row and mask delegates.
  void tableViewCellDidPressGrabButton(QZCGrabOrderTableViewCell& cell, os::ui::Button& button) override;
  void confirmMaskViewDidPressCofirmButton(QZXApplyOrderConfirmMaskView& maskView, os::ui::Button& button) override;

  // Table data source and delegate.
  long tableViewNumberOfRowsInSection(os::ui::TableView& table, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& table,
                                                          const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& table,
                                                         const os::ui::IndexPath& indexPath) override;

 private:
  std::shared_ptr<QZCGrabOrderViewModel> viewModel_;
  std::weak_ptr<os::ui::TableView> tableView_;
  bool operationInProgress_ = false;
  std::shared_ptr<QZXApplyOrderConfirmMaskView> applyOrderConfirmView_;
  std::shared_ptr<QZCEmptyResultView> emptyResultView_;
  std::shared_ptr<os::ObserverToken> foregroundObserver_;
  bool observingPushes_ = false;
  // Load generations: every load gets the next number; a reply older than the list shown is dropped.
  std::uint64_t loadsStarted_ = 0;
  std::uint64_t listGeneration_ = 0;

  QZCActionWatch grabWatch_{{kQZCGrabActionKind}};

  std::shared_ptr<QZCGrabOrderCellViewModel> rowAt(long index) const;
  // A grab that was not made is said once the courier sees the list (another page may cover it when
  // the answer or the reading that settles it comes).
  void tellFailure(const std::string& text);
  // A one-task group with an order id opens its pick-up page; otherwise the home shows his orders, and
  // the outcome's words are said over the tabs (the list's own view has left the screen). Its toast is
  // owed to the courier it is told for (QZCActionWatch::owedTo): one still waiting as he signs out goes
  // back to the keeper for him, never shown on the sign-in page or to another courier.
  void grabSucceeded(const QZCActionOutcome& outcome);
  // The list load; `then` gets the new list, or nullptr when the load failed (quietly: no toast).
  void loadGrabOrders(bool quiet, std::function<void(std::shared_ptr<QZCGrabOrderViewModel>)> then);
  // A tap on a group whose grab is being confirmed sends nothing: it says so and reads the state.
  bool holdUnconfirmedGroup(const QZCGrabOrderCellViewModel& row);
  // The keeper's news of a grab: the list read, the hold, the outcome.
  void grabKeeperChanged(const QZCActionWatch::Change& change);
  // Tells the outcomes of grabs, once: a grab made opens its page.
  void tellGrabOutcomes(const std::vector<QZCActionOutcome>& outcomes);
  // Shows a list the keeper read as the newest one.
  void adoptList(std::shared_ptr<QZCGrabOrderViewModel> list);
  std::weak_ptr<QZCGrabOrderViewController> weakSelf();
};
