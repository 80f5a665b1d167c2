// The simulator's loop at rest: the screen is looked at only after work ran or when something shown
// moves with the clock, at most once a frame; an idle screen costs no wake-up, no look and no frame.
// On the manual clock: each turn of the loop is a wake-up of the main thread.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/simulator/FrameLoop.h"
#include "os/simulator/HeadlessScreens.h"
#include "os/ui/Label.h"
#include "os/ui/MarqueeLabel.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace frame_loop_test {

using os::Date;
using os::RunLoop;
using os::simulator::FrameLoop;
using namespace os::ui;

constexpr double kWindowFrame = 1.0 / 60;

class FrameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = os::useManualClock();
    RunLoop::main().reset();
    driver::reset();
    window = std::make_shared<Window>(Rect(0, 0, 200, 120));
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();
    label = std::make_shared<Label>(Rect(10, 80, 180, 30));
    label->setText("待抢单");
    window->addSubview(label);
  }
  void TearDown() override {
    driver::reset();
    RunLoop::main().reset();
  }

  // The window's loop as the simulator runs it, for `seconds` of the clock: each look draws a frame
  // when one is needed; the times of the frames drawn.
  std::vector<double> runWindow(FrameLoop& loop, double seconds) {
    bool ended = false;
    RunLoop::main().after(seconds, [&] { ended = true; });
    loop.run([&] { return ended; });
    std::vector<double> frames;
    frames.swap(drawn);
    return frames;
  }
  FrameLoop windowLoop() {
    return FrameLoop(kWindowFrame, {[this] {
                                if (renderer.drawIfNeeded(*window, 2)) drawn.push_back(clock->now().timeIntervalSince1970());
                              },
                              [this] { return renderer.nextFrameDate(); }});
  }

  std::shared_ptr<os::ManualClock> clock;
  std::shared_ptr<Window> window;
  std::shared_ptr<Label> label;
  FrameRenderer renderer;
  std::vector<double> drawn;
};

TEST_F(FrameLoopTest, AnIdleWindowSleepsAMinuteThroughWithoutALookOrAFrame) {
  FrameLoop loop = windowLoop();
  auto frames = runWindow(loop, 60);
  EXPECT_EQ(frames.size(), 1u) << "the first frame only";
  EXPECT_EQ(loop.looks(), 1);
  EXPECT_LE(loop.turns(), 2) << "woken for the end of the run only (a loop on the frame clock: 3600 wake-ups)";
}

// Work that comes looks at the screen once, in the next frame however much of it comes; a change
// draws one frame; work that changes nothing draws none.
TEST_F(FrameLoopTest, WorkIsLookedAtOnceAFrameAndOnlyChangesDraw) {
  FrameLoop loop = windowLoop();
  int ticks = 0;
  auto timer = RunLoop::main().scheduleTimer(1, true, [&](os::Timer&) { ++ticks; });  // changes nothing
  for (int i = 1; i <= 600; ++i) {  // 600 changes in the 11th second
    RunLoop::main().after(10 + i / 600.0, [this, i] { label->setText("剩余 " + std::to_string(i)); });
  }
  auto frames = runWindow(loop, 20);
  timer->invalidate();
  EXPECT_GE(ticks, 19);
  EXPECT_LE(ticks, 20);
  EXPECT_LE(loop.looks(), 1 + 19 + 61) << "a look per tick, and at most one a frame while changes come";
  EXPECT_GE(frames.size(), 55u);
  EXPECT_LE(frames.size(), 62u);
  EXPECT_EQ(label->text(), "剩余 600");
  EXPECT_TRUE(renderer.pixels() == snapshotImage(*window, 2)->pixels()) << "the last change is shown";
  for (double t : frames) {
    bool inTheChanges = t >= clock->now().timeIntervalSince1970() - 10 && t <= clock->now().timeIntervalSince1970() - 8.9;
    EXPECT_TRUE(t == frames.front() || inTheChanges) << "a frame at " << t << " though nothing changed";
  }
}

// A marquee draws frames while its text travels and none while it waits at its home position; a
// marquee that is not shown draws none at all.
TEST_F(FrameLoopTest, AMarqueeDrawsOnlyWhileItsTextTravelsAndIsShown) {
  auto marquee = std::make_shared<MarqueeLabel>(Rect(10, 10, 120, 30));
  marquee->setScrollRate(50);
  marquee->setAnimationDelay(1);
  marquee->setText("本周完成 30 单奖励 100 元，连续上线 5 天再奖 50 元");
  window->addSubview(marquee);
  double start = clock->now().timeIntervalSince1970();
  double cycle = marquee->cycleDuration(), travel = cycle - marquee->animationDelay();
  ASSERT_GT(travel, 1);
  FrameLoop loop = windowLoop();
  auto frames = runWindow(loop, 3 * cycle);
  // About 30 frames a second of travel (a bounded rate, not every frame of the display), three runs;
  // none inside a wait.
  EXPECT_GE(frames.size(), static_cast<size_t>(3 * travel * 30 * 0.9));
  EXPECT_LE(frames.size(), static_cast<size_t>(3 * travel * 31 + 6));  // 1/30 s less a millisecond apart
  for (double t : frames) {
    double inCycle = std::fmod(t - start, cycle);
    bool waiting = inCycle > 2.5 / 30 && inCycle < marquee->animationDelay() - 1e-5;  // the clock counts from 1970: microseconds of rounding
    EXPECT_FALSE(waiting) << "a frame at " << t - start << " s while the text waits at home (cycle " << cycle << " s)";
  }
  EXPECT_LE(loop.turns(), loop.looks() + 4);

  // Hidden (its page covered by another, its bar hidden): no frame at all.
  marquee->setHidden(true);
  FrameLoop hidden = windowLoop();
  auto none = runWindow(hidden, 10);
  EXPECT_EQ(none.size(), 1u) << "the frame that hides it";
  EXPECT_LE(hidden.turns(), 3);
}

// Headless: an unchanged screen is neither described nor written again, and the loop sleeps; a change
// within the interval wakes the loop once, at its end, to be written.
TEST_F(FrameLoopTest, HeadlessAnIdleScreenIsNeitherDescribedNorWrittenAndAWaitingChangeWakesTheLoopOnce) {
  os::simulator::HeadlessScreens screens(testsupport::freshDir("frame-loop-headless"));
  FrameLoop loop(0.1, {[&] { screens.screenMayHaveChanged(*window); }, [&] { return screens.nextLookDate(*window); }});
  bool ended = false;
  RunLoop::main().after(60, [&] { ended = true; });
  loop.run([&] { return ended; });
  EXPECT_EQ(screens.screensWritten(), 1);
  EXPECT_EQ(screens.treesDescribed(), 1) << "described once, not ten times a second";
  EXPECT_LE(loop.turns(), 2);

  // Two changes 0.2 s apart: the first written at once, the second at the end of the interval.
  ended = false;
  RunLoop::main().after(1, [&] { label->setText("已抢单"); });
  RunLoop::main().after(1.2, [&] { label->setText("已完成"); });
  RunLoop::main().after(30, [&] { ended = true; });
  FrameLoop again(0.1, {[&] { screens.screenMayHaveChanged(*window); }, [&] { return screens.nextLookDate(*window); }});
  again.run([&] { return ended; });
  EXPECT_EQ(screens.screensWritten(), 3);
  EXPECT_LE(screens.treesDescribed(), 1 + 2 + 1) << "once per change, and once after a write's own layout";
  EXPECT_EQ(testsupport::readFile(screens.lastWritten()), snapshot(*window, 2));
  EXPECT_LE(again.turns(), 8);
}

// A text shown for a moment (a toast of 1.5 s) while the main thread runs late (a loaded machine: a
// piece of work takes 2 s) is looked at before the timer that takes it away, as a script waiting for it
// looks: the look keeps its place at its frame, and what comes due after it waits.
TEST_F(FrameLoopTest, ATextShownForAMomentIsLookedAtBeforeItGoesHoweverLateTheThreadRuns) {
  struct Case {
    const char* name;
    bool lateInTheShowingWork;  // the work that shows the text runs on for 2 s, else the next piece does
    bool lookPending;           // another change already waits for its look when the text shows
  };
  for (const Case& c : {Case{"late after it", false, false}, Case{"late in it", true, false},
                        Case{"late after it, a look pending", false, true}}) {
    SCOPED_TRACE(c.name);
    RunLoop::main().reset();
    bool seen = false, ended = false;
    FrameLoop loop(0.1, {[&] { seen = seen || driver::findByText(window, "网络未连接") != nullptr; },
                         [] { return Date::distantFuture(); }});
    auto toast = std::make_shared<Label>(Rect(10, 10, 180, 30));
    auto late = [this] { clock->set(clock->now().addingTimeInterval(2)); };
    if (c.lookPending) {
      // Looked at once at 1 s; the change at 1.03 s waits for the frame at 1.1 s.
      RunLoop::main().after(1, [this] { label->setText("下班中"); });
      RunLoop::main().after(1.03, [this] { label->setText("仍在下班中"); });
    }
    RunLoop::main().after(c.lookPending ? 1.06 : 1, [&, late] {
      toast->setText("网络未连接");
      window->addSubview(toast);
      RunLoop::main().after(1.5, [toast] { toast->removeFromSuperview(); });
      if (c.lateInTheShowingWork) late();
      else RunLoop::main().async(late);
    });
    RunLoop::main().after(10, [&] { ended = true; });
    loop.run([&] { return ended; });
    EXPECT_TRUE(seen);
    EXPECT_EQ(toast->superview(), nullptr) << "gone after its 1.5 s";
  }
}

}  // namespace frame_loop_test
