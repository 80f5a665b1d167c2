/*
 * Builds real table cells from hand-made orders and reads back their labels, tags and frames. The
 * distance text needs two positions, the sender's in the order and the courier's last known one;
 * the base fixture resets the simulated location, so a test starts with neither until it calls
 * placeSender and locate.
 */
#include <gtest/gtest.h>

#include "QZCTakingOrder/GrabOrder/QZAvailiableOrderTableViewCell.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderCellViewModel.h"
#include "os/foundation/Format.h"
#include "os/ui/Testing.h"
#include "tests/src/QZCTakingOrder/GrabFixture.h"
#include "tests/support/ui/Screens.h"

namespace {

constexpr os::location::Coordinate kRowHere{30.274085, 120.155070};

class AvailableOrderRowTest : public grabtest::GrabTest {
 protected:
  // Sets no receiver party, only the order's own receiver address, and gives the sender an address
  // but no position.
  static std::shared_ptr<QZOrder> order(const char* id, double added, double reward) {
    auto o = std::make_shared<QZOrder>();
    if (id) o->orderId = id;
    QZCustom sender;
    sender.address = "杭州市西湖区文三路478号华星时代广场A座";
    o->sender = sender;
    o->receiverAddress = "上海市浦东新区世纪大道100号";
    o->receiveArea = "上海市浦东新区";
    o->timeTypeTagDesc = "2小时快速上门";
    o->packageType = "文件";
    o->orderSourceName = "Grovo";
    o->addedPrice = added;
    o->reward = reward;
    return o;
  }
  // The height is worked out from the order first. The cell is laid out once before the order is
  // set, so it has its width by then, and again for what the order filled in.
  std::shared_ptr<QZAvailiableOrderTableViewCell> row(std::shared_ptr<QZOrder> o) {
    auto cell = QZAvailiableOrderTableViewCell::make("QZAvailiableOrderTableViewCell");
    cell->setFrame(os::ui::Rect(0, 0, 375, QZAvailiableOrderTableViewCell::cellHeight(*o)));
    cell->layoutIfNeeded();
    cell->setOrder(std::move(o));
    cell->layoutIfNeeded();
    return cell;
  }
  // The order keeps positions as text. Six decimals are about 0.1 m, too fine to change the
  // expected distances. The order must already have a sender.
  void placeSender(QZOrder& o, double meters) {
    auto at = os::location::coordinateAtDistance(kRowHere, 90, meters);
    o.sender->latitude = os::format("%.6f", at.latitude);
    o.sender->longitude = os::format("%.6f", at.longitude);
  }
};

TEST_F(AvailableOrderRowTest, FilledFromTheOrderWithTagsRewardAndDistance) {
  // The position has to be known before the cell is filled, because the test reads the label and
  // not a fresh calculation.
  locate(kRowHere);
  auto o = order("A1", 1.5, 0.4);
  placeSender(*o, 1500);
  auto cell = row(o);
  auto info = cell->mainView.lock();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->senderDetailAddress(), "杭州市西湖区文三路478号华星时代广场A座");
  EXPECT_EQ(info->receiverDetailAddress(), "上海市浦东新区世纪大道100号");  // no receiver party: the order's own
  EXPECT_EQ(info->recvAdress.lock()->text(), "上海市浦东新区");                // the area, crosswise
  EXPECT_EQ(cell->tagsView->subviews().size(), 3u);
  EXPECT_FALSE(cell->rewardLabel.lock()->isHidden());
  // 1.5 added and 0.4 reward come to 1.9 at most, and the label says 1: fractions are cut, not
  // rounded up.
  EXPECT_EQ(cell->rewardLabel.lock()->text(), "奖赏1Pobmi");
  EXPECT_EQ(cell->distance.lock()->text(), "1.5公里");
  testsupport::saveScreen(*cell, "available_order_row");
}

TEST_F(AvailableOrderRowTest, RewardBelowOnePointIsHidden) {
  EXPECT_TRUE(row(order("A1", 0.4, 0.5))->rewardLabel.lock()->isHidden());
  EXPECT_EQ(row(order("A1", 1.4, 0.5))->rewardLabel.lock()->text(), "奖赏1Pobmi");
}

TEST_F(AvailableOrderRowTest, DistanceTexts) {
  auto o = order("A1", 0, 0);
  auto cell = row(o);
  EXPECT_EQ(cell->fmtDistanceString(), kQZCUnknownDistanceText);  // no sender position
  placeSender(*o, 500);
  EXPECT_EQ(cell->fmtDistanceString(), kQZCUnknownDistanceText);  // no position of the courier
  locate(kRowHere);
  struct Case {
    double meters;
    const char* text;
  } cases[] = {{500, "500米"}, {12345, "12.3公里"}, {150000, "100+公里"}};
  for (const auto& c : cases) {
    // The cell shares this order and works the text out on each call, so moving the sender is
    // enough and no new cell is needed. 12345 m is cut to one decimal of a kilometre, and 150000 m
    // shows as the capped text.
    placeSender(*o, c.meters);
    EXPECT_EQ(cell->fmtDistanceString(), c.text) << c.meters;
  }
}

TEST_F(AvailableOrderRowTest, PlaceholderHeightAndTagsWrapping) {
  EXPECT_EQ(QZAvailiableOrderTableViewCell::cellHeight(QZOrder()), 400);
  auto o = order("A1", 0, 0);
  double h = QZAvailiableOrderTableViewCell::cellHeight(*o);
  EXPECT_GT(h, 111);
  auto cell = row(o);
  cell->setFrame(os::ui::Rect(0, 0, 150, h));
  // The tags were placed for a width of 375 and have to be placed again for 150. The third no
  // longer fits and starts a new line at x 0, y 7 + 25 = 32.
  cell->setOrderAttibutes();
  const auto& tags = cell->tagsView->subviews();
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0]->frame().origin.y, 7);
  EXPECT_EQ(tags[2]->frame().origin.y, 32);  // wrapped 25 points lower
  EXPECT_EQ(tags[2]->frame().origin.x, 0);
}

}  // namespace
