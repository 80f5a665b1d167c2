/*
 * Drives a page capability object through its calls and checks the effect on the real navigation
 * stack, scroll view and window. The fixture binds the object to a page that sits second on a
 * shown stack, and the calls then act on that page. Animated steps need the manual clock to be
 * advanced before their result can be read. The tests also cover what happens when the page has no
 * navigation controller, when the page is gone and when the capability itself is gone.
 */
#include <gtest/gtest.h>

#include "os/ui/ProgressHUD.h"
#include "os/ui/ScrollView.h"
#include "tests/src/ui/UITestSupport.h"
#include "ui/QZHint.h"
#include "ui/QZInfiniteScrolling.h"
#include "ui/QZPullToRefresh.h"
#include "ui/QZViewControllerCommonCapabilityConcrete.h"

using namespace os::ui;

namespace {

class CapabilityTest : public uitest::StackTest {
 protected:
  // The base set-up must come first, as it creates and shows the navigation controller that the
  // page is pushed on. Binding comes last, when the page is in place.
  void SetUp() override {
    StackTest::SetUp();
    page_ = std::make_shared<QZInternalBaseViewController>();
    nav_->pushViewController(page_, false);
    settle();
    capability_->bindWithViewController(page_);
  }
  std::shared_ptr<QZInternalBaseViewController> page_;
  // Created with the fixture but bound to no page until SetUp ends.
  std::shared_ptr<QZViewControllerCommonCapabilityConcrete> capability_ =
      QZViewControllerCommonCapabilityConcrete::create();
};

}  // namespace

TEST_F(CapabilityTest, NavigatesThroughThePagesNavigationControllerAndNothingWithoutOne) {
  auto stack = capability_->viewControllers();
  ASSERT_TRUE(stack);
  EXPECT_EQ(stack->size(), 2u);
  auto next = std::make_shared<QZInternalBaseViewController>();
  capability_->pushViewController(next);
  // The push did not ask for no animation, so it gets time to finish; the calls that pass false
  // are checked without waiting.
  settle();
  EXPECT_EQ(nav_->topViewController(), next);
  capability_->popViewControllerAnimated(false);
  EXPECT_EQ(nav_->topViewController(), page_);
  capability_->pushViewController(next, false);
  capability_->pushViewController(std::make_shared<QZInternalBaseViewController>(), false);
  // The root, the page, next and the new one make four. Popping to next then removes only the
  // screen above it.
  EXPECT_EQ(capability_->viewControllers()->size(), 4u);
  capability_->popToViewController(next, false);
  EXPECT_EQ(nav_->topViewController(), next);

  // A page outside any navigation controller: navigation does nothing, the stack is absent.
  auto lone = std::make_shared<QZInternalBaseViewController>();
  auto loneCapability = QZViewControllerCommonCapabilityConcrete::create();
  loneCapability->bindWithViewController(lone);
  loneCapability->pushViewController(std::make_shared<QZInternalBaseViewController>());
  loneCapability->popViewControllerAnimated(true);
  EXPECT_FALSE(loneCapability->viewControllers());
  // Bound weakly: the page goes when nothing else holds it.
  std::weak_ptr<QZInternalBaseViewController> weakLone = lone;
  // This was the only strong reference, so the page can expire only if the capability holds none.
  lone.reset();
  EXPECT_TRUE(weakLone.expired());
  EXPECT_FALSE(loneCapability->viewControllers());
  // With its page gone, the capability has nowhere to put a cover and must not keep one either.
  loneCapability->showNoContentCover();
  EXPECT_FALSE(loneCapability->noContentView());
}

TEST_F(CapabilityTest, PullAndLoadMoreRunTheCallbacksAndEndOnRequest) {
  auto list = std::make_shared<ScrollView>(page_->view()->bounds());
  list->setContentSize({page_->view()->bounds().width(), 2000});
  capability_->addViewToControllerRootView(list);
  // Frame translation is off so that the edge constraints alone decide the list's frame once
  // layout has run.
  EXPECT_FALSE(list->translatesAutoresizingMaskIntoConstraints());
  page_->view()->layoutIfNeeded();
  EXPECT_EQ(list->frame(), page_->view()->bounds());  // pinned to the four edges

  int pulls = 0, loads = 0;
  capability_->setPullToRefreshScrollView(list);
  capability_->setInfiniteToRefreshScrollView(list);
  EXPECT_EQ(capability_->pullToRefreshScrollView(), list);
  ASSERT_NE(pullToRefreshView(*list), nullptr);
  ASSERT_NE(infiniteScrollingView(*list), nullptr);
  triggerPullToRefresh(*list);  // no callback yet: loading shows, nothing runs
  EXPECT_EQ(pulls, 0);
  // Ends the loading that the trigger began, so the drag below starts from rest.
  capability_->endPullToRefresh();
  // The callbacks are set after the list was attached, and must still be the ones that run.
  capability_->setPullToRefreshBeginCallback([&] { ++pulls; });
  capability_->setInfiniteToRefreshBeginCallback([&] { ++loads; });
  {
    // The inner scope destroys the drag helper before the clock moves.
    os::ui::driver::ScrollDrag d(list);
    d.moveTo({0, 120});
    d.release();
  }
  settle();
  EXPECT_EQ(pulls, 1);
  // Running the callback does not end the loading; the state stays until endPullToRefresh is
  // called. Loading more follows the same rule.
  EXPECT_EQ(pullToRefreshView(*list)->state(), QZPullToRefreshStateLoading);
  capability_->endPullToRefresh();
  EXPECT_EQ(pullToRefreshView(*list)->state(), QZPullToRefreshStateStopped);
  settle();
  triggerInfiniteScrolling(*list);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(infiniteScrollingView(*list)->state(), QZInfiniteScrollingStateLoading);
  capability_->endInfiniteToRefresh();
  EXPECT_EQ(infiniteScrollingView(*list)->state(), QZInfiniteScrollingStateStopped);
  // The handlers hold the capability weakly: once it goes, a pull runs nothing.
  capability_.reset();
  // The list still lives in the page's view and keeps its refresh view, so the trigger reaches a
  // handler whose capability has gone.
  triggerPullToRefresh(*list);
  EXPECT_EQ(pulls, 1);
}

TEST_F(CapabilityTest, LoadingCoverAndToastsGoOnThePageAndItsWindow) {
  capability_->showLoadingIndicator();
  EXPECT_NE(ProgressHUD::HUDForView(*page_->view()), nullptr);
  capability_->hideLoadingIndicator();
  // The indicator must be gone at once, as the clock has not moved since it was hidden.
  EXPECT_EQ(ProgressHUD::HUDForView(*page_->view()), nullptr);

  capability_->hideNoContentCover();  // nothing to hide
  capability_->showNoContentCover();
  capability_->showNoContentCover();
  // Holding the cover here lets the test ask for its superview after the capability has let go of
  // it.
  auto cover = capability_->noContentView();
  ASSERT_TRUE(cover);
  size_t covers = 0;
  for (auto& v : page_->view()->subviews()) covers += v == cover;
  EXPECT_EQ(covers, 1u);
  EXPECT_EQ(cover->backgroundColor(), Color::rgb255(239, 243, 246));
  EXPECT_EQ(cover->frame(), page_->view()->bounds());
  uitest::keepSnapshot(*window_, "QZViewControllerCommonCapability_cover.png");
  capability_->hideNoContentCover();
  EXPECT_EQ(cover->superview(), nullptr);
  EXPECT_FALSE(capability_->noContentView());

  // A y of 120.7 puts the hint's upper edge at 120 in the window, for the record's seconds.
  capability_->showToast(QZToastData::initWithContent("已复制", 3, 120.7));
  auto hint = window_->viewWithTag(QZHint::kHintTag);
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->frame().y(), 120);
  uitest::keepSnapshot(*window_, "QZViewControllerCommonCapability_toast.png");
  // At 2.9 of the 3 seconds the hint must still be fully opaque. At 3.7 it must have left the
  // window, which leaves 0.7 seconds for it to disappear.
  os::RunLoop::main().advance(2.9);
  EXPECT_DOUBLE_EQ(hint->alpha(), 1);
  os::RunLoop::main().advance(0.8);
  EXPECT_EQ(window_->viewWithTag(QZHint::kHintTag), nullptr);
  // Without y: centred in the window.
  capability_->showToast(QZToastData::initWithContent("网络异常", 1));
  // The earlier hint is already gone, so the tag can only find the new one.
  hint = window_->viewWithTag(QZHint::kHintTag);
  ASSERT_TRUE(hint);
  EXPECT_NEAR(hint->frame().midY(), window_->bounds().midY(), 1);
}
