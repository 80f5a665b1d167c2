/*
 * Reads and rewrites one courier's kept grabs as a whole JSON text in the user defaults. keep and
 * remove both load the full list, change it in memory and hand it to store, which writes it
 * through text; load goes back through parse and grabFrom, which check every field. No copy is
 * held between calls, so the defaults are the only state. The courier id is part of both the key
 * and the text, and parse compares the two.
 */
#include "QZCTakingOrder/GrabOrder/QZCUnconfirmedGrabs.h"

#include <algorithm>
#include <cstdint>

#include "base/QZXLog.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/Value.h"

namespace {

// Longer ids than any the service gives count as unreadable rather than kept.
constexpr std::size_t kLongestId = 256;

// The type test must come first, since the text is read by reference after it. An id of 256 bytes
// still passes; an empty one or one of 257 does not.
bool readableId(const os::Value& v) {
  return v.is_string() && !v.get_ref<const std::string&>().empty() && v.get_ref<const std::string&>().size() <= kLongestId;
}

// All or nothing: one missing or malformed field rejects the entry, so a grab is never returned
// half filled.
std::optional<QZCUnconfirmedGrab> grabFrom(const os::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto group = v.find("group_id");
  auto ids = v.find("order_ids");
  auto tasks = v.find("tasks");
  auto sent = v.find("sent_at_ms");
  // Each lookup is compared with end() before it is dereferenced. A negative or fractional task
  // count fails the unsigned test.
  if (group == v.end() || !readableId(*group) || ids == v.end() || !ids->is_array() || tasks == v.end() ||
      !tasks->is_number_unsigned() || sent == v.end() || !sent->is_number_integer()) {
    return std::nullopt;
  }
  QZCUnconfirmedGrab grab;
  grab.groupId = group->get<std::string>();
  std::uint64_t count = tasks->get<std::uint64_t>();
  // Checked before the count is narrowed to size_t; 1000 passes, 1001 does not. The two sizes may
  // differ, because a task without an id adds to tasks but not to order_ids.
  if (count > QZCUnconfirmedGrabs::kMostTasks || ids->size() > QZCUnconfirmedGrabs::kMostTasks) return std::nullopt;
  grab.tasks = static_cast<std::size_t>(count);
  for (const auto& id : *ids) {
    if (!readableId(id)) return std::nullopt;
    grab.orderIds.push_back(id.get<std::string>());
  }
  // An unsigned number above INT64_MAX also passes the integer test above and would not fit the
  // signed field, so it is refused before the conversion.
  if (sent->is_number_unsigned() && sent->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  grab.sentAtMs = sent->get<std::int64_t>();
  return grab;
}

}  // namespace

std::string QZCUnconfirmedGrabs::defaultsKey(const std::string& courierId) { return kDefaultsKeyPrefix + courierId; }

// The field names and number kinds written here must match what grabFrom looks up, or a stored
// grab is dropped at the next load.
std::string QZCUnconfirmedGrabs::text(const std::string& courierId, const std::vector<QZCUnconfirmedGrab>& grabs) {
  os::Value list = os::Value::array();
  for (const auto& grab : grabs) {
    list.push_back({{"group_id", grab.groupId},
                    {"order_ids", grab.orderIds},
                    {"tasks", static_cast<std::uint64_t>(grab.tasks)},
                    {"sent_at_ms", grab.sentAtMs}});
  }
  return os::jsonText({{"courier_id", courierId}, {"grabs", list}});
}

// Absent means the text as a whole was refused; an empty vector means it was read and holds no
// usable grab. An empty courier id is refused even when the text names an empty one too.
std::optional<std::vector<QZCUnconfirmedGrab>> QZCUnconfirmedGrabs::parse(std::string_view text,
                                                                          const std::string& courierId) {
  bool ok = false;
  os::Value v = os::parseJSON(text, &ok);
  if (!ok || !v.is_object()) return std::nullopt;
  auto owner = v.find("courier_id");
  auto list = v.find("grabs");
  // Another courier's grabs are never his, whatever key they were found under.
  if (owner == v.end() || !owner->is_string() || owner->get_ref<const std::string&>() != courierId ||
      courierId.empty() || list == v.end() || !list->is_array()) {
    return std::nullopt;
  }
  std::vector<QZCUnconfirmedGrab> grabs;
  for (const auto& entry : *list) {
    auto grab = grabFrom(entry);
    if (!grab) {
      QZLogError("an unconfirmed grab kept for the courier does not read; left out");
      continue;
    }
    // One grab per group: a later entry of the same group replaces the earlier one.
    auto same = std::find_if(grabs.begin(), grabs.end(), [&](const auto& g) { return g.groupId == grab->groupId; });
    // The replacement takes the earlier entry's place, so entries for groups A, B, A give the
    // second A followed by B.
    if (same != grabs.end()) {
      *same = std::move(*grab);
    } else {
      grabs.push_back(std::move(*grab));
    }
  }
  return grabs;
}

std::vector<QZCUnconfirmedGrab> QZCUnconfirmedGrabs::load(const std::string& courierId) {
  if (courierId.empty()) return {};
  os::Value stored = os::UserDefaults::standardUserDefaults().objectForKey(defaultsKey(courierId));
  // Nothing stored is the normal case and is not logged, unlike the unreadable values below.
  if (stored.is_null()) return {};
  if (!stored.is_string()) {
    QZLogError("the unconfirmed grabs kept for the courier are not a text; ignored");
    return {};
  }
  auto grabs = parse(stored.get_ref<const std::string&>(), courierId);
  if (!grabs) {
    QZLogError("the unconfirmed grabs kept for the courier do not read; ignored");
    return {};
  }
  return *grabs;
}

bool QZCUnconfirmedGrabs::store(const std::string& courierId, const std::vector<QZCUnconfirmedGrab>& grabs) {
  if (courierId.empty()) return false;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  if (grabs.empty()) {
    defaults.removeObjectForKey(defaultsKey(courierId));
  } else {
    defaults.setObject(os::Value(text(courierId, grabs)), defaultsKey(courierId));
  }
  // The key has already been changed by now and is not put back on failure; false speaks only of
  // the write.
  if (defaults.synchronize()) return true;
  QZLogError("the unconfirmed grabs of the courier could not be written");
  return false;
}

// A stored text that does not read loads as no grabs, so storing here replaces it with one holding
// this grab alone.
bool QZCUnconfirmedGrabs::keep(const std::string& courierId, const QZCUnconfirmedGrab& grab) {
  auto grabs = load(courierId);
  auto same = std::find_if(grabs.begin(), grabs.end(), [&](const auto& g) { return g.groupId == grab.groupId; });
  if (same != grabs.end()) {
    *same = grab;
  } else {
    grabs.push_back(grab);
  }
  return store(courierId, grabs);
}

bool QZCUnconfirmedGrabs::remove(const std::string& courierId, const std::string& groupId) {
  auto grabs = load(courierId);
  auto end = std::remove_if(grabs.begin(), grabs.end(), [&](const auto& g) { return g.groupId == groupId; });
  // Nothing to remove counts as success and writes nothing, so removing the same group twice is
  // harmless.
  if (end == grabs.end()) return true;
  grabs.erase(end, grabs.end());
  // Once the last grab is gone the list is empty, and store drops the key instead of writing an
  // empty list.
  return store(courierId, grabs);
}
