#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Keyboard.h"
#include "os/ui/ScrollView.h"
#include "os/ui/TextField.h"

using namespace os::ui;

namespace {

class Log : public ScrollViewDelegate {
 public:
  std::vector<std::string> events;
  Point offsetAtEndOfDrag;
  void scrollViewDidScroll(ScrollView& s) override {
    events.push_back("scroll " + toString(s.contentOffset()));
  }
  void scrollViewWillBeginDragging(ScrollView& s) override {
    events.push_back(std::string("willBeginDragging") + (s.isDragging() ? " dragging" : ""));
  }
  void scrollViewWillEndDragging(ScrollView&, Point, Point* target) override {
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
    Keyboard::shared().reset();
    scroll->setContentSize({320, 1000});
    scroll->setDelegate(log);
    root->addSubview(scroll);
  }
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 320, 480));
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(0, 64, 320, 400));
  std::shared_ptr<Log> log = std::make_shared<Log>();
};

}  // namespace

TEST_F(ScrollViewTest, DraggingMovesTheContentAndTellsTheDelegate) {
  TouchSession s(root, {160, 400});
  s.moveTo({160, 380});  // begins the drag (20 points up)
  s.moveTo({160, 300});
  EXPECT_TRUE(scroll->isDragging());
  s.end();
  EXPECT_FALSE(scroll->isDragging());
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
  EXPECT_EQ(log->events, (std::vector<std::string>{"willBeginDragging dragging", "scroll {0, 20}", "scroll {0, 100}",
                                                   "willEndDragging target {0, 100}", "didEndDragging"}));
}

TEST_F(ScrollViewTest, PullingPastTheTopSettlesBackOnTheClock) {
  scroll->setContentInset({50, 0, 0, 0});
  TouchSession s(root, {160, 100});
  s.moveTo({160, 300});  // pulled down 200: beyond the top inset
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -200}));
  s.end();
  EXPECT_EQ(log->offsetAtEndOfDrag, (Point{0, -200}));  // the owner sees how far it was pulled
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -50}));
  EXPECT_TRUE(scroll->isDecelerating());
  os::RunLoop::main().advance(ScrollView::kDecelerationTime);
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_EQ(log->events.back(), "didEndDecelerating");
  // Without bouncing, the content never leaves its range.
  scroll->setBounces(false);
  TouchSession t(root, {160, 100});
  t.moveTo({160, 300});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -50}));
  t.end();
}

TEST_F(ScrollViewTest, ObserversHearOffsetSizeInsetAndFrame) {
  std::vector<std::string> keys;
  int owner = 0;
  scroll->addObserver(&owner, [&](ScrollView&, const std::string& key) { keys.push_back(key); });
  scroll->setContentOffset({0, 10});
  scroll->setContentOffset({0, 10});  // also an unchanged value
  scroll->setContentSize({320, 2000});
  scroll->setContentInset({0, 0, 70, 0});
  scroll->setFrame(Rect(0, 0, 320, 480));
  EXPECT_EQ(keys, (std::vector<std::string>{"contentOffset", "contentOffset", "contentSize", "contentInset", "frame"}));
  scroll->removeObserver(&owner);
  scroll->setContentOffset({0, 20});
  EXPECT_EQ(keys.size(), 5u);
  EXPECT_EQ(scroll->maximumContentOffset(), (Point{0, 2000 + 70 - 480}));
}

TEST_F(ScrollViewTest, AnimatedOffsetEndsOnTheClockAndDraggingDismissesTheKeyboard) {
  scroll->setContentOffset({0, 300}, true);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 300}));
  os::RunLoop::main().advance(0.3);
  EXPECT_EQ(log->events.back(), "didEndScrollingAnimation");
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
