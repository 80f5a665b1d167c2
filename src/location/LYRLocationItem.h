#pragma once
// What the location reporter collects: a position or a failure, stamped when it was made; and the two
// intervals that govern reporting.
#include <cstdint>
#include <optional>
#include <string>

#include "os/location/Location.h"

class LYRLocationItem {
 public:
  std::optional<os::location::Location> location;  // none in an error item
  std::int64_t timeStamp = 0;                      // ms since 1970 when the item was made
  std::string errorCode;                           // empty for a position
  std::string errorMessage;

  bool isErrorItem() const { return !errorCode.empty(); }
  // Items made now: of a fix, of a failure, of a refused permission ("AUTHOR_STATUS_ERROR").
  static LYRLocationItem withLocation(const os::location::Location& location);
  static LYRLocationItem withError(long long code, const std::string& message);
  static LYRLocationItem withAuthorizationStatus(int status);
};

class LYRLocationConfigueItem {
 public:
  std::int64_t location_report_interval = 60;  // seconds between uploads
  std::int64_t location_track_interval = 10;   // seconds between kept positions

  // The longest interval an entry may give, in seconds (68 years): in milliseconds and nanoseconds it
  // still fits the clock's arithmetic, which a server's 9223372036854775807 would overflow.
  static constexpr std::int64_t kMaxInterval = 2147483647;

  static LYRLocationConfigueItem defaultConfigue() { return {}; }
  bool isConfigueItemValid() const {
    return location_report_interval >= 1 && location_report_interval <= kMaxInterval && location_track_interval > 0 &&
           location_track_interval <= kMaxInterval;
  }
};
