/*
 * Turns one row's stored texts into its distance and reward labels, and sends the grab through the
 * row's service; nothing computed here is kept.
 */
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderCellViewModel.h"

#include "location/LyrinUp.h"
#include "os/foundation/Format.h"
#include "os/location/Location.h"

QZCGrabOrderCellViewModel::QZCGrabOrderCellViewModel() : grabOrderService_(std::make_shared<QZCGrabOrderService>()) {}

std::string QZCGrabOrderCellViewModel::distanceDesc() const {
  if (!senderLatitude_ || senderLatitude_->empty() || !senderLongitude_ || senderLongitude_->empty()) {
    return kQZCUnknownDistanceText;
  }
  // Asked for only once both sender texts are non-empty, so a row without a position costs no
  // lookup.
  auto here = LyrinUp::syncGetLocation();
  if (!here) return kQZCUnknownDistanceText;
  double d = os::location::distanceBetween({here->latitude, here->longitude},
                                           {os::doubleValue(*senderLatitude_), os::doubleValue(*senderLongitude_)});
  // Without this a negative result would pass the next test and show as negative metres.
  if (d < 0) return kQZCUnknownDistanceText;
  if (d < 1000) return os::format("%.0f米", d);
  // Rounding comes after the range test: 99960 m is still in this branch and reads "100.0公里".
  if (d < 100000) return os::format("%.1f公里", d / 1000);
  return "100+公里";
}

std::string QZCGrabOrderCellViewModel::rewardDesc() const {
  if (!reward_ || os::doubleValue(*reward_) == 0) return "";
  return os::format("奖励%@Pobmi", *reward_);
}

void QZCGrabOrderCellViewModel::grabOrderWithCpCode(const std::optional<std::string>& cpCode,
                                                    QZCGrabOrderService::DataSuccess success,
                                                    QZCGrabOrderService::ErrorFailure failure) {
  // Counted from the receiver list, so that must be set before a grab; three entries send "3", an
  // empty list "0".
  std::string size = os::format("%@", os::Value(receiverAddresses_.size()));
  grabOrderService_->grabOrderWithGroupId(groupId_, size, cpCode, std::move(success), std::move(failure));
}
