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
// Main thread only. Gateway answers, pushes and the foreground notification arrive on the main queue;
// an answer that arrives after the screen has gone changes nothing on it (a grab's success still
// tells the my-orders list to reload).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderDutyViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderTableViewCell.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewModel.h"
#include "QZCTakingOrder/GrabOrder/QZXApplyOrderConfirmMaskView.h"
#include "QZCUser/Push/QZCPushNotificationHandler.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/TableView.h"
#include "ui/QZCEmptyResultView.h"

inline constexpr const char* kQZCGrabListPageName = "Page_QZDTakingSDK_GrabList";
// Posted (no object) after every successful grab: the my-orders list reloads.
inline constexpr const char* kQZCRequestMyOrderListDataNotification = "RequestMyOrderListData";
// A window longer than this (ms) is grabbed without confirmation.
inline constexpr std::int64_t kQZCGrabWithoutConfirmInterval = 1800000;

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

  std::shared_ptr<QZCGrabOrderCellViewModel> rowAt(long index) const;
  void grabSucceeded(const std::shared_ptr<QZCGrabOrderCellViewModel>& row);
  std::weak_ptr<QZCGrabOrderViewController> weakSelf();
};
