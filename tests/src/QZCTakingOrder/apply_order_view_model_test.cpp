/*
 * Drives QZApplyOrderViewModel against the loopback gateway: a test scripts the answer for an API,
 * starts a request and runs the main queue until a callback or a recorded side effect shows up.
 * Failure toasts and page refreshes land in a recording navigator, the loading indicator in a
 * recording capability. The answer has to be scripted before the call that will ask for it.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/GrabOrder/QZApplyOrderViewModel.h"
#include "tests/src/QZCTakingOrder/GrabFixture.h"

namespace {

using grabtest::GrabTest;
using os::Value;

// Navigation and success toasts are swallowed without a trace, so a test can assert only on
// failures and refreshes.
class ApplyNavigator : public QZUrlNavigator {
 public:
  void navigateToPage(const std::optional<std::string>&, const os::Value&) override {}
  void showSuccessToastWithMessage(const std::string&) override {}
  void showFailedToastWithMessage(const std::string& message) override { failures.push_back(message); }
  void refreshPage() override { ++refreshes; }
  std::vector<std::string> failures;
  int refreshes = 0;
};

using Capability = takingordertest::RecordingCapability;

// Nests the ids as the list API answers them; with no ids, order_info is still present as an empty
// array.
Value listOf(std::initializer_list<const char*> ids) {
  Value orders = Value::array();
  for (const char* id : ids) orders.push_back({{"order_id", id}});
  return {{"list_result", {{"list", {{"order_info", orders}}}}}};
}

class ApplyOrderViewModelTest : public GrabTest {
 protected:
  void SetUp() override {
    GrabTest::SetUp();
    model_ = std::make_shared<QZApplyOrderViewModel>();
    // The navigator comes from its member initializer, so it exists before SetUp runs and starts
    // each test with no failures and no refreshes.
    model_->setUrlNavigator(navigator_);
  }
  // Waits for the completion only and ignores its success flag; callers judge the outcome from the
  // model.
  void load() {
    bool done = false;
    model_->queryData([&](bool, auto) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  std::shared_ptr<QZApplyOrderViewModel> model_;
  std::shared_ptr<ApplyNavigator> navigator_ = std::make_shared<ApplyNavigator>();
};

TEST_F(ApplyOrderViewModelTest, TipsFromTheCacheOrTheDefault) {
  EXPECT_EQ(model_->awardTips(), kQZDefaultAwardTips);
  EXPECT_EQ(model_->awardTipsUrl(), "");
  QZRewardTip tip;
  tip.rewardTip = "";
  tip.rewardTipLink = "https://tips.example/a";
  QZCCache::sharedCache().setObject(&tip, std::string(kQZCRewardTipCacheKey));
  // Made after the cache entry is stored, unlike model_. An empty tip falls back to the default
  // text while the link beside it is still used.
  QZApplyOrderViewModel cached;
  EXPECT_EQ(cached.awardTips(), kQZDefaultAwardTips);
  EXPECT_EQ(cached.awardTipsUrl(), "https://tips.example/a");
}

TEST_F(ApplyOrderViewModelTest, EmptyAnswerLeavesThePlaceholderAndFailuresAreCounted) {
  // An empty list counts as a success and shows as one placeholder row, so the row count is 1
  // rather than 0.
  gateway_.succeed(kQZCAvailableOrderListAPI, listOf({}));
  load();
  ASSERT_EQ(model_->numberOfRows(), 1);
  EXPECT_TRUE(QZApplyOrderViewModel::isPlaceholder(*model_->dataAtRow(0)));
  EXPECT_EQ(model_->successTimes(), 1);
  model_->removeEmptyItem();
  EXPECT_EQ(model_->numberOfRows(), 0);

  gateway_.succeed(kQZCAvailableOrderListAPI, listOf({"A1", "B2"}));
  load();
  EXPECT_EQ(model_->numberOfRows(), 2);
  gateway_.failBusiness(kQZCAvailableOrderListAPI, "9", "网络繁忙");
  auto capability = std::make_shared<Capability>();
  model_->setCommonCapability(capability);
  ASSERT_TRUE(capability->pull);
  capability->pull();  // the page is pulled: loading shows and the list loads
  // The pull has no completion to wait on, so the failure toast marks the end of the load.
  ASSERT_TRUE(waitFor([&] { return !navigator_->failures.empty(); }));
  EXPECT_EQ(navigator_->failures[0], "网络繁忙");
  EXPECT_EQ(capability->loading, (std::vector<bool>{true, false}));
  EXPECT_EQ(model_->failedTimes(), 1);
  EXPECT_EQ(model_->numberOfRows(), 2);  // the rows stay
  EXPECT_FALSE(model_->hasMore());
}

TEST_F(ApplyOrderViewModelTest, ApplyingRemovesTheRowIgnoringCaseAndOneApplyRunsAtATime) {
  gateway_.succeed(kQZCAvailableOrderListAPI, listOf({"ab1"}));
  load();
  // The answer spells the id AB1 while the row holds ab1; the row goes only if case is ignored.
  gateway_.succeed(kQZCApplyOrderAPI, {{"order_info", {{"order_id", "AB1"}}}});
  std::shared_ptr<QZOrder> applied;
  int calls = 0;
  model_->applyOrder("ab1", "S1", [&](auto order) {
    applied = order;
    ++calls;
  }, nullptr);
  // Called before the main queue runs, so the first apply is still open. Neither callback of this
  // one may fire, which keeps calls at 1.
  model_->applyOrder("ab1", "S1", [&](auto) { ++calls; }, [&](long long, auto) { ++calls; });  // dropped
  EXPECT_TRUE(model_->operationInProgress());
  ASSERT_TRUE(waitFor([&] { return applied != nullptr; }));
  // Runs whatever is still queued, so a late callback of the dropped apply would show in the
  // count.
  os::RunLoop::main().drain();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(gateway_.count(kQZCApplyOrderAPI), 1u);
  ASSERT_EQ(model_->numberOfRows(), 1);  // the last order went: the placeholder
  EXPECT_TRUE(QZApplyOrderViewModel::isPlaceholder(*model_->dataAtRow(0)));
  EXPECT_EQ(navigator_->refreshes, 1);
  EXPECT_FALSE(model_->operationInProgress());

  gateway_.failBusiness(kQZCApplyOrderAPI, "2001", "已被抢");
  std::optional<std::string> message;
  model_->applyOrder("zz", "S1", nullptr, [&](long long, auto m) { message = m; });
  ASSERT_TRUE(waitFor([&] { return message.has_value(); }));
  EXPECT_EQ(message, "已被抢");
  // A refused apply clears the flag too; otherwise no further apply could start.
  EXPECT_FALSE(model_->operationInProgress());
}

}  // namespace
