/*
 * Fills and lays out one order row. setData copies the order, writes the plain texts and then runs
 * three update steps for the judgement, the company tag and the order number. Those steps decide
 * what is visible and where the number starts, and layoutSubviews turns that into frames, working
 * from left to right along the bottom line. The separator's visibility and the status colour
 * bypass setData and follow the observable properties.
 */
#include "QZCTakingOrder/MyOrder/QZMyOrderListViewCell.h"

#include "os/foundation/Format.h"
#include "os/ui/Screen.h"
#include "ui/QZStyle.h"

namespace {

using os::ui::Color;
using os::ui::Font;

// The light variant uses the app's light font; otherwise the named font is tried first, with the
// system font as the fallback.
std::shared_ptr<os::ui::Label> listCellLabel(double size, uint32_t colour, bool light = false) {
  auto l = std::make_shared<os::ui::Label>();
  l->setFont(light ? QZStyle::systemLightFontOfSize(size)
                   : Font::named("PingFang-SC-Regular", size).value_or(Font::systemFont(size)));
  l->setTextColor(Color::rgb(colour));
  l->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
  return l;
}

constexpr double kMargin = 16;

}  // namespace

QZMyOrderListViewCell::QZMyOrderListViewCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : os::ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(os::ui::TableViewCellSelectionStyle::none);
  timeLabel_ = listCellLabel(14, 0x333333);
  nameLabel_ = listCellLabel(15, 0x333333);
  addressLabel_ = listCellLabel(13, 0x999999);
  stateLabel_ = listCellLabel(14, 0xFB6D38);
  stateLabel_->setTextAlignment(os::ui::TextAlignment::right);
  judgementLabel_ = listCellLabel(13, 0x333333, true);
  orderIdLabel_ = listCellLabel(13, 0x999999);
  imaginaryLine_ = std::make_shared<QZDottedLineView>();
  for (const auto& v : std::initializer_list<os::ui::ViewRef>{timeLabel_, nameLabel_, addressLabel_, stateLabel_,
                                                              judgementLabel_, orderIdLabel_, imaginaryLine_}) {
    contentView()->addSubview(v);
  }
  // The separator and the status colour follow their properties. The subscribers only touch views the
  // row owns, so they capture those, not the row.
  lineObservation_ = showLine.subscribe([line = imaginaryLine_](const bool& shown) { line->setHidden(!shown); });
  colorObservation_ = stateColor.subscribe([state = stateLabel_](const Color& c) { state->setTextColor(c); });
}

std::shared_ptr<QZSimpleTagView> QZMyOrderListViewCell::tagCompanyOrder() {
  if (!tagCompanyOrder_) {
    tagCompanyOrder_ = QZNibLoadView::make<QZSimpleTagView>(Font::systemFont(12), QZStyle::textColorService());
  }
  return tagCompanyOrder_;
}

void QZMyOrderListViewCell::setData(const QZOrder& order) {
  orderModel_ = order;
  timeLabel_->setText(order.createTime.value_or(""));
  addressLabel_->setText(order.sourceAddress.value_or(""));
  nameLabel_->setText(order.sender && order.sender->name ? *order.sender->name : "");
  // These two statuses have fixed wording here; the others show the description carried by the
  // order.
  if (order.orderStatus == QZOrderStatusWaitingForPickUp) stateLabel_->setText("待取件");
  else if (order.orderStatus == QZOrderStatusWaitingForMailNo) stateLabel_->setText("待回单");
  else stateLabel_->setText(order.orderStatusDesc.value_or(""));
  // The judgement must be updated before the order number, because updateOrderId checks whether
  // the judgement label is hidden to choose its left edge.
  updateOrderJudgementState(order);
  updateSourceType(order);
  updateOrderId(order);
  setNeedsLayout();
}

void QZMyOrderListViewCell::updateOrderJudgementState(const QZOrder& order) {
  // An absent code is treated as 99, the value that hides the judgement.
  int state = order.validateStatusCode ? os::intValue(*order.validateStatusCode) : 99;
  if (state == 99) {
    judgementLabel_->setHidden(true);
    return;
  }
  judgementLabel_->setHidden(false);
  judgementLabel_->setText(order.validateStatusDesc.value_or(""));
  if (state == 2) judgementLabel_->setTextColor(Color::rgb(0x14C070));
  else if (state == 1) judgementLabel_->setTextColor(Color::rgb(0x0587FF));
  else if (state == 0) judgementLabel_->setTextColor(Color::rgb(0xFD5645));
  // Layout reads this fitted width to place the label and whatever follows it.
  judgementLabel_->sizeToFit();
}

void QZMyOrderListViewCell::updateSourceType(const QZOrder& order) {
  auto tag = tagCompanyOrder();
  // Rows are reused, so a tag left by the previous order is taken out first and put back only if
  // this order needs it.
  tag->removeFromSuperview();
  if (order.orderType != 11) return;
  tag->setText(kCompanyOrderTag, nullptr, os::ui::Image::named("快速上门标签"));
  contentView()->addSubview(tag);
  setNeedsLayout();
}

void QZMyOrderListViewCell::updateOrderId(const QZOrder& order) {
  if (!order.orderId || order.orderId->empty()) {
    orderIdLabel_->setHidden(true);
    return;
  }
  orderIdLabel_->setHidden(false);
  orderIdLabel_->setText(os::format("订单编号：%@", *order.orderId));
  bool company = order.orderType == 11;
  // A negative value marks a position that depends on the tag's width, which layoutSubviews
  // resolves. Otherwise the number starts at 16 without a judgement, or at 100 with one, which
  // clears the judgement's furthest right edge of 16 + 80 = 96.
  if (company) orderIdLeading_ = -1;  // placed right of the tag at layout
  else if (judgementLabel_->isHidden()) orderIdLeading_ = kMargin;
  else orderIdLeading_ = 100;
  setNeedsLayout();
}

void QZMyOrderListViewCell::layoutSubviews() {
  os::ui::TableViewCell::layoutSubviews();
  double w = contentView()->bounds().size.width, h = contentView()->bounds().size.height;
  timeLabel_->setFrame({kMargin, 12, w * 0.6, 20});
  stateLabel_->setFrame({w - kMargin - 120, 12, 120, 20});
  nameLabel_->setFrame({kMargin, 38, w - 2 * kMargin, 22});
  addressLabel_->setFrame({kMargin, 62, w - 2 * kMargin, 20});
  double lineY = 88;
  // Placed before the tag and the number, since the tag's position is measured from this frame and
  // the number's from the tag.
  judgementLabel_->setFrame({kMargin, lineY, std::min(judgementLabel_->frame().size.width, 80.0), 18});
  // The tag object survives being removed from the row, so having a superview is what shows it is
  // in use.
  bool tagShown = tagCompanyOrder_ && tagCompanyOrder_->superview();
  if (tagShown) {
    // With a judgement 40 wide the tag starts at 16 + 40 + 16 = 72; a tag 50 wide then puts the
    // order number at 72 + 50 + 16 = 138.
    double x = judgementLabel_->isHidden() ? kMargin : judgementLabel_->frame().origin.x + judgementLabel_->frame().size.width + kMargin;
    tagCompanyOrder_->setOrigin({x, lineY + (18 - tagCompanyOrder_->frame().size.height) / 2});
  }
  double idX = orderIdLeading_;
  if (idX < 0) idX = tagShown ? tagCompanyOrder_->frame().origin.x + tagCompanyOrder_->frame().size.width + kMargin : kMargin;
  // The width is held at zero or more, so a narrow row cannot produce a negative one.
  orderIdLabel_->setFrame({idX, lineY, std::max(0.0, w - idX - kMargin), 18});
  // One physical pixel in points: a third of a point on a screen of scale 3.
  double hairline = 1 / os::ui::Screen::main().scale;
  imaginaryLine_->setFrame({kMargin, h - hairline, w - 2 * kMargin, hairline});
  // The line is laid out with its new frame before its dash layer is fetched and styled. The layer
  // may be absent, hence the check.
  imaginaryLine_->layoutIfNeeded();
  if (auto dash = imaginaryLine_->dashLayer()) {
    dash->setStrokeColor(Color::rgb(0xE1E5E7));
    dash->setLineWidth(hairline);
  }
}
