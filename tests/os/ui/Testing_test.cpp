/*
 * Drives views through the uit functions as a finger or a keyboard would, and checks both what the
 * driver reports and what the controls and delegates saw. The fixture shows an empty view
 * controller in a window; each test adds views to the controller's view, then taps, types or
 * searches. Button presses are counted in the test's own variable, so a wrong return value and a
 * wrong delivery show up separately.
 */
#include "os/ui/Testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TextField.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

class TestingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
    screen = std::make_shared<ViewController>();
    window = uit::show(screen);
  }
  void TearDown() override {
    uit::reset();
    os::RunLoop::main().reset();
  }
  // The callback keeps a reference to presses, so the caller's counter must outlive the last touch
  // on the button. The fixed frame covers x 20 to 140 and y 100 to 144 in the parent; the tests
  // choose their touch points from it.
  std::shared_ptr<Button> button(const std::string& title, int& presses, const std::shared_ptr<View>& parent) {
    auto b = std::make_shared<Button>(Rect(20, 100, 120, 44));
    b->setTitle(title, ControlState::normal);
    b->addTarget(
        this, [&presses](Control&) { ++presses; }, ControlEvent::touchUpInside);
    parent->addSubview(b);
    return b;
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<Window> window;
};

// A mobile-number field: digits only, at most 11.
class MobileRule : public TextFieldDelegate {
 public:
  // Filled before the answer is given, so refused text is listed too.
  std::vector<std::string> asked;
  // The length test looks at the text before the change: with 10 digits one more is accepted, with
  // 11 it is refused. An empty replacement is a deletion and must pass first, or a full field
  // could not be shortened.
  bool textFieldShouldChangeCharactersInRange(TextField& f, TextRange range, const std::string& s) override {
    asked.push_back(s);
    if (s.empty()) return true;
    if (s.find_first_not_of("0123456789") != std::string::npos) return false;
    (void)range;
    return f.text().size() < 11;
  }
};

}  // namespace

TEST_F(TestingTest, TapReachesOnlyWhatAPersonCouldTap) {
  struct Case {
    const char* name;
    std::function<void(Button&, View&)> setUp;
    bool delivered;
  };
  const std::vector<Case> cases{
      {"plain", [](Button&, View&) {}, true},
      {"hidden", [](Button& b, View&) { b.setHidden(true); }, false},
      {"transparent", [](Button& b, View&) { b.setAlpha(0); }, false},
      {"faint but visible", [](Button& b, View&) { b.setAlpha(0.02); }, true},
      {"no interaction", [](Button& b, View&) { b.setUserInteractionEnabled(false); }, false},
      {"disabled", [](Button& b, View&) { b.setEnabled(false); }, false},
      {"parent hidden", [](Button&, View& p) { p.setHidden(true); }, false},
      {"parent without interaction", [](Button&, View& p) { p.setUserInteractionEnabled(false); }, false},
  };
  for (const Case& c : cases) {
    // A new parent for each case keeps one case's hidden or disabled state out of the next.
    auto parent = std::make_shared<View>(Rect(0, 0, 375, 667));
    screen->view()->addSubview(parent);
    int presses = 0;
    auto b = button("按钮", presses, parent);
    c.setUp(*b, *parent);
    EXPECT_EQ(uit::tap(b), c.delivered) << c.name;
    EXPECT_EQ(presses, c.delivered ? 1 : 0) << c.name;
    // The button's callback refers to this round's presses, so it leaves the tree before that
    // variable ends.
    parent->removeFromSuperview();
  }
}

TEST_F(TestingTest, ACoveredViewDoesNotGetTheTap) {
  int presses = 0;
  auto b = button("下面", presses, screen->view());
  auto cover = std::make_shared<View>(Rect(0, 0, 375, 667));
  // Added after the button, so it lies in front and takes the touch although it draws nothing of
  // its own here.
  screen->view()->addSubview(cover);
  EXPECT_FALSE(uit::tap(b));
  EXPECT_EQ(presses, 0);
  // Given a point instead of a view, tap returns the view that was hit; (30, 110) is inside the
  // button's frame, yet the cover is returned.
  EXPECT_EQ(uit::tap(window, {30, 110}), cover);
  cover->setUserInteractionEnabled(false);  // now touches pass through it
  EXPECT_TRUE(uit::tap(b));
  EXPECT_EQ(presses, 1);
}

TEST_F(TestingTest, TypingAsksTheDelegateForEachCharacterOrForAWholePaste) {
  auto field = std::make_shared<TextField>(Rect(20, 200, 300, 40));
  screen->view()->addSubview(field);
  auto rule = std::make_shared<MobileRule>();
  field->setDelegate(rule);
  EXPECT_FALSE(uit::typeText(field, "1380013800a"));  // the letter is refused
  EXPECT_EQ(field->text(), "1380013800");
  EXPECT_TRUE(field->isFirstResponder());
  // Ten accepted digits and the refused letter make eleven questions; the false result does not
  // undo the digits before it.
  EXPECT_EQ(rule->asked.size(), 11u);
  EXPECT_TRUE(uit::typeText(field, "0"));
  EXPECT_FALSE(uit::typeText(field, "1"));  // a twelfth digit
  EXPECT_EQ(field->text(), "13800138000");
  EXPECT_EQ(uit::deleteBackward(field, 3), 3);
  // Drops the questions from the typing and deleting above, so that only the paste is counted.
  rule->asked.clear();
  EXPECT_TRUE(uit::typeText(field, "999", false));  // pasted: one question
  EXPECT_EQ(rule->asked, (std::vector<std::string>{"999"}));
  // The deletion left 8 digits, which is below 11, so the three pasted ones go in together.
  EXPECT_EQ(field->text(), "13800138999");
}

TEST_F(TestingTest, FindingViewsByClassTextAndTag) {
  auto card = std::make_shared<View>(Rect(0, 100, 375, 200));
  card->setTag(7);
  screen->view()->addSubview(card);
  auto title = std::make_shared<Label>(Rect(10, 10, 200, 20));
  title->setText("我的订单");
  auto hidden = std::make_shared<Label>(Rect(10, 40, 200, 20));
  hidden->setText("我的订单");
  hidden->setHidden(true);
  auto other = std::make_shared<Label>(Rect(10, 70, 200, 20));
  other->setText("待抢单");
  for (auto& l : {hidden, title, other}) card->addSubview(l);

  EXPECT_EQ(uit::findByTag(window, 7), card);
  EXPECT_EQ(uit::findByText(window, "我的订单"), title);
  EXPECT_EQ(uit::findAllByText(window, "我的订单").size(), 1u);
  // Passing false takes in the hidden label, which the default search skips.
  EXPECT_EQ(uit::findAllByText(window, "我的订单", false).size(), 2u);
  EXPECT_EQ(uit::findByText(window, "没有"), nullptr);
  // Front-most first.
  EXPECT_EQ(uit::find<Label>(window), other);
  // Unlike the text search, the search by class counts the hidden label without being told to.
  EXPECT_EQ(uit::findAll<Label>(window).size(), 3u);
  EXPECT_EQ(uit::find<Label>(window, [](const Label& l) { return l.text() == "待抢单"; }), other);
  EXPECT_NE(uit::dump(*window).find("text=\"待抢单\""), std::string::npos);
}

TEST_F(TestingTest, AFingerLiftedFarOutsideAButtonDoesNotPressIt) {
  int presses = 0;
  auto b = button("按钮", presses, screen->view());  // at (20, 100), 120 x 44
  {
    auto finger = uit::touchDown(window, {60, 120});
    EXPECT_EQ(finger.hitView(), b);
    EXPECT_TRUE(b->isHighlighted());
    // The button ends at (140, 144), so this point is 160 points to its right and 356 below it.
    finger.moveTo({300, 500});
    finger.end();
  }
  EXPECT_EQ(presses, 0);
  EXPECT_FALSE(b->isHighlighted());
  uit::swipe(window, {60, 120}, {70, 125}, 3);  // a small slip stays a press
  EXPECT_EQ(presses, 1);
}
