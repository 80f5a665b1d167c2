#pragma once
// Location services: one-shot position fixes, the last known position, distances, and reverse
// geocoding against a table of places.
//
// This machine has no GPS: the position comes from the simulated world (os::location::sim), which
// the desktop simulator and tests set. A fix is answered on the main queue in a later turn, with the
// simulated position, or with an error (kLocationErrorDomain, kLocationErrorUnknown) while none is set
// or failures are switched on. Main thread for everything but the sim controls (thread-safe).
//
//   os::location::LocationManager::requestLocation([](auto location, auto error) { ... });
//   os::location::Geocoder().reverseGeocodeLocation(*location, [](auto placemarks, auto error) { ... });
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/Error.h"

namespace os::location {

inline constexpr const char* kLocationErrorDomain = "kCLErrorDomain";
inline constexpr long long kLocationErrorUnknown = 0;     // no fix could be had
inline constexpr long long kGeocodeErrorNoResult = 8;     // no place near the position
inline constexpr long long kGeocodeErrorCanceled = 10;

struct Coordinate {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
};

struct Location {
  Coordinate coordinate;
  double horizontalAccuracy = 10;  // metres
  Date timestamp;
};

// Distance in metres between two coordinates along the geodesic on the WGS 84 ellipsoid.
double distanceBetween(const Coordinate& a, const Coordinate& b);
// The point `meters` away from `from` along the geodesic that leaves it at `bearing` degrees clockwise
// from north (the inverse of distanceBetween).
Coordinate coordinateAtDistance(const Coordinate& from, double bearing, double meters);

enum class AuthorizationStatus { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };

class LocationManager {
 public:
  using FixHandler = std::function<void(const std::optional<Location>& location, const ErrorRef& error)>;
  // One fix: the handler is called once, on the main queue, in a later turn.
  static void requestLocation(FixHandler handler);
  // The last position a fix delivered; absent before the first one. Thread-safe, never waits.
  static std::optional<Location> lastKnownLocation();
  static AuthorizationStatus authorizationStatus();
};

// Continuous position updates. While started, the handlers are called on the main queue: a fix at
// once and then one per tick of the simulated device (sim::setTickInterval, 1 s unless set, on the
// clock), a failure instead while fixes fail, and every permission change. The ticks run only while
// at least one LocationUpdates is started, so nothing moves while nobody listens.
class LocationUpdates : public std::enable_shared_from_this<LocationUpdates> {
 public:
  struct Handlers {
    std::function<void(const Location&)> fix;
    std::function<void(const ErrorRef&)> failure;
    std::function<void(AuthorizationStatus)> authorization;
  };
  static std::shared_ptr<LocationUpdates> create(Handlers handlers);
  ~LocationUpdates();
  void start();  // main thread; a second start changes nothing
  void stop();   // main thread
  bool isUpdating() const { return updating_; }
  const Handlers& handlers() const { return handlers_; }

 private:
  explicit LocationUpdates(Handlers handlers) : handlers_(std::move(handlers)) {}
  Handlers handlers_;
  bool updating_ = false;
};

// A reverse-geocoding result: the place's names, from the largest area down.
struct Placemark {
  std::optional<std::string> country;
  std::optional<std::string> administrativeArea;  // province
  std::optional<std::string> locality;            // city
  std::optional<std::string> subLocality;         // district
  std::optional<std::string> name;
  Coordinate coordinate;
};

// An entry of the geocoder's table: a place and the radius (metres) it answers for.
struct Place {
  Placemark placemark;
  double radius = 20000;
};

class Geocoder {
 public:
  using Completion = std::function<void(const std::vector<Placemark>& placemarks, const ErrorRef& error)>;
  // The places of the table whose radius covers the position, nearest first; an error
  // (kGeocodeErrorNoResult) when none does. Called once, on the main queue, in a later turn.
  void reverseGeocodeLocation(const Location& location, Completion completion);
};

namespace sim {
// The device's position; absent: no fix can be had.
void setPosition(std::optional<Coordinate> position);
std::optional<Coordinate> position();
// Every fix fails while set.
void setFailing(bool failing);
void setAuthorizationStatus(AuthorizationStatus status);
// Replaces the geocoder's table (the built-in table: a few districts of Chinese cities).
void setPlaces(std::vector<Place> places);
std::vector<Place> places();
// Fixes asked for so far.
int fixRequestCount();
// Seconds between the ticks of continuous updates.
void setTickInterval(double seconds);
// A route the device follows: each tick moves it to the next point (it stays at the last one).
void setTrack(std::vector<Coordinate> points);
// Continuous updates started now, and whether their tick timer runs.
int activeUpdateCount();
bool isTicking();
// The default position (West Lake district of Hangzhou), the built-in table, no failures, counters 0.
void reset();
// The default position of the simulated device.
Coordinate defaultPosition();
}  // namespace sim

}  // namespace os::location
