#pragma once
// The grab road against the sandbox: a courier signed in as the shell hands him over (his order topic
// bound on the sandbox's mosquitto), at the default position, the app in front, on a manual clock that
// starts at the real now (the sandbox stamps orders with the real time); the grab list shown in a
// window, and what its rows and the sandbox say. The fixture's work is in GrabRoadFixture.cpp, built
// once for the test program.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZCUser/Keeper/QZCActionWatch.h"
#include "os/location/Location.h"
#include "os/net/HttpClient.h"
#include "os/ui/Application.h"
#include "tests/tools/sandbox/SandboxFixture.h"

namespace os {
class ObserverToken;
}

class QZCGrabOrderViewController;
namespace os::ui {
class NavigationController;
class Window;
}  // namespace os::ui

namespace grabroad {

class TestAppDelegate : public os::ui::ApplicationDelegate {
 public:
  std::shared_ptr<os::ui::Window> window() const override { return window_; }
  std::shared_ptr<os::ui::Window> window_;
};

// While it lives, the app gives up on every request after kSlowRoadTimeLimit seconds without an answer
// instead of its 30 s (os::net::setRequestTimeoutLimit): a slow road test waits that long for the app's
// time-out, and has the sandbox carry out the request it holds back ("fault.slow-reply" of an hour)
// when the road wants it done (Gateway::releaseDelayed), whatever the machine's speed.
inline constexpr double kSlowRoadTimeLimit = 3;
struct SlowRoadTimeLimit {
  SlowRoadTimeLimit() { os::net::setRequestTimeoutLimit(kSlowRoadTimeLimit); }
  ~SlowRoadTimeLimit() { os::net::setRequestTimeoutLimit(0); }
  SlowRoadTimeLimit(const SlowRoadTimeLimit&) = delete;
  SlowRoadTimeLimit& operator=(const SlowRoadTimeLimit&) = delete;
};

class GrabRoadTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static bool waitFor(const std::function<bool()>& pred, double seconds = 30);
  // A wait for what the broker or the sandbox's own threads bring about (what the sandbox does on
  // reading a push record, the broker's log), which the app's work that waitFor sees does not show:
  // bounded by testsupport::kThreadWaitSeconds, a guard against a hang.
  static bool waitForThread(const std::function<bool()>& pred);
  // Moves the clock on in half seconds, each once every request out has been answered, until `pred`
  // holds: what a page said then (a passing hint too) is still on the screen.
  static bool advanceUntil(const std::function<bool()>& pred, double seconds);

  // The valid fixture courier signs in as the shell hands him over; his order topic gets bound.
  void signIn();

  bool brokerLogHas(const std::string& text) const;

  void locateAt(os::location::Coordinate position);

  // The grab list as the root of a navigation stack in a shown window, its first load answered.
  void showScreen(size_t expectedRows);

  size_t rows() const;
  bool loading() const;
  std::vector<std::string> groupIds() const;
  long indexOf(const std::string& groupId) const;
  // Presses the grab button of the row showing the group.
  void pressGrab(const std::string& groupId);
  // The grab of the row showing the group, once pressed, waits for its answer for as long as the road
  // holds it back ("fault.slow-reply" of an hour, let go by the road): the app's own 30 s time-out, on
  // the machine's clock, would end it first on a loaded machine and turn an answered grab into a held one.
  void grabWaitsForTheRoad(const std::string& groupId);
  size_t grabRequests() const;
  bool maskShown() const;
  bool toastShows(const std::string& text) const;
  std::vector<std::string> playedPrompts() const;
  // A new group of the sandbox with `receivers` orders and a window of `minutes`.
  std::string createGroup(int receivers, long long minutes, bool push = false);
  void pullToRefresh(size_t expectedRows);
  // How many times `name` is posted from now until the test ends. The centre keeps a block until its
  // token is removed, so the observation ends in TearDown rather than outliving the test's frame.
  std::shared_ptr<int> countPosts(const std::string& name);
  // How often a page listing the actions of `kinds` (his orders, for grabs) is told to read them again:
  // once after each settling of one turn (QZCActionWatch's rule).
  std::shared_ptr<int> countListReloads(std::vector<std::string> kinds);

  std::filesystem::path settings_;
  std::shared_ptr<TestAppDelegate> delegate_;
  std::shared_ptr<QZCGrabOrderViewController> screen_;
  std::shared_ptr<os::ui::NavigationController> navigation_;
  std::vector<std::shared_ptr<os::ObserverToken>> observations_;
  std::vector<std::unique_ptr<QZCActionWatch>> listWatches_;
};

}  // namespace grabroad
