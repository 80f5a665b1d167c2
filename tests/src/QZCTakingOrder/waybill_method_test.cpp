// The favourite way of returning a waybill number, the factory that picks the page for it, the back
// that leaves the waybill-return pages together, and the chooser's two halves.
#include <gtest/gtest.h>

#include "QZCTakingOrder/FeedbackMailNo/QZFeedBackMailNoBaseViewController.h"
#include "QZCTakingOrder/FeedbackMailNo/QZSendBackMailNumberViewController.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/support/ui/Screens.h"

namespace {

// Runs the waybill pages in a real navigation stack on a manual clock. A test builds its stack
// with stack(), acts on a page or sends a touch or typing through the driver, advances the main
// run loop, then reads the top page, the fields or the stored favourite. The defaults, the run
// loop and the driver outlive a single test, so they are put back both before and after each one.
class WaybillMethod : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    os::ui::driver::reset();
    // The favourite lives in the shared defaults; a value left by another test would break the
    // expectation that it starts at 0.
    os::UserDefaults::standardUserDefaults().removeObjectForKey(QZLocalConfiguration::kFavoriteKey);
  }
  void TearDown() override {
    window_.reset();
    os::ui::driver::reset();
    os::UserDefaults::standardUserDefaults().removeObjectForKey(QZLocalConfiguration::kFavoriteKey);
    os::RunLoop::main().reset();
  }
  // The first page becomes the root, so the list must not be empty; the others are pushed in order
  // and the last ends on top. Calling it again within a test replaces the window of the earlier
  // stack.
  std::shared_ptr<os::ui::NavigationController> stack(std::vector<os::ui::ViewControllerRef> pages) {
    auto nav = std::make_shared<os::ui::NavigationController>(pages.front());
    for (size_t i = 1; i < pages.size(); ++i) nav->pushViewController(pages[i], false);
    window_ = os::ui::driver::show(nav);
    // With the manual clock, timed work moves on only when the test advances it.
    os::RunLoop::main().advance(1);
    return nav;
  }
  std::shared_ptr<os::ui::Window> window_;
};

TEST_F(WaybillMethod, TheFavouriteIsStoredOnceChosenAndPicksThePage) {
  auto& config = QZLocalConfiguration::sharedInstance();
  EXPECT_EQ(config.favoriteTakingPackageType(), 0);
  config.setFavoriteTakingPackageType(0);
  // Setting 0 with nothing stored must leave no number under the key, so 0 keeps meaning that no
  // way was chosen.
  EXPECT_FALSE(os::UserDefaults::standardUserDefaults().objectForKey(QZLocalConfiguration::kFavoriteKey).is_number());
  config.setFavoriteTakingPackageType(2);
  EXPECT_EQ(config.favoriteTakingPackageType(), 2);
  // Read from the defaults directly, since the getter alone would also pass if the value were
  // merely held in memory.
  EXPECT_EQ(os::UserDefaults::standardUserDefaults().objectForKey(QZLocalConfiguration::kFavoriteKey), os::Value(2));
  // Only 2 and 3 have a page of their own; 0, 1 and the unknown 7 all fall back to the chooser.
  struct Case {
    QZTakingPackageMethod method;
    const char* page;
  } cases[] = {{0, "QZFeedBackMailMethodSelectionViewController"}, {1, "QZFeedBackMailMethodSelectionViewController"},
               {2, "QZSendBackMailNumberViewController"}, {3, "QZFeedBackMailNoWithBillwayViewController"},
               {7, "QZFeedBackMailMethodSelectionViewController"}};
  for (const auto& c : cases) {
    EXPECT_EQ(QZFeedBackMailNoBaseViewController::feedbackMailNoViewWithType(c.method)->className(), c.page) << c.method;
  }
  // Written past the setter, which last stored 2. A factory working from a remembered 2 would
  // answer with the paper page instead of the chooser.
  os::UserDefaults::standardUserDefaults().setObject(os::Value(1), QZLocalConfiguration::kFavoriteKey);
  EXPECT_EQ(QZFeedBackMailNoBaseViewController::feedbackMailNoView()->className(), "QZFeedBackMailMethodSelectionViewController");
  // The electronic page stores its method when it loads.
  auto electronic = std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
  // The stored value is 1 at this point, so the 3 read next comes from showing the page, with no
  // call to the setter here.
  stack({std::make_shared<os::ui::ViewController>(), electronic});
  EXPECT_EQ(config.favoriteTakingPackageType(), 3);
}

TEST_F(WaybillMethod, BackLeavesTheWaybillPagesTogether) {
  auto root = std::make_shared<os::ui::ViewController>();
  auto pickUp = std::make_shared<os::ui::ViewController>();
  auto chooser = std::make_shared<QZFeedBackMailMethodSelectionViewController>();
  auto electronic = std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
  // Four levels tell the outcomes apart: popping one page would end on the chooser, popping
  // everything on the root, and only leaving both waybill pages ends on pickUp.
  auto nav = stack({root, pickUp, chooser, electronic});
  electronic->back();
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav->topViewController(), pickUp);
  // Fewer than three pages: one level.
  electronic = std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
  // root is reassigned inside the list, so the check below compares with this stack's root and not
  // the first one's.
  nav = stack({root = std::make_shared<os::ui::ViewController>(), electronic});
  electronic->back();
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav->topViewController(), root);
  // The chooser as root is never examined: one level.
  chooser = std::make_shared<QZFeedBackMailMethodSelectionViewController>();
  electronic = std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
  nav = stack({chooser, electronic});
  electronic->back();
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav->topViewController(), chooser);
}

TEST_F(WaybillMethod, ATouchOutsideTheFieldsClosesTheWheelAndTheKeyboard) {
  auto paper = std::make_shared<QZSendBackMailNumberViewController>();
  stack({std::make_shared<os::ui::ViewController>(), paper});
  paper->pressedSelectCPButton();
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(paper->isCPPanelShown());
  ASSERT_TRUE(paper->mailNumberTextField()->becomeFirstResponder());
  // The empty page under the form.
  ASSERT_TRUE(os::ui::driver::tap(window_, os::ui::Point{187, 400}));
  os::RunLoop::main().advance(1);
  EXPECT_FALSE(paper->isCPPanelShown());
  EXPECT_FALSE(paper->mailNumberTextField()->isFirstResponder());
}

// The number field takes no character the courier cannot see or the server would refuse: a typed or
// pasted zero-width space, byte order mark or line break is refused with a word, the field keeps its
// number; a number set another way is checked again when it is submitted.
TEST_F(WaybillMethod, TheNumberFieldRefusesInvisibleAndControlCharacters) {
  auto paper = std::make_shared<QZSendBackMailNumberViewController>();
  stack({std::make_shared<os::ui::ViewController>(), paper});
  auto field = paper->mailNumberTextField();
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(os::ui::driver::typeText(field, "YT12"));
  const struct {
    const char* typed;
    const char* words;
  } cases[] = {
      {"\u200B", QZSendBackMailNumberViewController::kInvisibleCharactersInNumber},
      {"\uFEFF", QZSendBackMailNumberViewController::kInvisibleCharactersInNumber},
      {"\u2060", QZSendBackMailNumberViewController::kInvisibleCharactersInNumber},
      {"34\u200E56", QZSendBackMailNumberViewController::kInvisibleCharactersInNumber},  // pasted whole
      {"\n", QZSendBackMailNumberViewController::kControlCharactersInNumber},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(os::ui::driver::typeText(field, c.typed, false)) << c.typed;
    // A refused entry is dropped whole: pasting 34, the mark and 56 leaves YT12, neither YT123456
    // nor YT1234.
    EXPECT_EQ(field->text(), "YT12") << c.typed;
    EXPECT_TRUE(os::ui::driver::findByText(window_, c.words)) << c.typed << "\n" << os::ui::driver::dump(*window_);
    if (&c == &cases[0]) testsupport::saveScreen(*window_, "waybill_number_refused_invisible");
    // Several cases in a row expect the same words, so time passes between them lest an earlier
    // message answer for the next case.
    os::RunLoop::main().advance(3);
  }
  EXPECT_TRUE(os::ui::driver::typeText(field, "34"));
  EXPECT_EQ(field->text(), "YT1234");
  // The check works on a bare string without the field: nullopt means the number is accepted,
  // otherwise the result is the words to show.
  EXPECT_EQ(QZSendBackMailNumberViewController::numberRefusalOf("YT1234"), std::nullopt);
  EXPECT_EQ(QZSendBackMailNumberViewController::numberRefusalOf("YT\u200B1234"),
            std::optional<std::string>(QZSendBackMailNumberViewController::kInvisibleCharactersInNumber));
}

TEST_F(WaybillMethod, TheChoosersHalvesStayEqualAndCentredOnEveryScreen) {
  for (double height : {568.0, 812.0}) {
    // A copy of the main screen is resized and set before the chooser is built, giving 320 by 568
    // and then 375 by 812.
    os::ui::Screen screen = os::ui::Screen::main();
    screen.bounds = os::ui::Rect(0, 0, height > 600 ? 375 : 320, height);
    os::ui::Screen::setMain(screen);
    auto chooser = std::make_shared<QZFeedBackMailMethodSelectionViewController>();
    auto order = std::make_shared<QZOrder>();
    order->orderId = "42";
    chooser->setOrderInfo(order);
    auto nav = stack({std::make_shared<os::ui::ViewController>(), chooser});
    // Frames are measured next, so the layout has to be done by then.
    chooser->view()->layoutIfNeeded();
    auto top = chooser->manualFeadBackSelectionView(), bottom = chooser->billWayFeadBackSelectionView();
    EXPECT_EQ(top->frame().height(), bottom->frame().height());
    EXPECT_EQ(bottom->frame().maxY(), chooser->view()->bounds().height());
    auto block = top->viewWithTag(1);
    // Half a point is allowed for rounding: in a half 300 high, a block 101 high placed at y 100
    // has its centre at 150.5 against 150, which still passes.
    EXPECT_NEAR(block->frame().y() + block->frame().height() / 2, top->frame().height() / 2, 0.5);
    EXPECT_TRUE(os::ui::driver::findByText(top, "选择普通面单"));
    EXPECT_TRUE(os::ui::driver::findByText(bottom, "选择电子面单"));
    testsupport::saveScreen(*window_, height > 600 ? "waybill_method_chooser_tall" : "waybill_method_chooser_small");
    // Choosing the paper half opens the paper page with the order, without animation.
    ASSERT_TRUE(os::ui::driver::tap(os::ui::driver::findByText(top, "选择普通面单")));
    // The clock is not advanced after the tap, so the paper page must already be on top; the cast
    // gives null for a page of another type.
    auto paper = std::dynamic_pointer_cast<QZSendBackMailNumberViewController>(nav->topViewController());
    ASSERT_TRUE(paper);
    // Compares pointers: the page must hold the very same order, not an equal copy.
    EXPECT_EQ(paper->orderInfo(), order);
  }
  // The main screen is shared by the whole process, so later tests must not inherit the 375 by 812
  // size.
  os::ui::Screen::setMain(os::ui::Screen());
}

}  // namespace
