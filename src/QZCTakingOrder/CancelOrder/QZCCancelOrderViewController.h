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
// later cancellation screen of the order read "确认中" on the submit button (so they do while a take
// package or waybill number of the order is kept), and a tap reads the order and sends nothing. A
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
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Clock.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZCCancelOrderViewController : public QZCInternalBaseNavigationViewController {
 public:
  static constexpr const char* kTitle = "取消订单";
  // The submit button's title, and its title while the order's cancellation is being confirmed.
  static constexpr const char* kSubmitTitle = "取消订单";
  static constexpr const char* kConfirmingTitle = "确认中";
  // What a cancellation without an answer shows: while its outcome is unknown; when the order proved
  // kept by the server (picked up or done).
  static constexpr const char* kUnconfirmedMessage = "网络异常，取消结果确认中";
  static constexpr const char* kKeptMessage = QZCOrderActions::kCancelKeptMessage;

  // Whether a cancellation of the order was sent and its outcome is not known yet.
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
  void tidyDataSource();
  // Cancels with the reason; while the order's cancellation is being confirmed it sends nothing and
  // reads the order instead (see above). A refusal of the server shows its message and the form stays
  // for another try.
  void cancelOrderWithCancelReason(const std::string& reason);
  // A cancellation or a read of its outcome is on its way from this screen.
  bool isBusy() const { return busy_; }

 private:
  // `announced`: the keeper has told the lists already, and the words are its untold outcome (told here
  // unless another page told them first); else `text` is this screen's own answer.
  void cancelled(const std::string& text, bool announced);
  std::string orderIdText() const;
  // Has the keeper read the order to settle its kept action; the courier waits for it (the loading
  // indicator shows, and an unknown outcome says so).
  void confirmCancellation();
  // The courier waits for the keeper's read on its way (busy, the loading indicator); its end says an
  // outcome still unknown.
  void waitForRead();
  void endWait(bool stillHeld);
  void keeperReported(const os::Notification& notification);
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
};
