#include "QZCTakingOrder/Order/QZOrder.h"

#include "base/QZDateUtil.h"
#include "base/QZXStringCategory.h"

OS_RECORD_REGISTER(QZOrder)
OS_RECORD_REGISTER(QZCustom)
OS_RECORD_REGISTER(QZOrderServiceInfo)
OS_RECORD_REGISTER(QZCOrderPunishInfo)

namespace {

constexpr const char* kOrderTimeFormat = "yyyy-MM-dd HH:mm:ss";

std::optional<os::Date> parsedOnce(std::optional<os::Date>& kept, const std::optional<std::string>& text) {
  if (kept) return kept;
  if (!text) return std::nullopt;
  kept = QZDateUtil::string2Date(*text, kOrderTimeFormat);
  return kept;
}

}  // namespace

os::Value QZOrder::customPropertyMapper() const {
  return {{"desc", "description"},
          {"firstWeight", "start_weight"},
          {"firstWeightPrice", "start_price"},
          {"addedWeight", "continued_heavy"},
          {"addedWeightPrice", "continued_heavy_price"},
          {"firstWeightVisible", "view_start_weight"}};
}

std::optional<os::Date> QZOrder::applyOrderTimeDate() const { return parsedOnce(applyOrderTimeDate_, applyOrderTime); }

std::optional<os::Date> QZOrder::takePackageTimeDate() const {
  return parsedOnce(takePackageTimeDate_, takePackageTime);
}

bool QZOrder::mergeOrderNewSatus(const QZOrder& other) {
  if (!qzTwoStringIngorecaseEqual(orderId, other.orderId)) return false;
  for (const auto& field : staticClassInfo().ownFields) {
    if (field.hasValue(other)) field.copy(*this, other);
  }
  if (other.applyOrderTimeDate_) applyOrderTimeDate_ = other.applyOrderTimeDate_;
  if (other.takePackageTimeDate_) takePackageTimeDate_ = other.takePackageTimeDate_;
  if (other.bookingOrder) bookingOrder = other.bookingOrder;
  return true;
}
