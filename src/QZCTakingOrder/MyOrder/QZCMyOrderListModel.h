#pragma once
// One pending task group of the my-orders list: one sender's one or more orders.
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/MyOrder/QZCMyOrder.h"
#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZCMyOrderListModel : public QZCTrellisModel {
 public:
  std::optional<std::string> groupAddr;        // the sender's address
  std::optional<std::string> groupSenderName;  // the sender's name
  // Filled by the service from the group's task list (no reply key of its own).
  std::vector<QZCMyOrder> myOrders;

  OS_RECORD_DECLARE(QZCMyOrderListModel)
};
