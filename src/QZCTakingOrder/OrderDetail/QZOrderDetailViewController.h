#pragma once
// The order detail page, opened with the order's id (from the my-orders list for orders that are no
// longer waiting for pick-up). This build has its least form: the page is registered and opens with
// the order's id shown; the detail itself belongs to the order-handling screens. Main thread only.
#include <optional>
#include <string>

#include "os/ui/Label.h"
#include "ui/QZInternalBaseViewController.h"

class QZOrderDetailViewController : public QZInternalBaseViewController {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_OrderDetail";
  static constexpr const char* kTitle = "订单详情";

  const std::optional<std::string>& orderId() const { return orderId_; }
  void setOrderId(std::optional<std::string> orderId) { orderId_ = std::move(orderId); }
  std::shared_ptr<os::ui::Label> orderIdLabel() const { return orderIdLabel_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  std::optional<std::string> orderId_;
  std::shared_ptr<os::ui::Label> orderIdLabel_;
};
