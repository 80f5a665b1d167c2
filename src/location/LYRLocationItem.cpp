/*
 * Builds the items the collector caches, one factory for each kind of event. The time stamp is the
 * clock's reading when the item is built, not a time taken from the fix.
 */
#include "location/LYRLocationItem.h"

#include <cmath>

#include "os/foundation/Clock.h"
#include "os/foundation/Format.h"

namespace {
// Rounds down to whole milliseconds: 12.3456 s becomes 12345.6 and then 12345.
std::int64_t nowMillis() { return static_cast<std::int64_t>(std::floor(os::Date::now().timeIntervalSince1970() * 1000)); }
}  // namespace

LYRLocationItem LYRLocationItem::withLocation(const os::location::Location& location) {
  LYRLocationItem item;
  item.location = location;
  item.timeStamp = nowMillis();
  return item;
}

LYRLocationItem LYRLocationItem::withError(long long code, const std::string& message) {
  LYRLocationItem item;
  item.timeStamp = nowMillis();
  item.errorCode = std::to_string(code);
  item.errorMessage = message;
  return item;
}

LYRLocationItem LYRLocationItem::withAuthorizationStatus(int status) {
  LYRLocationItem item;
  item.timeStamp = nowMillis();
  // A fixed word, which cannot be confused with the decimal codes withError stores.
  item.errorCode = "AUTHOR_STATUS_ERROR";
  item.errorMessage = "iOS status = " + std::to_string(status);
  return item;
}
