/*
 * Drives the location and geocoding calls against a simulator on a manual clock. A request test
 * arranges the simulated state, makes its request and then drains the main run loop, which is when
 * the callback runs. The callbacks capture locals by reference, so the drain has to come before
 * those locals go out of scope. The distance functions return their results directly and need no
 * loop.
 */
#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/location/Location.h"

using namespace os::location;

namespace {
class LocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = os::useManualClock(os::Date(1765600000.0));
    // The simulator's state outlives a test. Without this reset, a changed position or place
    // table, or the count of fix requests, would carry over into the next one.
    sim::reset();
  }
  void TearDown() override { os::RunLoop::main().reset(); }
  std::shared_ptr<os::ManualClock> clock_;
};
}  // namespace

TEST_F(LocationTest, AFixComesLaterOnTheMainQueueWithTheSimulatedPosition) {
  EXPECT_FALSE(LocationManager::lastKnownLocation());
  std::optional<Location> got;
  int calls = 0;
  LocationManager::requestLocation([&](const std::optional<Location>& l, const os::ErrorRef& e) {
    EXPECT_TRUE(os::RunLoop::isMainThread());
    EXPECT_FALSE(e);
    got = l;
    ++calls;
  });
  EXPECT_EQ(calls, 0);  // never inside the call
  os::RunLoop::main().drain();
  ASSERT_EQ(calls, 1);
  ASSERT_TRUE(got);
  EXPECT_DOUBLE_EQ(got->coordinate.latitude, 30.274085);
  EXPECT_DOUBLE_EQ(got->coordinate.longitude, 120.155070);
  // A successful fix fills this in; it was empty at the start of the test.
  EXPECT_TRUE(LocationManager::lastKnownLocation());
  EXPECT_EQ(sim::fixRequestCount(), 1);
}

TEST_F(LocationTest, NoPositionFailureOrDeniedAuthorisationGiveAnError) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {{"no position", [] { sim::setPosition(std::nullopt); }},
               {"failing", [] { sim::setFailing(true); }},
               {"denied", [] { sim::setAuthorizationStatus(AuthorizationStatus::denied); }}};
  for (const auto& c : cases) {
    // Each case needs a fresh simulator, or the missing position of the first would still be in
    // force and could hide whether the later ones fail by themselves.
    sim::reset();
    c.arrange();
    os::ErrorRef error;
    // Starts as true so that a callback that never ran fails the test instead of looking like a
    // refused request.
    bool located = true;
    LocationManager::requestLocation([&](const std::optional<Location>& l, const os::ErrorRef& e) {
      located = l.has_value();
      error = e;
    });
    os::RunLoop::main().drain();
    EXPECT_FALSE(located) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->domain(), kLocationErrorDomain);
    EXPECT_FALSE(LocationManager::lastKnownLocation()) << c.name;
  }
}

TEST_F(LocationTest, DistancesAreEllipsoidMetres) {
  // On WGS 84 a degree of longitude along the equator is a * pi / 180 = 111319.491 m, and a degree of
  // latitude grows from 110574 m at the equator to 111694 m at the pole (about 110861 m at 30.5).
  EXPECT_NEAR(distanceBetween({0, 0}, {0, 1}), 111319.491, 0.01);
  EXPECT_NEAR(distanceBetween({0, 0}, {1, 0}), 110574.4, 1);
  // At the pole a degree is about 1120 m longer than at the equator. A spherical formula gives
  // both the same length, so it cannot pass this line and the one before.
  EXPECT_NEAR(distanceBetween({89, 0}, {90, 0}), 111693.9, 1);
  EXPECT_NEAR(distanceBetween({30, 120}, {31, 120}), 110861, 5);
  EXPECT_NEAR(distanceBetween({30, 120}, {31, 120}), distanceBetween({31, 120}, {30, 120}), 1e-6);
  // A point placed at a distance is measured back at that distance.
  for (double meters : {0.5, 999.6, 1000.0, 99999.0, 2500000.0}) {
    for (double bearing : {0.0, 45.0, 200.0}) {
      auto to = coordinateAtDistance({30.274085, 120.155070}, bearing, meters);
      // The tolerance is a micrometre, from half a metre up to 2500 km, so the two functions have
      // to be inverses of each other on the same ellipsoid.
      EXPECT_NEAR(distanceBetween({30.274085, 120.155070}, to), meters, 1e-6) << meters << " " << bearing;
    }
  }
  // Bearing 0 is due north: one equatorial degree of latitude leads to latitude 1 with the
  // longitude unchanged.
  auto north = coordinateAtDistance({0, 0}, 0, 110574.4);
  EXPECT_NEAR(north.latitude, 1, 1e-5);
  EXPECT_NEAR(north.longitude, 0, 1e-12);
  // Identical points must give zero and not NaN, which would fail this comparison as well.
  EXPECT_NEAR(distanceBetween({30.274085, 120.155070}, {30.274085, 120.155070}), 0, 1e-6);
  // Hangzhou to Shanghai, about 165 km.
  EXPECT_NEAR(distanceBetween({30.2741, 120.1551}, {31.2304, 121.4737}) / 1000, 165, 5);
}

TEST_F(LocationTest, ReverseGeocodingNamesTheNearestCoveringPlaceFirst) {
  std::vector<Placemark> found;
  os::ErrorRef error;
  Location here;
  here.coordinate = sim::defaultPosition();
  Geocoder().reverseGeocodeLocation(here, [&](const std::vector<Placemark>& p, const os::ErrorRef& e) {
    found = p;
    error = e;
  });
  os::RunLoop::main().drain();
  ASSERT_FALSE(found.empty());
  EXPECT_FALSE(error);
  EXPECT_EQ(found[0].administrativeArea, "浙江省");
  EXPECT_EQ(found[0].locality, "杭州市");
  // Either district passes, so only the province and the city are fixed exactly.
  EXPECT_TRUE(found[0].subLocality == "上城区" || found[0].subLocality == "西湖区") << *found[0].subLocality;

  // Out at sea: no place.
  here.coordinate = {0, -150};
  // One blank placemark goes in first, so the list can be empty afterwards only if the callback
  // ran and delivered an empty one.
  found = {{}};
  Geocoder().reverseGeocodeLocation(here, [&](const std::vector<Placemark>& p, const os::ErrorRef& e) {
    found = p;
    error = e;
  });
  os::RunLoop::main().drain();
  EXPECT_TRUE(found.empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kGeocodeErrorNoResult);
}

TEST_F(LocationTest, ATableEntryWithoutACityGivesAPlacemarkWithoutOne) {
  Place p;
  p.placemark.administrativeArea = "西藏自治区";
  p.placemark.locality = "";
  p.placemark.coordinate = {31.69, 88.09};
  p.radius = 50000;
  sim::setPlaces({p});
  Location l;
  // About 1.5 km from the entry's centre, well inside its radius.
  l.coordinate = {31.7, 88.1};
  std::vector<Placemark> found;
  Geocoder().reverseGeocodeLocation(l, [&](const std::vector<Placemark>& r, const os::ErrorRef&) { found = r; });
  os::RunLoop::main().drain();
  ASSERT_EQ(found.size(), 1u);
  // The table holds an empty string, but the result has to be nullopt, so a caller can test for
  // presence alone.
  EXPECT_FALSE(found[0].locality);
  EXPECT_FALSE(found[0].subLocality);
}
