/*
 * Builds small screens in a test window and checks which view is found for a text, where it would
 * be tapped and what a real touch there reaches. Two tests are tables: a row's build function
 * fills the root view, findTextTarget looks for the row's text, and its view, point or error is
 * compared with the row. The second table goes on to touch the point found and has missedTouch
 * judge the outcome. The last test checks the numbers that visibleViews gives to views. The
 * driver's state is shared by the tests, so each screen starts from driver::reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>

#include "os/simulator/TextTarget.h"
#include "os/ui/Button.h"
#include "os/ui/Control.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"

using namespace os::ui;
using os::simulator::findTextTarget;

namespace {

// The title is set for the normal state only. Rows that need a control with no text of its own
// pass an empty title and lay a separate label over it.
std::shared_ptr<Button> button(const std::string& title, Rect frame) {
  auto b = std::make_shared<Button>(frame, ButtonType::custom);
  b->setTitle(title, ControlState::normal);
  return b;
}

std::shared_ptr<Label> label(const std::string& text, Rect frame) {
  auto l = std::make_shared<Label>(frame);
  l->setText(text);
  return l;
}

// One screen: what it puts into the root view (375 x 667 at the window's origin) and what tapping the
// text finds there.
struct Case {
  const char* name;
  std::string text;
  std::function<void(View& root)> build;
  std::string error;  // empty: the tap goes to `point`
  // In window coordinates. Rows that expect an error leave it at its default, and the loop does
  // not compare it for them.
  Point point{};
};

}  // namespace

TEST(TextTarget, FindsTheOneViewAPersonSeesOrSaysWhyNot) {
  // An expected point is the centre of the view meant, with the origins of the views holding it
  // added. In the first row the button at (20, 200), 100 by 40, gives 20 + 50 = 70 and 200 + 20 =
  // 220.
  Case cases[] = {
      {"a button and its own title label are one view", "确定",
       [](View& r) { r.addSubview(button("确定", Rect(20, 200, 100, 40))); }, "", {70, 220}},
      {"two controls show the text", "抢单", [](View& r) {
         // Two matches of the same rank are an error, not a choice. The message lists the view
         // added last, and so in front, first: (200 + 50, 300 + 20) comes before (0 + 50, 100 +
         // 20).
         r.addSubview(button("抢单", Rect(0, 100, 100, 40)));
         r.addSubview(button("抢单", Rect(200, 300, 100, 40)));
       }, "2 visible views show \"抢单\": at (250, 320), (50, 120)"},
      {"two plain labels show the text", "抢单", [](View& r) {
         r.addSubview(label("抢单", Rect(0, 100, 100, 20)));
         r.addSubview(label("抢单", Rect(200, 300, 100, 20)));
       }, "2 visible views show \"抢单\": at (250, 310), (50, 110)"},
      {"a label and a control: the control is meant", "抢单", [](View& r) {
         // A label and a control with the same text are not ambiguous: the control wins, though
         // the label is also in plain sight.
         r.addSubview(label("抢单", Rect(0, 100, 100, 20)));
         r.addSubview(button("抢单", Rect(200, 300, 100, 40)));
       }, "", {250, 320}},
      {"a dialog's title over its button, as the grab confirmation shows them", "确认抢单", [](View& r) {
         // The offsets add up through the card: 47.5 + 20 + 120 = 187.5 across and 218.5 + 164 +
         // 22 = 404.5 down, the centre of the button and not of the title.
         auto mask = std::make_shared<View>(Rect(0, 0, 375, 667));
         auto card = std::make_shared<View>(Rect(47.5, 218.5, 280, 230));
         card->setBackgroundColor(Color::white());
         card->addSubview(label("确认抢单", Rect(0, 20, 280, 22)));
         card->addSubview(button("确认抢单", Rect(20, 164, 240, 44)));
         mask->addSubview(card);
         r.addSubview(mask);
       }, "", {187.5, 404.5}},
      {"hidden and transparent ones do not count", "抢单", [](View& r) {
         auto hidden = label("抢单", Rect(0, 100, 100, 20));
         hidden->setHidden(true);
         // The label inside keeps its own alpha; it is out of sight only because the view holding
         // it is transparent. So the search has to respect what the ancestors hide, not just the
         // matching view's own state.
         auto holder = std::make_shared<View>(Rect(0, 400, 375, 100));
         holder->setAlpha(0);
         holder->addSubview(label("抢单", Rect(0, 0, 100, 20)));
         r.addSubview(hidden);
         r.addSubview(holder);
         r.addSubview(label("抢单", Rect(100, 600, 50, 30)));
       }, "", {125, 615}},
      {"only a longer text", "抢单", [](View& r) { r.addSubview(label("待抢单", Rect(0, 0, 100, 20))); },
       "no visible view shows \"抢单\""},
      {"a page over it covers it; the page's own text is the one", "抢单", [](View& r) {
         r.addSubview(label("抢单", Rect(0, 100, 100, 20)));
         // The page is given no background colour and still counts as covering the label beneath.
         // A plain view differs here from the colourless Control in a later row.
         auto page = std::make_shared<View>(Rect(0, 0, 375, 667));
         page->addSubview(button("抢单", Rect(0, 500, 375, 44)));
         r.addSubview(page);
       }, "", {187.5, 522}},
      {"a title drawn over the button that takes the touch", "抢2单", [](View& r) {
         auto row = std::make_shared<View>(Rect(280, 270, 95, 130));
         // The button's title is empty, so the view found must be the label, at 280 + 47.5 and 270
         // + 50 + 12.5. The button's own centre would be at y 335.
         row->addSubview(button("", Rect(0, 0, 95, 130)));
         row->addSubview(label("抢2单", Rect(0, 50, 95, 25)));
         r.addSubview(row);
       }, "", {327.5, 332.5}},
      {"only covered", "抢单", [](View& r) {
         r.addSubview(label("抢单", Rect(0, 100, 100, 20)));
         // The error gives the label's centre and then the class and frame of the view lying over
         // it.
         r.addSubview(std::make_shared<View>(Rect(0, 0, 375, 667)));
       }, "no visible view shows \"抢单\" (covered at (50, 110) by a View at (0, 0, 375, 667))"},
      // The personal centre's standing: a transparent control laid over the label takes its tap.
      {"a label under a control that cannot be seen is what a person reads there", "守纪标兵", [](View& r) {
         r.addSubview(label("守纪标兵", Rect(144.5, 156, 110, 24)));
         // It spans x 112.5 to 262.5 and y 156 to 180, so the whole label lies under it. The label
         // still counts as seen, and its centre is 144.5 + 55 = 199.5, 156 + 12 = 168.
         auto invisible = std::make_shared<Control>(Rect(112.5, 156, 150, 24));
         invisible->addSubview(std::make_shared<View>(Rect(0, 0, 10, 10)));  // holding nothing seen either
         r.addSubview(invisible);
       }, "", {199.5, 168}},
      {"a control that is seen covers it", "守纪标兵", [](View& r) {
         r.addSubview(label("守纪标兵", Rect(144.5, 156, 110, 24)));
         auto seen = std::make_shared<Control>(Rect(112.5, 156, 150, 24));
         // A background colour is enough to make the control something seen, and the label below
         // it is then reported as covered.
         seen->setBackgroundColor(Color::white());
         r.addSubview(seen);
       }, "no visible view shows \"守纪标兵\" (covered at (199.5, 168) by a Control at (112.5, 156, 150, 24))"},
      {"a transparent control whose content is seen covers it", "守纪标兵", [](View& r) {
         r.addSubview(label("守纪标兵", Rect(144.5, 156, 110, 24)));
         auto holder = std::make_shared<Control>(Rect(112.5, 156, 150, 24));
         auto card = std::make_shared<View>(Rect(0, 0, 150, 24));
         card->setBackgroundColor(Color::white());
         // With interaction off the card is no target for touches, and the expected error names
         // the Control holding it, not the card whose colour hides the label.
         card->setUserInteractionEnabled(false);
         holder->addSubview(card);
         r.addSubview(holder);
       }, "no visible view shows \"守纪标兵\" (covered at (199.5, 168) by a Control at (112.5, 156, 150, 24))"},
      {"scrolled out of a clipping view, and beyond the screen", "抢单", [](View& r) {
         // The first label's centre, y 1010, is far below the 300 points the scroll view shows.
         // The second starts at x 400, past the screen's width of 375. Both are reported with the
         // same words, the one added last first.
         auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 375, 300));
         scroll->setContentSize(Size{375, 2000});
         scroll->addSubview(label("抢单", Rect(0, 1000, 100, 20)));
         r.addSubview(scroll);
         r.addSubview(label("抢单", Rect(400, 100, 100, 20)));
       }, "no visible view shows \"抢单\" (off the screen at (450, 110); off the screen at (50, 1010))"},
      {"a disabled button", "抢单", [](View& r) {
         auto b = button("抢单", Rect(0, 100, 100, 40));
         // The button is found and is the only match, yet the result is an error without a view,
         // so a caller cannot tap it by mistake.
         b->setEnabled(false);
         r.addSubview(b);
       }, "\"抢单\" at (50, 120) is disabled"},
  };
  for (const auto& c : cases) {
    // Clears what the row before left in the driver, so its window and views cannot be matched
    // again.
    driver::reset();
    auto screen = std::make_shared<ViewController>();
    auto window = driver::show(screen);
    c.build(*screen->view());
    auto target = findTextTarget(window, c.text);
    if (c.error.empty()) {
      // This has to be an ASSERT because the next line dereferences the view. A failure ends the
      // whole test, so the rows after it do not run.
      ASSERT_TRUE(target.view) << c.name << ": " << target.error;
      EXPECT_EQ(target.view->displayText(), c.text) << c.name;
      EXPECT_DOUBLE_EQ(target.point.x, c.point.x) << c.name;
      EXPECT_DOUBLE_EQ(target.point.y, c.point.y) << c.name;
      EXPECT_TRUE(target.error.empty()) << c.name;
    } else {
      // View and error exclude each other: a target with an error carries no view, and one with a
      // view carries an empty error.
      EXPECT_FALSE(target.view) << c.name;
      EXPECT_EQ(target.error, c.error) << c.name;
    }
  }
  driver::reset();
}

namespace {

// One screen for a tap: what it puts into the root view, the text tapped and what the touch reaches.
struct ReachCase {
  const char* name;
  std::string text;
  std::function<void(View& root)> build;
  std::string missed;  // empty: the touch reached what the text names
};

// The recognizer gets no action, since the rows only need it to recognize a tap and so take the
// touch.
std::shared_ptr<TapGestureRecognizer> tapGesture() { return std::make_shared<TapGestureRecognizer>(); }

}  // namespace

// Where a found text is tapped, the touch must reach the control it names: a real touch is made on each
// screen and what it reached is judged.
TEST(TextTarget, ATouchThatMissesTheControlItNamesSaysWhatItHit) {
  // In every row the text must be found; only the fate of the touch differs. Many rows place the
  // text so that its centre is (50, 120), which is the point their messages quote.
  const std::vector<ReachCase> cases = {
      {"a button", "提现", [](View& r) { r.addSubview(button("提现", Rect(0, 100, 100, 40))); }, ""},
      {"a title over its button", "提现", [](View& r) {
         r.addSubview(button("", Rect(0, 100, 100, 40)));
         auto l = label("提现", Rect(0, 100, 100, 40));
         // With interaction off the touch passes through the label to the button behind it. That
         // is no miss, because a control takes the tap.
         l->setUserInteractionEnabled(false);
         r.addSubview(l);
       }, ""},
      {"a title over a plain view", "提现", [](View& r) {
         auto back = std::make_shared<View>(Rect(0, 100, 100, 40));
         // The view behind is a sibling of the label, and has neither a control's handling nor a
         // gesture, so the tap is lost and the message says where it went.
         r.addSubview(back);
         auto l = label("提现", Rect(0, 100, 100, 40));
         l->setUserInteractionEnabled(false);
         r.addSubview(l);
       }, "the touch on \"提现\" at (50, 120) hit a View at (0, 100, 100, 40), behind it, which takes no tap"},
      {"a row whose gesture takes the tap", "订单", [](View& r) {
         auto row = std::make_shared<View>(Rect(0, 100, 375, 60));
         // The gesture belongs to the row that holds the label, so its taking the tap counts as
         // the text being reached.
         row->addGestureRecognizer(tapGesture());
         row->addSubview(label("订单", Rect(10, 10, 100, 40)));
         r.addSubview(row);
       }, ""},
      {"a label in a view holding it", "订单", [](View& r) {
         auto row = std::make_shared<View>(Rect(0, 100, 375, 60));
         // Nothing here takes a tap, but the touch stays on the label or the view holding it. Only
         // landing on something unrelated, as in the plain view row above, is a miss.
         row->addSubview(label("订单", Rect(10, 10, 100, 40)));
         r.addSubview(row);
       }, ""},
      {"a button whose page's gesture takes the touch", "提现", [](View& r) {
         auto page = std::make_shared<View>(Rect(0, 64, 375, 603));
         // The page recognizes the tap and the button under the finger loses it. The button's
         // centre is at y 64 + 36 + 20 = 120 in the window.
         page->addGestureRecognizer(tapGesture());
         page->addSubview(button("提现", Rect(0, 36, 100, 40)));
         r.addSubview(page);
       }, "the touch on \"提现\" at (50, 120) was taken by a gesture of a View at (0, 64, 375, 603) before the Button "
          "showing it had it"},
      {"a label under a control that cannot be seen: the control has the touch", "守纪标兵", [](View& r) {
         r.addSubview(label("守纪标兵", Rect(144.5, 156, 110, 24)));
         // The text is found on the label while the touch lands on the control above it, and that
         // counts as reached.
         r.addSubview(std::make_shared<Control>(Rect(112.5, 156, 150, 24)));
       }, ""},
      {"the same, the page's gesture taking the touch from the control", "守纪标兵", [](View& r) {
         auto page = std::make_shared<View>(Rect(0, 64, 375, 603));
         page->addGestureRecognizer(tapGesture());
         page->addSubview(label("守纪标兵", Rect(144.5, 92, 110, 24)));
         // The control stands in for the label here: the message calls it the view showing the
         // text, although the words are the label's. The y is 64 + 92 + 12 = 168.
         page->addSubview(std::make_shared<Control>(Rect(112.5, 92, 150, 24)));
         r.addSubview(page);
       }, "the touch on \"守纪标兵\" at (199.5, 168) was taken by a gesture of a View at (0, 64, 375, 603) before the "
          "Control showing it had it"},
      {"a button whose own gesture takes the touch", "提现", [](View& r) {
         auto b = button("提现", Rect(0, 100, 100, 40));
         // Unlike the page's gesture, this one sits on the button itself, so the button still gets
         // the tap.
         b->addGestureRecognizer(tapGesture());
         r.addSubview(b);
       }, ""},
  };
  for (const auto& c : cases) {
    driver::reset();
    auto screen = std::make_shared<ViewController>();
    auto window = driver::show(screen);
    c.build(*screen->view());
    auto target = findTextTarget(window, c.text);
    ASSERT_TRUE(target.view) << c.name << ": " << target.error;
    TouchSession finger(window, target.point);
    // A tap is recognized when the finger lifts, so the touch must end before the session is asked
    // what it hit, which view's gesture recognized it and whether the hit view was cancelled.
    finger.end();
    std::string missed = os::simulator::missedTouch(*window, target, c.text,
                                                    {finger.hitView(), finger.recognizingView(), finger.viewWasCancelled()});
    EXPECT_EQ(missed, c.missed) << c.name;
  }
  driver::reset();
}

// A view keeps its number while it lives; a view made after it is gone, where its memory was, gets
// another (a reader counting words told by a view covered and uncovered must not take a new HUD with the
// same words for the old one).
TEST(TextTarget, AViewsNumberIsItsOwnAndNeverAnotherViews) {
  driver::reset();
  auto screen = std::make_shared<ViewController>();
  auto window = driver::show(screen);
  // Gives the number of the first visible view with this text, or 0 when none shows it. The check
  // against 0 below relies on that being no view's number.
  auto numberOf = [&](const std::string& text) -> std::uintptr_t {
    for (const auto& seen : os::simulator::visibleViews(window)) {
      if (seen.text == text) return seen.view;
    }
    return 0;
  };
  std::vector<std::uintptr_t> numbers;
  for (int i = 0; i < 3; ++i) {
    // Each label is made where the last one was (as a new HUD may be, once the last one is freed).
    alignas(Label) static unsigned char place[sizeof(Label)];
    // The static buffer puts all three labels at one address, so a number taken from the address
    // would repeat. The deleter only runs the destructor, because the memory never came from the
    // heap.
    std::shared_ptr<Label> words(new (place) Label(Rect(20, 200, 200, 40)), [](Label* gone) { gone->~Label(); });
    words->setText("提现成功");
    screen->view()->addSubview(words);
    std::uintptr_t number = numberOf("提现成功");
    ASSERT_NE(number, 0u);
    EXPECT_EQ(numberOf("提现成功"), number);  // the same view, looked at again
    numbers.push_back(number);
    // The root view lets go of the label here, and words goes at the end of the turn. The label
    // must be destroyed by then, as the next turn builds another in the same bytes.
    words->removeFromSuperview();
  }
  // Sorting brings equal numbers side by side, so adjacent_find reaching the end means all three
  // differ.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  driver::reset();
}
