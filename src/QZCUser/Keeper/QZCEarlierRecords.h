#pragma once
// Reading the records the removed keepers of an earlier build left in the standard defaults, for the
// kinds that adopt them (QZCActionKind::recordsToAdopt): outside input, read with care.
//
// Main thread only, as the keeper.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/foundation/Value.h"

// Whole milliseconds since 1970 as such a record keeps them; absent for anything else.
std::optional<std::int64_t> QZCEarlierMilliseconds(const os::Value& value);
// A switch of one courier: {"courier_id": owner, <key>: true | false, "sent_at_ms": ms}: what it asked and
// when; absent when it does not read or names another courier.
std::optional<std::pair<bool, std::int64_t>> QZCEarlierSwitch(std::string_view text, const std::string& owner,
                                                             const char* key);
// Removes an earlier record's key from the standard defaults (nothing when it is not there).
void QZCRemoveEarlierRecord(const std::string& key);
