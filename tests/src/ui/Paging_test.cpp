/*
 * Tests three pieces: a controller that decides when a list should load its next page, a view that
 * fills itself from a nib, and a tag view that sizes itself to its content. The controller is fed
 * scroll geometry, asks its delegate once when the offset nears the end, and then stays silent
 * until the owner reports that loading has ended. The nib test registers its own builder under the
 * class name before making the view.
 */
#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Nib.h"
#include "os/ui/Snapshot.h"
#include "tests/support/TestSupport.h"
#include "ui/QZLoadMoreController.h"
#include "ui/QZNibLoadView.h"
#include "ui/QZSimpleTagView.h"

using namespace os::ui;

namespace {

class Pager : public QZLoadMoreDelegate {
 public:
  // Counts the requests and loads nothing; ending the load is left to the test.
  int asks = 0;
  void loadMoreControllerWillBeginLoading(QZLoadMoreController&) override { ++asks; }
};

class PagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    controller->setDelegate(pager);
  }
  // Supplies a 600-point frame and no insets, so offset and content height alone decide the
  // outcome.
  void scrollTo(double y, double contentHeight = 2000) {
    controller->runWhenScrollViewDidScroll(Rect(0, 0, 375, 600), {375, contentHeight}, {0, y}, {});
  }
  std::shared_ptr<QZLoadMoreController> controller = std::make_shared<QZLoadMoreController>();
  std::shared_ptr<Pager> pager = std::make_shared<Pager>();
};

TEST_F(PagingTest, AsksOnceAfterTheThresholdUntilTheOwnerEndsLoading) {
  EXPECT_EQ(controller->pageSize(), 10u);
  EXPECT_EQ(controller->preloadHeight(), 300);
  scrollTo(1100);  // threshold 2000 - 600 - 300
  EXPECT_EQ(pager->asks, 0);
  // The comparison is strict: at exactly 1100 nothing is asked, just beyond it one request goes
  // out.
  scrollTo(1100.5);
  EXPECT_EQ(pager->asks, 1);
  EXPECT_TRUE(controller->isLoading);
  scrollTo(1300);
  EXPECT_EQ(pager->asks, 1);
  // The loading flag falls 10 ms after this call, not at once, so scroll reports that arrive
  // straight away cannot ask again.
  controller->loadMoreControllerDidEndLoading();
  os::RunLoop::main().advance(0.005);
  scrollTo(1300);  // within the 10 ms: still loading
  EXPECT_EQ(pager->asks, 1);
  os::RunLoop::main().advance(0.005);
  scrollTo(1300);
  EXPECT_EQ(pager->asks, 2);
}

TEST_F(PagingTest, ShortContentNoMoreAndDirections) {
  // Here the threshold would be 500 - 600 - 300 = -400, which all three offsets pass, so short
  // content has to be ruled out separately.
  for (double y : {0.0, 100.0, 500.0}) scrollTo(y, 500);  // shorter than the frame
  EXPECT_EQ(pager->asks, 0);
  controller->nextCursor = 7;
  // False means there is no further page: the 9 is dropped and 7 stays.
  controller->setNextCursor(9, false);
  EXPECT_EQ(controller->nextCursor, 7);
  EXPECT_TRUE(controller->noMore);
  // 1500 is past the threshold of 1100, so noMore alone holds the request back.
  scrollTo(1500);
  EXPECT_EQ(pager->asks, 0);
  controller->setNextCursor(9, 4, true);
  EXPECT_EQ(controller->nextCursor, 9);
  EXPECT_EQ(controller->nextCursorCustom, 4);
  EXPECT_FALSE(controller->noMore);
  // Clears the main cursor and leaves the custom one at 4.
  controller->reset();
  EXPECT_EQ(controller->nextCursor, 0);
  EXPECT_EQ(controller->nextCursorCustom, 4);
  controller->direct = QZLoadMoreDirectionTop;
  // Towards the top the limit is the preload height itself: 400 is too far away, 299 is within
  // 300.
  scrollTo(400);
  EXPECT_EQ(pager->asks, 0);
  scrollTo(299);
  EXPECT_EQ(pager->asks, 1);
  // Cleared by hand so that the next checks are decided by the direction, not by a load still
  // running.
  controller->isLoading = false;
  // A value that is neither top nor bottom asks at neither end of the list.
  controller->direct = 5;
  scrollTo(0);
  scrollTo(1900);
  EXPECT_EQ(pager->asks, 1);
  // From a real scroll view's geometry.
  controller->direct = QZLoadMoreDirectionBottom;
  auto list = std::make_shared<ScrollView>(Rect(0, 0, 375, 600));
  list->setContentSize({375, 2000});
  list->setContentOffset({0, 1200});
  controller->runWhenScrollViewDidScroll(*list);
  EXPECT_EQ(pager->asks, 2);
}

class Badge : public QZNibLoadView {
 public:
  using QZNibLoadView::QZNibLoadView;
  // Weak, because the view tree owns the label; it would expire if the content were not kept.
  std::weak_ptr<Label> title;
  int initialised = 0, styled = 0;
  void addtionalInitialization() override { ++initialised; }
  void setUIStyle() override { ++styled; }
};

TEST(NibLoadView, FillsItselfOnceFromTheNibOfItsClass) {
  Nib::registerNib("Badge", [](os::Object* owner) {
    auto content = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto label = std::make_shared<Label>(Rect(0, 0, 10, 10));
    content->addSubview(label);
    // The owner is the view being filled; the builder sets its fields before it returns the
    // top-level views.
    if (auto b = dynamic_cast<Badge*>(owner)) {
      b->view = content;
      b->title = label;
    }
    return std::vector<ViewRef>{content};
  });
  auto badge = QZNibLoadView::make<Badge>(Rect(0, 0, 80, 30));
  EXPECT_TRUE(badge->nibLoaded);
  ASSERT_NE(badge->view, nullptr);
  EXPECT_EQ(badge->view->superview(), badge);
  EXPECT_NE(badge->title.lock(), nullptr);
  // A second wake-up must not load the nib again: both counters stay at 1 and there is still one
  // subview.
  badge->awakeFromNib();
  EXPECT_EQ(badge->initialised, 1);
  EXPECT_EQ(badge->styled, 1);
  EXPECT_EQ(badge->subviews().size(), 1u);
  badge->layoutIfNeeded();
  EXPECT_EQ(badge->view->frame(), Rect(0, 0, 80, 30));  // pinned to the four edges
  EXPECT_EQ(badge->nibName(), "Badge");
  // Registrations are not tied to a badge's life; removing this one sets up the case below, where
  // neither hook runs.
  Nib::unregisterNib("Badge");
  auto bare = QZNibLoadView::make<Badge>(Rect(0, 0, 80, 30));  // no nib: nothing, logged
  EXPECT_FALSE(bare->nibLoaded);
  EXPECT_EQ(bare->initialised, 0);
}

TEST(SimpleTagView, SizesToItsTextIconAndBackground) {
  auto tag = QZNibLoadView::make<QZSimpleTagView>();
  ASSERT_TRUE(tag->nibLoaded);
  EXPECT_EQ(tag->textColor, Color::red());
  // Setting text changes the size but keeps this origin, as the frames below show.
  tag->setOrigin({10, 20});
  tag->setText("预约", nullptr, nullptr);
  double textWidth = tag->tagText.lock()->intrinsicContentSize().width;
  EXPECT_EQ(tag->frame(), Rect(10, 20, textWidth + 11, 15));
  EXPECT_TRUE(tag->iconView.lock()->isHidden());
  EXPECT_EQ(tag->constraintTagLeading.lock()->constant(), -12);

  auto background = Image::withColor(Color::rgb(0xFFF1E6), {20, 18});
  auto icon = Image::withColor(Color::rgb(0xFF6600), {12, 12});
  tag->setText("预约单", icon, background);
  double w = tag->tagText.lock()->intrinsicContentSize().width;
  // The icon adds its width of 12 plus 5, and the height becomes the background image's 18 instead
  // of 15.
  EXPECT_EQ(tag->frame(), Rect(10, 20, w + 11 + 12 + 5, 18));
  EXPECT_FALSE(tag->iconView.lock()->isHidden());
  EXPECT_EQ(tag->constraintTagLeading.lock()->constant(), 4);
  EXPECT_EQ(tag->backgroundImg.lock()->image()->capInsets().left, 10);
  testsupport::writeScreen("QZSimpleTagView", snapshot(*tag));
  // Set before the text, because setText does the sizing.
  tag->maxWidth = 30;
  tag->setText("很长很长的标签文字", nullptr, nullptr);
  EXPECT_EQ(tag->frame().width(), 30);

  auto custom = QZNibLoadView::make<QZSimpleTagView>(Font::systemFont(10), Color::blue());
  EXPECT_EQ(custom->textFont.pointSize(), 10);
}

}  // namespace
