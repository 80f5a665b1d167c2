#pragma once
// The full-record form of the my-orders list: loads whole order records twenty at a time through the
// full-record call of QZCMyOrderService, splits them into orders in process and finished ones, and
// keeps both lists current with every order the pages learn changed (an action's settling with the order
// read, an answer in time, a grab's order returned, a page's own read: its watch, QZCActionWatch). `list` is
// always [processList, completeList] and is set once after every change, so an observer sees one update
// per change. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "QZCTakingOrder/MyOrder/QZCMyOrderService.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "os/foundation/Observable.h"
#include "os/foundation/Object.h"
#include "ui/QZViewControllerCommonCapability.h"

class QZMyOrderListViewModel : public os::Object {
 public:
  static constexpr int kPageSize = 20;

  // Makes the service and follows changed orders (its watch).
  static std::shared_ptr<QZMyOrderListViewModel> create();
  QZMyOrderListViewModel();

  // Stores the page's capability; its load-more start runs loadMore and its pull-to-refresh start loadData.
  void setCommonCapability(const std::shared_ptr<QZViewControllerCommonCapability>& capability);

  // From the first page again, both lists emptied.
  void loadData();
  // The next page.
  void loadMore();
  // An order as changed at the service.
  void orderChange(const QZOrder& order);

  int32_t pageIndex() const { return pageIndex_; }
  bool isEnd() const { return isEnd_; }
  const std::vector<QZOrder>& processList() const { return processList_; }
  const std::vector<QZOrder>& completeList() const { return completeList_; }
  os::Observable<std::vector<std::vector<QZOrder>>> list;
  std::shared_ptr<QZCMyOrderService> myOrderService() const { return myOrderService_; }

 private:
  void publish();
  int32_t pageIndex_ = 1;
  bool isEnd_ = false;
  std::vector<QZOrder> processList_, completeList_;
  std::shared_ptr<QZCMyOrderService> myOrderService_;
  std::shared_ptr<QZViewControllerCommonCapability> viewControllerCapability_;
  // His orders' actions and grabs: each order read with a settling, or changed past the keeper.
  std::unique_ptr<QZCActionWatch> orders_;
};
