/*
 * Builds and lays out a two-label table row that shows a group's address on the left and its
 * sender's name near the right edge. The constructor creates both labels once; each refresh only
 * replaces their texts, and layout places them again from the row's current size.
 */
#include "QZCTakingOrder/MyOrder/QZCMyOrderGroupHeaderCell.h"

#include "os/ui/Font.h"

namespace {
std::shared_ptr<os::ui::Label> headerRowLabel(os::ui::TextAlignment alignment) {
  auto l = std::make_shared<os::ui::Label>();
  // Where the named font cannot be had, the system font of the same size stands in.
  l->setFont(os::ui::Font::named("PingFang-SC-Regular", 15).value_or(os::ui::Font::systemFont(15)));
  l->setTextColor(os::ui::Color::rgb(0x333333));
  l->setTextAlignment(alignment);
  l->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
  return l;
}
}  // namespace

QZCMyOrderGroupHeaderCell::QZCMyOrderGroupHeaderCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : os::ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(os::ui::TableViewCellSelectionStyle::none);
  addressLabel_ = headerRowLabel(os::ui::TextAlignment::left);
  senderNameLabel_ = headerRowLabel(os::ui::TextAlignment::center);
  contentView()->addSubview(addressLabel_);
  contentView()->addSubview(senderNameLabel_);
}

void QZCMyOrderGroupHeaderCell::refreshContentViewWithGroupName(const std::optional<std::string>& groupName,
                                                                 const std::optional<std::string>& senderName) {
  // An absent text becomes an empty one, so a reused row never keeps the former group's words.
  addressLabel_->setText(groupName.value_or(""));
  senderNameLabel_->setText(senderName.value_or(""));
}

void QZCMyOrderGroupHeaderCell::layoutSubviews() {
  os::ui::TableViewCell::layoutSubviews();
  double w = bounds().size.width, h = bounds().size.height;
  // Both 20 points high at y 16, centred vertically in the row.
  addressLabel_->setFrame({16, (h - 20) / 2, 0.7 * w - 16, 20});
  // The name ends 45 points short of the right edge: at width 375 it runs from 260 to 330.
  senderNameLabel_->setFrame({w - 115, (h - 20) / 2, 70, 20});
}
