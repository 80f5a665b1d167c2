/*
 * Builds alerts and action sheets, presents them from one view controller and works them as a user
 * would, by pressing, tapping, typing and dragging through the uit driver. What happened is read
 * from two sides: the driver reports what is on the window, and the action handlers write into
 * locals of the test. Handlers run inside the press or tap, so results can be checked on the next
 * line. The clock is manual, so scrolling settles only when a test advances it.
 */
#include "os/ui/AlertController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Testing.h"
#include "os/ui/TextField.h"
#include "tests/support/ui/Screens.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

class AlertControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
    screen = std::make_shared<ViewController>();
    window = uit::show(screen);
  }
  void TearDown() override {
    // The driver goes first: ending animations can queue their stop handlers on the main run loop,
    // which is reset after it.
    uit::reset();
    os::RunLoop::main().reset();
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(AlertControllerTest, PresentedAlertIsVisibleAndAPressDismissesItBeforeTheHandlerRuns) {
  std::vector<std::string> events;
  auto alert =
      AlertController::alertControllerWithTitle(std::nullopt, "该手机号已绑定其他账号", AlertControllerStyle::alert);
  alert->addAction(AlertAction::actionWithTitle(
      "取消", AlertActionStyle::cancel, [&](AlertAction& a) { events.push_back("cancel " + a.title().value_or("")); }));
  alert->addAction(AlertAction::actionWithTitle("继续", AlertActionStyle::defaultStyle, [&](AlertAction&) {
    // The handler asks for the presented controller at the moment it runs, so the recorded string
    // shows whether the alert was already gone.
    events.push_back(screen->presentedViewController() ? "continue while shown" : "continue after dismissal");
  }));
  EXPECT_FALSE(uit::visibleAlert().has_value());
  screen->presentViewController(alert, true);
  auto info = uit::visibleAlert();
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->title.has_value());
  EXPECT_EQ(info->message, "该手机号已绑定其他账号");
  EXPECT_EQ(info->buttons, (std::vector<std::string>{"取消", "继续"}));
  EXPECT_EQ(info->controller, alert);
  EXPECT_EQ(screen->appearanceState(), ViewController::AppearanceState::appeared);  // it stays under the alert

  // A title that no button has presses nothing, and the alert stays up for the next press.
  EXPECT_FALSE(uit::pressAlertButton("没有"));
  EXPECT_TRUE(uit::pressAlertButton("继续"));
  EXPECT_EQ(events, (std::vector<std::string>{"continue after dismissal"}));
  EXPECT_FALSE(uit::visibleAlert().has_value());
  // Dismissal takes the view off the window but leaves it loaded, so the alert can be shown again.
  EXPECT_EQ(alert->viewIfLoaded()->superview(), nullptr);

  // The second presentation reuses the same alert with its actions; index 0 is the cancel action,
  // which was added first.
  screen->presentViewController(alert, false);
  EXPECT_TRUE(uit::pressAlertButton(0));
  EXPECT_EQ(events.back(), "cancel 取消");
}

TEST_F(AlertControllerTest, ButtonsAreLaidOutAsOnThePhoneAndTappingOneActs) {
  // Actions are listed in the order they are added, the expected titles in reading order on the
  // screen.
  struct Case {
    AlertControllerStyle style;
    std::vector<std::pair<std::string, AlertActionStyle>> actions;
    std::vector<std::string> topToBottomOrLeftToRight;
  };
  auto d = AlertActionStyle::defaultStyle, c = AlertActionStyle::cancel, x = AlertActionStyle::destructive;
  // In an alert with two buttons cancel comes first although it was added last. With three
  // buttons, and in the action sheet, it comes last although it was added first; the others keep
  // their order.
  for (const Case& k : {Case{AlertControllerStyle::alert, {{"确定", d}, {"取消", c}}, {"取消", "确定"}},
                        Case{AlertControllerStyle::alert, {{"取消", c}, {"一", d}, {"二", x}}, {"一", "二", "取消"}},
                        Case{AlertControllerStyle::actionSheet,
                             {{"取消", c}, {"免费电话", d}, {"自带拨号", d}},
                             {"免费电话", "自带拨号", "取消"}}}) {
    auto alert = AlertController::alertControllerWithTitle("标题", std::nullopt, k.style);
    std::string pressed;
    // The init capture copies the title under a new name, since C++17 lets no lambda capture a
    // structured binding directly.
    for (auto& [title, style] : k.actions)
      alert->addAction(
          AlertAction::actionWithTitle(title, style, [&pressed, t = title](AlertAction&) { pressed = t; }));
    screen->presentViewController(alert, false);
    // Layout has to run before the button frames are read.
    window->layoutIfNeeded();
    std::vector<std::pair<Rect, std::string>> placed;
    // Converting to a null view gives window coordinates, so buttons with different parents can be
    // compared.
    for (auto& a : alert->actions())
      placed.emplace_back(a->button()->convertRectToView(a->button()->bounds(), nullptr), *a->title());
    // Rows sort from top to bottom; buttons with exactly the same y count as one row and sort from
    // left to right.
    std::sort(placed.begin(), placed.end(), [](auto& p, auto& q) {
      return p.first.y() != q.first.y() ? p.first.y() < q.first.y() : p.first.x() < q.first.x();
    });
    std::vector<std::string> order;
    for (auto& p : placed) order.push_back(p.second);
    EXPECT_EQ(order, k.topToBottomOrLeftToRight);
    // A finger on the last button in that order presses it.
    ASSERT_TRUE(uit::tap(uit::findByText(window, k.topToBottomOrLeftToRight.back())));
    // The last title is the default action in the first case and cancel in the other two, so both
    // kinds get a real tap.
    EXPECT_EQ(pressed, k.topToBottomOrLeftToRight.back());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
  }
}

TEST_F(AlertControllerTest, OnlyOneCancelActionAndDisabledActionsDoNothing) {
  auto alert = AlertController::alertControllerWithTitle("t", "m", AlertControllerStyle::alert);
  alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::cancel, nullptr));
  alert->addAction(AlertAction::actionWithTitle("也取消", AlertActionStyle::cancel, nullptr));
  auto ok = AlertAction::actionWithTitle("好", AlertActionStyle::defaultStyle, nullptr);
  alert->addAction(ok);
  // Three calls leave two actions: the second cancel is dropped, and the action added after it
  // still goes in.
  EXPECT_EQ(alert->actions().size(), 2u);
  // The action is disabled after it was added, and both the press by title and the touch on its
  // button must respect that.
  ok->setEnabled(false);
  screen->presentViewController(alert, false);
  EXPECT_FALSE(uit::pressAlertButton("好"));
  EXPECT_FALSE(uit::tap(ok->button()));
  EXPECT_TRUE(uit::visibleAlert().has_value());
}

TEST_F(AlertControllerTest, TextFieldsAreConfiguredWhenAddedAndReadByTheHandlers) {
  auto alert = AlertController::alertControllerWithTitle("输入验证码", std::nullopt, AlertControllerStyle::alert);
  // The configuration handler runs during this call, so the placeholder can be checked before
  // anything is presented.
  alert->addTextFieldWithConfigurationHandler([](TextField& f) {
    f.setPlaceholder("验证码");
    f.setKeyboardType(KeyboardType::numberPad);
  });
  ASSERT_EQ(alert->textFields().size(), 1u);
  EXPECT_EQ(alert->textFields()[0]->placeholder(), "验证码");
  std::string typed;
  // The alert holds its actions and they hold their handlers; a strong capture would close a cycle
  // and keep the alert alive for good.
  std::weak_ptr<AlertController> weak = alert;
  alert->addAction(AlertAction::actionWithTitle("确定", AlertActionStyle::defaultStyle, [&typed, weak](AlertAction&) {
    // The lock is used unchecked because the test's own pointer keeps the alert alive. The field
    // still has its text when the handler runs.
    typed = weak.lock()->textFields()[0]->text();
  }));
  screen->presentViewController(alert, false);
  EXPECT_TRUE(uit::typeText(alert->textFields()[0], "123456"));
  EXPECT_TRUE(uit::pressAlertButton("确定"));
  EXPECT_EQ(typed, "123456");
}

// A message longer than the screen, in an alert and in an action sheet: the box stays inside the
// screen with the title and every button on it, and the message scrolls inside it under a finger.
TEST_F(AlertControllerTest, ALongMessageScrollsAndEveryButtonStaysOnTheScreen) {
  // Thirty copies of a 31 character sentence make 930 characters.
  std::string message;
  for (int i = 0; i < 30; ++i) message += "即日起取件时请核对寄件人身份并当面验视物品，禁止收寄违禁物品。";
  struct Case {
    AlertControllerStyle style;
    const char* picture;
  };
  for (const Case& k : {Case{AlertControllerStyle::alert, "alert_controller_long_message"},
                        Case{AlertControllerStyle::actionSheet, "action_sheet_long_message"}}) {
    SCOPED_TRACE(k.picture);
    auto alert = AlertController::alertControllerWithTitle("公告", message, k.style);
    std::string pressed;
    // The first entry spells out the pair type, which fixes the element type of the list and lets
    // the second be bare braces.
    for (auto [title, style] : {std::pair<const char*, AlertActionStyle>{"取消", AlertActionStyle::cancel},
                                {"知道了", AlertActionStyle::defaultStyle}}) {
      alert->addAction(AlertAction::actionWithTitle(title, style, [&pressed, t = std::string(title)](AlertAction&) { pressed = t; }));
    }
    screen->presentViewController(alert, false);
    window->layoutIfNeeded();
    for (const char* text : {"公告", "取消", "知道了"}) {
      auto view = uit::findByText(window, text);
      ASSERT_TRUE(view) << text;
      Rect r = view->convertRectToView(view->bounds(), nullptr);
      EXPECT_GE(r.y(), 0) << text;
      EXPECT_LE(r.y() + r.height(), window->bounds().height()) << text;
    }
    auto scroll = uit::find<ScrollView>(alert->view());
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->contentSize().height, scroll->bounds().height() + 100);
    EXPECT_GE(scroll->convertRectToView(scroll->bounds(), nullptr).y(), kAlertScreenMargin);
    // The finger moves up 120 points, which takes the offset from 0 to 120. The clock then passes
    // the deceleration time by 0.1 s, so the offset is read at rest.
    uit::drag(scroll, {0, -120});
    uit::advance(ScrollView::kDecelerationTime + 0.1);
    EXPECT_NEAR(scroll->contentOffset().y, 120, 1);
    testsupport::saveScreen(*window, k.picture);
    ASSERT_TRUE(uit::tap(uit::findByText(window, "知道了")));
    EXPECT_EQ(pressed, "知道了");
    // The alert must be gone here, since the next case presents from the same screen.
    EXPECT_EQ(screen->presentedViewController(), nullptr);
  }
}
