#pragma once
// One outlet on the outlet page: the round choice mark, the outlet's name and, below it, its address
// on as many lines as it needs. Main thread only.
#include <memory>
#include <string>

#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class DWKNetBranchModel;

class DWKNetBranchSelectCell : public os::ui::TableViewCell {
 public:
  explicit DWKNetBranchSelectCell(os::ui::TableViewCellStyle style = os::ui::TableViewCellStyle::defaultStyle,
                                  std::string reuseIdentifier = "DWKNetBranchSelectCell");

  std::shared_ptr<os::ui::ImageView> selectImageView() const { return selectImageView_; }
  std::shared_ptr<os::ui::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<os::ui::Label> addressLabel() const { return addressLabel_; }
  bool select() const { return select_; }
  void setSelect(bool select) { select_ = select; }

  void setupWithData(const DWKNetBranchModel& model);
  // Shows "net_select_selected" or "net_select_normal".
  void cellSelect(bool selected);
  // The row's height for an outlet address: the text's height in 14 pt within (screen width − 55) ×
  // 100, at least 23, plus 40.
  static double heightWithAddressText(const std::string& address);

  void layoutSubviews() override;
  void touchesBegan(const os::ui::TouchSet& touches) override;
  std::string className() const override { return "DWKNetBranchSelectCell"; }

 private:
  std::shared_ptr<os::ui::ImageView> selectImageView_;
  std::shared_ptr<os::ui::Label> titleLabel_, addressLabel_;
  bool select_ = false;
};
