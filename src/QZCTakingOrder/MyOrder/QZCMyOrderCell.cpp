/*
 * Lays out and fills one row of the order list. The subviews are made once; refreshContentView
 * then sets texts, pictures and hidden flags from an order, and layoutSubviews computes the frames
 * from those flags and the text widths, which is why a refresh ends by asking for layout. The
 * status label has two sources, the order's status and an optional hold title, and showStatus
 * merges them whenever either changes.
 */
#include "QZCTakingOrder/MyOrder/QZCMyOrderCell.h"

#include <algorithm>

#include "os/foundation/Format.h"
#include "os/ui/Font.h"
#include "ui/QZFonts.h"

namespace {

using os::ui::Color;

using qz::regular;

std::shared_ptr<os::ui::Label> rowLabel(double size, uint32_t colour, os::ui::TextAlignment alignment) {
  auto l = std::make_shared<os::ui::Label>();
  l->setFont(regular(size));
  l->setTextColor(Color::rgb(colour));
  l->setTextAlignment(alignment);
  l->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
  return l;
}

// A null name gives a view without a picture, as for the kind mark, whose image depends on the
// order.
std::shared_ptr<os::ui::ImageView> picture(const char* name) {
  auto v = std::make_shared<os::ui::ImageView>(os::ui::Rect());
  if (name) v->setImage(os::ui::Image::named(name));
  return v;
}

}  // namespace

QZCMyOrderCell::QZCMyOrderCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : os::ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(os::ui::TableViewCellSelectionStyle::none);
  addressLabel_ = rowLabel(15, 0x333333, os::ui::TextAlignment::left);
  nameLabel_ = rowLabel(15, 0x333333, os::ui::TextAlignment::right);
  orderIdLabel_ = rowLabel(14, 0xA5A5A5, os::ui::TextAlignment::left);
  statusLabel_ = rowLabel(kStatusFontSize, 0xFF6600, os::ui::TextAlignment::center);
  kindMark_ = picture(nullptr);
  kindMark_->setContentMode(os::ui::ContentMode::center);
  reservationMark_ = picture("reservation_order_orange");
  invalidStamp_ = picture("myorder_list_invalid");
  invalidStamp_->setContentMode(os::ui::ContentMode::scaleAspectFit);
  arrow_ = picture("jump-normal");
  timeView_ = QZCMyOrderShowTimeView::create({0, 0, 85, 19});
  // Later views are drawn over earlier ones. The reservation mark comes last because its 39-point
  // corner square overlaps the status label by 4 points.
  for (const auto& v : std::initializer_list<os::ui::ViewRef>{kindMark_, addressLabel_, nameLabel_, orderIdLabel_,
                                                              statusLabel_, timeView_, arrow_, invalidStamp_,
                                                              reservationMark_}) {
    contentView()->addSubview(v);
  }
}

// A reused cell still carries its former order, so hidden flags are set in both directions. The
// hold title is not touched: it stays until setHoldTitle changes it.
void QZCMyOrderCell::refreshContentView(const QZCMyOrder& order, bool isGroup) {
  addressLabel_->setHidden(isGroup);
  nameLabel_->setHidden(isGroup);
  if (!isGroup) {
    addressLabel_->setText(order.senderAddress.value_or(""));
    nameLabel_->setText(order.senderName.value_or(""));
  }
  if (order.taskLabelId == 1 || order.taskLabelId == 2) {
    kindMark_->setHidden(false);
    kindMark_->setImage(os::ui::Image::named(order.taskLabelId == 1 ? "myorder_list_designate_img"
                                                                    : "myorder_list_additional_img"));
  } else {
    kindMark_->setHidden(true);
  }
  orderIdLabel_->setText(os::format("订单号: %@", order.orderId.value_or("")));
  statusText_ = order.statusDesc.value_or("");
  // Kept in a field because showStatus needs it again when a hold title is taken away.
  greyStatus_ = order.statusCode == 99 || order.statusCode == 4;
  showStatus();
  reservationMark_->setHidden(!(order.bookingOrder && order.bookingOrder->takingImmediatelyDesc &&
                                !order.bookingOrder->takingImmediatelyDesc->empty()));

  // A missing window counts as type 0; the reservation branch below still tests the pointer itself
  // before dereferencing it.
  int64_t windowType = order.bookingOrder ? order.bookingOrder->type : 0;
  if (order.statusCode == 2) {
    if (windowType == QZCBookingTypeTimed) timeView_->showViewCountdownWithTimeStamp(order.expectGotDateLong);
    else if (windowType == QZCBookingTypeReservation && order.bookingOrder) timeView_->refreshReservationTime(*order.bookingOrder);
    // Any other kind of window leaves the badge as it is.
  } else {
    timeView_->showViewWithGraspTime(order.graspDate);
  }
  invalidStamp_->setHidden(order.validateStatusInt != 0);
  setNeedsLayout();
}

// An empty title differs from no title: the empty one blanks the status, while nullopt brings the
// order's own status back. No layout is requested because the status frame does not depend on its
// text.
void QZCMyOrderCell::setHoldTitle(const std::optional<std::string>& title) {
  if (title == holdTitle_) return;
  holdTitle_ = title;
  showStatus();
}

void QZCMyOrderCell::showStatus() {
  // What became of the order's action is not known yet: the service's status may no longer be true.
  statusLabel_->setText(holdTitle_ ? *holdTitle_ : statusText_);
  statusLabel_->setFont(regular(holdTitle_ ? kHoldFontSize : kStatusFontSize));
  // Grey applies only without a hold title: an order with status code 99 turns orange while one is
  // shown.
  statusLabel_->setTextColor(Color::rgb(greyStatus_ && !holdTitle_ ? 0xA5A5A5 : 0xFF6600));
}

void QZCMyOrderCell::layoutSubviews() {
  os::ui::TableViewCell::layoutSubviews();
  double w = bounds().size.width, h = bounds().size.height;
  // The right column: the status above the time badge.
  double columnX = w - 120;
  statusLabel_->setFrame({columnX, 20, 85, 30});
  double statusMid = 20 + 15;
  timeView_->setFrame({columnX, 50 + 8, 85, 19});
  // The "invalid" stamp of a cancelled or refused order stands left of that column, so it covers
  // neither the status nor the time; the texts on the left end before it.
  double textEnd = columnX;
  if (!invalidStamp_->isHidden()) {
    double stampX = columnX - kStampGap - kStampWidth;
    invalidStamp_->setFrame({stampX, (h - kStampHeight) / 2, kStampWidth, kStampHeight});
    textEnd = stampX - kStampGap;
  }
  // Centred on the status line: its middle is at 35, so the mark runs from 27.5 to 42.5.
  kindMark_->setFrame({16, statusMid - 7.5, 28, 15});
  double addressX = kindMark_->isHidden() ? 16 : 16 + 28;
  // Without the stamp, w - 145 is the nearer limit and keeps 25 points clear of the status column.
  // At w = 375 the address ends at 230, so it is 214 wide, or 186 beside a kind mark. The outer
  // max keeps a narrow row from giving a negative width.
  addressLabel_->setFrame({addressX, statusMid - 15, std::max(0.0, std::min(w - 145, textEnd) - addressX), 30});
  double nameWidth = std::min(80.0, nameLabel_->intrinsicContentSize().width);
  if (!invalidStamp_->isHidden() && !nameLabel_->isHidden()) {
    // Beside the stamp the name gives way to the order number, down to three characters.
    double idWidth = orderIdLabel_->intrinsicContentSize().width;
    // The two 16s are the left margin and the gap before the order number. With textEnd 200 and a
    // number 120 wide, 48 remains for the name, unless kLeastNameWidth is larger. The outer min
    // keeps a short name from being widened to that least width.
    nameWidth = std::min(nameWidth, std::max(kLeastNameWidth, textEnd - 16 - 16 - idWidth));
  }
  nameLabel_->setFrame({16, 50, nameWidth, 30});
  double idX = nameLabel_->isHidden() ? 16 : 16 + nameWidth + 16;
  // With neither mark nor address the upper line is empty, so the number is centred in the row: at
  // h = 90 it starts at 30 instead of 50.
  double idY = (kindMark_->isHidden() && addressLabel_->isHidden()) ? (h - 30) / 2 : 50;
  // Continuing the example, a name of 48 puts the number at 80 and leaves 120, just its own width;
  // if less is left, its tail is truncated.
  orderIdLabel_->setFrame({idX, idY, std::max(0.0, textEnd - idX), 30});
  arrow_->setFrame({w - 26, (h - 18) / 2, 10, 18});
  reservationMark_->setFrame({w - 39, 0, 39, 39});
}
