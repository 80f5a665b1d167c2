/*
 * Plays touches into small view trees and checks which view, control or gesture recogniser
 * answers, and in what order. A TouchSession puts the finger down when it is built, then moveTo
 * and end carry it on; TouchSession::tap does a whole press and returns the view that was hit.
 * Targets and overridden touch methods append to local counters and lists, which the tests compare
 * after each step. Recognition that depends on time is driven by advancing the main run loop.
 */
#include <gtest/gtest.h>

#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Switch.h"

using namespace os::ui;

namespace {

// Records the touch phases in the order they arrive, so a test can compare a whole sequence at
// once and see whether a touch ended or was cancelled.
class TouchLog : public View {
 public:
  using View::View;
  std::vector<std::string> log;
  void touchesBegan(const TouchSet&) override { log.push_back("began"); }
  void touchesMoved(const TouchSet&) override { log.push_back("moved"); }
  void touchesEnded(const TouchSet&) override { log.push_back("ended"); }
  void touchesCancelled(const TouchSet&) override { log.push_back("cancelled"); }
};

// Answers the recogniser's two questions from plain flags, read at each call, so a test can change
// the answer between taps without building new recognisers.
class Together : public GestureRecognizerDelegate {
 public:
  bool together = false;
  bool begin = true;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
  bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override {
    return together;
  }
};

}  // namespace

TEST(Touches, ButtonsSendTheirEventsForTapsInsideAndDragsOutside) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto button = std::make_shared<Button>(Rect(10, 10, 100, 44));
  root->addSubview(button);
  std::vector<std::string> events;
  button->addTarget(nullptr, [&](Control&) { events.push_back("down"); }, ControlEvent::touchDown);
  button->addTarget(nullptr, [&](Control&) { events.push_back("up-inside"); }, ControlEvent::touchUpInside);
  button->addTarget(nullptr, [&](Control&) { events.push_back("up-outside"); }, ControlEvent::touchUpOutside);
  // The point lies inside the button (x 10 to 110, y 10 to 54), so the button is the view hit, not
  // its parent.
  EXPECT_EQ(TouchSession::tap(root, {50, 30}), button);
  EXPECT_EQ(events, (std::vector<std::string>{"down", "up-inside"}));
  events.clear();
  {
    TouchSession s(root, {50, 30});
    EXPECT_TRUE(button->isHighlighted());
    s.moveTo({300, 400});  // far beyond the 70-point slack
    EXPECT_FALSE(button->isHighlighted());
    s.end();
  }
  EXPECT_EQ(events, (std::vector<std::string>{"down", "up-outside"}));
  events.clear();
  button->setEnabled(false);
  EXPECT_EQ(TouchSession::tap(root, {50, 30}), root);  // a disabled button lets the touch through
  EXPECT_TRUE(events.empty());
}

TEST(Touches, TapRecognisersCancelTheViewsTouchesButLoseToButtons) {
  auto root = std::make_shared<TouchLog>(Rect(0, 0, 320, 480));
  auto button = std::make_shared<Button>(Rect(10, 10, 100, 44));
  root->addSubview(button);
  int taps = 0, pressed = 0;
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget([&](GestureRecognizer& g) {
    if (g.state() == GestureRecognizer::State::ended) ++taps;
  });
  root->addGestureRecognizer(tap);
  button->addTarget(nullptr, [&](Control&) { ++pressed; }, ControlEvent::touchUpInside);
  // Outside the button, so the root itself is hit. It gets "began" at once, as the tap is not yet
  // known; recognition when the finger lifts then turns the end into "cancelled".
  TouchSession::tap(root, {200, 200});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(root->log, (std::vector<std::string>{"began", "cancelled"}));
  // The root's recogniser also covers this point, but the button handles the touch, so taps stays
  // at 1 while pressed goes up.
  TouchSession::tap(root, {50, 30});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(pressed, 1);
  // Without cancelling, the view sees the whole sequence too.
  root->log.clear();
  tap->setCancelsTouchesInView(false);
  TouchSession::tap(root, {200, 200});
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(root->log, (std::vector<std::string>{"began", "ended"}));
  // A moving finger is no tap.
  TouchSession s(root, {200, 200});
  s.moveTo({200, 260});
  s.end();
  EXPECT_EQ(taps, 2);
}

TEST(Touches, DelegatesDecideBeginningAndRecognisingTogether) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto inner = std::make_shared<View>(Rect(0, 0, 320, 480));
  root->addSubview(inner);
  auto delegate = std::make_shared<Together>();
  auto innerTap = std::make_shared<TapGestureRecognizer>();
  auto outerTap = std::make_shared<TapGestureRecognizer>();
  // The outer recogniser gets no delegate: a yes from the inner one's delegate is enough for both
  // to recognise.
  innerTap->setDelegate(delegate);
  int inners = 0, outers = 0;
  innerTap->addTarget([&](GestureRecognizer&) { ++inners; });
  outerTap->addTarget([&](GestureRecognizer&) { ++outers; });
  inner->addGestureRecognizer(innerTap);
  root->addGestureRecognizer(outerTap);
  TouchSession::tap(root, {10, 10});
  EXPECT_EQ(inners, 1);  // the innermost recognises first; the other fails
  EXPECT_EQ(outers, 0);
  delegate->together = true;
  TouchSession::tap(root, {10, 10});
  EXPECT_EQ(inners, 2);
  EXPECT_EQ(outers, 1);
  // Refusing to begin takes the inner recogniser out of the sequence, so its count stays at 2
  // while the outer one still recognises. The flag for recognising together is still true here.
  delegate->begin = false;
  TouchSession::tap(root, {10, 10});
  EXPECT_EQ(inners, 2);
  EXPECT_EQ(outers, 2);
}

TEST(Touches, LongPressBeginsOnTheClockAndPanReportsTranslation) {
  // Time now moves only through advance, so the hold is exact: nothing after 0.4 s, begun by 0.6
  // s, without any real waiting.
  os::useManualClock();
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto press = std::make_shared<LongPressGestureRecognizer>();
  std::vector<GestureRecognizer::State> states;
  press->addTarget([&](GestureRecognizer& g) { states.push_back(g.state()); });
  root->addGestureRecognizer(press);
  {
    TouchSession s(root, {100, 100});
    os::RunLoop::main().advance(0.4);
    EXPECT_TRUE(states.empty());
    os::RunLoop::main().advance(0.2);
    EXPECT_EQ(states, std::vector<GestureRecognizer::State>{GestureRecognizer::State::began});
    s.end();
  }
  EXPECT_EQ(states.back(), GestureRecognizer::State::ended);
  // Taken off so that it cannot compete with the pan recogniser for the touches that follow.
  root->removeGestureRecognizer(press);

  auto pan = std::make_shared<PanGestureRecognizer>();
  std::vector<Point> translations;
  pan->addTarget([&](GestureRecognizer& g) {
    // The cast holds because this closure is attached to the pan recogniser alone.
    translations.push_back(static_cast<PanGestureRecognizer&>(g).translationInView(root.get()));
  });
  root->addGestureRecognizer(pan);
  TouchSession s(root, {100, 100});
  s.moveTo({100, 105});  // below the 10-point threshold
  EXPECT_TRUE(translations.empty());
  s.moveTo({100, 130});
  os::RunLoop::main().advance(0.1);
  s.moveTo({100, 180});
  s.end();
  // Translation counts from where the finger went down, not from where the threshold was passed:
  // 130 - 100 = 30, then 180 - 100 = 80. Lifting the finger reports the last value once more.
  EXPECT_EQ(translations, (std::vector<Point>{{0, 30}, {0, 80}, {0, 80}}));
  EXPECT_EQ(pan->state(), GestureRecognizer::State::possible);  // reset after the sequence
}

TEST(Touches, SwitchToggleSendsValueChangedButSettingFromCodeDoesNot) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto sw = std::make_shared<Switch>(Rect(10, 10, 100, 100));
  root->addSubview(sw);
  // The switch keeps its own size whatever frame it is given; taps must land within 51 by 31
  // points of its origin.
  EXPECT_EQ(sw->frame().size, (Size{51, 31}));
  std::vector<bool> values;
  sw->addTarget(nullptr, [&](Control& c) { values.push_back(static_cast<Switch&>(c).isOn()); }, ControlEvent::valueChanged);
  TouchSession::tap(root, {20, 20});
  TouchSession::tap(root, {20, 20});
  // Two taps have left the switch off, so this call really changes its value, and still no event
  // may be added to the list.
  sw->setOn(true);
  EXPECT_EQ(values, (std::vector<bool>{true, false}));
  EXPECT_TRUE(sw->isOn());
}

TEST(Touches, SwipesRecogniseTheirDirectionOnly) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  auto swipe = std::make_shared<SwipeGestureRecognizer>();
  swipe->direction = SwipeGestureRecognizer::left;
  int swipes = 0;
  swipe->addTarget([&](GestureRecognizer&) { ++swipes; });
  root->addGestureRecognizer(swipe);
  // The cases in turn: 200 points left with a drift of 10 is a swipe; 200 points right is the
  // wrong direction; 20 points left is too short; 50 points left with 200 down is mostly vertical.
  struct Case {
    Point from, to;
    int expected;
  } cases[] = {{{300, 100}, {100, 110}, 1}, {{100, 100}, {300, 100}, 0}, {{300, 100}, {280, 100}, 0}, {{300, 100}, {250, 300}, 0}};
  for (auto& c : cases) {
    swipes = 0;
    // One recogniser serves all the cases, so it must be ready again after each sequence,
    // including those it rejected.
    TouchSession s(root, c.from);
    s.moveTo(c.to);
    s.end();
    EXPECT_EQ(swipes, c.expected) << toString(c.from) << " -> " << toString(c.to);
  }
}
