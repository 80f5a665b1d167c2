#pragma once
// The cancellation screen, opened from the pick-up page with the order: it asks the server whether
// the order may be cancelled, then shows the form (summary and the server's reasons) or why not, and
// cancels with the chosen reason. After a cancellation the courier lands on the my-orders tab of the
// home screen. Main thread only; the service answers on the main queue and its blocks hold the screen
// weakly, except the delayed return, which holds it until it runs.
//
// The cancellation is an action of the one keeper (QZCActionKeeper, kind "cancel" of
// QZCOrderActionKinds.h): stored for the courier before it is sent. One whose answer never came may
// have been made, or may still be made later (a request the server holds is carried out after the app
// has given up): the keeper holds it for the order beyond this screen, after a relaunch too, reads the
// order until its state settles it and tells every page and list showing the order: cancelled (-1), it
// went through; picked up or done (30, 40), the server kept the order; still to be picked up (20),
// unknown until the request is older than the gateway accepts a stamp. Meanwhile this screen and any
// later cancellation screen of the order name the kept action on the submit button (its kind's line:
// "取消结果确认中", or "取件结果确认中" while a take package of the order is kept: QZCActionWatch), and a
// tap reads the order, sends nothing, and says the kept kind's words. Once any action of the order
// settles, whether it can still be cancelled is asked again (an order taken meanwhile offers no
// cancellation). A
// refusal because the order can no longer be cancelled (2311) is held and settled the same way, and
// one to the screen's first question reads the order: one already cancelled shows as the cancellation
// it is, never as a refusal. A cancellation that provably never left the phone (no network, refused,
// host not found, TLS not established: os::net::mayHaveReachedServer) is a plain failure, and nothing
// is held.
//
// The outcome is told on this screen once the courier sees it (unless another page told it first); the
// return to the home screen's my-orders tab 1.5 s later waits for it too, so it never takes away a page
// pushed over this one.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViews.h"
#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Clock.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZCCancelOrderViewController : public QZCInternalBaseNavigationViewController {
 public:
  static constexpr const char* kTitle = "取消订单";
  // The submit button's title.
  static constexpr const char* kSubmitTitle = "取消订单";
  // What a cancellation without an answer shows when the order proved kept by the server (picked up or
  // done).
  static constexpr const char* kKeptMessage = QZCOrderActions::kCancelKeptMessage;

  QZCCancelOrderViewController();

  // Whether a cancellation of the order was sent and its outcome is not known yet (not one a read
  // showed not made yet: the form offers it again).
  static bool isCancellationUnconfirmed(const std::string& orderId);

  std::shared_ptr<QZOrder> order() const { return order_; }
  void setOrder(std::shared_ptr<QZOrder> order) { order_ = std::move(order); }
  const std::vector<QZCOrderCancelReasonModel>& orderCancelReasons() const { return reasons_; }
  const std::optional<std::string>& orderCanNotCancelReasion() const { return refusal_; }
  std::shared_ptr<QZCOrderCanCancelView> orderCanCancelView();
  std::shared_ptr<QZCOrderCanNotCancelView> orderCanNotCancelView();
  std::shared_ptr<QZCCollectOrderService> collectOrderService();
  // The cancellation rules page (settings "web", "cancelRulesPage").
  static std::string cancelRulesPage();

  void viewDidLoad() override;
  // Asks whether the order can be cancelled (under the loading HUD unless `loading` is false) and shows
  // the form, or why not.
  void tidyDataSource(bool loading = true);
  // Cancels with the reason; while the order's cancellation is being confirmed it sends nothing and
  // reads the order instead (see above). A refusal of the server shows its message and the form stays
  // for another try.
  void cancelOrderWithCancelReason(const std::string& reason);
  // A cancellation or a read of its outcome is on its way from this screen.
  bool isBusy() const { return busy_; }

 private:
  // Says `text` once the courier sees the screen, then returns to the home screen's my-orders tab.
  void cancelled(const std::string& text);
  // Says what became of the order's actions, once the screen is seen.
  void toldOutcomes(const std::vector<QZCActionOutcome>& outcomes);
  // The order can no longer be cancelled: the form gives way to why.
  void showCannotCancel(const std::string& refusal);
  std::string orderIdText() const;
  // Has the keeper read the order to settle its kept action; the courier waits for it (the loading
  // indicator shows, and an unknown outcome says so).
  void confirmCancellation();
  // The courier waits for the keeper's read on its way (busy, the loading indicator); its end says an
  // outcome still unknown.
  void waitForRead();
  void endWait(const QZCActionWatch::ReadEnd& end);
  void keeperReported(const QZCActionWatch::Change& change);
  // The screen's first question was refused for the order's state: reads it.
  void readRefusedOrder(const std::string& refusal);
  void updateSubmitTitle();
  std::shared_ptr<QZOrder> order_;
  std::vector<QZCOrderCancelReasonModel> reasons_;
  std::optional<std::string> refusal_;
  std::shared_ptr<QZCOrderCanCancelView> canCancelView_;
  std::shared_ptr<QZCOrderCanNotCancelView> canNotCancelView_;
  std::shared_ptr<QZCCollectOrderService> service_;
  bool busy_ = false;
  bool waiting_ = false;  // the courier waits for the keeper's read
  bool leaving_ = false;  // cancelled: the screen leaves, nothing more is asked
  QZCActionWatch watch_;
};
