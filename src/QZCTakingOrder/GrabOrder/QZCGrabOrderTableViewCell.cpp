/*
 * Builds one row of the grab list in code and fills it from a view model. The factory creates the
 * views once, in an order the constraints depend on: the white box, the grab column at its right
 * end, then the addresses to the left of that column. Filling a row changes texts, colours,
 * visibility and the sender address's measured size, and resets what an earlier use of the cell
 * may have left. The row height is computed from the model without touching a view, so its numbers
 * must change together with the constraints.
 */
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderTableViewCell.h"

#include <algorithm>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderCellViewModel.h"
#include "os/foundation/Format.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXImageCategory.h"
#include "ui/QZXStringSizeCategory.h"
#include "ui/QZFonts.h"

namespace {

using namespace os::ui;
using A = LayoutAttribute;
using R = LayoutRelation;

using qz::faceOr;
// Shared by the address labels and both text measurements. A label given another font would no
// longer fit the height measured for it.
Font addressFont() { return faceOr("PingFang-SC-Light", 15); }

// Sets a's attribute equal to b's plus the constant. Coordinates grow to the right and downwards,
// so an inset from a right or bottom edge needs a negative constant.
LayoutConstraintRef pin(const ViewRef& a, A attribute, const ViewRef& b, A other, double constant = 0) {
  return LayoutConstraint::make(a, attribute, R::equal, b, other, 1, constant);
}
LayoutConstraintRef fixed(const ViewRef& a, A attribute, double constant) {
  return LayoutConstraint::make(a, attribute, R::equal, nullptr, A::notAnAttribute, 1, constant);
}

// Switches off the constraints derived from the autoresizing mask, which would otherwise conflict
// with those added by the setup methods. The caller still has to add the label to a view and
// constrain it.
std::shared_ptr<Label> label(const std::string& text, const Font& font, const Color& colour,
                             TextAlignment alignment = TextAlignment::left) {
  auto l = std::make_shared<Label>();
  l->setText(text);
  l->setFont(font);
  l->setTextColor(colour);
  l->setTextAlignment(alignment);
  l->setTranslatesAutoresizingMaskIntoConstraints(false);
  return l;
}

// Gives the tag its look only; the 44 by 18 size comes from the constraints in setupAddressView.
std::shared_ptr<Label> tagLabel(const std::string& text, uint32_t textColour, uint32_t borderColour) {
  auto l = label(text, faceOr("PingFang-SC-Regular", 10), qzx_colorWithRGB(textColour), TextAlignment::center);
  l->layer().setBorderWidth(0.5);
  l->layer().setBorderColor(qzx_colorWithRGB(borderColour));
  l->layer().setCornerRadius(2);
  l->setClipsToBounds(true);
  return l;
}

std::shared_ptr<ImageView> grabPicture(const std::string& name) {
  auto v = std::make_shared<ImageView>(Image::named(name));
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  return v;
}

// The grab column's share of the card's width.
constexpr double kGrabColumnShare = 0.255;
// Room kept on each side of the column's time and reward text.
constexpr double kGrabTextMargin = 5;

}  // namespace

// Cells have to be made through here: the constructor alone leaves the views unbuilt, and
// configureWithViewModel uses them without a check. The three setup calls must keep this order,
// since the grab column is placed in boxView and the distance label is pinned to grabView.
std::shared_ptr<QZCGrabOrderTableViewCell> QZCGrabOrderTableViewCell::initWithStyle(TableViewCellStyle style,
                                                                                    const std::string& reuseIdentifier) {
  auto cell = std::make_shared<QZCGrabOrderTableViewCell>(style, reuseIdentifier);
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);  // a tapped row is not highlighted
  cell->setupBoxView();
  cell->setupGrabView();
  cell->setupAddressView();
  return cell;
}

QZCGrabOrderTableViewCell::QZCGrabOrderTableViewCell(TableViewCellStyle style, const std::string& reuseIdentifier)
    : TableViewCell(style, reuseIdentifier) {}

void QZCGrabOrderTableViewCell::setupBoxView() {
  auto content = contentView();
  content->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  boxView = std::make_shared<View>();
  boxView->setBackgroundColor(Color::white());
  boxView->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(boxView);
  // The box ends 10 points above the bottom of the cell, which leaves a grey strip between one
  // card and the next. heightForViewModel includes those 10 points.
  content->addConstraints({pin(boxView, A::left, content, A::left), pin(boxView, A::right, content, A::right),
                           pin(boxView, A::top, content, A::top), pin(boxView, A::bottom, content, A::bottom, -10)});
}

void QZCGrabOrderTableViewCell::setupGrabView() {
  grabView = std::make_shared<View>();
  grabView->setBackgroundColor(Color::clear());
  grabView->setTranslatesAutoresizingMaskIntoConstraints(false);
  boxView->addSubview(grabView);
  boxView->addConstraints({pin(grabView, A::right, boxView, A::right), pin(grabView, A::top, boxView, A::top),
                           pin(grabView, A::bottom, boxView, A::bottom),
                           LayoutConstraint::make(grabView, A::width, R::equal, boxView, A::width, kGrabColumnShare, 0)});

  // The button fills the whole column and supplies its orange, as grabView itself is clear. It is
  // added before the labels and the picture, so these are drawn on top of it.
  grapButton = std::make_shared<Button>(ButtonType::custom);
  grapButton->setTranslatesAutoresizingMaskIntoConstraints(false);
  grapButton->setBackgroundImage(qzx_imageWithColor(qzx_colorWithRGB(0xFF6600)), ControlState::normal);
  grapButton->setBackgroundImage(qzx_imageWithColor(qzx_colorWithRGB(0xFF6600, 0.5)), ControlState::highlighted);
  // The cast holds because this handler is registered on a Button and on no other kind of control.
  grapButton->addTarget(this, [this](Control& sender) { grabButtonPressed(static_cast<Button&>(sender)); },
                        ControlEvent::touchUpInside);
  grabView->addSubview(grapButton);
  grabView->addConstraints({pin(grapButton, A::left, grabView, A::left), pin(grapButton, A::right, grabView, A::right),
                            pin(grapButton, A::top, grabView, A::top), pin(grapButton, A::bottom, grabView, A::bottom)});

  Font regular14 = faceOr("PingFang-SC-Regular", 14);
  // The texts given here are placeholders that configureWithViewModel replaces.
  grabLabel = label("抢", faceOr("PingFang-SC-Regular", 27), Color::white(), TextAlignment::center);
  orderTimeLabel = label("取件时间", regular14, Color::white(), TextAlignment::center);
  rewardLabel = label("奖励1万元", regular14, Color::white(), TextAlignment::center);
  // The column is under 100 points wide: a reward or window text a little longer than that shrinks
  // to fit instead of losing its end.
  for (const auto& l : {orderTimeLabel, rewardLabel}) {
    l->setAdjustsFontSizeToFitWidth(true);
    l->setMinimumScaleFactor(0.7);
  }
  reservationImageView = grabPicture("reservation_order_white");
  reservationImageView->setHidden(true);
  for (ViewRef v : std::vector<ViewRef>{grabLabel, orderTimeLabel, rewardLabel, reservationImageView}) grabView->addSubview(v);
  grabView->addConstraints({
      pin(grabLabel, A::centerX, grabView, A::centerX), pin(grabLabel, A::centerY, grabView, A::centerY),
      fixed(grabLabel, A::width, 95), fixed(grabLabel, A::height, 25),
      pin(orderTimeLabel, A::centerX, grabView, A::centerX), pin(orderTimeLabel, A::bottom, grabLabel, A::top, -12),
      fixed(orderTimeLabel, A::height, 12),
      pin(rewardLabel, A::centerX, grabView, A::centerX), pin(rewardLabel, A::top, grabLabel, A::bottom, 12),
      fixed(rewardLabel, A::height, 12),
      pin(reservationImageView, A::top, grabView, A::top), pin(reservationImageView, A::right, grabView, A::right),
      fixed(reservationImageView, A::width, 39), fixed(reservationImageView, A::height, 39),
  });
  // The time and reward lines are 95 points wide where the column has room, and always keep a margin
  // inside it: the column is the row's right end, and text shrunk to a label reaching the screen's
  // edge would touch it or lose its last letters.
  for (const auto& l : {orderTimeLabel, rewardLabel}) {
    auto preferred = fixed(l, A::width, 95);
    // Below required, so the 95 points yield to the limit added next. On a row 375 wide the column
    // is about 95.6 and the limit 85.6, which wins; on a row 414 wide the limit is about 95.6 and
    // the full 95 holds.
    preferred->setPriority(LayoutPriority::defaultHigh);
    grabView->addConstraints({preferred, LayoutConstraint::make(l, A::width, R::lessThanOrEqual, grabView, A::width, 1,
                                                                -2 * kGrabTextMargin)});
  }
}

void QZCGrabOrderTableViewCell::setupAddressView() {
  Color addressColour = qzx_colorWithRGB(0x001A33);
  senderImageView = grabPicture("qzx_sender");
  boxView->addSubview(senderImageView);
  // The left inset of 16 and the width of 22 are repeated as plain numbers in
  // senderAddressMeasureWidth.
  boxView->addConstraints({pin(senderImageView, A::left, boxView, A::left, 16), pin(senderImageView, A::top, boxView, A::top, 20),
                           fixed(senderImageView, A::width, 22), fixed(senderImageView, A::height, 28)});

  // Made before the sender address, which is pinned to it.
  distanceLabel = label("--.-公里", faceOr("PingFang-SC-Regular", 14), qzx_colorWithRGB(0xF85800), TextAlignment::right);
  boxView->addSubview(distanceLabel);
  // The label's width of 66 and its gap of 8 to the grab column are also counted in
  // senderAddressMeasureWidth; the address keeps another 8 from its left edge.
  boxView->addConstraints({pin(distanceLabel, A::right, grabView, A::left, -8),
                           pin(distanceLabel, A::centerY, senderImageView, A::centerY),
                           fixed(distanceLabel, A::width, 66), fixed(distanceLabel, A::height, 12)});

  senderAddressLabel = label("发件人地址", addressFont(), addressColour);
  senderAddressLabel->setNumberOfLines(4);
  senderAddressLabel->setLineBreakMode(LineBreakMode::byCharWrapping);
  boxView->addSubview(senderAddressLabel);
  // Pinned on both sides and given the measured width: the right edge gives way when they disagree.
  auto right = pin(senderAddressLabel, A::right, distanceLabel, A::left, -8);
  right->setPriority(LayoutPriority::defaultHigh);
  // Created with width 0 but not added to the box yet; the first configureWithViewModel adds it
  // once there is a measured width.
  senderAddressWidth_ = fixed(senderAddressLabel, A::width, 0);
  // One step below the right pin, so where both cannot hold the pin is satisfied first. A short
  // address then gets a label wider than its text, which looks the same because the text is
  // left-aligned.
  senderAddressWidth_->setPriority(LayoutPriority::defaultHigh - 1);
  // The 15 is a starting value that the measured height replaces. The receiver lines hang below
  // this label, so changing this one constant moves them all.
  senderAddressHeight_ = fixed(senderAddressLabel, A::height, 15);
  boxView->addConstraints({pin(senderAddressLabel, A::left, senderImageView, A::right, 8),
                           pin(senderAddressLabel, A::top, senderImageView, A::top, 2), right, senderAddressHeight_});

  receiverImageView = grabPicture("qzx__receiver");
  boxView->addSubview(receiverImageView);
  boxView->addConstraints({pin(receiverImageView, A::left, boxView, A::left, 16),
                           pin(receiverImageView, A::top, senderAddressLabel, A::bottom, 10),
                           fixed(receiverImageView, A::width, 22), fixed(receiverImageView, A::height, 28)});

  // Builds one receiver line, an address with its goods and source tags, and stores the labels in
  // the members passed by reference. The first line has no label above it and is centred on the
  // receiver picture instead.
  auto line = [&](const std::string& text, std::shared_ptr<Label>& address, std::shared_ptr<Label>& goods,
                  std::shared_ptr<Label>& source, const std::shared_ptr<Label>& above) {
    address = label(text, addressFont(), addressColour);
    goods = tagLabel("类目", 0xFF5000, 0xFF5000);
    source = tagLabel("来源", 0xE2241C, 0xDF241D);
    for (ViewRef v : std::vector<ViewRef>{address, goods, source}) boxView->addSubview(v);
    if (above) {
      boxView->addConstraints({pin(address, A::left, above, A::left), pin(address, A::top, above, A::bottom, 6)});
    } else {
      boxView->addConstraints({pin(address, A::left, receiverImageView, A::right, 8),
                               pin(address, A::centerY, receiverImageView, A::centerY)});
    }
    // The widths are fixed, so the last tag ends at 46 + 80 + 8 + 44 + 8 + 44 = 230 points from
    // the left edge of the box. Hiding the goods tag does not move the source tag, because the
    // hidden label keeps its constraints.
    boxView->addConstraints({fixed(address, A::width, 80), fixed(address, A::height, 16),
                             pin(goods, A::left, address, A::right, 8), pin(goods, A::centerY, address, A::centerY),
                             fixed(goods, A::width, 44), fixed(goods, A::height, 18),
                             pin(source, A::left, goods, A::right, 8), pin(source, A::centerY, address, A::centerY),
                             fixed(source, A::width, 44), fixed(source, A::height, 18)});
  };
  // The order of these calls matters: each line is pinned to the label made by the call before,
  // and that label would still be null if it came later.
  line("收件人地址", receiverAddressLabel, goodsTypeLabel, orderSourceLabel, nullptr);
  line("收件人地址2", receiverAddressLabel2, goodsTypeLabel2, orderSourceLabel2, receiverAddressLabel);
  line("收件人地址3", receiverAddressLabel3, goodsTypeLabel3, orderSourceLabel3, receiverAddressLabel2);
  line("收件人地址4", receiverAddressLabel4, goodsTypeLabel4, orderSourceLabel4, receiverAddressLabel3);
}

void QZCGrabOrderTableViewCell::grabButtonPressed(os::ui::Button& button) {
  // The cell does not grab anything itself. It passes itself along so that the delegate can tell
  // which row was pressed; without a delegate the press has no effect.
  if (auto d = delegate()) d->tableViewCellDidPressGrabButton(*this, button);
}

// Gives the widest the sender address may be, for both the label and the row height. A row 375
// wide leaves 279.375 - 46 - 82 = 151.375 points, while one of 480 would leave 229.6 and is capped
// at 200. A width of zero or less, as before layout, gives 200 too, and a row too narrow for the
// fixed parts gives 1, never a negative width.
double QZCGrabOrderTableViewCell::senderAddressMeasureWidth(double rowWidth) {
  constexpr double kMeasureWidth = 200;
  if (rowWidth <= 0) return kMeasureWidth;
  // Left of the label: 16 + icon 22 + 8; right of it: 8 + distance 66 + 8, then the grab column.
  double room = rowWidth * (1 - kGrabColumnShare) - (16 + 22 + 8) - (8 + 66 + 8);
  return std::clamp(room, 1.0, kMeasureWidth);
}

// Sets every part that depends on the model on each call, because a reused cell still shows its
// previous row. rowWidth should be the value given to heightForViewModel, or the address may wrap
// differently from what the row height allows for.
void QZCGrabOrderTableViewCell::configureWithViewModel(const QZCGrabOrderCellViewModel& model, double rowWidth) {
  std::string sender = model.senderAddress().value_or("");
  senderAddressLabel->setText(sender);
  Size measured = sizeWithFont(sender, addressFont(), Size{senderAddressMeasureWidth(rowWidth), 88});
  // Only the first call adds the constraint; later calls find it active and just change its
  // constant.
  if (!senderAddressWidth_->isActive()) boxView->addConstraint(senderAddressWidth_);
  senderAddressWidth_->setConstant(measured.width);
  senderAddressHeight_->setConstant(measured.height);

  const std::shared_ptr<Label> addresses[] = {receiverAddressLabel, receiverAddressLabel2, receiverAddressLabel3,
                                              receiverAddressLabel4};
  const std::shared_ptr<Label> goods[] = {goodsTypeLabel, goodsTypeLabel2, goodsTypeLabel3, goodsTypeLabel4};
  const std::shared_ptr<Label> sources[] = {orderSourceLabel, orderSourceLabel2, orderSourceLabel3, orderSourceLabel4};
  // All four lines start hidden, so a cell that last showed four receivers and now gets two does
  // not keep the old third and fourth.
  for (int k = 0; k < 4; ++k) {
    addresses[k]->setHidden(true);
    goods[k]->setHidden(true);
    sources[k]->setHidden(true);
  }
  const auto& receivers = model.receiverAddresses();
  size_t n = receivers.size();
  // The goods and source lists are matched to the receivers by position and may be shorter. A
  // missing entry reads as empty text, which hides its tag.
  auto entry = [](const std::vector<std::string>& list, size_t i) { return i < list.size() ? list[i] : std::string(); };
  for (size_t k = 0; k < std::min<size_t>(n, 4); ++k) {
    addresses[k]->setHidden(false);
    addresses[k]->setText(receivers[k]);
    std::string goodsType = entry(model.goodsTypes(), k);
    goods[k]->setText(goodsType);
    goods[k]->setHidden(goodsType.empty());
    std::string source = entry(model.orderSources(), k);
    sources[k]->setText(source);
    sources[k]->setHidden(source.empty());
  }
  if (n <= 4) {
    // Restores the normal address colour, which the summary branch below may have turned grey in
    // an earlier use.
    receiverAddressLabel4->setTextColor(qzx_colorWithRGB(0x001A33));
  } else {
    // Line 4 sums the group up instead of naming a fourth receiver.
    receiverAddressLabel4->setHidden(false);
    receiverAddressLabel4->setText(os::format("共%@单", static_cast<long long>(n)));
    receiverAddressLabel4->setTextColor(qzx_colorWithRGB(0x666666));
    goodsTypeLabel4->setHidden(true);
    orderSourceLabel4->setHidden(true);
  }

  auto window = model.bookingOrder();
  std::string time;
  // Without a window, or with one of another type, the time stays empty and clears the text of the
  // previous row.
  if (window && window->type == QZCBookingTypeTimed) time = window->timeTypeDesc.value_or("");
  else if (window && window->type == QZCBookingTypeReservation) time = window->reservationTimeDesc();
  orderTimeLabel->setText(time);
  // Counts all receivers and not just the lines shown: five give "抢5单", while one or none gives
  // the plain "抢".
  grabLabel->setText(n > 1 ? os::format("抢%@单", static_cast<long long>(n)) : std::string("抢"));
  rewardLabel->setText(model.rewardDesc());
  // The picture needs both a window and a non-empty takingImmediatelyDesc; the null test comes
  // first so that an absent window is not read.
  reservationImageView->setHidden(!window || window->takingImmediatelyDesc.value_or("").empty());
  distanceLabel->setText(model.distanceDesc());
}

double QZCGrabOrderTableViewCell::heightForViewModel(const QZCGrabOrderCellViewModel& model, double rowWidth) {
  double h = sizeWithFont(model.senderAddress().value_or(""), addressFont(), Size{senderAddressMeasureWidth(rowWidth), 200}).height;
  // The count is held between 1 and 4, as the cell has four lines and the receiver picture takes
  // up the space of one even without receivers.
  double lines = static_cast<double>(std::clamp<size_t>(model.receiverAddresses().size(), 1, 4));
  // The last receiver line ends at h + 32 + 22 * lines, so 60 leaves 18 points of card below it
  // and the 10-point strip. An address 21 high with two receivers gives 21 + 44 + 60 = 125, of
  // which the card takes 115.
  return h + 22 * lines + 60;
}
