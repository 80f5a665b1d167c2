#pragma once
// What the order detail page loads: the order and its waybill label data, through the order detail
// service. Main thread only; the completion runs on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/OrderDetail/Service/QZCOrderDetailService.h"

class QZOrderDetailViewModel : public os::Object {
 public:
  QZOrderDetailViewModel() : orderDetailService(std::make_shared<QZCOrderDetailService>()) {}

  std::shared_ptr<QZCOrderDetailService> orderDetailService;
  std::optional<std::string> phone;  // the sender's, stored by the page on every display
  std::shared_ptr<QZOrder> order;

  // Both results unchanged; nil and nil on failure.
  void loadDataById(const std::optional<std::string>& orderId, QZCOrderDetailService::DetailCompletion complete) {
    orderDetailService->queryOrderDetailInfoByOrderId(orderId, std::move(complete));
  }
};
