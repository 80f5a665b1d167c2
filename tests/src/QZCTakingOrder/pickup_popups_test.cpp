/*
 * Drives the two pick-up pop-ups and the timer session as a user would: a pop-up is loaded, laid
 * over a page in a shown window and tapped through the UI test driver. The prompt hands its call
 * to a delegate, while the results pop-up follows its observable money value.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/CollectOrder/Views/QZSenderPromptPopView.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"
#include "tests/support/ui/Screens.h"

namespace {

class Caller : public QZSenderPromptPopViewDelegate {
 public:
  bool callFreePhone() override {
    ++calls;
    return true;
  }
  int calls = 0;
};

class PickUpPopUps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main run loop and the driver are shared by the tests, so they are cleared before and
    // after each one to keep its timers and windows from the next.
    os::RunLoop::main().reset();
    clock_ = os::useManualClock(os::Date(1797127200.0));
    os::ui::driver::reset();
    page_ = std::make_shared<os::ui::ViewController>();
    window_ = os::ui::driver::show(page_);
  }
  void TearDown() override {
    os::ui::driver::reset();
    os::RunLoop::main().reset();
  }
  std::shared_ptr<os::ManualClock> clock_;
  std::shared_ptr<os::ui::ViewController> page_;
  std::shared_ptr<os::ui::Window> window_;
};

}  // namespace

TEST_F(PickUpPopUps, ThePromptCallsThroughItsDelegateAndStaysUntilCancelled) {
  auto prompt = QZNibLoadView::make<QZSenderPromptPopView>();
  prompt->setFrame(page_->view()->bounds());
  page_->view()->addSubview(prompt);
  EXPECT_EQ(prompt->promptLabel.lock()->text(), QZSenderPromptPopView::kPromptText);
  testsupport::saveScreen(*page_->view(), "pickup_prompt_pop");
  ASSERT_TRUE(os::ui::driver::tap(prompt->callButton.lock()));  // no delegate: nothing happens
  auto caller = std::make_shared<Caller>();
  prompt->delegate = caller;
  ASSERT_TRUE(os::ui::driver::tap(prompt->callButton.lock()));
  EXPECT_EQ(caller->calls, 1);
  // Calling leaves the prompt in place; cancelling is what takes it off its parent view.
  EXPECT_TRUE(prompt->superview());
  ASSERT_TRUE(os::ui::driver::tap(prompt->cancelButton.lock()));
  EXPECT_FALSE(prompt->superview());
}

TEST_F(PickUpPopUps, TheResultsPopUpSwitchesBetweenTheRewardAndTheFinishedLayouts) {
  auto results = QZNibLoadView::make<QZSenderResultsPopView>();
  results->setFrame(page_->view()->bounds());
  page_->view()->addSubview(results);
  EXPECT_EQ(results->textLabel.lock()->text(), "订单已完成");
  EXPECT_TRUE(results->moneyLabel.lock()->isHidden());
  results->money.set(std::string("5.00"));
  EXPECT_EQ(results->textLabel.lock()->text(), "本单您获得了快速上门揽件奖励");
  EXPECT_FALSE(results->moneyLabel.lock()->isHidden());
  EXPECT_TRUE(results->iconImage.lock()->isHidden());
  EXPECT_EQ(results->moneyLabel.lock()->text(), "5.00");
  testsupport::saveScreen(*page_->view(), "pickup_results_pop_reward");
  // Clearing the value has to undo the reward layout, bringing back the finished text and the
  // icon.
  results->money.set(std::nullopt);
  EXPECT_EQ(results->textLabel.lock()->text(), "订单已完成");
  EXPECT_FALSE(results->iconImage.lock()->isHidden());
  int details = 0;
  auto command = os::ui::Command::create([&](const os::Value&) { ++details; });
  results->setDetailButtonCommand(command);
  ASSERT_TRUE(os::ui::driver::tap(results->detailButton.lock()));
  EXPECT_EQ(details, 1);
}

TEST_F(PickUpPopUps, ATimerSessionCountsToItsFinishOrToNow) {
  QZTimerSession session;
  // The manual clock stands still, so 90 seconds ago stays exactly 90. Once a finish 30 seconds
  // after the start is set, it replaces now and the result is 30.
  session.startDate = os::Date::now().addingTimeInterval(-90);
  EXPECT_DOUBLE_EQ(session.progressTime(), 90);
  session.finishDate = session.startDate->addingTimeInterval(30);
  EXPECT_DOUBLE_EQ(session.progressTime(), 30);
}
