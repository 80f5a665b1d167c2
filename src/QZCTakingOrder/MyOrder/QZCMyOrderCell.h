#pragma once
// An order row of the my-orders list (98 points high): kind mark, sender's address and name (hidden
// in the member rows of a group), order number, status, remaining-time badge, reservation corner,
// "invalid" stamp and arrow. Main thread only.
#include <memory>

#include "QZCTakingOrder/MyOrder/QZCMyOrder.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderShowTimeView.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class QZCMyOrderCell : public os::ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "QZCMyOrderCell";
  static constexpr double kHeight = 98;

  QZCMyOrderCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);

  // Fills the row; `isGroup`: a member row of a group of two or more (no address and name).
  void refreshContentView(const QZCMyOrder& order, bool isGroup);
  std::shared_ptr<QZCMyOrderShowTimeView> timeView() const { return timeView_; }

  std::shared_ptr<os::ui::Label> addressLabel() const { return addressLabel_; }
  std::shared_ptr<os::ui::Label> nameLabel() const { return nameLabel_; }
  std::shared_ptr<os::ui::Label> orderIdLabel() const { return orderIdLabel_; }
  std::shared_ptr<os::ui::Label> statusLabel() const { return statusLabel_; }
  std::shared_ptr<os::ui::ImageView> kindMark() const { return kindMark_; }
  std::shared_ptr<os::ui::ImageView> reservationMark() const { return reservationMark_; }
  std::shared_ptr<os::ui::ImageView> invalidStamp() const { return invalidStamp_; }
  std::shared_ptr<os::ui::ImageView> arrow() const { return arrow_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<os::ui::Label> addressLabel_, nameLabel_, orderIdLabel_, statusLabel_;
  std::shared_ptr<os::ui::ImageView> kindMark_, reservationMark_, invalidStamp_, arrow_;
  std::shared_ptr<QZCMyOrderShowTimeView> timeView_;
};
