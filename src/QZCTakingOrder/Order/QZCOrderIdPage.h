#pragma once
// What the order pages opened with an order's id have in common while they stand in their least form:
// the id, the page's title and tracking name, and the id shown on the page. The pick-up page and the
// order detail page derive from it. Main thread only.
#include <optional>
#include <string>

#include "os/ui/Label.h"
#include "ui/QZInternalBaseViewController.h"

class QZCOrderIdPage : public QZInternalBaseViewController {
 public:
  const std::optional<std::string>& orderId() const { return orderId_; }
  void setOrderId(std::optional<std::string> orderId) { orderId_ = std::move(orderId); }
  std::shared_ptr<os::ui::Label> orderIdLabel() const { return orderIdLabel_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 protected:
  QZCOrderIdPage(std::string title, std::string pageName) : title_(std::move(title)), pageName_(std::move(pageName)) {}

 private:
  std::string title_, pageName_;
  std::optional<std::string> orderId_;
  std::shared_ptr<os::ui::Label> orderIdLabel_;
};
