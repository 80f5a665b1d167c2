/*
 * Parses one courier's switch record strictly, so that a wrong type, owner or time yields no value
 * instead of a default, and drops a record's key from the standard defaults.
 */
#include "QZCUser/Keeper/QZCEarlierRecords.h"

#include <climits>

#include "os/foundation/UserDefaults.h"

std::optional<std::int64_t> QZCEarlierMilliseconds(const os::Value& value) {
  if (!value.is_number_integer()) return std::nullopt;
  // A larger unsigned value, such as 9223372036854775808, would turn negative in the signed
  // conversion below.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return value.get<std::int64_t>();
}

std::optional<std::pair<bool, std::int64_t>> QZCEarlierSwitch(std::string_view text, const std::string& owner,
                                                             const char* key) {
  bool ok = false;
  os::Value kept = os::parseJSON(text, &ok);
  // An empty owner is refused first, as it would otherwise match a record whose courier_id is
  // empty.
  if (!ok || !kept.is_object() || owner.empty() || kept.value("courier_id", os::Value()) != os::Value(owner)) {
    return std::nullopt;
  }
  const os::Value& asked = os::valueForKey(kept, key);
  auto sent = QZCEarlierMilliseconds(os::valueForKey(kept, "sent_at_ms"));
  if (!asked.is_boolean() || !sent) return std::nullopt;
  return std::make_pair(asked.get<bool>(), *sent);
}

void QZCRemoveEarlierRecord(const std::string& key) {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // With nothing stored, neither the removal nor the synchronize runs.
  if (defaults.objectForKey(key).is_null()) return;
  defaults.removeObjectForKey(key);
  defaults.synchronize();
}
