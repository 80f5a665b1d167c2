#pragma once
// An order row of the my-orders list (98 points high): kind mark, sender's address and name (hidden
// in the member rows of a group), order number, status, remaining-time badge, reservation corner,
// "invalid" stamp and arrow. The stamp of an invalid order stands between the texts on the left and the
// status column, covering neither; the texts end before it. While an action of the order is kept unsettled (a take package, waybill
// number or cancellation whose answer was lost) the status place says so ("取件结果确认中", ...), in a
// smaller face so the words fit above the badge; the service's status comes back with the hold's end.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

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
  // The words of the order's kept action in the status place; absent: the order's status.
  void setHoldTitle(const std::optional<std::string>& title);
  const std::optional<std::string>& holdTitle() const { return holdTitle_; }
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

  // The "invalid" stamp: two thirds of its picture's 79 x 59 points, left of the status column. Beside
  // it the sender's name gives way to the order number, down to three characters (kLeastNameWidth).
  static constexpr double kStampWidth = 53, kStampHeight = 40, kStampGap = 6, kLeastNameWidth = 45;
  static constexpr double kStatusFontSize = 15;
  static constexpr double kHoldFontSize = 12;  // seven characters within the status place's 85 points

 private:
  void showStatus();

  std::string statusText_;
  bool greyStatus_ = false;
  std::optional<std::string> holdTitle_;
  std::shared_ptr<os::ui::Label> addressLabel_, nameLabel_, orderIdLabel_, statusLabel_;
  std::shared_ptr<os::ui::ImageView> kindMark_, reservationMark_, invalidStamp_, arrow_;
  std::shared_ptr<QZCMyOrderShowTimeView> timeView_;
};
