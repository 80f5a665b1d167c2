#pragma once
// One row of the grab list: one task group, with what the row shows (sender address, one receiver
// province, goods type, order source and order id per task, the reward, the pick-up window) and the
// grab of that group. Built once from a reply and never changed afterwards.
//
// Main thread. The four per-task lists have one entry per task, in the group's task order (an absent
// value is the empty text), so the group's size is receiverAddresses().size().
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCBookingOrder.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

inline constexpr const char* kQZCUnknownDistanceText = "--.-公里";

class QZCGrabOrderCellViewModel : public os::Object {
 public:
  QZCGrabOrderCellViewModel();  // makes the row's own grab service

  std::shared_ptr<QZCGrabOrderService> grabOrderService() const { return grabOrderService_; }
  void setGrabOrderService(std::shared_ptr<QZCGrabOrderService> s) { grabOrderService_ = std::move(s); }
  const std::optional<std::string>& senderAddress() const { return senderAddress_; }
  void setSenderAddress(std::optional<std::string> v) { senderAddress_ = std::move(v); }
  std::shared_ptr<QZCBookingOrder> bookingOrder() const { return bookingOrder_; }
  void setBookingOrder(std::shared_ptr<QZCBookingOrder> v) { bookingOrder_ = std::move(v); }
  // Reward points as the server wrote them.
  const std::optional<std::string>& reward() const { return reward_; }
  void setReward(std::optional<std::string> v) { reward_ = std::move(v); }
  // The sender's position in decimal degrees, as texts.
  const std::optional<std::string>& senderLatitude() const { return senderLatitude_; }
  void setSenderLatitude(std::optional<std::string> v) { senderLatitude_ = std::move(v); }
  const std::optional<std::string>& senderLongitude() const { return senderLongitude_; }
  void setSenderLongitude(std::optional<std::string> v) { senderLongitude_ = std::move(v); }
  // Per task: the receiver's province (not a street address).
  const std::vector<std::string>& receiverAddresses() const { return receiverAddresses_; }
  void setReceiverAddresses(std::vector<std::string> v) { receiverAddresses_ = std::move(v); }
  const std::vector<std::string>& goodsTypes() const { return goodsTypes_; }
  void setGoodsTypes(std::vector<std::string> v) { goodsTypes_ = std::move(v); }
  const std::vector<std::string>& orderSources() const { return orderSources_; }
  void setOrderSources(std::vector<std::string> v) { orderSources_ = std::move(v); }
  // Per task: the order id as a number, or the empty text when the task had none.
  const os::Value& orderIds() const { return orderIds_; }
  void setOrderIds(os::Value v) { orderIds_ = std::move(v); }
  const std::optional<std::string>& groupId() const { return groupId_; }
  void setGroupId(std::optional<std::string> v) { groupId_ = std::move(v); }

  // Distance from the courier's last known position to the sender, worked out anew on every call:
  // "--.-公里" without either position, "999米" below 1 km, "1.0公里" to "100.0公里" below 100 km,
  // then "100+公里".
  std::string distanceDesc() const;
  // "奖励6.50Pobmi" with the reward text unchanged; empty when the reward reads as 0 (also absent or
  // not a number).
  std::string rewardDesc() const;
  // Grabs the group: the row's service with the group id, the number of tasks as decimal text and the
  // company code unchanged; both handlers are handed on unchanged.
  void grabOrderWithCpCode(const std::optional<std::string>& cpCode, QZCGrabOrderService::DataSuccess success,
                           QZCGrabOrderService::ErrorFailure failure);

 private:
  std::shared_ptr<QZCGrabOrderService> grabOrderService_;
  std::optional<std::string> senderAddress_;
  std::shared_ptr<QZCBookingOrder> bookingOrder_;
  std::optional<std::string> reward_;
  std::optional<std::string> senderLatitude_;
  std::optional<std::string> senderLongitude_;
  std::vector<std::string> receiverAddresses_;
  std::vector<std::string> goodsTypes_;
  std::vector<std::string> orderSources_;
  os::Value orderIds_ = os::Value::array();
  std::optional<std::string> groupId_;
};
