/*
 * Answers position and place questions from one simulated world guarded by a mutex, and measures
 * distances on the ellipsoid. One-shot fixes and geocoding take their answer under the lock and
 * post it to the main run loop, so handlers run in a later turn with the mutex free. Continuous
 * updates add a listener list and one repeating timer, which have no lock and rely on staying on
 * the main thread. Starting the first listener creates the timer, and stopping the last one ends
 * it.
 */
#include "os/location/Location.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <GeographicLib/Geodesic.hpp>

#include "os/foundation/RunLoop.h"

namespace os::location {

namespace {

// A null district leaves subLocality absent and names the place after its city. An empty city is
// stored as empty text, which reverseGeocodeLocation turns into an absent locality.
Place place(const char* province, const char* city, const char* district, double lat, double lon,
            double radius = 12000) {
  Place p;
  p.placemark.country = "中国";
  p.placemark.administrativeArea = std::string(province);
  p.placemark.locality = std::string(city);
  if (district) p.placemark.subLocality = std::string(district);
  p.placemark.name = std::string(district ? district : city);
  p.placemark.coordinate = {lat, lon};
  p.radius = radius;
  return p;
}

std::vector<Place> builtInPlaces() {
  return {
      place("浙江省", "杭州市", "西湖区", 30.2592, 120.1300),
      place("浙江省", "杭州市", "上城区", 30.2425, 120.1690, 6000),
      place("浙江省", "杭州市", "拱墅区", 30.3197, 120.1420, 7000),
      place("浙江省", "杭州市", "滨江区", 30.2084, 120.2108, 8000),
      place("浙江省", "杭州市", "余杭区", 30.4210, 120.3000, 25000),
      place("上海市", "上海市", "浦东新区", 31.2215, 121.5447, 25000),
      place("上海市", "上海市", "徐汇区", 31.1885, 121.4365, 8000),
      place("北京市", "北京市", "朝阳区", 39.9215, 116.4435, 12000),
      place("北京市", "北京市", "海淀区", 39.9593, 116.2981, 12000),
      place("广东省", "广州市", "天河区", 23.1246, 113.3613, 10000),
      place("广东省", "深圳市", "南山区", 22.5333, 113.9304, 12000),
      place("四川省", "成都市", "武侯区", 30.6424, 104.0432, 9000),
      // A place known only down to its province: no city, no district.
      place("西藏自治区", "", nullptr, 31.6927, 88.0924, 600000),
  };
}

// State shared between threads: hold `mutex` for every access. It is not recursive, so code
// holding it must not call a function here that locks it again.
struct World {
  std::mutex mutex;
  std::optional<Coordinate> position = sim::defaultPosition();
  bool failing = false;
  AuthorizationStatus status = AuthorizationStatus::authorizedWhenInUse;
  std::vector<Place> places = builtInPlaces();
  std::optional<Location> last;
  int fixes = 0;
  double tickInterval = 1;
  std::vector<Coordinate> track;
};

World& world();

// Started continuous updates and their tick timer: main thread only.
struct Updates {
  // Weak, so being listed does not keep a listener alive. Expired entries are skipped by
  // liveListeners and removed by updateTimer.
  std::vector<std::weak_ptr<LocationUpdates>> listeners;
  TimerRef timer;
};

Updates& updates() {
  static Updates* u = new Updates();
  return *u;
}

// The strong references keep each listener alive through its callbacks, and the separate vector
// lets a handler start or stop updates without invalidating the caller's loop.
std::vector<std::shared_ptr<LocationUpdates>> liveListeners() {
  std::vector<std::shared_ptr<LocationUpdates>> out;
  for (const auto& w : updates().listeners) {
    if (auto l = w.lock(); l && l->isUpdating()) out.push_back(l);
  }
  return out;
}

// One tick: the device moves along its track, then every listener hears the fix or the failure.
void tick(bool move) {
  std::optional<Location> fix;
  bool allowed = false;
  {
    auto& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    // Points are used up from the front until one is left: a track A, B, C gives A, B, C, C over
    // four ticks. The device moves even while permission is missing or fixes fail.
    if (move && !w.track.empty()) {
      w.position = w.track.front();
      if (w.track.size() > 1) w.track.erase(w.track.begin());
    }
    allowed = w.status == AuthorizationStatus::authorizedAlways || w.status == AuthorizationStatus::authorizedWhenInUse;
    if (allowed && !w.failing && w.position) {
      Location l;
      l.coordinate = *w.position;
      l.timestamp = Date::now();
      fix = l;
      w.last = l;
    }
  }
  if (!allowed) return;  // without permission the service delivers nothing
  // The mutex is free by now, since a handler may well ask for the last location or change the
  // simulation, and both lock it.
  for (const auto& l : liveListeners()) {
    if (fix && l->handlers().fix) l->handlers().fix(*fix);
    if (!fix && l->handlers().failure) {
      l->handlers().failure(makeError(kLocationErrorDomain, kLocationErrorUnknown, "定位失败"));
    }
  }
}

// Brings the timer in line with the listeners: stopped and expired ones are dropped, then the
// timer is ended if none remain or created if there is none yet. Callers must change `updating_`
// first, because the pruning goes by it.
void updateTimer() {
  auto& u = updates();
  std::erase_if(u.listeners, [](const auto& w) {
    auto l = w.lock();
    return !l || !l->isUpdating();
  });
  if (u.listeners.empty()) {
    if (u.timer) u.timer->invalidate();
    u.timer = nullptr;
  } else if (!u.timer) {
    double interval;
    {
      std::lock_guard<std::mutex> lock(world().mutex);
      interval = world().tickInterval;
    }
    u.timer = RunLoop::main().scheduleTimer(interval, true, [](Timer&) { tick(true); });
  }
}

World& world() {
  static World* w = new World();  // never destroyed: other threads may ask during exit
  return *w;
}

}  // namespace

double distanceBetween(const Coordinate& a, const Coordinate& b) {
  // The geodesic on the WGS 84 ellipsoid, as a phone's location service measures it (up to 0.5 % off
  // a sphere's great circle, enough to move a "999米" across to "1.0公里").
  double s12 = 0;
  GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, s12);
  return s12;
}

// Solves the direct geodesic problem, in degrees and metres: from (0, 0) with bearing 90, about
// 111,319.5 m leads to longitude 1 on the equator.
Coordinate coordinateAtDistance(const Coordinate& from, double bearing, double meters) {
  Coordinate to;
  GeographicLib::Geodesic::WGS84().Direct(from.latitude, from.longitude, bearing, meters, to.latitude, to.longitude);
  return to;
}

void LocationManager::requestLocation(FixHandler handler) {
  std::optional<Location> fix;
  {
    auto& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    // Counts requests, not successes: refused and failing ones, and those with an empty handler,
    // are included.
    ++w.fixes;
    bool allowed = w.status == AuthorizationStatus::authorizedAlways ||
                   w.status == AuthorizationStatus::authorizedWhenInUse;
    // The outcome is settled here, so a position set before the handler's turn does not alter it.
    // Missing permission ends in the same error as a missing position, whereas tick stays silent.
    if (allowed && !w.failing && w.position) {
      Location l;
      l.coordinate = *w.position;
      l.timestamp = Date::now();
      fix = l;
      w.last = l;
    }
  }
  if (!handler) return;
  RunLoop::main().async([handler, fix] {
    if (fix) handler(fix, nullptr);
    else handler(std::nullopt, makeError(kLocationErrorDomain, kLocationErrorUnknown, "定位失败"));
  });
}

std::optional<Location> LocationManager::lastKnownLocation() {
  auto& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.last;
}

AuthorizationStatus LocationManager::authorizationStatus() {
  auto& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.status;
}

std::shared_ptr<LocationUpdates> LocationUpdates::create(Handlers handlers) {
  // The constructor is private, out of reach of make_shared. A shared_ptr has to own the object
  // before start, or weak_from_this would yield an empty reference.
  return std::shared_ptr<LocationUpdates>(new LocationUpdates(std::move(handlers)));
}

LocationUpdates::~LocationUpdates() = default;

void LocationUpdates::start() {
  if (updating_) return;
  // Set before updateTimer runs, which would otherwise prune the new entry at once.
  updating_ = true;
  updates().listeners.push_back(weak_from_this());
  updateTimer();
  // The first fix comes at once, in a later turn.
  std::weak_ptr<LocationUpdates> weak = weak_from_this();
  RunLoop::main().async([weak] {
    auto self = weak.lock();
    // The listener may have stopped or gone since start. Passing false leaves the track where it
    // is, and the fix reaches all live listeners, not just the new one.
    if (self && self->isUpdating()) tick(false);
  });
}

void LocationUpdates::stop() {
  if (!updating_) return;
  updating_ = false;
  updateTimer();
}

void Geocoder::reverseGeocodeLocation(const Location& location, Completion completion) {
  std::vector<std::pair<double, Placemark>> hits;
  {
    auto& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    for (const auto& p : w.places) {
      double d = distanceBetween(location.coordinate, p.placemark.coordinate);
      // The radius is inclusive and places may overlap. From the default position 西湖区 (about 2.9
      // km), 上城区, 拱墅区 (5.2 km) and 余杭区 (21.4 km, radius 25 km) match, while 滨江区 at about 9 km lies
      // outside its 8 km.
      if (d <= p.radius) hits.emplace_back(d, p.placemark);
    }
  }
  // Compares distances only, and being stable keeps table order between equally distant places.
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Placemark> placemarks;
  for (auto& h : hits) {
    // Names the table leaves empty are names the place does not have.
    for (auto* name : {&h.second.administrativeArea, &h.second.locality, &h.second.subLocality}) {
      // Works on the copies in `hits`, so the table keeps its empty texts.
      if (*name && (*name)->empty()) name->reset();
    }
    placemarks.push_back(std::move(h.second));
  }
  if (!completion) return;
  RunLoop::main().async([completion, placemarks] {
    if (placemarks.empty()) completion({}, makeError(kLocationErrorDomain, kGeocodeErrorNoResult, "没有找到地点"));
    else completion(placemarks, nullptr);
  });
}

namespace sim {

Coordinate defaultPosition() { return {30.274085, 120.155070}; }

void setPosition(std::optional<Coordinate> position) {
  auto& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.position = position;
}

std::optional<Coordinate> position() {
  auto& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.position;
}

void setFailing(bool failing) {
  auto& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.failing = failing;
}

void setAuthorizationStatus(AuthorizationStatus status) {
  {
    auto& w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.status = status;
  }
  // Listeners hear the change on the main queue.
  RunLoop::main().async([status] {
    // Listeners are looked up in the main-queue turn because their list belongs to that thread.
    // They are told even when the status is the same as before.
    for (const auto& l : liveListeners()) {
      if (l->handlers().authorization) l->handlers().authorization(status);
    }
  });
}

void setTickInterval(double seconds) {
  std::lock_guard<std::mutex> lock(world().mutex);
  // Zero, negative and NaN all fall back to 1 second. A timer already running keeps its interval,
  // as updateTimer reads this only when it creates one.
  world().tickInterval = seconds > 0 ? seconds : 1;
}

void setTrack(std::vector<Coordinate> points) {
  std::lock_guard<std::mutex> lock(world().mutex);
  world().track = std::move(points);
}

int activeUpdateCount() { return static_cast<int>(liveListeners().size()); }

bool isTicking() { return updates().timer != nullptr; }

void setPlaces(std::vector<Place> places) {
  auto& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.places = std::move(places);
}

std::vector<Place> places() {
  auto& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.places;
}

int fixRequestCount() {
  auto& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.fixes;
}

// Restores the world only: started updates and their timer carry on. The two default helpers take
// no lock, so calling them with the mutex held cannot deadlock.
void reset() {
  auto& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.position = defaultPosition();
  w.failing = false;
  w.status = AuthorizationStatus::authorizedWhenInUse;
  w.places = builtInPlaces();
  w.last.reset();
  w.fixes = 0;
  w.tickInterval = 1;
  w.track.clear();
}

}  // namespace sim

}  // namespace os::location
