#pragma once
// The head row (44 points) of a pending group of two or more orders: the sender's address and name.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class QZCMyOrderGroupHeaderCell : public os::ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "QZCMyOrderGroupHeaderCell";
  static constexpr double kHeight = 44;

  QZCMyOrderGroupHeaderCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);
  void refreshContentViewWithGroupName(const std::optional<std::string>& groupName,
                                       const std::optional<std::string>& senderName);
  std::shared_ptr<os::ui::Label> addressLabel() const { return addressLabel_; }
  std::shared_ptr<os::ui::Label> senderNameLabel() const { return senderNameLabel_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<os::ui::Label> addressLabel_, senderNameLabel_;
};
