#pragma once
// One record of the funds statement: kind icon, title and signed amount; the attached reward on a
// second line when there is one; the time and a grey text (the sender, or the parts of a withdrawal).
// 61 points high, 90 with the reward line. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Wallet/Service/QZWalletRecords.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class QZMyWalletNewCellTableViewCell : public os::ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "myWalletCellIdentifier";
  QZMyWalletNewCellTableViewCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);

  static double cellHeightWithItem(const std::shared_ptr<QZIncome>& item);
  void configCellWithItem(const std::shared_ptr<QZIncome>& item);
  // An amount with its sign: kept when it has one, else "-" for a withdrawal and "+" otherwise.
  static std::optional<std::string> convertText(const std::optional<std::string>& text, const std::optional<std::string>& type);
  void layoutSubviews() override;

  bool showMultiLine() const { return showMultiLine_; }
  std::shared_ptr<os::ui::Label> cashLabel() const { return cashLabel_; }
  std::shared_ptr<os::ui::Label> cashMoneyLabel() const { return cashMoneyLabel_; }
  std::shared_ptr<os::ui::Label> orderLabel() const { return orderLabel_; }
  std::shared_ptr<os::ui::Label> orderMoneyLabel() const { return orderMoneyLabel_; }
  std::shared_ptr<os::ui::Label> timeLabel() const { return timeLabel_; }
  std::shared_ptr<os::ui::Label> nameLabel() const { return nameLabel_; }
  std::shared_ptr<os::ui::ImageView> cashImageView() const { return cashImageView_; }
  std::shared_ptr<os::ui::ImageView> orderImageView() const { return orderImageView_; }

 private:
  std::shared_ptr<os::ui::ImageView> cashImageView_, orderImageView_;
  std::shared_ptr<os::ui::Label> cashLabel_, cashMoneyLabel_, orderLabel_, orderMoneyLabel_, timeLabel_, nameLabel_;
  bool showMultiLine_ = false;
};
