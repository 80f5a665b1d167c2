#pragma once
// Time: dates as seconds since 1970 and the clock that tells the current one.
// The app runs on the real clock; tests install a manual clock and move it with RunLoop::advance.
#include <atomic>
#include <compare>
#include <memory>

namespace os {

class Date {
 public:
  constexpr Date() = default;
  constexpr explicit Date(double secondsSince1970) : t_(secondsSince1970) {}
  static Date now();  // from the installed clock
  static constexpr Date distantFuture() { return Date(64092211200.0); }  // 4001-01-01
  static constexpr Date distantPast() { return Date(-62135769600.0); }   // 0001-01-01

  constexpr double timeIntervalSince1970() const { return t_; }
  constexpr double timeIntervalSince(Date other) const { return t_ - other.t_; }
  double timeIntervalSinceNow() const { return t_ - now().t_; }
  constexpr Date addingTimeInterval(double seconds) const { return Date(t_ + seconds); }

  constexpr auto operator<=>(const Date&) const = default;

 private:
  double t_ = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() const = 0;
  virtual bool isManual() const { return false; }
};

class RealClock : public Clock {
 public:
  Date now() const override;
};

// A clock that only moves when told to. Use RunLoop::advance to move it so that due timers fire.
class ManualClock : public Clock {
 public:
  explicit ManualClock(Date start = Date(1765584000.0)) : now_(start.timeIntervalSince1970()) {}  // 2025-12-13 00:00 UTC
  Date now() const override;
  void set(Date d);
  bool isManual() const override { return true; }

 private:
  std::atomic<double> now_;
};

// The process clock. Installing a clock affects Date::now() and every run loop.
Clock& clock();
void setClock(std::shared_ptr<Clock> c);   // nullptr restores the real clock
std::shared_ptr<ManualClock> useManualClock(Date start = Date(1765584000.0));

}  // namespace os
