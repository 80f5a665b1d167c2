/*
 * Shows one outlet as a selection mark with a name and an address beside it. The constructor
 * builds the views once, setupWithData fills the texts, cellSelect swaps the mark, and
 * layoutSubviews places everything from the content size. The list needs heightWithAddressText for
 * the row height, which must agree with that layout.
 */
#include "shell/Business/Auth/NetPointSelect/DWKNetBranchSelectCell.h"

#include <algorithm>

#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/Screen.h"
#include "shell/Business/Auth/NetPointSelect/DWKNetBranchModel.h"
#include "shell/Utils/Category/DWKColorCategory.h"
#include "ui/QZXStringSizeCategory.h"
#include "ui/QZFonts.h"

namespace {

constexpr double kCellMark = 23, kCellInset = 13, kNameHeight = 23, kRightInset = 20;

using qz::regular;

}  // namespace

DWKNetBranchSelectCell::DWKNetBranchSelectCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : os::ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setBackgroundColor(os::ui::Color::white());
  selectImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Image::named("net_select_normal"));
  titleLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{});
  titleLabel_->setFont(regular(16));
  titleLabel_->setTextColor(dwk_colorWithRGB(0x333333));
  titleLabel_->setTextAlignment(os::ui::TextAlignment::left);
  titleLabel_->setBackgroundColor(os::ui::Color::clear());
  addressLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{});
  addressLabel_->setFont(regular(14));
  addressLabel_->setTextColor(dwk_colorWithRGB(0x666666));
  addressLabel_->setTextAlignment(os::ui::TextAlignment::left);
  addressLabel_->setNumberOfLines(0);
  addressLabel_->setClipsToBounds(true);
  addressLabel_->setBackgroundColor(os::ui::Color::clear());
  contentView()->addSubview(selectImageView_);
  contentView()->addSubview(titleLabel_);
  contentView()->addSubview(addressLabel_);
}

// Absent texts become "", so a reused cell does not keep the previous outlet's. The mark is left
// alone; the caller sets it through cellSelect.
void DWKNetBranchSelectCell::setupWithData(const DWKNetBranchModel& model) {
  titleLabel_->setText(model.facilityName.value_or(""));
  addressLabel_->setText(model.facilityAddress.value_or(""));
  setNeedsLayout();
}

void DWKNetBranchSelectCell::cellSelect(bool selected) {
  selectImageView_->setImage(os::ui::Image::named(selected ? "net_select_selected" : "net_select_normal"));
}

double DWKNetBranchSelectCell::heightWithAddressText(const std::string& address) {
  const double width = os::ui::Screen::main().bounds.size.width - 55;
  os::ui::Size size = qz_sizeWithFont(address, regular(14), {width, 100}, os::ui::LineBreakMode::byWordWrapping);
  // The 40 matches the layout: 13 above the name, 23 for the name and 4 below the address. An
  // address 17 high counts as 23 and gives 63; one 60 high gives 100.
  return std::max(size.height, 23.0) + 40;
}

void DWKNetBranchSelectCell::layoutSubviews() {
  // The base class goes first, so that the content bounds read next are up to date.
  os::ui::TableViewCell::layoutSubviews();
  const os::ui::Rect content = contentView()->bounds();
  selectImageView_->setFrame({kCellInset, (content.size.height - kCellMark) / 2, kCellMark, kCellMark});
  // The texts start at 13 + 23 + 13 = 49; the max calls below keep sizes from going negative in a
  // very small cell.
  const double x = selectImageView_->frame().maxX() + kCellInset;
  titleLabel_->setFrame({x, kCellInset, std::max(0.0, content.size.width - x - kCellInset), kNameHeight});
  const double top = titleLabel_->frame().maxY();
  addressLabel_->setFrame({x, top, std::max(0.0, content.size.width - kRightInset - x),
                           std::max(0.0, content.size.height - top - 4)});
}

void DWKNetBranchSelectCell::touchesBegan(const os::ui::TouchSet& touches) {
  // A touch on an outlet ends the typing of another outlet's name.
  endEditing(true);
  // Passed on so that the cell's normal touch handling still runs.
  os::ui::TableViewCell::touchesBegan(touches);
}
