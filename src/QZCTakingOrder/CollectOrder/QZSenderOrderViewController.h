#pragma once
// The pick-up page of a grabbed order, opened from the grab list and the my-orders list with the
// order's id. This build has its least form: the page is registered and opens with the order's id
// shown; loading the order, its timer panel and the pick-up actions belong to the order-handling
// screens. Main thread only.
#include <optional>
#include <string>

#include "os/ui/Label.h"
#include "ui/QZInternalBaseViewController.h"

class QZSenderOrderViewController : public QZInternalBaseViewController {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_ToTake";
  static constexpr const char* kTitle = "待取件";

  const std::optional<std::string>& orderId() const { return orderId_; }
  void setOrderId(std::optional<std::string> orderId) { orderId_ = std::move(orderId); }
  std::shared_ptr<os::ui::Label> orderIdLabel() const { return orderIdLabel_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  std::optional<std::string> orderId_;
  std::shared_ptr<os::ui::Label> orderIdLabel_;
};
