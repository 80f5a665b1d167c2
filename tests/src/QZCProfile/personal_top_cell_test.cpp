// The personal centre's status card: its rating stars lie in their column ("好评率"), right of the
// week's on-time figure, also when the courier's record fills the card before its first layout (as it
// does on the first opening after a relaunch), and stay there when the card is laid out again at
// another width.
#include <gtest/gtest.h>

#include "QZCProfile/PersonelHomepage/QZPersonelCells.h"
#include "os/ui/Image.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

namespace {

class PersonalTopCellScreen : public ::testing::Test {
 protected:
  void SetUp() override { os::ui::driver::reset(); }
  void TearDown() override { os::ui::driver::reset(); }

  static std::shared_ptr<QZPostmanDisplayInfo> record(const char* rate) {
    auto info = std::make_shared<QZPostmanDisplayInfo>();
    info->extendInfo = std::make_shared<QZPostmanExtendInfo>();
    info->extendInfo->name = "张三";
    info->extendInfo->handleStatus = 0;
    info->extendInfo->rateOfGoodRemarks = rate;
    info->extendInfo->timesOfTakePackage = "128";
    info->extendInfo->rateOfTakePackagePerWeak = "0.956";
    return info;
  }

  // The stars with their figure tag, in the card's coordinates, lie in the rating column (the right
  // third, 20 points high at y 222), centred there, and clear of the on-time figure and its column.
  static void expectStarsInTheirColumn(const QZPersonalTopCell& cell, const std::string& when) {
    SCOPED_TRACE(when);
    auto stars = cell.starsView();
    ASSERT_TRUE(stars);
    ASSERT_EQ(stars->superview(), cell.goodMarkRateView());
    double w = cell.bounds().size.width;
    os::ui::Rect column = cell.goodMarkRateView()->convertRectToView(cell.goodMarkRateView()->bounds(), &cell);
    EXPECT_DOUBLE_EQ(column.origin.x, 2 * w / 3);
    EXPECT_DOUBLE_EQ(column.size.width, w / 3);
    os::ui::Rect group = stars->convertRectToView(stars->bounds(), &cell);
    double d = os::ui::Image::named("星3")->size().width;
    // The five stars (5 × d + 8 wide) lie in the column; with the 20-point tag after them they are
    // centred there as one group (the 5 points between them and the tag not counted, as always).
    EXPECT_GE(group.origin.x, column.origin.x);
    EXPECT_LE(group.origin.x + 5 * d + 8, column.origin.x + column.size.width);
    EXPECT_NEAR(group.origin.x - column.origin.x, (column.size.width - (5 * d + 8) - 20) / 2, 0.01);
    EXPECT_DOUBLE_EQ(group.origin.y, column.origin.y);
    os::ui::Rect lit = cell.frontStars()->convertRectToView(cell.frontStars()->bounds(), &cell);
    EXPECT_GE(lit.origin.x, column.origin.x);
    os::ui::Rect figure = cell.weeklyRateLabel()->convertRectToView(cell.weeklyRateLabel()->bounds(), &cell);
    EXPECT_GE(group.origin.x, figure.origin.x + figure.size.width);
    EXPECT_FALSE(group.intersects(cell.weeklyRateView()->frame()));
  }
};

TEST_F(PersonalTopCellScreen, StarsFilledBeforeTheFirstLayoutLieInTheirColumnAtEveryWidth) {
  auto screen = std::make_shared<os::ui::View>(os::ui::Rect(0, 0, 414, 295));
  screen->setBackgroundColor(os::ui::Color::rgb(0xF2F2F2));
  auto window = os::ui::driver::show(std::make_shared<os::ui::ViewController>());
  window->rootViewController()->view()->addSubview(screen);
  // Filled as the list fills a new card: before it has a width or a layout.
  auto cell = std::make_shared<QZPersonalTopCell>(os::ui::TableViewCellStyle::defaultStyle, QZPersonalTopCell::kReuseIdentifier);
  cell->setItem(record("4.6"));
  ASSERT_TRUE(cell->starsView());
  EXPECT_EQ(cell->rateTagLabel()->text(), "4.6");
  cell->setFrame({0, 0, 375, QZPersonalTopCell::cellHeight()});
  screen->addSubview(cell);
  cell->layoutIfNeeded();
  expectStarsInTheirColumn(*cell, "first layout at 375");
  testsupport::saveScreen(*screen, "personal_centre_card_stars_first_layout");

  // Laid out again at other widths: the stars follow their column.
  for (double width : {414.0, 320.0, 375.0}) {
    cell->setFrame({0, 0, width, QZPersonalTopCell::cellHeight()});
    cell->layoutIfNeeded();
    expectStarsInTheirColumn(*cell, "laid out again at " + std::to_string(static_cast<int>(width)));
  }
  // A new rating on a card already laid out lands in the column at once, and after the next layout.
  cell->setGoodMarkRate(2.5);
  EXPECT_EQ(cell->rateTagLabel()->text(), "2.5");
  expectStarsInTheirColumn(*cell, "a new rating");
  cell->layoutIfNeeded();
  expectStarsInTheirColumn(*cell, "a new rating, laid out");
  testsupport::saveScreen(*screen, "personal_centre_card_stars_relaid");
}

}  // namespace
