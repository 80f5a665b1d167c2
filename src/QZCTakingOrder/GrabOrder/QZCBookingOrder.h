#pragma once
// The pick-up time window of an order or task: a timed window (the courier promised to be at the
// sender within a fixed time) or a reservation (the sender booked a span of time). A plain value, never
// read from or written to JSON itself: whoever holds a record with the seven window values makes a
// window from them (fromRecord).
//
// Days, hours and months are read in the device's current calendar and time zone. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Clock.h"
#include "os/foundation/Saturating.h"

// Kinds of window; any other value from the server passes through and counts as neither.
enum QZCBookingType : int64_t { QZCBookingTypeTimed = 0, QZCBookingTypeReservation = 1 };

class QZCBookingOrder {
 public:
  int64_t type = 0;
  std::optional<std::string> takingImmediatelyDesc;  // reservation tag; non-empty marks a reservation
  std::optional<std::string> timeTypeDesc;           // length text of a timed window ("30分钟")
  std::optional<std::string> timeTypeTagDesc;        // tag text of a timed window
  int64_t carryoutStartTime = 0;                     // milliseconds since 1970
  int64_t carryoutEndTime = 0;                       // milliseconds since 1970
  int64_t timeoutWarningInterval = 0;                // milliseconds before the end that count as ending soon

  // A new window from any record with the seven window fields (bookingType, takingImmediatelyDesc,
  // carryoutStartTime, carryoutEndTime, timeoutWarningInterval, timeTypeDesc, timeTypeTagDesc).
  template <class Record>
  static std::shared_ptr<QZCBookingOrder> fromRecord(const Record& r) {
    auto w = std::make_shared<QZCBookingOrder>();
    w->type = r.bookingType;
    w->takingImmediatelyDesc = r.takingImmediatelyDesc;
    w->carryoutStartTime = r.carryoutStartTime;
    w->carryoutEndTime = r.carryoutEndTime;
    w->timeoutWarningInterval = r.timeoutWarningInterval;
    w->timeTypeDesc = r.timeTypeDesc;
    w->timeTypeTagDesc = r.timeTypeTagDesc;
    return w;
  }

  // carryoutEndTime - carryoutStartTime, milliseconds. The times are the server's: a difference past
  // the 64-bit range stays at its limit, so a window from -1 to INT64_MAX is the longest window, not a
  // negative one.
  int64_t carryOutTimeInterval() const { return os::saturatingSubtract(carryoutEndTime, carryoutStartTime); }
  // The window's start and end: the millisecond times divided by 1000.0 as seconds since 1970.
  os::Date reservationStartDate() const { return os::Date(static_cast<double>(carryoutStartTime) / 1000.0); }
  os::Date reservationEndDate() const { return os::Date(static_cast<double>(carryoutEndTime) / 1000.0); }

  // Texts by the end's day: today, tomorrow, any other day (past days included). An hour up to 13
  // counts as morning.
  // "%ld点前" of the end hour / "明天上午"|"明天下午" / "%ld日上午"|"%ld日下午" of the end's day.
  std::string reservationTimeDesc() const;
  // "%ld:00-%ld:00" of the start and end hours / then as reservationTimeDesc.
  std::string reservationTimeDesc2() const;
  // "今天" / "明天" / "%ld月%ld日" of the end's month and day.
  std::string reservationDateDesc() const;

  // Sample windows for previews, built from midnight of the current day in the device's calendar.
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOf30Minutes();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOf2Hours();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOf4Hours();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOfTodayMorning();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOfTodayAfternoon();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOfYestodayMorning();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOfYestodayAfternoon();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOfTomorrwoMorning();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOfTomorrowAfternoon();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOfTheDayAfterTomorrwoMorning();
  static std::shared_ptr<QZCBookingOrder> mock_bookingOrderOfTheDayAfterTomorrowAfternoon();

  bool operator==(const QZCBookingOrder&) const = default;
};
