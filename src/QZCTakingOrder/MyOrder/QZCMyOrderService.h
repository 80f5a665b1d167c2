#pragma once
// The courier's grabbed orders, page by page: pending task groups with their orders, and handled
// orders as one flat list; and the full-record call that answers whole order records. Keeps no state
// between calls; every service object owns its own gateway client.
//
// Every block runs on the main queue, as the gateway client delivers it. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QZCTakingOrder/MyOrder/QZCMyOrderListModel.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"

class QZCMyOrderService : public os::Object {
 public:
  using ListSuccess = std::function<void(bool isEnd, int64_t nextStartId, std::vector<QZCMyOrderListModel> unComplete,
                                         std::vector<QZCMyOrder> complete)>;
  using Failure = std::function<void(const os::ErrorRef& error)>;
  // The orders (absent when the call failed) and the end flag.
  using OrdersCompletion = std::function<void(std::optional<std::vector<QZOrder>> orders, bool isEnd)>;

  static constexpr const char* kMyGroupOrdersAPI = "vendrel.pobble.graborder.querymygrouporders";
  static constexpr const char* kMyOrdersAPI = "vendrel.pobble.graborder.querymyorders";

  QZCMyOrderService();

  // One page of "vendrel.pobble.graborder.querymygrouporders". `pageIndex` is the start id of the page:
  // 1 for the first one, then the last reply's next start id. A failure is logged and passed on as it is.
  // Returns the started request (nullptr when nothing could be sent).
  os::net::HttpTaskRef getMyOrderList(int64_t pageIndex, int64_t pageSize, ListSuccess success, Failure failure);

  // One page of whole order records ("vendrel.pobble.graborder.querymyorders"); the page index and size
  // go out as given (absent ones are left out). No pick-up window is built for these orders.
  os::net::HttpTaskRef getMyOrders(const os::Value& pageIndex, const os::Value& pageSize, OrdersCompletion complete);

  // The two reply parsers: group dictionaries to groups with their rows, and to one flat list of rows.
  // Every row takes its group's address and sender name and gets its pick-up window.
  static std::vector<QZCMyOrderListModel> unCompleteOrderDataSource(const os::Value& groups);
  static std::vector<QZCMyOrder> completeOrderDataSource(const os::Value& groups);

  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
