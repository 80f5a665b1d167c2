#pragma once
// The cancellation screen, opened from the pick-up page with the order: it asks the server whether
// the order may be cancelled, then shows the form (summary and the server's reasons) or why not, and
// cancels with the chosen reason. After a cancellation the courier lands on the my-orders tab of the
// home screen. Main thread only; the service answers on the main queue and its blocks hold the screen
// weakly, except the delayed return, which holds it until it runs.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViews.h"
#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "ui/QZCInternalBaseNavigationViewController.h"

class QZCCancelOrderViewController : public QZCInternalBaseNavigationViewController {
 public:
  static constexpr const char* kTitle = "取消订单";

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
  // Cancels with the reason. When no answer comes, the order is read again: cancelled, it shows as the
  // success it was; otherwise the failure shows and the my-orders list reads its orders again.
  void cancelOrderWithCancelReason(const std::string& reason);

 private:
  void cancelled();
  std::shared_ptr<QZOrder> order_;
  std::vector<QZCOrderCancelReasonModel> reasons_;
  std::optional<std::string> refusal_;
  std::shared_ptr<QZCOrderCanCancelView> canCancelView_;
  std::shared_ptr<QZCOrderCanNotCancelView> canNotCancelView_;
  std::shared_ptr<QZCCollectOrderService> service_;
};
