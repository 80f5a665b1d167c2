#pragma once
// The grab side against the loopback test gateway: a signed-in courier profile, a simulated position,
// an empty shared cache and no kept action on top of the order-taking gateway fixture.
#include <memory>

#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXDevice.h"
#include "os/foundation/UserDefaults.h"
#include "os/location/Location.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"

namespace grabtest {

// Nothing kept by the action keeper, in memory or in the defaults: no action another test left held is
// read in this one (the kinds register again when a page or a test asks for them).
inline void forgetKeptActions() {
  QZCActionKeeper::shared().resetForTests();
  auto& defaults = os::UserDefaults::standardUserDefaults();
  const os::Value all = defaults.dictionaryRepresentation();
  for (const auto& item : all.items()) {
    if (item.key().rfind(QZCActionKeeper::kDefaultsKeyPrefix, 0) == 0) defaults.removeObjectForKey(item.key());
  }
  defaults.synchronize();
}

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
    forgetKeptActions();  // no grab another test left unconfirmed
  }
  void TearDown() override {
    forgetKeptActions();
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
