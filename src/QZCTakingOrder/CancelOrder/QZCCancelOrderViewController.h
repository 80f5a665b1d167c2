#pragma once
// The cancellation screen, opened from the pick-up page with the order: it asks the server whether
// the order may be cancelled, then shows the form (summary and the server's reasons) or why not, and
// cancels with the chosen reason. After a cancellation the courier lands on the my-orders tab of the
// home screen. Main thread only; the service answers on the main queue and its blocks hold the screen
// weakly, except the delayed return, which holds it until it runs.
//
// A cancellation whose answer never came may have been made, or may still be made later (a request
// the server holds is carried out after the app has given up). It stays "being confirmed" for its
// order, on this screen and on any later cancellation screen of that order (the submit button reads
// "确认中"), and no cancellation of the order is sent again until the order's detail settles it: read at
// once, again after a growing wait (QZCConfirmRetry) while a screen of the order is shown, and at a tap
// on the submit button. Cancelled (-1): it went through and shows as the success it was. Picked up or
// done (30, 40): the server keeps the order and can no longer cancel it. Still to be picked up (20):
// unknown, unless it was sent longer ago than the gateway accepts a request's stamp, after which it
// can no longer be carried out. A read that fails leaves it being confirmed. A cancellation that
// provably never left the phone (no network, refused, host not found, TLS not established:
// os::net::mayHaveReachedServer) is a plain failure, and nothing is held.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViews.h"
#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "base/QZCConfirmRetry.h"
#include "os/foundation/Clock.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZCCancelOrderViewController : public QZCInternalBaseNavigationViewController {
 public:
  static constexpr const char* kTitle = "取消订单";
  // The submit button's title, and its title while the order's cancellation is being confirmed.
  static constexpr const char* kSubmitTitle = "取消订单";
  static constexpr const char* kConfirmingTitle = "确认中";
  // What a cancellation without an answer shows: while its outcome is unknown; when the order proved
  // kept by the server (picked up or done); when the request proved too old to be carried out.
  static constexpr const char* kUnconfirmedMessage = "网络异常，取消结果确认中";
  static constexpr const char* kKeptMessage = "订单未取消，订单当前状态不能取消";
  static constexpr const char* kNotMadeMessage = "订单未取消，请重试";
  // Seconds after which a cancellation request can no longer be carried out.
  static constexpr double kStampLifetime = QZCConfirmRetry::kStampLifetime;

  // Whether a cancellation of the order was sent and its outcome is not known yet.
  static bool isCancellationUnconfirmed(const std::string& orderId);
  // Forgets every unconfirmed cancellation, as a relaunch does (tests).
  static void forgetUnconfirmedCancellations();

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
  void cancelled();
  std::string orderIdText() const;
  // Reads the order to settle its unconfirmed cancellation; `speak`: the courier waits for it (the
  // loading indicator shows, and an unknown outcome says so).
  void confirmCancellation(bool speak);
  void settle(const QZOrderRef& fresh, bool speak);
  void updateSubmitTitle();
  std::shared_ptr<QZOrder> order_;
  std::vector<QZCOrderCancelReasonModel> reasons_;
  std::optional<std::string> refusal_;
  std::shared_ptr<QZCOrderCanCancelView> canCancelView_;
  std::shared_ptr<QZCOrderCanNotCancelView> canNotCancelView_;
  std::shared_ptr<QZCCollectOrderService> service_;
  std::unique_ptr<QZCConfirmRetry> retry_;
  bool busy_ = false;
};
