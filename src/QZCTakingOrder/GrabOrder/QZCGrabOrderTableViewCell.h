#pragma once
// QZCGrabOrderTableViewCell: one row of the grab list, one task group. The left part names the
// sender's address, the distance to the sender and up to four receiver lines, each with a goods-type
// and an order-source tag (five or more receivers: three lines and "共%@单" on the fourth); the right
// part is a full-height orange grab button, 0.255 of the card's width, with the pick-up time above the
// grab text, the reward below it and a corner badge for a reservation. The button is the row's only
// action: the tap goes to the delegate (the grab list), which grabs. The row never calls the gateway.
//
// All views are built once, placed by constraints, and filled again for each group
// (configureWithViewModel); a reused row keeps nothing of the group it showed before. The grab list
// makes rows with reuse identifier kQZCGrabOrderTableViewCellIdentifier and asks heightForViewModel
// for their heights.
//
// Main thread only.
#include <memory>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/LayoutConstraint.h"
#include "os/ui/TableViewCell.h"

class QZCGrabOrderCellViewModel;
class QZCGrabOrderTableViewCell;

inline constexpr const char* kQZCGrabOrderTableViewCellIdentifier = "QZCGrabOrderTableViewCell";

class QZCGrabOrderTableViewCellDelegate {
 public:
  virtual ~QZCGrabOrderTableViewCellDelegate() = default;
  // Optional: the grab button was pressed.
  virtual void tableViewCellDidPressGrabButton(QZCGrabOrderTableViewCell& cell, os::ui::Button& button) {
    (void)cell;
    (void)button;
  }
};

class QZCGrabOrderTableViewCell : public os::ui::TableViewCell {
 public:
  // Selection style none; then setupBoxView, setupGrabView, setupAddressView (in that order: later
  // views are placed against earlier ones).
  static std::shared_ptr<QZCGrabOrderTableViewCell> initWithStyle(os::ui::TableViewCellStyle style,
                                                                  const std::string& reuseIdentifier);
  QZCGrabOrderTableViewCell(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier);

  std::shared_ptr<QZCGrabOrderTableViewCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QZCGrabOrderTableViewCellDelegate> delegate) { delegate_ = std::move(delegate); }

  std::shared_ptr<os::ui::View> boxView;
  std::shared_ptr<os::ui::ImageView> senderImageView;
  std::shared_ptr<os::ui::Label> senderAddressLabel;
  std::shared_ptr<os::ui::ImageView> receiverImageView;
  std::shared_ptr<os::ui::Label> receiverAddressLabel, receiverAddressLabel2, receiverAddressLabel3, receiverAddressLabel4;
  std::shared_ptr<os::ui::Label> goodsTypeLabel, goodsTypeLabel2, goodsTypeLabel3, goodsTypeLabel4;
  std::shared_ptr<os::ui::Label> orderSourceLabel, orderSourceLabel2, orderSourceLabel3, orderSourceLabel4;
  std::shared_ptr<os::ui::View> grabView;
  std::shared_ptr<os::ui::Button> grapButton;
  std::shared_ptr<os::ui::Label> grabLabel;
  std::shared_ptr<os::ui::Label> orderTimeLabel;
  std::shared_ptr<os::ui::Label> rewardLabel;
  std::shared_ptr<os::ui::ImageView> reservationImageView;
  std::shared_ptr<os::ui::Label> distanceLabel;

  // The grab button's action: tells the delegate.
  void grabButtonPressed(os::ui::Button& button);

  // Fills the row for one group (the grab list's configureCell:forRowAtIndexPath:, after it has set
  // itself as delegate): sender address measured within 200 x 88 points, receiver lines and tags, the
  // time, grab, reward and distance texts, the corner badge. `rowWidth` is the width the row gets (0:
  // unknown); see senderAddressMeasureWidth.
  void configureWithViewModel(const QZCGrabOrderCellViewModel& viewModel, double rowWidth = 0);
  // The row's height for a group: the sender address measured within 200 x 200 points (h), plus 22
  // points a receiver line (one to four lines), plus 60 (the 10-point gap below the card included).
  static double heightForViewModel(const QZCGrabOrderCellViewModel& viewModel, double rowWidth = 0);
  // The width the sender address is measured within: 200 points, or less when a row `rowWidth` wide
  // leaves the label less room between its icon and the distance (a narrow phone), so that a text
  // which wraps there is measured with all its lines instead of being cut after the first.
  static double senderAddressMeasureWidth(double rowWidth);

 private:
  std::weak_ptr<QZCGrabOrderTableViewCellDelegate> delegate_;
  os::ui::LayoutConstraintRef senderAddressWidth_, senderAddressHeight_;

  void setupBoxView();
  void setupGrabView();
  void setupAddressView();
};
