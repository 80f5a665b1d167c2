#pragma once
// The my-orders tab of the order-taking home screen: the courier's pending task groups (one sender's
// orders each), then his handled orders, one per section, every order row with its remaining-time
// badge. Loads pages through its own QZCMyOrderService, starting again from the first page when told
// that orders changed (pushes 11, 12, 17, 18, 19, pull-to-refresh), and opens
// the pick-up page (status 2 or 5) or the order detail page for a tapped row.
// It starts again from the first page once an action of his orders settles (a grab, a take package, a
// waybill number, a cancellation: answered in time or settled by a read; the rule of its
// QZCActionWatch), and again when the network comes back if that reading did not.
//
// Loads: every load carries a generation; only the reply of the latest load is applied, so a reload
// never mixes its pages with those of an earlier load nor takes its next start id from one.
// Badges: one 0.1 s timer, holding the screen weakly, runs while the screen is shown and has rows; it
// stops when the screen disappears and when it goes.
// Holds: while a take package, waybill number or cancellation of an order is kept by the keeper (its
// answer lost, sent before a relaunch, or out from another page), the order's row says so in its status
// place (the kind's line, as the watch gives it), following the keeper.
// Outcomes: what became of a take package, waybill number or cancellation that the keeper settled
// after the page that sent it had gone (a relaunch, say) is told here once the list is seen.
//
// Main thread only; gateway and push results arrive on the main queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/MyOrder/QZCMyOrderListModel.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderService.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCUser/Push/QZCPushNotificationHandler.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Geometry.h"
#include "os/ui/TableView.h"
#include "ui/QZCEmptyResultView.h"
#include "ui/QZInternalBaseViewController.h"

class QZCMyOrderListViewController : public QZInternalBaseViewController,
                                     public QZCMessageHandler,
                                     public os::ui::TableViewDataSource,
                                     public os::ui::TableViewDelegate {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_OrderList";
  static constexpr int64_t kPageSize = 10;
  static constexpr double kBadgeRefreshInterval = 0.1;

  QZCMyOrderListViewController();
  ~QZCMyOrderListViewController() override;

  // Where the home screen places the list; set before the view loads.
  os::ui::Rect viewFrame() const { return viewFrame_; }
  void setViewFrame(const os::ui::Rect& frame) { viewFrame_ = frame; }

  // Starts over from the first page: empties the list at once, then loads (every reload trigger).
  void pullDownRefreshOrderListData();
  // Loads the next page from nextStartId.
  void pullUpRequestOrderListData();

  // Pushes 11, 12, 17, 18 and 19 reload the list; other types are ignored.
  void onReceiveMessage(const os::Value& message, long long type) override;
  void onPushChannelRestored() override { pullDownRefreshOrderListData(); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Table layout: pending groups first (a group of n >= 2 orders has a head row and n order rows),
  // then one section per handled order.
  long numberOfSectionsInTableView(os::ui::TableView& t) override;
  long tableViewNumberOfRowsInSection(os::ui::TableView& t, long section) override;
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(os::ui::TableView& t, long section) override;
  std::optional<double> tableViewHeightForFooterInSection(os::ui::TableView& t, long section) override;
  os::ui::ViewRef tableViewViewForHeaderInSection(os::ui::TableView& t, long section) override;
  void tableViewDidSelectRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& indexPath) override;

  // The order shown at an index path (an empty order where there is none).
  QZCMyOrder orderAtIndexPath(const os::ui::IndexPath& indexPath) const;
  bool isGroupHeadRow(const os::ui::IndexPath& indexPath) const;
  // Refreshes the badges of the rows that are on screen (the timer's work).
  void refreshTimeView();

  const std::vector<QZCMyOrderListModel>& unCompleteOrderArray() const { return unCompleteOrderArray_; }
  const std::vector<QZCMyOrder>& completeOrderArray() const { return completeOrderArray_; }
  int64_t nextStartId() const { return nextStartId_; }
  std::shared_ptr<QZCMyOrderService> myOrderService() const { return myOrderService_; }
  std::shared_ptr<os::ui::TableView> myOrderListTableView() const { return tableView_; }
  std::shared_ptr<QZCEmptyResultView> emptyResultView() const { return emptyResultView_; }
  // The running badge timer, if any.
  os::TimerRef updateTimer() const { return updateTimer_; }
  // Loads started and not yet answered or superseded.
  bool isLoading() const { return loading_; }
  // Replies that came back for a superseded load and were dropped (diagnostics).
  int droppedReplyCount() const { return droppedReplies_; }

 private:
  // The line of the order's kept action, as a row shows it.
  std::optional<std::string> holdLineOf(const std::optional<std::string>& orderId) const;
  // The rows on screen of the order show its kept action as the keeper holds it now.
  void showHoldOf(const std::string& orderId);
  // The screen a reply of load `generation` is for: none when the screen is gone, or when a newer load
  // has started (the reply is then counted as dropped, so the newer load's pages and cursor stand).
  static std::shared_ptr<QZCMyOrderListViewController> ownerOfReply(
      const std::weak_ptr<QZCMyOrderListViewController>& weak, uint64_t generation);
  const QZCMyOrder* orderPointer(const os::ui::IndexPath& indexPath) const;
  void startUpdateTimerIfNeeded();
  void stopUpdateTimer();
  void updateEmptyView();
  long pendingCount() const { return static_cast<long>(unCompleteOrderArray_.size()); }

  os::ui::Rect viewFrame_;
  std::shared_ptr<QZCMyOrderService> myOrderService_;
  std::vector<QZCMyOrderListModel> unCompleteOrderArray_;
  std::vector<QZCMyOrder> completeOrderArray_;
  int64_t nextStartId_ = 1;
  uint64_t loadGeneration_ = 0;
  bool loading_ = false;
  int droppedReplies_ = 0;
  bool shown_ = false;
  std::vector<os::ui::IndexPath> showCellArray_;
  os::TimerRef updateTimer_;
  std::shared_ptr<os::ui::TableView> tableView_;
  std::shared_ptr<QZCEmptyResultView> emptyResultView_;
  QZCActionWatch watch_;  // his order actions
  QZCActionWatch grabs_;  // his grabs: followed for the reading again only (the grab list tells them)
};
