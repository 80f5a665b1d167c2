/*
 * Checks a countdown ring driven by two inputs, the elapsed time and the time limit, which
 * together give a fill ratio from 0 to 1. Each test builds a fresh 200 x 200 view under a manual
 * clock, so animations move only when the test advances the run loop. The tests then read the
 * ratio, the fill on screen, the label text and the ring's shape and colours.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/Views/QZCircleProgressView.h"
#include "os/foundation/RunLoop.h"
#include "tests/support/ui/Screens.h"

namespace {

class RingProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    os::RunLoop::main().reset();
    clock_ = os::useManualClock();
    ring_ = QZCircleProgressView::create({0, 0, 200, 200});
    ring_->setBackgroundColor(os::ui::Color::rgb(0x0080FF));  // the white ring shows on blue
  }
  void TearDown() override { os::RunLoop::main().reset(); }
  // The fill as drawn at this moment: the presentation value if it is a number, otherwise the
  // layer's own strokeEnd.
  double shownFill() const {
    auto v = ring_->progressLayer()->progressLayer()->presentationValue("strokeEnd");
    return v.is_number() ? v.get<double>() : ring_->progressLayer()->progressLayer()->strokeEnd();
  }
  std::shared_ptr<os::ManualClock> clock_;
  std::shared_ptr<QZCircleProgressView> ring_;
};

}  // namespace

TEST_F(RingProgress, FillRatioCappedAndEmptyWithoutALimit) {
  // A limit of 0 gives an empty ring instead of a division by zero; 150 of 100 is capped at 1, -5
  // is raised to 0, and 30 / 120 = 0.25.
  struct Case {
    double elapsed, limit, fill;
  } cases[] = {{50, 0, 0}, {0, 100, 0}, {150, 100, 1}, {25, 100, 0.25}, {-5, 100, 0}, {30, 120, 0.25}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(QZCircleShapeLayer::calculatePercent(c.elapsed, c.limit), c.fill);
  ring_->setElapsedTime(150);
  EXPECT_DOUBLE_EQ(ring_->percent(), 0);  // no limit yet
  ring_->setTimeLimit(100);
  EXPECT_DOUBLE_EQ(ring_->percent(), 1);
}

TEST_F(RingProgress, NewElapsedTimeAnimatesTheFillOverOneSecond) {
  ring_->setTimeLimit(120);
  ring_->setElapsedTime(30);
  os::RunLoop::main().advance(1.5);
  EXPECT_FALSE(ring_->progressLayer()->progressLayer()->animationForKey(QZCircleShapeLayer::kFillAnimationKey));
  EXPECT_DOUBLE_EQ(shownFill(), 0.25);

  ring_->setElapsedTime(60);
  EXPECT_DOUBLE_EQ(ring_->progressLayer()->initialProgress(), 0.25);
  EXPECT_DOUBLE_EQ(ring_->progressLayer()->progressLayer()->strokeEnd(), 0.5);
  // The layer already holds the target 0.5, but the drawn fill must start from the old 0.25
  // without a jump.
  EXPECT_NEAR(shownFill(), 0.25, 1e-9);
  os::RunLoop::main().advance(0.5);
  // Half of the second has passed: 0.25 + 0.5 * (0.5 - 0.25) = 0.375.
  EXPECT_NEAR(shownFill(), 0.375, 1e-9);
  testsupport::saveScreen(*ring_, "ring_progress_half_way");
  os::RunLoop::main().advance(0.6);
  EXPECT_FALSE(ring_->progressLayer()->progressLayer()->animationForKey(QZCircleShapeLayer::kFillAnimationKey));
  EXPECT_DOUBLE_EQ(shownFill(), 0.5);
  testsupport::saveScreen(*ring_, "ring_progress_half");
}

TEST_F(RingProgress, LabelShowsMinutesAndSecondsWithinTheHour) {
  // Fractions of a second are dropped, and so are whole hours: 3725 s is 1 h 2 min 5 s and reads
  // 02:05.
  struct Case {
    double elapsed;
    const char* text;
  } cases[] = {{0, "00:00"}, {59.9, "00:59"}, {61, "01:01"}, {3725, "02:05"}, {3599, "59:59"}};
  for (const auto& c : cases) {
    ring_->setElapsedTime(c.elapsed);
    EXPECT_EQ(ring_->progressLabel()->text(), c.text);
  }
  auto frame = ring_->progressLabel()->frame();
  EXPECT_EQ(frame.origin.y, 50);
  EXPECT_EQ(frame.size.height, 50);
  EXPECT_EQ(frame.size.width, 200);
}

TEST_F(RingProgress, RingIsACircleOfHalfTheHeightFromTwelveOClockAndTintColoursIt) {
  ring_->layoutIfNeeded();
  auto& layer = *ring_->progressLayer();
  EXPECT_EQ(layer.lineWidth(), 20);
  EXPECT_FALSE(layer.fillColor());
  EXPECT_EQ(layer.progressLayer()->lineCap(), os::ui::LineCap::round);
  auto box = layer.path()->bounds();
  EXPECT_NEAR(box.size.width, 200, 0.5);
  EXPECT_NEAR(box.origin.y, 0, 0.5);
  ring_->setTintColor(os::ui::Color::rgb(0xFF6600));
  EXPECT_EQ(layer.progressLayer()->strokeColor(), os::ui::Color::rgb(0xFF6600));
  EXPECT_EQ(ring_->progressLabel()->textColor(), os::ui::Color::rgb(0xFF6600));
}
