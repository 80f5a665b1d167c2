/*
 * Keeps the courier's orders in two lists, in process and complete, and publishes both together.
 * Pages arrive through loadMore, which appends to the lists, while loadData empties them and
 * starts again at page 1. Between loads, the action watch set up in create passes order changes to
 * orderChange, which moves, replaces or adds single orders without a request.
 */
#include "QZCTakingOrder/MyOrder/QZMyOrderListViewModel.h"

#include <algorithm>

#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"

#include "os/foundation/Format.h"

namespace {

std::vector<QZOrder>::iterator findOrder(std::vector<QZOrder>& list, const std::optional<std::string>& orderId) {
  return std::find_if(list.begin(), list.end(), [&](const QZOrder& o) { return o.orderId == orderId; });
}

}  // namespace

QZMyOrderListViewModel::QZMyOrderListViewModel() : myOrderService_(std::make_shared<QZCMyOrderService>()) {}

// Models have to be made here, because the constructor alone sets up no watch and order changes
// would not reach the lists.
std::shared_ptr<QZMyOrderListViewModel> QZMyOrderListViewModel::create() {
  auto vm = std::make_shared<QZMyOrderListViewModel>();
  vm->orders_ = std::make_unique<QZCActionWatch>(
      std::vector<std::string>{kQZCTakePackageKind, kQZCWaybillKind, kQZCCancelKind, kQZCGrabActionKind});
  QZMyOrderListViewModel* self = vm.get();  // the watch lives and dies with the model
  vm->orders_->onChange([self](const QZCActionWatch::Change& change) {
    if (!change.settled() && change.state != QZCActionKeeper::kChangedState) return;
    if (const auto* order = change.readAs<std::shared_ptr<QZOrder>>(); order && *order) self->orderChange(**order);
  });
  return vm;
}

void QZMyOrderListViewModel::setCommonCapability(const std::shared_ptr<QZViewControllerCommonCapability>& capability) {
  viewControllerCapability_ = capability;
  if (!capability) return;
  // The callbacks hold the model weakly, so the capability does not keep it alive and a refresh
  // after it is gone does nothing.
  std::weak_ptr<QZMyOrderListViewModel> weak = weak_from_this_as<QZMyOrderListViewModel>();
  capability->setInfiniteToRefreshBeginCallback([weak] {
    if (auto self = weak.lock()) self->loadMore();
  });
  capability->setPullToRefreshBeginCallback([weak] {
    if (auto self = weak.lock()) self->loadData();
  });
}

void QZMyOrderListViewModel::loadData() {
  pageIndex_ = 1;
  // Nothing is published at this point, so observers keep the previous rows until a page arrives.
  processList_.clear();
  completeList_.clear();
  loadMore();
}

void QZMyOrderListViewModel::loadMore() {
  if (viewControllerCapability_) viewControllerCapability_->showLoadingIndicator();
  std::weak_ptr<QZMyOrderListViewModel> weak = weak_from_this_as<QZMyOrderListViewModel>();
  myOrderService_->getMyOrders(
      os::Value(os::format("%d", pageIndex_)), os::Value(std::to_string(kPageSize)),
      [weak](std::optional<std::vector<QZOrder>> orders, bool isEnd) {
        auto self = weak.lock();
        if (!self) return;
        self->isEnd_ = isEnd;
        if (self->viewControllerCapability_) self->viewControllerCapability_->hideLoadingIndicator();
        if (!orders) return;  // a failed load keeps the page index and the lists
        // Advanced only on success: after page 1 loads the next request asks for page 2, while a
        // failed page is asked for again.
        ++self->pageIndex_;
        for (auto& order : *orders) {
          (order.hasFinished ? self->completeList_ : self->processList_).push_back(std::move(order));
        }
        self->publish();
      });
}

void QZMyOrderListViewModel::orderChange(const QZOrder& order) {
  // Only the in-process list is searched; orders already complete are not changed from here.
  auto inProcess = findOrder(processList_, order.orderId);
  bool found = inProcess != processList_.end();
  switch (order.orderStatus) {
    case QZOrderStatusFinished:
      // An order not in process is ignored, so a repeated finish does not add it to the complete
      // list twice.
      if (!found) return;
      processList_.erase(inProcess);
      completeList_.insert(completeList_.begin(), order);
      break;
    case QZOrderStatusCanceled: {
      if (!found) return;
      // The listed record is kept and only its status and wording change. It is copied first
      // because erasing invalidates the iterator.
      QZOrder cancelled = *inProcess;
      cancelled.orderStatus = QZOrderStatusCanceled;
      cancelled.orderStatusDesc = "已取消";
      processList_.erase(inProcess);
      completeList_.insert(completeList_.begin(), std::move(cancelled));
      break;
    }
    case QZOrderStatusWaitingForMailNo:
      if (!found) return;
      *inProcess = order;
      break;
    default:
      // Only an order waiting for pick-up, or one of type 11, may enter the list this way. One
      // already listed stays as it is, and nothing is published.
      if (order.orderStatus != QZOrderStatusWaitingForPickUp && order.orderType != 11) return;
      if (found) return;
      processList_.insert(processList_.begin(), order);
      break;
  }
  publish();
}

// Both lists go out in one set, so observers do not see an order missing from both or present in
// both during a move.
void QZMyOrderListViewModel::publish() { list.set({processList_, completeList_}); }
