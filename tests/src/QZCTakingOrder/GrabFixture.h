#pragma once
// The grab side against the loopback test gateway: a signed-in courier profile, a simulated position,
// an empty shared cache and no kept action on top of the order-taking gateway fixture.
#include <memory>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderDutyViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewModel.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXDevice.h"
#include "os/location/Location.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/src/QZCUser/KeptActions.h"

namespace grabtest {

using keepertest::forgetKeptActions;

// The grab list's duty screen as the grab list sets it up, without the list.
class DutyScreen : public QZCGrabOrderDutyViewController {
 public:
  std::shared_ptr<QZCGrabOrderViewModel> viewModel() const override { return model; }
  void viewDidLoad() override {
    QZCGrabOrderDutyViewController::viewDidLoad();
    view()->setFrame(viewFrame());
    setUpDutyViews();
    preLoadHelpCenterPage();
    judgeWorkStatus();
  }
  std::shared_ptr<QZCGrabOrderViewModel> model = QZCGrabOrderViewModel::emptyViewModel();
};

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
