#pragma once
// One reason a courier may give for cancelling an order, as the cancellation check lists them.
#include <optional>
#include <string>

class QZCOrderCancelReasonModel {
 public:
  std::optional<std::string> cancelReason;
  bool operator==(const QZCOrderCancelReasonModel&) const = default;
};
