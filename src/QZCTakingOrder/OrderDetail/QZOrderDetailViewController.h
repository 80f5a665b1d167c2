#pragma once
// The order detail page, opened with the order's id (from the my-orders list for orders that are no
// longer waiting for pick-up). This build has its least form: the page is registered and opens with
// the order's id shown; the detail itself belongs to the order-handling screens. Main thread only.
#include "QZCTakingOrder/Order/QZCOrderIdPage.h"

class QZOrderDetailViewController : public QZCOrderIdPage {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_OrderDetail";
  static constexpr const char* kTitle = "订单详情";
  QZOrderDetailViewController() : QZCOrderIdPage(kTitle, kPageName) {}
};
