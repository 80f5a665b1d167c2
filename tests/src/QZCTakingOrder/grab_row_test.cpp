// The grab list's row: built once by constraints (the grab column 0.255 of the card), filled for each
// group with the receiver lines, tags, texts and badge the group needs, nothing kept from the group
// shown before, the height formula, and the grab button as the row's only action.
#include <cmath>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderCellViewModel.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderTableViewCell.h"
#include "os/foundation/DateFormatter.h"
#include "os/ui/Image.h"
#include "os/ui/Snapshot.h"
#include "tests/src/ui/WidgetFixture.h"
#include "tests/support/TestSupport.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXStringSizeCategory.h"

using namespace os::ui;
namespace uit = os::ui::driver;
using widgettest::WidgetTest;

namespace {

const std::string kShort = "西湖区文三路90号";
const std::string kLong =
    "浙江省杭州市西湖区文三路90号东部软件园创新大厦A座十二楼1203室前台旁边的快递柜请到了以后打电话给我谢谢你"
    "如果没有人接电话请放在门口的鞋柜上面并拍照发给我";

// The inputs of one row, with defaults for a plain order that has a reward and no receivers. A
// test changes only the fields it is about.
struct Group {
  std::string sender = kShort;
  std::vector<std::string> receivers, goods, sources;
  int64_t bookingType = 0;
  std::string timeTypeDesc = "30分钟内";
  std::string immediately;
  std::optional<std::string> reward = "6.50";
};

// Fills a view model as the list would, with the booking window in an object of its own. The two
// stamps lie 7200000 ms apart, which is two hours.
std::shared_ptr<QZCGrabOrderCellViewModel> model(const Group& g) {
  auto m = std::make_shared<QZCGrabOrderCellViewModel>();
  m->setSenderAddress(g.sender);
  m->setReceiverAddresses(g.receivers);
  m->setGoodsTypes(g.goods);
  m->setOrderSources(g.sources);
  m->setReward(g.reward);
  auto w = std::make_shared<QZCBookingOrder>();
  w->type = g.bookingType;
  w->timeTypeDesc = g.timeTypeDesc;
  w->takingImmediatelyDesc = g.immediately;
  w->carryoutStartTime = 1797127200000;  // 10:00 in Shanghai
  w->carryoutEndTime = 1797134400000;    // 12:00
  m->setBookingOrder(w);
  return m;
}

// Builds a group of n orders whose addresses are numbered from 1, so a test can tell which order
// landed on which line. For n = 4 the last address is 省4. The three lists have the same length,
// one entry per order.
Group receivers(size_t n) {
  Group g;
  for (size_t i = 0; i < n; ++i) {
    g.receivers.push_back("省" + std::to_string(i + 1));
    g.goods.push_back("文件");
    g.sources.push_back("淘宝");
  }
  return g;
}

// The expected sizes are measured with this font, so it has to match the one the row uses for the
// sender address. The system font of the same size steps in where the named one is not installed.
Font addressFont() { return Font::named("PingFang-SC-Light", 15).value_or(Font::systemFont(15)); }

// Counts the presses reported and checks that the button passed along is the row's own.
class Owner : public QZCGrabOrderTableViewCellDelegate {
 public:
  void tableViewCellDidPressGrabButton(QZCGrabOrderTableViewCell& cell, Button& button) override {
    ++presses;
    EXPECT_EQ(&button, cell.grapButton.get());
  }
  int presses = 0;
};

class GrabRowTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The booking window is given as absolute times, so the zone is fixed to keep the expected
    // hours the same on any machine.
    os::setDeviceTimeZone("Asia/Shanghai");
  }
  void TearDown() override {
    os::setDeviceTimeZone("");
    WidgetTest::TearDown();
  }
  // A row as the grab list shows it: made, filled, given its height, laid out.
  std::shared_ptr<QZCGrabOrderTableViewCell> row(const QZCGrabOrderCellViewModel& m,
                                                 std::shared_ptr<QZCGrabOrderTableViewCell> reuse = nullptr) {
    // With a row passed in, the same object is filled again, as happens when the list recycles
    // rows. Otherwise a new one is made.
    auto cell = reuse ? reuse : QZCGrabOrderTableViewCell::initWithStyle(TableViewCellStyle::defaultStyle,
                                                                       kQZCGrabOrderTableViewCellIdentifier);
    cell->configureWithViewModel(m);
    // The height comes from the same view model that filled the row. Frames may be read only after
    // layoutIfNeeded below, because the constraints are resolved there.
    cell->setFrame(Rect(0, 64, 375, QZCGrabOrderTableViewCell::heightForViewModel(m)));
    // A reused row is already on the screen and must not be added twice.
    if (!cell->superview()) screen_->addSubview(cell);
    cell->layoutIfNeeded();
    return cell;
  }
  // Turns the hidden flags into visible flags in line order, so four labels compare with one
  // expected list.
  static std::vector<bool> shown(const std::vector<std::shared_ptr<Label>>& labels) {
    std::vector<bool> out;
    for (auto& l : labels) out.push_back(!l->isHidden());
    return out;
  }
  // This and the next two helpers list the labels from the first line to the fourth, so index i
  // means the same order in all three.
  static std::vector<std::shared_ptr<Label>> lines(const QZCGrabOrderTableViewCell& c) {
    return {c.receiverAddressLabel, c.receiverAddressLabel2, c.receiverAddressLabel3, c.receiverAddressLabel4};
  }
  static std::vector<std::shared_ptr<Label>> goods(const QZCGrabOrderTableViewCell& c) {
    return {c.goodsTypeLabel, c.goodsTypeLabel2, c.goodsTypeLabel3, c.goodsTypeLabel4};
  }
  static std::vector<std::shared_ptr<Label>> sources(const QZCGrabOrderTableViewCell& c) {
    return {c.orderSourceLabel, c.orderSourceLabel2, c.orderSourceLabel3, c.orderSourceLabel4};
  }
};

}  // namespace

TEST_F(GrabRowTest, BuiltOnceAsAWhiteCardWithTheGrabColumnAQuarterOfItsWidth) {
  auto cell = QZCGrabOrderTableViewCell::initWithStyle(TableViewCellStyle::defaultStyle, kQZCGrabOrderTableViewCellIdentifier);
  EXPECT_EQ(cell->reuseIdentifier(), "QZCGrabOrderTableViewCell");
  EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::none);
  // These are placeholder texts, present before any group is filled in. They can stay on a label
  // that a group does not use.
  EXPECT_EQ(cell->grabLabel->text(), "抢");
  EXPECT_EQ(cell->orderTimeLabel->text(), "取件时间");
  EXPECT_EQ(cell->rewardLabel->text(), "奖励1万元");
  EXPECT_EQ(cell->distanceLabel->text(), "--.-公里");
  EXPECT_EQ(cell->senderAddressLabel->text(), "发件人地址");
  EXPECT_EQ(cell->receiverAddressLabel4->text(), "收件人地址4");
  EXPECT_TRUE(cell->reservationImageView->isHidden());
  EXPECT_EQ(cell->senderAddressLabel->numberOfLines(), 4);
  // The same row is laid out at three widths, so the constraints must follow the width and not
  // keep sizes from the first layout.
  for (double width : {320.0, 375.0, 414.0}) {
    cell->setFrame(Rect(0, 0, width, 140));
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->contentView()->backgroundColor(), qzx_colorWithRGB(0xF2F2F2));
    EXPECT_EQ(cell->boxView->frame(), Rect(0, 0, width, 130));  // a 10-point grey gap below the card
    Rect grab = cell->grabView->frame();
    // At 375 points the column is 95.625 wide and starts at 279.375.
    EXPECT_NEAR(grab.width(), 0.255 * width, 1e-6);
    EXPECT_NEAR(grab.maxX(), width, 1e-6);
    EXPECT_EQ(grab.height(), 130);
    EXPECT_EQ(cell->grapButton->frame(), Rect(0, 0, grab.width(), 130));
    // The label keeps its 95 points at each width. At 320 the column is only 81.6 wide, so the
    // centred label reaches past it on both sides.
    EXPECT_EQ(cell->grabLabel->frame().size, Size({95, 25}));
    EXPECT_NEAR(cell->grabLabel->center().x, grab.width() / 2, 1e-6);
    EXPECT_NEAR(cell->grabLabel->center().y, 65, 1e-6);
    // The three texts stack around the middle at 65: the label is 25 high, so the time ends at 65
    // - 12.5 - 12 = 40.5 and the reward starts at 89.5.
    EXPECT_NEAR(cell->orderTimeLabel->frame().maxY(), cell->grabLabel->frame().y() - 12, 1e-6);
    EXPECT_NEAR(cell->rewardLabel->frame().y(), cell->grabLabel->frame().maxY() + 12, 1e-6);
    EXPECT_NEAR(cell->reservationImageView->frame().maxX(), grab.width(), 1e-6);
    EXPECT_EQ(cell->reservationImageView->frame().y(), 0);
    EXPECT_EQ(cell->reservationImageView->frame().size, Size({39, 39}));
    // The distance sits in the card and not in the column, so its right edge is measured from the
    // column's left edge: 279.375 - 8 = 271.375 at 375 points.
    EXPECT_NEAR(cell->distanceLabel->frame().maxX(), grab.x() - 8, 1e-6);
    EXPECT_EQ(cell->senderImageView->frame(), Rect(16, 20, 22, 28));
  }
}

TEST_F(GrabRowTest, ShortAndLongSenderAddressesAreMeasuredAndTheLinesFollowThem) {
  for (const std::string& sender : {kShort, kLong}) {
    Group g = receivers(2);
    g.sender = sender;
    auto m = model(g);
    auto cell = row(*m);
    // Two limits are in play: the label stops at 88 points, while the row's height is counted from
    // the text measured within 200. For a short address both give the same height.
    Size label = sizeWithFont(sender, addressFont(), Size{200, 88});
    double h = sizeWithFont(sender, addressFont(), Size{200, 200}).height;
    // Two receivers add 2 * 22. Each line's 22 points are a 16-point label and the 6-point gap
    // checked below, and 60 is the fixed rest of the row.
    EXPECT_NEAR(QZCGrabOrderTableViewCell::heightForViewModel(*m), h + 2 * 22 + 60, 1e-9);
    Rect s = cell->senderAddressLabel->frame();
    EXPECT_NEAR(s.height(), label.height, 1e-3) << sender;
    // The text starts after the sender image: 16 for its left edge, 22 for its width and 8 for the
    // gap.
    EXPECT_DOUBLE_EQ(s.x(), 16 + 22 + 8);
    EXPECT_DOUBLE_EQ(s.y(), 22);
    // Never under the distance: the measured width gives way to the right edge.
    EXPECT_LE(s.maxX(), cell->distanceLabel->frame().x() - 8 + 1e-6);
    EXPECT_NEAR(cell->grabView->frame().width(), 0.255 * 375, 1e-6);
    // The receiver part hangs from the bottom of the sender address, so a taller address pushes
    // all the receiver lines down.
    EXPECT_NEAR(cell->receiverImageView->frame().y(), s.maxY() + 10, 1e-6);
    EXPECT_NEAR(cell->receiverAddressLabel->center().y, cell->receiverImageView->center().y, 1e-6);
    EXPECT_NEAR(cell->receiverAddressLabel2->frame().y(), cell->receiverAddressLabel->frame().maxY() + 6, 1e-6);
    EXPECT_EQ(cell->receiverAddressLabel->frame().size, Size({80, 16}));
    EXPECT_NEAR(cell->goodsTypeLabel->frame().x(), cell->receiverAddressLabel->frame().maxX() + 8, 1e-6);
    EXPECT_NEAR(cell->orderSourceLabel->frame().x(), cell->goodsTypeLabel->frame().maxX() + 8, 1e-6);
    EXPECT_EQ(cell->goodsTypeLabel->frame().size, Size({44, 18}));
  }
  // The long address: at most 88 points (four lines) in the row, the height counted within 200.
  auto m = model([] { Group g = receivers(1); g.sender = kLong; return g; }());
  // Together with the next line this proves that the long sample really passes the four-line
  // limit. Otherwise the loop above would test two short addresses.
  EXPECT_LE(sizeWithFont(kLong, addressFont(), Size{200, 88}).height, 88);
  EXPECT_GT(sizeWithFont(kLong, addressFont(), Size{200, 200}).height, 88);
  auto shortRow = row(*model(receivers(3)));
  testsupport::saveScreen(*shortRow, "grab_row_short");
  auto longRow = row(*m);
  testsupport::saveScreen(*longRow, "grab_row_long");
}

TEST_F(GrabRowTest, ReceiverLinesTagsAndGrabTextFollowTheNumberOfOrders) {
  struct Case {
    size_t n;
    std::vector<bool> lines, tags;
    std::string grab, line4;
    // Lines counted in the row's height, which stay between 1 and 4 whatever the number of orders.
    int heightLines;
  };
  // From five orders on, the fourth line gives the total instead of an address, so its tags are
  // hidden. With four orders it still shows the fourth address. The grab text names a count only
  // from two orders on.
  for (const Case& c : {
           Case{0, {false, false, false, false}, {false, false, false, false}, "抢", "收件人地址4", 1},
           Case{1, {true, false, false, false}, {true, false, false, false}, "抢", "收件人地址4", 1},
           Case{2, {true, true, false, false}, {true, true, false, false}, "抢2单", "收件人地址4", 2},
           Case{4, {true, true, true, true}, {true, true, true, true}, "抢4单", "省4", 4},
           Case{5, {true, true, true, true}, {true, true, true, false}, "抢5单", "共5单", 4},
           Case{12, {true, true, true, true}, {true, true, true, false}, "抢12单", "共12单", 4},
       }) {
    auto m = model(receivers(c.n));
    auto cell = row(*m);
    EXPECT_EQ(shown(lines(*cell)), c.lines) << c.n;
    EXPECT_EQ(shown(goods(*cell)), c.tags) << c.n;
    EXPECT_EQ(shown(sources(*cell)), c.tags) << c.n;
    EXPECT_EQ(cell->grabLabel->text(), c.grab) << c.n;
    // With fewer than four orders the placeholder remains in the label, which is harmless to the
    // display as the line is hidden.
    EXPECT_EQ(cell->receiverAddressLabel4->text(), c.line4) << c.n;
    // The total is drawn in grey to set it apart from an address.
    EXPECT_EQ(cell->receiverAddressLabel4->textColor(), qzx_colorWithRGB(c.n >= 5 ? 0x666666 : 0x001A33)) << c.n;
    // The receiver image stays even with no receivers, which fits the one line the height still
    // reserves.
    EXPECT_FALSE(cell->receiverImageView->isHidden());
    double h = sizeWithFont(kShort, addressFont(), Size{200, 200}).height;
    // For 5 orders this is h + 88 + 60, the same as for 4. For none it is h + 22 + 60, the same as
    // for 1.
    EXPECT_DOUBLE_EQ(QZCGrabOrderTableViewCell::heightForViewModel(*m), h + 22 * c.heightLines + 60) << c.n;
    if (c.n >= 1) {
      EXPECT_EQ(cell->receiverAddressLabel->text(), "省1");
      EXPECT_EQ(cell->goodsTypeLabel->text(), "文件");
      EXPECT_EQ(cell->orderSourceLabel->text(), "淘宝");
    }
    if (c.n == 5) testsupport::saveScreen(*cell, "grab_row_five_orders");
  }
}

// Starts from five orders because that state touches the most: all lines shown, the fourth one
// turned into a grey total and a count in the grab text. Filling the row with one order must undo
// each of these.
TEST_F(GrabRowTest, AReusedRowKeepsNothingOfTheGroupBefore) {
  auto cell = row(*model(receivers(5)));
  Group one = receivers(1);
  one.goods = {""};  // an empty tag stays hidden while the address shows
  one.sources = {"闲鱼"};
  cell = row(*model(one), cell);
  EXPECT_EQ(shown(lines(*cell)), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(shown(goods(*cell)), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(shown(sources(*cell)), (std::vector<bool>{true, false, false, false}));
  // The colour is checked although the line is hidden, since a later group of four would show its
  // address in grey if it were kept.
  EXPECT_EQ(cell->receiverAddressLabel4->textColor(), qzx_colorWithRGB(0x001A33));
  EXPECT_EQ(cell->grabLabel->text(), "抢");
}

// Each booking type takes its time text from another place: type 0 from the time type description,
// type 1 from the booking window and type 2 shows none. A reward of "0" and a missing reward both
// leave the reward text empty.
TEST_F(GrabRowTest, TimeRewardDistanceAndBadgeTexts) {
  struct Case {
    int64_t type;
    std::string immediately;
    std::optional<std::string> reward;
    bool badge;
    std::string rewardText;
  };
  for (const Case& c : {Case{0, "", "6.50", false, "奖励6.50Pobmi"}, Case{1, "预约", "0", true, ""},
                        Case{2, "预约", std::nullopt, true, ""}}) {
    Group g = receivers(1);
    g.bookingType = c.type;
    g.immediately = c.immediately;
    g.reward = c.reward;
    auto m = model(g);
    auto cell = row(*m);
    // For type 1 the expected text comes from the model itself, so this checks that the row passes
    // it on, not how it is worded.
    std::string time = c.type == 0 ? "30分钟内" : c.type == 1 ? m->bookingOrder()->reservationTimeDesc() : "";
    EXPECT_EQ(cell->orderTimeLabel->text(), time) << c.type;
    EXPECT_EQ(cell->rewardLabel->text(), c.rewardText) << c.type;
    EXPECT_EQ(!cell->reservationImageView->isHidden(), c.badge) << c.type;
    EXPECT_EQ(cell->distanceLabel->text(), "--.-公里");  // no known position
    // The reward text shrinks to the column's 95 points rather than losing its end.
    double scale = cell->rewardLabel->actualScaleFactor();
    // The text may shrink to 0.7 of its 14 points, which is 9.8, and no further.
    EXPECT_GE(scale, 0.7);
    // Measured again at the size actually drawn, because the width at 14 points says nothing about
    // the shrunk text.
    Font drawn = Font::named("PingFang-SC-Regular", 14 * scale).value_or(Font::systemFont(14 * scale));
    EXPECT_LE(sizeWithFont(c.rewardText, drawn, Size{1000, 100}).width, 95 + 1e-3) << c.type;
  }
}

TEST_F(GrabRowTest, TheGrabButtonIsTheRowsOnlyAction) {
  auto cell = row(*model(receivers(1)));
  auto owner = std::make_shared<Owner>();
  // The taps run in order on one row: without a delegate, with one that keeps the default method,
  // and then with the counting owner. A single press at the end proves that the earlier taps were
  // not stored and delivered later.
  ASSERT_TRUE(uit::tap(cell->grapButton));  // no delegate: nothing happens
  cell->setDelegate(std::make_shared<QZCGrabOrderTableViewCellDelegate>());
  ASSERT_TRUE(uit::tap(cell->grapButton));  // a delegate that does not answer: nothing either
  cell->setDelegate(owner);
  ASSERT_TRUE(uit::tap(cell->grapButton));
  EXPECT_EQ(owner->presses, 1);
  // A press does not disable the button, so the row can be pressed again.
  EXPECT_TRUE(cell->grapButton->isEnabled());
  // Index 3 of a pixel is its alpha. Half of 255 is 127.5, hence 128 with a tolerance of 1.
  auto pressed = cell->grapButton->backgroundImageForState(ControlState::highlighted)->pixelAt(0, 0);
  EXPECT_NEAR(pressed[3], 128, 1);  // the orange at half strength
  auto normal = cell->grapButton->backgroundImageForState(ControlState::normal)->pixelAt(0, 0);
  EXPECT_EQ(normal, (std::array<uint8_t, 4>{0xFF, 0x66, 0x00, 0xFF}));
  // Beside the button: nothing, and the row is not highlighted.
  uit::tap(window_, {60, 64 + 10});
  // The tap landed 10 points below the row's top and at x = 60, far left of the column that starts
  // at 279.375, so the count must not move.
  EXPECT_EQ(owner->presses, 1);
  EXPECT_FALSE(cell->isHighlighted());
  EXPECT_FALSE(cell->isSelected());
}

// A sender address that fits one line within 200 points but wraps in the room a phone's row leaves it
// is measured within that room: every line shows, and the row is as high as they need.
TEST_F(GrabRowTest, ASenderAddressThatWrapsInTheRowsRoomShowsAllItsLines) {
  const std::string sender = "杭州市西湖区文三路205号";
  // Width 0 falls back to the full 200 points, and 200 is also the upper limit: 1024 * 0.745 - 128
  // = 634.88 is cut down to it.
  EXPECT_DOUBLE_EQ(QZCGrabOrderTableViewCell::senderAddressMeasureWidth(0), 200);
  EXPECT_DOUBLE_EQ(QZCGrabOrderTableViewCell::senderAddressMeasureWidth(1024), 200);
  // The factor 0.745 is what the grab column's 0.255 leaves of the card. At 375 points the room is
  // 279.375 - 128 = 151.375.
  EXPECT_NEAR(QZCGrabOrderTableViewCell::senderAddressMeasureWidth(375), 375 * 0.745 - 128, 1e-9);
  double room375 = QZCGrabOrderTableViewCell::senderAddressMeasureWidth(375);
  // Guards the sample itself: if a font change made the address fit in both widths or wrap in
  // both, the rest of the test would prove nothing.
  ASSERT_GT(sizeWithFont(sender, addressFont(), Size{room375, 200}).height,
            sizeWithFont(sender, addressFont(), Size{200, 200}).height);  // wraps only in the row's room
  for (double width : {320.0, 375.0, 414.0}) {
    Group g = receivers(1);
    g.sender = sender;
    auto m = model(g);
    auto cell = QZCGrabOrderTableViewCell::initWithStyle(TableViewCellStyle::defaultStyle, kQZCGrabOrderTableViewCellIdentifier);
    // The same width goes to the filling and to the height below. If they differed, the label and
    // the row would be measured for different line breaks.
    cell->configureWithViewModel(*m, width);
    double height = QZCGrabOrderTableViewCell::heightForViewModel(*m, width);
    double room = QZCGrabOrderTableViewCell::senderAddressMeasureWidth(width);
    // One receiver line adds 22. The room is about 110.4 points at 320 and 180.4 at 414, so the
    // number of text lines may differ between widths.
    EXPECT_NEAR(height, sizeWithFont(sender, addressFont(), Size{room, 200}).height + 22 + 60, 1e-9) << width;
    cell->setFrame(Rect(0, 64, width, height));
    screen_->addSubview(cell);
    cell->layoutIfNeeded();
    Rect s = cell->senderAddressLabel->frame();
    // Measures the text again at the width the label really got, with ample height, so a hidden
    // last line would show up as a missing height.
    EXPECT_LE(sizeWithFont(sender, addressFont(), Size{s.width(), 1000}).height, s.height() + 1e-3) << width;
    EXPECT_LE(s.maxX(), cell->distanceLabel->frame().x() - 8 + 1e-6) << width;
    EXPECT_NEAR(cell->receiverImageView->frame().y(), s.maxY() + 10, 1e-6) << width;
    if (width == 375.0) testsupport::saveScreen(*cell, "grab_row_sender_address_wraps");
    // Takes the row off the screen so that the next width starts without it.
    cell->removeFromSuperview();
  }
}

// Looks at the drawn pixels, because a label's frame does not tell whether its text was cut or
// runs out over the white card. The narrowest width is the hard case, as its column of 81.6 points
// is smaller than the 95 points the reward text may take in a wider one.
TEST_F(GrabRowTest, TheRewardTextShowsWholeInsideTheGrabColumn) {
  for (double width : {320.0, 375.0, 414.0}) {
    SCOPED_TRACE(width);
    Group g = receivers(1);
    g.reward = "5.00";
    auto m = model(g);
    auto cell = QZCGrabOrderTableViewCell::initWithStyle(TableViewCellStyle::defaultStyle, kQZCGrabOrderTableViewCellIdentifier);
    cell->configureWithViewModel(*m, width);
    cell->setFrame(Rect(0, 64, width, QZCGrabOrderTableViewCell::heightForViewModel(*m, width)));
    screen_->addSubview(cell);
    cell->layoutIfNeeded();
    ASSERT_EQ(cell->rewardLabel->text(), "奖励5.00Pobmi");
    // Drawn at two pixels per point, which is why the point values below are doubled before they
    // are compared with pixel positions.
    auto picture = snapshotImage(*cell, 2);
    testsupport::writeScreen("grab_row_reward_" + std::to_string(int(width)), picture->pngData());
    // The white strokes of the reward line on the orange column (the card beside it is white too).
    Rect band = cell->rewardLabel->convertRectToView(cell->rewardLabel->bounds(), cell.get());
    Rect column = cell->grabView->convertRectToView(cell->grabView->bounds(), cell.get());
    int left = -1, right = -1;
    // Starts at the first pixel wholly inside the column, 559 at width 375, so that the white card
    // to its left is not taken for text. The rows searched reach 4 pixels above and below the
    // label.
    for (int x = int(std::ceil(column.minX() * 2)); x < int(column.maxX() * 2); ++x)
      for (int y = int(band.minY() * 2) - 4; y < int(band.maxY() * 2) + 4; ++y) {
        auto p = picture->pixelAt(x, y);
        // All three channels have to be bright. The orange fails on green and blue, so only the
        // white strokes count.
        if (p[0] > 240 && p[1] > 240 && p[2] > 240) {
          if (left < 0) left = x;
          right = x;
          // One bright pixel settles this pixel column, and the scan goes on with the next one to
          // the right.
          break;
        }
      }
    // A left edge still at -1 means that no white was found, and the checks below would compare
    // meaningless numbers.
    ASSERT_GE(left, 0);
    // Inside the column with a margin on both sides, centred in it.
    EXPECT_GE(left, int(column.minX() * 2) + 4);
    EXPECT_LE(right, int(column.maxX() * 2) - 4);
    // The two margins may differ by 6 pixels, or 3 points.
    EXPECT_NEAR(left - column.minX() * 2, column.maxX() * 2 - right, 6);
    // Whole: as wide as the full text at the size it is drawn (no ellipsis, nothing cut).
    double scale = cell->rewardLabel->actualScaleFactor();
    Font drawn = Font::named("PingFang-SC-Regular", 14 * scale).value_or(Font::systemFont(14 * scale));
    double full = sizeWithFont("奖励5.00Pobmi", drawn, Size{1000, 100}).width;
    // The strokes span slightly less than the measured width, which includes blank space around
    // the glyphs, so 90 percent of it is enough. Both sides are in pixels.
    EXPECT_GT(right - left + 1, full * 2 * 0.9);
    cell->removeFromSuperview();
  }
}
