/*
 * Checks AlertView from both ends: its own numbering, fields and visibility on one side, and the
 * calls its delegate receives on the other. A shown alert is pressed, tapped or dismissed from
 * code, and the listener's event list is compared as a whole, so the order of the calls counts as
 * much as their content. The layout test also measures the box, its button and its scrolling
 * message in window coordinates, moving the manual clock on after each drag.
 */
#include "os/ui/AlertView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Testing.h"
#include "os/ui/TextField.h"
#include "tests/support/ui/Screens.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

// Puts the delegate calls into one list in the order they arrive, with the button index in the
// text. A click also carries the alert's tag, as in "clicked 1 tag 42", which shows that the right
// alert was passed.
class Listener : public AlertViewDelegate {
 public:
  std::vector<std::string> events;
  void alertViewClickedButtonAtIndex(AlertView& a, long i) override {
    events.push_back("clicked " + std::to_string(i) + " tag " + std::to_string(a.tag()));
  }
  void willPresentAlertView(AlertView&) override { events.push_back("willPresent"); }
  void didPresentAlertView(AlertView&) override { events.push_back("didPresent"); }
  void alertViewWillDismissWithButtonIndex(AlertView&, long i) override {
    events.push_back("willDismiss " + std::to_string(i));
  }
  void alertViewDidDismissWithButtonIndex(AlertView&, long i) override {
    events.push_back("didDismiss " + std::to_string(i));
  }
};

class AlertViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
    screen = std::make_shared<ViewController>();
    window = uit::show(screen);
    // The fixture keeps the listener, so its events can still be read after the alert has gone.
    listener = std::make_shared<Listener>();
  }
  void TearDown() override {
    uit::reset();
    os::RunLoop::main().reset();
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<Window> window;
  std::shared_ptr<Listener> listener;
};

// A service announcement of `characters` characters (sentences of 36).
std::string announcement(size_t characters) {
  const std::string sentence = "各位快递员：即日起取件时请核对寄件人身份并当面验视物品，禁止收寄违禁物品。";
  std::string text;
  // Adds a sentence only while a whole step of 36 still fits: 72 gives two sentences, 1080 gives
  // thirty, and anything below 36 gives an empty text. The count is not in bytes; each of these
  // characters takes three in UTF-8.
  for (size_t n = 0; n + 36 <= characters; n += 36) text += sentence;
  return text;
}

// Where the view stands on the screen.
Rect onScreen(const View& view) { return view.convertRectToView(view.bounds(), nullptr); }

}  // namespace

TEST_F(AlertViewTest, ButtonsAreNumberedCancelFirstAndAPressTellsTheDelegateThenGoesAway) {
  {
    auto alert =
        std::make_shared<AlertView>("公告", "系统维护", listener, "确定", std::vector<std::string>{"详情", "稍后"});
    alert->setTag(42);
    EXPECT_EQ(alert->numberOfButtons(), 3);
    // The cancel title takes index 0 and shifts the others up by one, so 详情 is 1 and 稍后 is 2.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "稍后");
    // Index 3 is one past the last button and yields no title instead of failing.
    EXPECT_FALSE(alert->buttonTitleAtIndex(3).has_value());
    alert->show();
  }
  // Shown alerts stay alive on their own; they sit over the key window.
  auto info = uit::visibleAlert();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->title, "公告");
  EXPECT_EQ(info->buttons, (std::vector<std::string>{"确定", "详情", "稍后"}));
  // The alert is a direct child of the window, not of the screen's view.
  EXPECT_EQ(info->view->superview(), window);
  ASSERT_TRUE(uit::tap(uit::findByText(window, "详情")));
  // The click is told before the dismissal, and both dismissal calls arrive before the tap
  // returns, without the clock moving.
  EXPECT_EQ(listener->events, (std::vector<std::string>{"willPresent", "didPresent", "clicked 1 tag 42",
                                                        "willDismiss 1", "didDismiss 1"}));
  EXPECT_FALSE(uit::visibleAlert().has_value());
}

TEST_F(AlertViewTest, WithoutCancelTitleTheOtherButtonsStartAtZero) {
  auto alert = std::make_shared<AlertView>(std::nullopt, "m", listener, std::nullopt, std::vector<std::string>{"好"});
  // With no cancel title the cancel index is -1, which no button can have, and index 0 goes to the
  // first other button.
  EXPECT_EQ(alert->cancelButtonIndex(), -1);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 0);
  // The return value is the index of the new button: 好 has 0, so this one gets 1.
  EXPECT_EQ(alert->addButtonWithTitle("再看看"), 1);
  long tapped = -1;
  alert->setTapBlock([&](AlertView&, long i) { tapped = i; });
  alert->show();
  // The size_t type selects the press by index; the driver also takes a title.
  EXPECT_TRUE(uit::pressAlertButton(size_t{1}));
  EXPECT_EQ(tapped, 1);
  // The delegate hears the click as well as the tap block. Entries 0 and 1 are the two present
  // calls, and the tag is 0 because none was set.
  EXPECT_EQ(listener->events[2], "clicked 1 tag 0");
}

TEST_F(AlertViewTest, DismissingFromCodeIsNotAClick) {
  auto alert = std::make_shared<AlertView>("t", "m", listener, "确定", std::vector<std::string>{});
  alert->show();
  // Drops the two present calls, so that the comparison below covers the dismissal alone.
  listener->events.clear();
  // Passing a button index here only labels the dismissal: no click is reported. Although it is
  // animated, both calls have arrived by the time it returns.
  alert->dismissWithClickedButtonIndex(0, true);
  EXPECT_EQ(listener->events, (std::vector<std::string>{"willDismiss 0", "didDismiss 0"}));
  EXPECT_FALSE(alert->isVisible());
  // Once dismissed, the alert refuses a press even on an index that exists.
  EXPECT_FALSE(alert->pressButtonAtIndex(0));
}

TEST_F(AlertViewTest, InputStylesBringTheirTextFields) {
  // One entry for each expected field, true where the input is hidden; the length of the list is
  // also the expected number of fields.
  struct Case {
    AlertViewStyle style;
    std::vector<bool> secure;
  };
  for (const Case& c :
       {Case{AlertViewStyle::defaultStyle, {}}, Case{AlertViewStyle::plainTextInput, {false}},
        Case{AlertViewStyle::secureTextInput, {true}}, Case{AlertViewStyle::loginAndPasswordInput, {false, true}}}) {
    auto alert = std::make_shared<AlertView>("t", std::nullopt, listener, "确定", std::vector<std::string>{});
    // Setting the style creates the fields at once, without the alert being shown.
    alert->setAlertViewStyle(c.style);
    for (size_t i = 0; i < c.secure.size(); ++i) {
      ASSERT_NE(alert->textFieldAtIndex(static_cast<long>(i)), nullptr);
      EXPECT_EQ(alert->textFieldAtIndex(static_cast<long>(i))->isSecureTextEntry(), c.secure[i]);
    }
    // The index just past the last field gives null. For the login style {false, true} that is
    // index 2; for the default style it is index 0.
    EXPECT_EQ(alert->textFieldAtIndex(static_cast<long>(c.secure.size())), nullptr);
  }
  auto alert = std::make_shared<AlertView>("t", std::nullopt, listener, "确定", std::vector<std::string>{});
  alert->setAlertViewStyle(AlertViewStyle::plainTextInput);
  alert->show();
  EXPECT_TRUE(uit::typeText(alert->textFieldAtIndex(0), "备注"));
  EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "备注");
}

// An announcement longer than the screen: the box stays inside the screen with its title and its
// button on it, the message scrolls inside the box under a finger, and the button takes a tap. A short
// message shows whole, nothing to scroll.
TEST_F(AlertViewTest, ALongMessageScrollsInsideABoxThatKeepsItsButtonOnTheScreen) {
  auto alert = std::make_shared<AlertView>("平台公告", announcement(1080), listener, "确定", std::vector<std::string>{});
  alert->show();
  window->layoutIfNeeded();
  Rect screenBounds = window->bounds();
  auto button = uit::findByText(window, "确定");
  auto title = uit::findByText(window, "平台公告");
  ASSERT_TRUE(button && title);
  for (const auto& view : {button, title}) {
    Rect r = onScreen(*view);
    EXPECT_GE(r.y(), kAlertScreenMargin) << uit::dump(*view);
    EXPECT_LE(r.y() + r.height(), screenBounds.height() - kAlertScreenMargin) << uit::dump(*view);
  }
  auto scroll = uit::find<ScrollView>(alert);
  ASSERT_TRUE(scroll);
  Rect shown = onScreen(*scroll);
  // This and the next check work together: much of the text is hidden, yet the visible part is
  // itself more than 300 points tall, so a sliver of a scroll view would not pass.
  EXPECT_GT(scroll->contentSize().height, shown.height() + 300) << "1080 characters take more than the screen's room";
  EXPECT_GT(shown.height(), 300) << "the message takes the room the box has";
  EXPECT_EQ(scroll->contentOffset().y, 0);
  testsupport::saveScreen(*window, "alert_view_long_message");

  // A finger drags the message up: it scrolls (and settles in range), the box stays where it is.
  Rect box = onScreen(*scroll->superview());
  // The offset can reach 250, as more than 300 points of the text lie outside the visible part.
  uit::drag(scroll, {0, -250});
  uit::advance(ScrollView::kDecelerationTime + 0.1);
  EXPECT_NEAR(scroll->contentOffset().y, 250, 1);
  // Drags far beyond the end; once the deceleration time has passed, the offset must rest at its
  // maximum.
  uit::drag(scroll, {0, -5000});
  uit::advance(ScrollView::kDecelerationTime + 0.1);
  EXPECT_NEAR(scroll->contentOffset().y, scroll->maximumContentOffset().y, 1) << "its end can be read";
  // Laying out again must neither send the offset back to 0 nor move the box.
  window->layoutIfNeeded();
  EXPECT_EQ(onScreen(*scroll->superview()), box);
  EXPECT_NEAR(scroll->contentOffset().y, scroll->maximumContentOffset().y, 1) << "a layout keeps the place";
  testsupport::saveScreen(*window, "alert_view_long_message_scrolled");

  // This is the button found before the scrolling. The tap also takes the long alert away before
  // the short one is shown.
  ASSERT_TRUE(uit::tap(button));
  EXPECT_EQ(listener->events, (std::vector<std::string>{"willPresent", "didPresent", "clicked 0 tag 0",
                                                        "willDismiss 0", "didDismiss 0"}));

  // A message that fits shows whole in a box of its own height, in the middle of the screen.
  auto shortAlert = std::make_shared<AlertView>("平台公告", announcement(72), listener, "确定", std::vector<std::string>{});
  shortAlert->show();
  window->layoutIfNeeded();
  auto fitting = uit::find<ScrollView>(shortAlert);
  ASSERT_TRUE(fitting);
  // Equal heights leave nothing to scroll.
  EXPECT_EQ(fitting->bounds().height(), fitting->contentSize().height);
  Rect middle = onScreen(*fitting->superview());
  // Compares the middle of the box with the middle of the screen; half a point of slack leaves
  // room for rounding.
  EXPECT_NEAR(middle.y() + middle.height() / 2, screenBounds.height() / 2, 0.5);
  EXPECT_LT(middle.height(), 200);
}
