/*
 * Drives a ScrollView with synthetic touches and checks its offset, its delegate reports and its
 * observer calls at chosen moments. The fixture places the scroll view inside a plain root view;
 * touches enter at the root in root coordinates, or through a drag driver that is given the scroll
 * view itself. SetUp installs a manual clock, so settling and animations move on only when a test
 * advances the main run loop. A logging delegate turns each report into a string, which lets a
 * test compare the order of calls as one list.
 */
#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Keyboard.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Testing.h"
#include "os/ui/TextField.h"

using namespace os::ui;

namespace {

class ScrollLog : public ScrollViewDelegate {
 public:
  std::vector<std::string> events;
  // Sampled inside the end-of-drag call, because the content may start settling afterwards and a
  // later read would give a different offset.
  Point offsetAtEndOfDrag;
  void scrollViewDidScroll(ScrollView& s) override {
    events.push_back("scroll " + toString(s.contentOffset()));
  }
  void scrollViewWillBeginDragging(ScrollView& s) override {
    // The suffix records isDragging() as seen from within the call, so the expected
    // "willBeginDragging dragging" shows that the flag is already set when the delegate hears of
    // the drag.
    events.push_back(std::string("willBeginDragging") + (s.isDragging() ? " dragging" : ""));
  }
  void scrollViewWillEndDragging(ScrollView&, Point, Point* target) override {
    // The target is only read here, so the log shows the resting offset that the scroll view
    // itself proposed.
    events.push_back("willEndDragging target " + toString(*target));
  }
  void scrollViewDidEndDragging(ScrollView& s, bool decelerate) override {
    offsetAtEndOfDrag = s.contentOffset();
    events.push_back(std::string("didEndDragging") + (decelerate ? " decelerate" : ""));
  }
  void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { events.push_back("didEndScrollingAnimation"); }
};

class ScrollViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    // The keyboard is one shared object, so state left by an earlier test would otherwise carry
    // over into this one.
    Keyboard::shared().reset();
    // With 1000 points of content in a frame 400 high, the offset can rest between 0 and 600. The
    // content is as wide as the frame, which leaves nothing to scroll sideways.
    scroll->setContentSize({320, 1000});
    scroll->setDelegate(log);
    root->addSubview(scroll);
  }
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 320, 480));
  // The frame covers y 64 to 464 of the root, so touches given in root coordinates must fall in
  // that band to land on it.
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(0, 64, 320, 400));
  std::shared_ptr<ScrollLog> log = std::make_shared<ScrollLog>();
};

}  // namespace

TEST_F(ScrollViewTest, DraggingMovesTheContentAndTellsTheDelegate) {
  TouchSession s(root, {160, 400});
  // The offset runs opposite to the finger and counts from where it went down: 400 - 380 = 20,
  // then 400 - 300 = 100. The first 20 points are not lost to recognising the drag.
  s.moveTo({160, 380});  // begins the drag (20 points up)
  s.moveTo({160, 300});
  EXPECT_TRUE(scroll->isDragging());
  s.end();
  EXPECT_FALSE(scroll->isDragging());
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
  // Offset 100 lies inside the range 0 to 600, so nothing has to settle: the proposed target
  // equals the current offset and the last entry has no "decelerate".
  EXPECT_EQ(log->events, (std::vector<std::string>{"willBeginDragging dragging", "scroll {0, 20}", "scroll {0, 100}",
                                                   "willEndDragging target {0, 100}", "didEndDragging"}));
}

TEST_F(ScrollViewTest, PullingPastTheTopSettlesBackOnTheClock) {
  // A top inset of 50 moves the upper resting limit from 0 to -50, which is where the content must
  // come back to below.
  scroll->setContentInset({50, 0, 0, 0});
  TouchSession s(root, {160, 100});
  s.moveTo({160, 300});  // pulled down 200: beyond the top inset
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -200}));
  s.end();
  EXPECT_EQ(log->offsetAtEndOfDrag, (Point{0, -200}));  // the owner sees how far it was pulled
  EXPECT_TRUE(scroll->isDecelerating());
  // Halfway through, the offset must lie strictly between -200 and -50. A jump at the release, or
  // one only at the end, would fail here.
  os::RunLoop::main().advance(ScrollView::kDecelerationTime / 2);
  EXPECT_GT(scroll->contentOffset().y, -200);  // on its way back, reporting as it goes
  EXPECT_LT(scroll->contentOffset().y, -50);
  os::RunLoop::main().advance(ScrollView::kDecelerationTime / 2);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -50}));
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_EQ(log->events.back(), "didEndDecelerating");
  // Without bouncing, the content never leaves its range.
  scroll->setBounces(false);
  // This pull starts with the content already resting at its limit of -50, so the same 200 points
  // of finger movement leave the offset unchanged.
  TouchSession t(root, {160, 100});
  t.moveTo({160, 300});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -50}));
  t.end();
}

TEST_F(ScrollViewTest, ObserversHearOffsetSizeInsetAndFrame) {
  std::vector<std::string> keys;
  // Only the address of this variable matters: it is the key under which the observer is added and
  // later removed.
  int owner = 0;
  scroll->addObserver(&owner, [&](ScrollView&, const std::string& key) { keys.push_back(key); });
  scroll->setContentOffset({0, 10});
  // Observers hear each set and not just each change, so this call accounts for the second
  // "contentOffset" in the list.
  scroll->setContentOffset({0, 10});  // also an unchanged value
  scroll->setContentSize({320, 2000});
  scroll->setContentInset({0, 0, 70, 0});
  scroll->setFrame(Rect(0, 0, 320, 480));
  EXPECT_EQ(keys, (std::vector<std::string>{"contentOffset", "contentOffset", "contentSize", "contentInset", "frame"}));
  scroll->removeObserver(&owner);
  scroll->setContentOffset({0, 20});
  EXPECT_EQ(keys.size(), 5u);
  // The lower limit is content height plus bottom inset less frame height, 2000 + 70 - 480 = 1590,
  // so it takes in the size, inset and frame set above.
  EXPECT_EQ(scroll->maximumContentOffset(), (Point{0, 2000 + 70 - 480}));
}

TEST_F(ScrollViewTest, AnimatedOffsetEndsOnTheClockAndDraggingDismissesTheKeyboard) {
  // The second argument asks for an animated move: the offset still reads 0 right after the call,
  // and two advances of 0.15 seconds carry it to 300.
  scroll->setContentOffset({0, 300}, true);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  os::RunLoop::main().advance(0.15);
  EXPECT_GT(scroll->contentOffset().y, 0);
  EXPECT_LT(scroll->contentOffset().y, 300);
  EXPECT_NE(log->events.back(), "didEndScrollingAnimation");
  os::RunLoop::main().advance(0.15);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 300}));
  EXPECT_EQ(log->events.back(), "didEndScrollingAnimation");
  // At offset 300 this field, at content y 400, appears at root y 164 to 208. The touch at y 300
  // below therefore lands beneath it, on the scroll view.
  auto field = std::make_shared<TextField>(Rect(0, 400, 320, 44));
  scroll->addSubview(field);
  scroll->setKeyboardDismissMode(ScrollViewKeyboardDismissMode::onDrag);
  ASSERT_TRUE(field->becomeFirstResponder());
  TouchSession s(root, {160, 300});
  s.moveTo({160, 250});
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(Keyboard::shared().isVisible());
  s.end();
}

TEST_F(ScrollViewTest, InsetSetInsideAnAnimationMovesOnTheClockAndTheBlockCompletesAfterIt) {
  bool completed = false;
  // An inset set inside the block does not take effect at once. It still reads 0 after animate
  // returns, and the completion runs only when the clock has covered the 0.3 seconds.
  View::animate(0.3, [&] { scroll->setContentInset({70, 0, 0, 0}); }, [&](bool finished) { completed = finished; });
  EXPECT_EQ(scroll->contentInset().top, 0);
  os::RunLoop::main().advance(0.15);
  EXPECT_GT(scroll->contentInset().top, 0);
  EXPECT_LT(scroll->contentInset().top, 70);
  EXPECT_FALSE(completed);
  os::RunLoop::main().advance(0.15);
  EXPECT_EQ(scroll->contentInset().top, 70);
  EXPECT_TRUE(completed);
  // A plain set stops a running inset animation; its block hears that it did not finish.
  bool finished = true;
  View::animate(0.3, [&] { scroll->setContentInset({0, 0, 0, 0}); }, [&](bool f) { finished = f; });
  scroll->setContentInset({20, 0, 0, 0});
  // Runs past the 0.3 seconds of the replaced animation; were it still active, it would have
  // brought the inset to 0 by now.
  os::RunLoop::main().advance(0.4);
  EXPECT_EQ(scroll->contentInset().top, 20);
  EXPECT_FALSE(finished);
}

TEST_F(ScrollViewTest, HeldDragFollowsTheFingerAndSettlingFollowsAnInsetOpenedMeanwhile) {
  // This driver takes the total distance pulled since the start, not steps: moving to 120 and then
  // to 90 gives offsets -120 and -90, not -210.
  os::ui::driver::ScrollDrag pull(scroll);
  pull.moveTo({0, 120});
  EXPECT_TRUE(scroll->isDragging());
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -120}));
  pull.moveTo({0, 90});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -90}));
  // An owner that opens the top inset at the first report after the release (as a refresh header
  // does) makes the content stop at the opened inset instead of going back to 0.
  int owner = 0;
  scroll->addObserver(&owner, [](ScrollView& s, const std::string& key) {
    // The drag check ignores reports made while the finger still holds the content. The check for
    // a zero inset makes this act once, since later reports find 70 there and do not set it again.
    if (key == "contentOffset" && !s.isDragging() && s.contentInset().top == 0) s.setContentInset({70, 0, 0, 0});
  });
  pull.release();
  EXPECT_FALSE(scroll->isDragging());
  os::RunLoop::main().advance(ScrollView::kDecelerationTime);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -70}));
  EXPECT_FALSE(scroll->isDecelerating());
  scroll->removeObserver(&owner);
  // Putting a finger down stops the settling where it is.
  scroll->setContentInset({});
  os::ui::driver::ScrollDrag again(scroll);
  again.moveTo({0, 50});
  again.release();
  // A third of the settling time leaves the content still on its way, which the check for an
  // offset below 0 confirms before the new finger goes down.
  os::RunLoop::main().advance(ScrollView::kDecelerationTime / 3);
  double where = scroll->contentOffset().y;
  EXPECT_LT(where, 0);
  TouchSession hold(root, {160, 200});
  hold.moveTo({160, 200 + 15});
  EXPECT_FALSE(scroll->isDecelerating());
  hold.end();
}
