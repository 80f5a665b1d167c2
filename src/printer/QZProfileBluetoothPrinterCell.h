#pragma once
// A printer row: its name on the left, its distance on the right and its state left of the distance.
#include <memory>

#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class QZProfileBluetoothPrinterCell : public os::ui::TableViewCell {
 public:
  explicit QZProfileBluetoothPrinterCell(os::ui::TableViewCellStyle style = os::ui::TableViewCellStyle::defaultStyle,
                                         std::string reuseIdentifier = "");
  const std::shared_ptr<os::ui::Label>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<os::ui::Label>& stateLabel() const { return stateLabel_; }
  const std::shared_ptr<os::ui::Label>& distanceLabel() const { return distanceLabel_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<os::ui::Label> nameLabel_, stateLabel_, distanceLabel_;
};
