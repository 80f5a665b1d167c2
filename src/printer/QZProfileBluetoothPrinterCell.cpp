/*
 * Builds the three labels of a printer row with placeholder texts and places them again at each
 * layout pass. The list page overwrites the texts when it fills a row, so the placeholders show
 * only in a cell that was not filled.
 */
#include "printer/QZProfileBluetoothPrinterCell.h"

QZProfileBluetoothPrinterCell::QZProfileBluetoothPrinterCell(os::ui::TableViewCellStyle style,
                                                             std::string reuseIdentifier)
    : os::ui::TableViewCell(style, std::move(reuseIdentifier)) {
  nameLabel_ = std::make_shared<os::ui::Label>();
  nameLabel_->setText("蓝牙设备名字");
  distanceLabel_ = std::make_shared<os::ui::Label>();
  distanceLabel_->setText("设备距离");
  distanceLabel_->setTextAlignment(os::ui::TextAlignment::right);
  stateLabel_ = std::make_shared<os::ui::Label>();
  stateLabel_->setText("设备状态");
  stateLabel_->setTextAlignment(os::ui::TextAlignment::right);
  contentView()->addSubview(nameLabel_);
  contentView()->addSubview(distanceLabel_);
  contentView()->addSubview(stateLabel_);
}

void QZProfileBluetoothPrinterCell::layoutSubviews() {
  // The base lays out first, since the frames below are derived from the content view's bounds.
  os::ui::TableViewCell::layoutSubviews();
  // name: 20 from the left; distance: 10 from the right; state: 10 left of the distance; all centred
  // vertically, 30 high.
  const auto b = contentView()->bounds();
  // In a content view 414 wide and 44 high, y is 7, the distance starts at 324 and the state at
  // 234.
  const double y = (b.size.height - 30) / 2;
  nameLabel_->setFrame({20, y, 200, 30});
  distanceLabel_->setFrame({b.size.width - 10 - 80, y, 80, 30});
  stateLabel_->setFrame({b.size.width - 10 - 80 - 10 - 80, y, 80, 30});
}
