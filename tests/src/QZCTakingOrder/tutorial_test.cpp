// The beginner tutorials: the one-page tutorial of the home screen with its close flag and screen
// adaptation, the six-picture walk-through with its steps, tap areas and reward text, and the one
// reward-text service both use.
#include <gtest/gtest.h>

#include "QZCTakingOrder/Tutorial/QZBeginnerTutorialModel.h"
#include "QZCTakingOrder/Tutorial/QZBeginnerTutorialViewController.h"
#include "QZCTakingOrder/Tutorial/QZCTakingOrderTutorialViewController.h"
#include "QZCTakingOrder/Tutorial/Service/QZCTutorialService.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "tests/src/QZCTakingOrder/HomeFixture.h"

using namespace hometest;
using os::Value;
using os::ui::Rect;
namespace uit = os::ui::driver;

namespace {

// Shared set-up for tests that need a page on screen. The root screen and the window are members,
// so they outlive present() and a test can check afterwards, through root_, whether the page was
// dismissed.
class TutorialTest : public ScreenTest {
 protected:
  // A root screen presenting the page inside a navigation controller of its own, as the home screen does.
  template <class Page>
  std::shared_ptr<os::ui::NavigationController> present(const std::shared_ptr<Page>& page) {
    root_ = std::make_shared<os::ui::ViewController>();
    window_ = uit::show(root_);
    auto nav = std::make_shared<os::ui::NavigationController>(page);
    root_->presentViewController(nav, true);
    // Lets the animated presentation finish, so that taps and frame checks meet a settled screen.
    advance(1);
    return nav;
  }
  std::shared_ptr<os::ui::ViewController> root_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace

TEST_F(TutorialTest, RewardTextServiceAnswersOnceWithTheDataOrTheEmptyText) {
  // The gateway's answer is set before the query, since the request may go out as soon as the
  // service is called.
  gateway_.succeed(kQZCRookieContentAPI, Value("首单完成奖励 5 元"));
  auto service = std::make_shared<QZCTutorialService>();
  std::vector<Value> answers;
  service->queryFirstTaskRewardsWithCompletion([&](const Value& data) { answers.push_back(data); });
  ASSERT_TRUE(waitFor([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<Value>{Value("首单完成奖励 5 元")});
  ASSERT_EQ(gateway_.count(kQZCRookieContentAPI), 1u);
  EXPECT_EQ(os::stringValue((*gateway_.last(kQZCRookieContentAPI))["method"]), kQZCRookieContentAPI);

  gateway_.failBusiness(kQZCRookieContentAPI, "isv.error", "系统繁忙");
  answers.clear();
  service->queryFirstTaskRewardsWithCompletion([&](const Value& data) { answers.push_back(data); });
  ASSERT_TRUE(waitFor([&] { return !answers.empty(); }));
  // Leaves time for a second callback to turn up; the exact comparison below would then fail, so
  // this proves one answer per query.
  advance(1);
  // A refusal by the service reaches the caller as an empty text, not as an error, so callers
  // cannot tell it from a reward text that is empty.
  EXPECT_EQ(answers, std::vector<Value>{Value("")});

  // Without a completion the query still goes out and nothing is called.
  service->queryFirstTaskRewardsWithCompletion(nullptr);
  // The gateway's count runs on through the whole test: one success, one failure and this query
  // make three. With no callback to wait for, the count is the only sign that the request went
  // out.
  ASSERT_TRUE(waitFor([&] { return gateway_.count(kQZCRookieContentAPI) == 3u; }));
  EXPECT_TRUE(gateway_.problems().empty());
}

TEST_F(TutorialTest, HomeTutorialShowsThePictureAndClosingItStoresTheFlag) {
  auto page = std::make_shared<QZCTakingOrderTutorialViewController>();
  // Show type 1 is what gives the page its own close button; the next test leaves the type unset
  // and gets none.
  page->setShowType(1);
  auto nav = present(page);
  EXPECT_EQ(page->title(), "新手入门");
  auto close = page->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(close && close->customView());
  // A 667-point screen: the picture from the top, 3285 points to scroll.
  EXPECT_EQ(page->topMargin(), 0);
  // The picture ends at 3275, so the scrollable height runs 10 points past it.
  EXPECT_EQ(page->contentScrollView()->contentSize(), (os::ui::Size{375, 3285}));
  EXPECT_EQ(page->contentImageView()->frame(), Rect(0, 0, 375, 3275));
  EXPECT_EQ(page->contentImageView()->contentMode(), os::ui::ContentMode::scaleAspectFill);
  testsupport::saveScreen(*window_, "tutorial_home_page");

  // Showing the page must not set the flag; only closing it does, as the check after the tap
  // shows.
  EXPECT_FALSE(os::UserDefaults::standardUserDefaults().boolForKey(kShowQZCTakingOrderTutorialViewControllerOnce));
  ASSERT_TRUE(uit::tap(close->customView()));
  advance(1);
  EXPECT_TRUE(os::UserDefaults::standardUserDefaults().boolForKey(kShowQZCTakingOrderTutorialViewControllerOnce));
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  // Stored on disk at once: a fresh read of the defaults file sees it.
  os::UserDefaults::resetStandardUserDefaults();
  EXPECT_TRUE(os::UserDefaults::standardUserDefaults().boolForKey(kShowQZCTakingOrderTutorialViewControllerOnce));
}

TEST_F(TutorialTest, TutorialOfAnotherShowTypeHasNoCloseButtonAndThe736PointScreenATallerHead) {
  os::ui::Screen big;
  big.bounds = Rect(0, 0, 414, 736);
  big.scale = 3;
  // The main screen is replaced before the page is made, so the page takes its margin and sizes
  // from 414 x 736.
  os::ui::Screen::setMain(big);
  auto page = std::make_shared<QZCTakingOrderTutorialViewController>();
  auto nav = present(page);
  auto left = page->navigationItem()->leftBarButtonItem();
  EXPECT_TRUE(!left || left->customView() == page->backButton());  // the base back button, not the close one
  EXPECT_EQ(page->topMargin(), 170);
  // 170 above the picture, 3275 for the picture and 170 below it make 3615.
  EXPECT_EQ(page->contentScrollView()->contentSize(), (os::ui::Size{414, 3615}));
  EXPECT_EQ(page->contentImageView()->frame(), Rect(0, 170, 414, 3275));
}

TEST_F(TutorialTest, WalkThroughTakesFiveTapsToTheRewardAndTheSixthEndsIt) {
  // Must come before the page is made, because the page asks for the reward text on creation, long
  // before the step that shows it.
  gateway_.succeed(kQZCRookieContentAPI, Value("完成首单即得 10 元奖励"));
  auto page = std::make_shared<QZBeginnerTutorialViewController>();
  auto nav = present(page);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(page->title(), "新手教学");
  EXPECT_EQ(page->model()->step(), 0);
  // Step 0's area on a 375 x 667 screen: (500, 500, 250, 400) of 750 x 1298 over 375 x 649.
  EXPECT_EQ(page->tapResponseView()->frame(), Rect(250, 250, 125, 200));
  // 750 x 1298 scaled to a width of 375 is 649 high; the 18 points left of 667 lie above the
  // picture.
  EXPECT_EQ(page->mainContentView()->frame(), Rect(0, 18, 375, 649));
  testsupport::saveScreen(*window_, "tutorial_walkthrough_step0");

  // A tap outside the area does nothing.
  uit::tap(window_, os::ui::Point{20, 600});
  EXPECT_EQ(page->model()->step(), 0);

  // Each tap moves one step on and stores the step at once, with no wait in between. The label
  // stays hidden through step 4 and appears at step 5. The tap view is fetched again on each turn,
  // as its frame follows the step.
  for (int step = 1; step <= 5; ++step) {
    ASSERT_TRUE(uit::tap(page->tapResponseView())) << step;
    EXPECT_EQ(page->model()->step(), step);
    EXPECT_EQ(os::longLongValue(os::UserDefaults::standardUserDefaults().objectForKey(kFreshTeachingStep)), step);
    EXPECT_EQ(page->labelFirstTaskAwardDescription()->isHidden(), step < 5);
  }
  EXPECT_EQ(page->tapResponseView()->frame(), page->model()->currentResonseArea());
  // The label's text comes from the gateway's reply, which is not tied to the taps, so it has to
  // be waited for.
  ASSERT_TRUE(waitFor([&] { return page->labelFirstTaskAwardDescription()->text() == "完成首单即得 10 元奖励"; }));
  auto label = page->labelFirstTaskAwardDescription();
  // The label hangs 20 points below the tap area and keeps 20 points free on either side: 375 - 2
  // * 20 = 335.
  EXPECT_EQ(label->frame().origin.y, page->tapResponseView()->frame().maxY() + 20);
  EXPECT_EQ(label->frame().origin.x, 20);
  EXPECT_EQ(label->frame().width(), 335);
  EXPECT_EQ(label->textAlignment(), os::ui::TextAlignment::center);
  EXPECT_EQ(label->textColor(), os::ui::Color::rgb(0xF8E71C));
  EXPECT_EQ(gateway_.count(kQZCRookieContentAPI), 1u);  // fetched once, when the page was made
  EXPECT_TRUE(QZBeginnerTutorialModel::isFirstTaskCompleted());
  testsupport::saveScreen(*window_, "tutorial_walkthrough_step5");

  // At the last step a tap no longer moves on: it closes the tutorial and brings back the
  // navigation bar that the page had hidden.
  ASSERT_TRUE(uit::tap(page->tapResponseView()));
  advance(1);
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_EQ(root_->presentedViewController(), nullptr);
}

TEST_F(TutorialTest, RewardTextIsAskedOnceForAllWaitersAndAFailureIsNotRetried) {
  gateway_.failBusiness(kQZCRookieContentAPI, "isv.error", "系统繁忙");
  auto model = std::make_shared<QZBeginnerTutorialModel>();
  std::vector<std::string> order;
  model->fetchFirstTaskAwardDescriptionWithCompletion([&](const std::string& t) { order.push_back("a:" + t); });
  // Asked before the first reply is in, so this caller joins the request already out. Both are
  // then answered in the order they asked.
  model->fetchFirstTaskAwardDescriptionWithCompletion([&](const std::string& t) { order.push_back("b:" + t); });
  ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"a:", "b:"}));
  // A failed fetch counts as fetched too. That is why the third caller gets the empty text within
  // its own call and no second request is sent.
  EXPECT_TRUE(model->isFirstTaskAwardFetched());
  model->fetchFirstTaskAwardDescriptionWithCompletion([&](const std::string& t) { order.push_back("c:" + t); });
  EXPECT_EQ(order.back(), "c:");  // at once
  advance(1);
  EXPECT_EQ(gateway_.count(kQZCRookieContentAPI), 1u);
}

TEST_F(TutorialTest, StepsAreStoredAndOnlyPastFourCountsAsCompleted) {
  EXPECT_FALSE(QZBeginnerTutorialModel::isFirstTaskCompleted());  // nothing stored
  // Written straight to the defaults, as an earlier run would have left it, because
  // isFirstTaskCompleted reads the stored step and not a model.
  os::UserDefaults::standardUserDefaults().setInteger(5, kFreshTeachingStep);
  EXPECT_TRUE(QZBeginnerTutorialModel::isFirstTaskCompleted());
  // Making a model also overwrites the stored step, so a tutorial that had counted as completed no
  // longer does.
  auto model = std::make_shared<QZBeginnerTutorialModel>();  // a new model starts again at 0
  EXPECT_FALSE(QZBeginnerTutorialModel::isFirstTaskCompleted());
  // Eight moves from 0 would reach 8, but gotoNextStep stops at the end step, 5.
  for (int i = 0; i < 8; ++i) model->gotoNextStep();
  EXPECT_EQ(model->step(), 5);
  EXPECT_TRUE(model->isEndStep());
  EXPECT_EQ(QZBeginnerTutorialModel::contentImageName(3), "qz_guide3_background");
  // setStep does not stop at 5 as gotoNextStep does, so the area lookup has to cope with a step it
  // has no entry for.
  model->setStep(6);  // past the known areas: the whole picture area
  EXPECT_EQ(model->currentResonseArea(), Rect(0, 0, 375, 649));
}
