#include "os/ui/AlertView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/Testing.h"
#include "os/ui/TextField.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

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

}  // namespace

TEST_F(AlertViewTest, ButtonsAreNumberedCancelFirstAndAPressTellsTheDelegateThenGoesAway) {
  {
    auto alert =
        std::make_shared<AlertView>("公告", "系统维护", listener, "确定", std::vector<std::string>{"详情", "稍后"});
    alert->setTag(42);
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "稍后");
    EXPECT_FALSE(alert->buttonTitleAtIndex(3).has_value());
    alert->show();
  }
  // Shown alerts stay alive on their own; they sit over the key window.
  auto info = uit::visibleAlert();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->title, "公告");
  EXPECT_EQ(info->buttons, (std::vector<std::string>{"确定", "详情", "稍后"}));
  EXPECT_EQ(info->view->superview(), window);
  ASSERT_TRUE(uit::tap(uit::findByText(window, "详情")));
  EXPECT_EQ(listener->events, (std::vector<std::string>{"willPresent", "didPresent", "clicked 1 tag 42",
                                                        "willDismiss 1", "didDismiss 1"}));
  EXPECT_FALSE(uit::visibleAlert().has_value());
}

TEST_F(AlertViewTest, WithoutCancelTitleTheOtherButtonsStartAtZero) {
  auto alert = std::make_shared<AlertView>(std::nullopt, "m", listener, std::nullopt, std::vector<std::string>{"好"});
  EXPECT_EQ(alert->cancelButtonIndex(), -1);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 0);
  EXPECT_EQ(alert->addButtonWithTitle("再看看"), 1);
  long tapped = -1;
  alert->setTapBlock([&](AlertView&, long i) { tapped = i; });
  alert->show();
  EXPECT_TRUE(uit::pressAlertButton(size_t{1}));
  EXPECT_EQ(tapped, 1);
  EXPECT_EQ(listener->events[2], "clicked 1 tag 0");
}

TEST_F(AlertViewTest, DismissingFromCodeIsNotAClick) {
  auto alert = std::make_shared<AlertView>("t", "m", listener, "确定", std::vector<std::string>{});
  alert->show();
  listener->events.clear();
  alert->dismissWithClickedButtonIndex(0, true);
  EXPECT_EQ(listener->events, (std::vector<std::string>{"willDismiss 0", "didDismiss 0"}));
  EXPECT_FALSE(alert->isVisible());
  EXPECT_FALSE(alert->pressButtonAtIndex(0));
}

TEST_F(AlertViewTest, InputStylesBringTheirTextFields) {
  struct Case {
    AlertViewStyle style;
    std::vector<bool> secure;
  };
  for (const Case& c :
       {Case{AlertViewStyle::defaultStyle, {}}, Case{AlertViewStyle::plainTextInput, {false}},
        Case{AlertViewStyle::secureTextInput, {true}}, Case{AlertViewStyle::loginAndPasswordInput, {false, true}}}) {
    auto alert = std::make_shared<AlertView>("t", std::nullopt, listener, "确定", std::vector<std::string>{});
    alert->setAlertViewStyle(c.style);
    for (size_t i = 0; i < c.secure.size(); ++i) {
      ASSERT_NE(alert->textFieldAtIndex(static_cast<long>(i)), nullptr);
      EXPECT_EQ(alert->textFieldAtIndex(static_cast<long>(i))->isSecureTextEntry(), c.secure[i]);
    }
    EXPECT_EQ(alert->textFieldAtIndex(static_cast<long>(c.secure.size())), nullptr);
  }
  auto alert = std::make_shared<AlertView>("t", std::nullopt, listener, "确定", std::vector<std::string>{});
  alert->setAlertViewStyle(AlertViewStyle::plainTextInput);
  alert->show();
  EXPECT_TRUE(uit::typeText(alert->textFieldAtIndex(0), "备注"));
  EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "备注");
}
