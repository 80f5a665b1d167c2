/*
 * Builds small views without a running app and judges them by what they report and what they draw.
 * The fixture puts the clock under manual control and restores the device, so a test decides the
 * screen size and how much time passes. A typical test creates a view, forces layout, then reads
 * frames, colours or layers; the dashed line and segmented title tests also render at scale 2 and
 * inspect single pixels. Frames are in points and pixel lookups in doubled coordinates. Some tests
 * also save pictures for people to look at.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Screen.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "tests/support/TestSupport.h"
#include "ui/QZAnimationView.h"
#include "ui/QZAutolayoutHelpers.h"
#include "ui/QZCEmptyResultView.h"
#include "ui/QZDottedLineView.h"
#include "ui/QZXDashLine.h"
#include "ui/QZIconTagView.h"
#include "ui/QZSegmentedControl.h"
#include "ui/QZStyle.h"
#include "ui/QZXCheckBox.h"

using namespace os::ui;

namespace {

class SmallViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the manual clock, time moves only through RunLoop advance, so the image expected after
    // 0.25 seconds does not depend on how fast the test runs.
    os::useManualClock();
    os::resetDevice();
    driver::reset();
  }
  // The placeholder test replaces the device's screen size, so the device is reset here as well
  // and no other suite inherits it.
  void TearDown() override { os::resetDevice(); }
};

// Repeating a call for the same edge must leave one line in the newest colour, while the other
// edge adds a second line.
TEST_F(SmallViewsTest, SplitLinesAreOneDevicePixelAndFoundAgainByTag) {
  auto view = std::make_shared<View>(Rect(0, 0, 200, 50));
  drawCommonSplitLineWithcolor(*view, Color::red(), true);
  drawCommonSplitLineWithcolor(*view, Color::blue(), true);
  ASSERT_EQ(view->subviews().size(), 1u);
  EXPECT_EQ(view->subviews()[0]->backgroundColor(), Color::blue());
  drawCommonSplitLineWithcolor(*view, Color::red(), false);
  ASSERT_EQ(view->subviews().size(), 2u);
  auto top = view->viewWithTag(kQZXSplitLineTopTag);
  auto bottom = view->viewWithTag(kQZXSplitLineBottomTag);
  ASSERT_TRUE(top && bottom);
  // The lines take their width from the main screen, not from the 200 point view. At scale 2 one
  // pixel is 0.5 points, so the lower line starts at 50 - 0.5 = 49.5.
  double w = Screen::main().bounds.width();
  EXPECT_EQ(top->frame(), Rect(0, 0, w, 0.5));  // scale 2
  EXPECT_EQ(bottom->frame(), Rect(0, 49.5, w, 0.5));
}

TEST_F(SmallViewsTest, DashedLinesAreOneLayerFollowingTheViewAndDrawGrey) {
  auto card = std::make_shared<View>(Rect(0, 0, 200, 60));
  card->setBackgroundColor(Color::white());
  auto dotted = std::make_shared<QZDottedLineView>(Rect(10, 20, 180, 2));
  card->addSubview(dotted);
  card->layoutIfNeeded();
  auto layer = dotted->dashLayer();
  ASSERT_NE(layer, nullptr);
  // Layout runs again and again in a view's life. The same layer pointer and a single sublayer
  // show that a pass reuses the dash layer instead of stacking another one.
  for (int i = 0; i < 3; ++i) {
    dotted->setNeedsLayout();
    dotted->layoutIfNeeded();
  }
  EXPECT_EQ(dotted->dashLayer(), layer);
  EXPECT_EQ(dotted->layer().sublayers().size(), 1u);
  // Shrinking the view from 180 to 100 points must reach the layer at the next layout; the pixel
  // check below relies on the new width.
  dotted->setFrame(Rect(10, 20, 100, 2));
  dotted->layoutIfNeeded();
  EXPECT_EQ(layer->bounds(), Rect(0, 0, 100, 2));
  EXPECT_EQ(layer->lineDashPattern(), (std::vector<double>{3, 1}));
  EXPECT_EQ(layer->strokeColor(), Color::rgb(0xD9D9D9));
  // The blue dashes fill a strip of their own below, as high as the strip, so that the dotted view's
  // line is seen alone.
  auto strip = std::make_shared<View>(Rect(0, 40, 200, 20));
  card->addSubview(strip);
  drawDashLineWithLength(*strip, 4, 2, Color::rgb(0x1A87F6));
  auto img = snapshotImage(*card, 2);
  testsupport::writeScreen("QZDottedLineView", img->pngData());
  auto isWhite = [](const std::array<uint8_t, 4>& p) { return p[0] >= 250 && p[1] >= 250 && p[2] >= 250; };
  auto isGrey = [](const std::array<uint8_t, 4>& p) {
    // A line of 0xD9 (217) that covers half a pixel over white comes out near 236, so the limit of
    // 250 still counts it as grey. The near equal channels keep blue out.
    return p[0] < 250 && std::abs(p[0] - p[1]) < 6 && std::abs(p[0] - p[2]) < 6;
  };
  auto isBlue = [](const std::array<uint8_t, 4>& p) { return p[2] > 200 && p[0] < 80; };
  // Grey dashes along the dotted view's top edge (the half-point line covers half of pixel rows 39 and
  // 40): grey and white in turn, nothing else on the line or beside the view's 100 points.
  int grey = 0, white = 0, other = 0;
  for (int x = 0; x < 400; ++x) {
    auto p = img->pixelAt(x, 40);
    bool onLine = x >= 20 && x < 220;  // the view's 100 points from x 10
    if (onLine && isGrey(p)) ++grey;
    else if (isWhite(p)) ++white;
    else ++other;
  }
  // The 100 points are 200 pixels, and three quarters of them make 150. The lower limit of 120
  // leaves room for blended pixels at the dash ends.
  EXPECT_GT(grey, 120);  // 3 of every 4 points
  // The 200 pixels beside the line are white already, so passing 200 proves that gaps show within
  // the line too.
  EXPECT_GT(white, 200);
  EXPECT_EQ(other, 0);
  // Blue stripes of 4 points and white gaps of 2 across the strip.
  int blue = 0, gap = 0;
  for (int x = 0; x < 400; ++x) {
    // Row 100 is y 50, the middle of the strip that spans y 40 to 60.
    auto p = img->pixelAt(x, 100);
    if (isBlue(p)) ++blue;
    else if (isWhite(p)) ++gap;
  }
  // A period is 4 + 2 = 6 points, and integer division gives 266 blue and 133 white pixels out of
  // 400. Blended edge pixels may count as neither, hence the margin of 12.
  EXPECT_NEAR(blue, 400 * 4 / 6, 12);
  EXPECT_NEAR(gap, 400 * 2 / 6, 12);
}

// Type 1 shows its image view only while it animates; type 0 keeps it visible when still.
TEST_F(SmallViewsTest, AnimationViewTypesDifferInVisibility) {
  auto footer = QZAnimationView::create(Rect(0, 0, 30, 20), 1);
  EXPECT_TRUE(footer->imageView()->isHidden());
  footer->stopAnimation();  // still: nothing
  footer->startAnimation();
  // A second start in a row must leave the animation running from its first image.
  footer->startAnimation();
  EXPECT_FALSE(footer->imageView()->isHidden());
  EXPECT_TRUE(footer->isAnimatingImages());
  auto first = footer->imageView()->currentAnimationImage();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), "loading-1");
  os::RunLoop::main().advance(0.25);
  EXPECT_EQ(footer->imageView()->currentAnimationImage()->name(), "loading-2");
  // Together with the 0.25 above this makes one full second, by which time the cycle has come
  // round to its first image.
  os::RunLoop::main().advance(0.75);
  EXPECT_EQ(footer->imageView()->currentAnimationImage()->name(), "loading-1");
  footer->stopAnimation();
  EXPECT_TRUE(footer->imageView()->isHidden());
  EXPECT_FALSE(footer->isAnimatingImages());

  auto header = QZAnimationView::create(Rect(0, 0, 30, 20), 0);
  EXPECT_FALSE(header->imageView()->isHidden());
  header->startChangingAnimation();
  EXPECT_TRUE(header->isAnimatingImages());
  header->stopChangingAnimation();
  EXPECT_FALSE(header->isAnimatingImages());
  EXPECT_FALSE(header->imageView()->isHidden());
  // The image view keeps the size given to create but sits 15 points down, so it reaches y 35.
  EXPECT_EQ(header->imageView()->frame(), Rect(0, 15, 30, 20));
}

TEST_F(SmallViewsTest, AutolayoutHelperPinsAllFourEdges) {
  auto parent = std::make_shared<View>(Rect(0, 0, 300, 200));
  auto child = std::make_shared<View>(Rect(5, 5, 10, 10));
  parent->addSubview(child);
  // The child is already in the parent's tree when it is pinned. Its own 10 by 10 frame must give
  // way to the parent's bounds, also after the parent is resized.
  QZAutolayoutHelpers::layoutView(child, parent);
  parent->layoutIfNeeded();
  EXPECT_EQ(child->frame(), Rect(0, 0, 300, 200));
  parent->setFrame(Rect(0, 0, 100, 80));
  parent->layoutIfNeeded();
  EXPECT_EQ(child->frame(), Rect(0, 0, 100, 80));
}

TEST_F(SmallViewsTest, EmptyListPlaceholderByListTypeAndScreenClass) {
  struct Case {
    double w, h;
    long type;
    double imageY;
  };
  // For type 0 the image starts at 13 on the 480 point screen, 73 on 568 and 667, and 143 on 736.
  // Type 1 sits 45 lower on the same screens, for example 13 + 45 = 58.
  const Case cases[] = {{320, 480, 0, 13},  {320, 568, 0, 73},  {375, 667, 0, 73}, {414, 736, 0, 143},
                        {320, 480, 1, 58},  {375, 667, 1, 118}, {414, 736, 1, 188}};
  for (const auto& c : cases) {
    // Only the size is changed in the copied description. The device is set before the view is
    // created, so creation and layout both see the new screen.
    os::DeviceInfo d = os::deviceDescription();
    d.screenWidth = c.w;
    d.screenHeight = c.h;
    os::setDevice(d);
    auto v = QZCEmptyResultView::create(c.type);
    v->setFrame(Rect(0, 0, c.w, c.h - 64));
    v->layoutIfNeeded();
    Rect img = v->imageView()->frame();
    EXPECT_EQ(img.minY(), c.imageY) << c.h << " type " << c.type;
    EXPECT_EQ(img.midX(), c.w / 2);
    EXPECT_EQ(v->contentLabel()->frame(), Rect(0, img.maxY() + 4, c.w, 21));
    EXPECT_EQ(v->contentLabel()->text(), c.type == 0 ? "订单已被抢光啦!" : "当前没有订单");
    if (c.h == 736 && c.type == 0) testsupport::writeScreen("QZCEmptyResultView_grab", snapshot(*v));
  }
  // A type outside 0 and 1 must still give a usable view with the common grey background.
  auto other = QZCEmptyResultView::create(7);
  EXPECT_EQ(other->contentLabel()->text(), "");
  EXPECT_EQ(other->backgroundColor(), Color::rgb(0xF2F2F2));
}

// Records the index at each notification, so a test sees how often the control reported as well as
// the last value.
class SegmentTarget : public os::Object {
 public:
  std::vector<int64_t> selections;
};

TEST_F(SmallViewsTest, SegmentedControlSelectsRestylesAndShowsABadge) {
  auto root = std::make_shared<View>(Rect(0, 0, 375, 60));
  root->setBackgroundColor(Color::rgb(0x1A87F6));
  auto control = QZSegmentedControl::create(Rect());
  root->addSubview(control);
  auto target = std::make_shared<SegmentTarget>();
  control->addValueChagedTarget(target, [](os::Object& t, QZSegmentedControl& c) {
    // The cast is unchecked and holds only because the object registered with this callback is a
    // SegmentTarget.
    static_cast<SegmentTarget&>(t).selections.push_back(c.selectedSegmentIndex());
  });
  control->insertSegmentWithTitle("待取件");
  control->insertSegmentWithTitle("已取件");
  // Created with an empty rectangle, the control sizes and centres itself once it has segments:
  // (375 - 180) / 2 = 97.5.
  EXPECT_EQ(control->frame(), Rect((375 - 180) / 2.0, 0, 180, 28));
  ASSERT_EQ(control->segmentBtns().size(), 2u);
  ASSERT_TRUE(driver::tap(control->segmentBtns()[1]));
  EXPECT_EQ(control->selectedSegmentIndex(), 1);
  // Exactly one entry: the target was registered before the segments were inserted, so inserting
  // them must not notify it.
  EXPECT_EQ(target->selections, (std::vector<int64_t>{1}));
  EXPECT_EQ(control->segmentBtns()[1]->titleColorForState(ControlState::normal), Color::white());
  EXPECT_EQ(control->segmentBtns()[0]->titleColorForState(ControlState::normal), QZStyle::textColor5());
  // The fonts are the style sheet's: 14 for the selected title, 12 for the other (both 15 points).
  EXPECT_EQ(control->segmentBtns()[1]->titleLabel()->font(), QZStyle::font14());
  EXPECT_EQ(control->segmentBtns()[0]->titleLabel()->font(), QZStyle::font12());
  Rect line = control->selectedStatusView()->frame();
  EXPECT_NEAR(line.midX(), control->segmentBtns()[1]->frame().midX(), 0.01);
  // A count of zero hides the badge, both when it is added and when a later update returns to
  // zero.
  control->addBadgeToSegment(0, 0);
  EXPECT_TRUE(control->badgeButton()->isHidden());
  control->updateBadgeWithNumber(3);
  EXPECT_FALSE(control->badgeButton()->isHidden());
  EXPECT_EQ(control->badgeCountLabel()->text(), "3");
  control->updateBadgeWithNumber(0);
  EXPECT_TRUE(control->badgeButton()->isHidden());
  control->updateBadgeWithNumber(12);
  os::RunLoop::main().advance(0.2);
  testsupport::writeScreen("QZSegmentedControl", snapshot(*root));
}

namespace {
// Relative luminance and contrast ratio of two colours (the usual legibility measure; 4.5 reads well).
double luminance(const std::array<uint8_t, 4>& p) {
  // Undoes the display curve of one channel. A value of 10 gives 0.0392 and takes the linear
  // branch; 11 gives 0.0431 and takes the power.
  auto channel = [](uint8_t v) {
    double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(p[0]) + 0.7152 * channel(p[1]) + 0.0722 * channel(p[2]);
}
// The order of the arguments does not matter, and 0.05 keeps the divisor above zero. White on
// black gives 1.05 / 0.05 = 21.
double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }
}  // namespace

TEST_F(SmallViewsTest, SegmentedTitlesStandOutFromTheirTiles) {
  auto root = std::make_shared<View>(Rect(0, 0, 375, 40));
  root->setBackgroundColor(Color::rgb(0x1A87F6));  // the blue bar the switch sits on
  auto control = QZSegmentedControl::create(Rect());
  root->addSubview(control);
  control->insertSegmentWithTitle("待取件");
  control->insertSegmentWithTitle("已取件");
  // Selecting each segment in turn judges both titles in both states.
  for (int64_t selected : {0, 1}) {
    SCOPED_TRACE(selected);
    control->setSelectedSegmentIndex(selected);
    os::RunLoop::main().advance(0.2);
    root->layoutIfNeeded();
    auto image = snapshotImage(*root, 2);
    testsupport::writeScreen("QZSegmentedControl_selected_" + std::to_string(selected), image->pngData());
    for (size_t i = 0; i < 2; ++i) {
      auto button = control->segmentBtns()[i];
      Rect b = button->convertRectToView(button->bounds(), root.get());
      // The tile beside the title, on its square side (the title sits in the middle).
      double tileX = i == 0 ? b.maxX() - 4 : b.minX() + 4;
      double tile = luminance(image->pixelAt(int(tileX * 2), int(b.midY() * 2)));
      // The title's strokes: the pixels of its box furthest from the tile in brightness.
      Rect t = button->titleLabel()->convertRectToView(button->titleLabel()->bounds(), root.get());
      ASSERT_GT(t.width(), 10);
      // Starting from the tile's own luminance, a title that draws nothing ends with a ratio of 1
      // and fails both limits.
      double ink = tile;
      for (int y = int(t.minY() * 2); y < int(t.maxY() * 2); ++y)
        for (int x = int(t.minX() * 2); x < int(t.maxX() * 2); ++x) {
          double l = luminance(image->pixelAt(x, y));
          if (std::abs(l - tile) > std::abs(ink - tile)) ink = l;
        }
      double ratio = contrast(tile, ink);
      // The selected title may pass with 3.0, the other needs 4.5. On a tile of luminance 1 that
      // means strokes no brighter than 0.30 and about 0.18.
      EXPECT_GE(ratio, int64_t(i) == selected ? 3.0 : 4.5) << "segment " << i << " tile " << tile << " title " << ink;
    }
  }
}

TEST_F(SmallViewsTest, CheckBoxShowsItsPictureAndIconTagKeepsItsSize) {
  auto box = QZXCheckBox::create(Rect(0, 0, 20, 20));
  auto on = Image::withColor(Color::green(), {20, 20});
  auto off = Image::withColor(Color::lightGray(), {20, 20});
  box->setCheckedImage(on);
  box->setUncheckedImage(off);
  // The box was never told its state, so this also pins that it starts unchecked.
  EXPECT_EQ(box->foregroundImageView()->image(), off);
  box->setChecked(true);
  EXPECT_EQ(box->foregroundImageView()->image(), on);
  driver::tap(box);
  EXPECT_TRUE(box->isChecked());  // a tap alone changes nothing
  box->layoutIfNeeded();
  EXPECT_EQ(box->foregroundImageView()->frame(), Rect(0, 0, 20, 20));

  auto tag = QZIconTagView::create("奖励", Image::withColor(Color::red(), {12, 12}),
                                             Image::withColor(Color::rgb(0xFFF1E6), {40, 18}));
  // The height of 18 equals the background picture's, but the width is 108 and not the picture's
  // 40.
  EXPECT_EQ(tag->frame(), Rect(0, 0, 108, 18));
  EXPECT_EQ(tag->iconView->frame(), Rect(0, 0, 12, 12));
  EXPECT_EQ(tag->textLabel->text(), "奖励");
  // The label carries the text without being in any view's tree.
  EXPECT_EQ(tag->textLabel->superview(), nullptr);
}

}  // namespace
