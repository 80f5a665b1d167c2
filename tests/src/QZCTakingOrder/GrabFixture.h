#pragma once
// The grab side against the loopback test gateway: a signed-in courier profile, a simulated position
// and an empty shared cache on top of the order-taking gateway fixture.
#include <memory>

#include "QZCTakingOrder/GrabOrder/QZCUnconfirmedGrabs.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXDevice.h"
#include "os/location/Location.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"

namespace grabtest {

class GrabTest : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    takingordertest::GatewayTest::SetUp();
    auto profile = std::make_shared<QZCUserInfo>();
    profile->cpCode = "SBX";
    profile->cpUserId = "SBX1001";
    profile->qzUserId = "10001";
    QZCSessionFacts::sharedInstance().setProfile(profile);
    os::location::sim::reset();
    QZCCache::sharedCache().removeAllObjects();
    QZCUnconfirmedGrabs::store("10001", {});  // no grab another test left unconfirmed
  }
  void TearDown() override {
    QZCUnconfirmedGrabs::store("10001", {});
    QZCSessionFacts::sharedInstance().reset();
    QZXDevice::setInterfaceAddressProvider(nullptr);
    QZXDevice::setNetworkInfoProvider(nullptr);
    os::location::sim::reset();
    takingordertest::GatewayTest::TearDown();
  }

  // Makes `position` the last known one (one fix delivered).
  void locate(std::optional<os::location::Coordinate> position) {
    os::location::sim::setPosition(position);
    bool done = false;
    os::location::LocationManager::requestLocation([&](auto, auto) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
};

}  // namespace grabtest
