#pragma once
// The full-record form of the my-orders list: loads whole order records twenty at a time through the
// full-record call of QZCMyOrderService, splits them into orders in process and finished ones, and
// keeps both lists current when another page posts a changed order ("orderListChange"). `list` is
// always [processList, completeList] and is set once after every change, so an observer sees one update
// per change. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "QZCTakingOrder/MyOrder/QZCMyOrderService.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Observable.h"
#include "os/foundation/Object.h"
#include "ui/QZViewControllerCommonCapability.h"

class QZMyOrderListViewModel : public os::Object {
 public:
  static constexpr int kPageSize = 20;

  // Makes the service and observes "orderListChange".
  static std::shared_ptr<QZMyOrderListViewModel> create();
  QZMyOrderListViewModel();

  // Stores the page's capability; its load-more start runs loadMore and its pull-to-refresh start loadData.
  void setCommonCapability(const std::shared_ptr<QZViewControllerCommonCapability>& capability);

  // From the first page again, both lists emptied.
  void loadData();
  // The next page.
  void loadMore();
  // A changed order posted by another page (the notification's object is a QZOrder).
  void orderListChange(const os::Notification& notification);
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
};
