#pragma once
// The pick-up page of a grabbed order, opened from the grab list and the my-orders list with the
// order's id. This build has its least form: the page is registered and opens with the order's id
// shown; loading the order, its timer panel and the pick-up actions belong to the order-handling
// screens. Main thread only.
#include "QZCTakingOrder/Order/QZCOrderIdPage.h"

class QZSenderOrderViewController : public QZCOrderIdPage {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_ToTake";
  static constexpr const char* kTitle = "待取件";
  QZSenderOrderViewController() : QZCOrderIdPage(kTitle, kPageName) {}
};
