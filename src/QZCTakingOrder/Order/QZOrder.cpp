/*
 * Defines the order record: its field list, the keys that differ from member names, two times
 * parsed from text on demand, and the merging of a newer copy into an order already shown. The
 * field list also drives the merge, while the parsed dates live outside it as caches.
 */
#include "QZCTakingOrder/Order/QZOrder.h"

#include "base/QZDateUtil.h"
#include "base/QZXStringCategory.h"
#include "os/foundation/DateFormatter.h"

OS_RECORD_REGISTER(QZOrder)
OS_RECORD_REGISTER(QZCustom)
OS_RECORD_REGISTER(QZOrderServiceInfo)
OS_RECORD_REGISTER(QZCOrderPunishInfo)

namespace {

std::optional<os::Date> parsedOnce(std::optional<os::Date>& kept, const std::optional<std::string>& text) {
  // The service's wall time: read in its zone, not the phone's.
  static const os::DateFormatter reader("yyyy-MM-dd HH:mm:ss", QZDateUtil::kServiceTimeZone, os::kPOSIXLocale);
  // A parsed date is kept and returned from then on; absent text, or text that yields no date,
  // leaves the cache empty, so the next call tries again.
  if (kept) return kept;
  if (!text) return std::nullopt;
  kept = reader.dateFromString(*text);
  return kept;
}

}  // namespace

os::Value QZOrder::customPropertyMapper() const {
  // Member name first, the service's key second: firstWeight travels as "start_weight".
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
  // Another order's record changes nothing and returns false, so a caller can offer one changed
  // order to each row and see which took it.
  if (!qzTwoStringIngorecaseEqual(orderId, other.orderId)) return false;
  for (const auto& field : staticClassInfo().ownFields) {
    // Fields without a value in the other order are skipped, so a partial answer erases nothing:
    // one lacking packageMailNo leaves the number held here.
    if (field.hasValue(other)) field.copy(*this, other);
  }
  // These two caches and bookingOrder are not in the field list, so the loop above passes them
  // over and they are carried by hand, again only when set.
  if (other.applyOrderTimeDate_) applyOrderTimeDate_ = other.applyOrderTimeDate_;
  if (other.takePackageTimeDate_) takePackageTimeDate_ = other.takePackageTimeDate_;
  if (other.bookingOrder) bookingOrder = other.bookingOrder;
  return true;
}

// A new member of the order must be added here too, or the merge will not copy it.
OS_RECORD_DEFINE(QZOrder, QZCTrellisModel, OS_FIELD(orderType), OS_FIELD(createTime), OS_FIELD(applyOrderTime), OS_FIELD(takePackageTime), OS_FIELD(poi), OS_FIELD(submitMailnoTime), OS_FIELD(sender), OS_FIELD(receiver), OS_FIELD(sourceArea), OS_FIELD(sourceAddress), OS_FIELD(receiverAddress), OS_FIELD(receiveArea), OS_FIELD(packageDetail), OS_FIELD(packageType), OS_FIELD(packageImageUrl), OS_FIELD(packageMailNo), OS_FIELD(packageCpName), OS_FIELD(price), OS_FIELD(addedPrice), OS_FIELD(realPrice), OS_FIELD(reward), OS_FIELD(rewardDesc), OS_FIELD(punishment), OS_FIELD(payState), OS_FIELD(orderSource), OS_FIELD(hasFinished), OS_FIELD(orderStatus), OS_FIELD(orderStatusDesc), OS_FIELD(senderId), OS_FIELD(senderName), OS_FIELD(desc), OS_FIELD(orderId), OS_FIELD(orderServiceInfo), OS_FIELD(validateStatusCode), OS_FIELD(validateStatusDesc), OS_FIELD(serviceShowTitle), OS_FIELD(haveReward), OS_FIELD(nullRewardDesc), OS_FIELD(sourceTag), OS_FIELD(orderSourceName), OS_FIELD(firstWeightVisible), OS_FIELD(firstWeight), OS_FIELD(firstWeightPrice), OS_FIELD(addedWeight), OS_FIELD(addedWeightPrice), OS_FIELD(showReward), OS_FIELD(courierCanCancel), OS_FIELD(punishList), OS_FIELD(bookingType), OS_FIELD(takingImmediatelyDesc), OS_FIELD(timeTypeDesc), OS_FIELD(timeTypeTagDesc), OS_FIELD(carryoutStartTime), OS_FIELD(carryoutEndTime), OS_FIELD(timeoutWarningInterval))
