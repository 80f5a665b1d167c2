// A headless run's screens: written when the view tree changes, at most once per interval while it
// keeps changing (a ticking countdown must not cost a PNG every frame), and the state the screen
// settles in always written. On the manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/simulator/HeadlessScreens.h"
#include "os/ui/Image.h"
#include "os/ui/Label.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace {

using os::simulator::HeadlessScreens;
using namespace os::ui;

constexpr double kFrame = 0.1;  // a headless run looks at its screen ten times a second

class HeadlessScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    driver::reset();
    window = std::make_shared<Window>(Rect(0, 0, 200, 80));
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();
    countdown = std::make_shared<Label>(Rect(10, 20, 180, 30));
    countdown->setText("剩余 10:00");
    window->addSubview(countdown);
    dir = testsupport::freshDir("headless-screens");
  }
  void TearDown() override {
    driver::reset();
    os::RunLoop::main().reset();
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<Label> countdown;
  std::filesystem::path dir;
};

TEST_F(HeadlessScreensTest, AScreenChangingEveryFrameIsWrittenAtMostTwiceASecondAndItsLastStateAlways) {
  HeadlessScreens screens(dir);
  ASSERT_TRUE(screens.screenMayHaveChanged(*window)) << "the first screen is written at once";
  // Three seconds of a text changing on every frame.
  int tick = 0;
  for (int frame = 0; frame < 30; ++frame) {
    os::RunLoop::main().advance(kFrame);
    countdown->setText("剩余 09:" + std::to_string(50 - ++tick));
    screens.screenMayHaveChanged(*window);
  }
  EXPECT_GE(screens.screensWritten(), 6);
  EXPECT_LE(screens.screensWritten(), 1 + 7) << "at most one screen per half second after the first";

  // The screen settles: its last state is written within the interval, then nothing more.
  countdown->setText("已超时");
  int before = screens.screensWritten();
  for (int frame = 0; frame < 20; ++frame) {
    os::RunLoop::main().advance(kFrame);
    screens.screenMayHaveChanged(*window);
  }
  EXPECT_EQ(screens.screensWritten(), before + 1);
  EXPECT_EQ(testsupport::readFile(screens.lastWritten()), snapshot(*window, 2)) << "the settled screen";
  EXPECT_FALSE(screens.flush(*window)) << "already written";
}

TEST_F(HeadlessScreensTest, TheEndOfARunWritesAChangeStillWaitingForItsTurn) {
  HeadlessScreens screens(dir);
  ASSERT_TRUE(screens.screenMayHaveChanged(*window));
  os::RunLoop::main().advance(kFrame);
  countdown->setText("已抢单");
  EXPECT_FALSE(screens.screenMayHaveChanged(*window)) << "within the interval";
  EXPECT_TRUE(screens.flush(*window));
  EXPECT_EQ(screens.screensWritten(), 2);
  EXPECT_EQ(screens.lastWritten().filename(), "screen-0002.png");
  auto written = Image::withContentsOfFile(screens.lastWritten());
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->pixels() == snapshotImage(*window, 2)->pixels());
  // An unchanged screen is never written again, however long it stands.
  os::RunLoop::main().advance(5);
  EXPECT_FALSE(screens.screenMayHaveChanged(*window));
}

}  // namespace
