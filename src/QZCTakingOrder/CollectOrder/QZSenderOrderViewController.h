#pragma once
// The pick-up page of a grabbed order, opened from the grab list and the my-orders list with the
// order's id. This build has its least form: the page is registered and opens with the order's id
// shown; loading the order, its timer panel and the pick-up actions belong to the order-handling
// screens. Main thread only.
#include <memory>

#include "QZCTakingOrder/Order/QZCOrderIdPage.h"
#include "os/ui/Label.h"

class QZSenderOrderViewController : public QZCOrderIdPage {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_ToTake";
  static constexpr const char* kTitle = "待取件";
  QZSenderOrderViewController() : QZCOrderIdPage(kTitle, kPageName) {}

  // Opened right after the courier grabbed the order: the page adds its just-grabbed notice.
  static constexpr const char* kGrabbedNotice = "抢单成功，请尽快上门取件";
  bool isGetOrder() const { return isGetOrder_; }
  void setIsGetOrder(bool getOrder) { isGetOrder_ = getOrder; }
  std::shared_ptr<os::ui::Label> grabbedNoticeLabel() const { return grabbedNoticeLabel_; }

  void viewDidLoad() override;

 private:
  bool isGetOrder_ = false;
  std::shared_ptr<os::ui::Label> grabbedNoticeLabel_;
};
