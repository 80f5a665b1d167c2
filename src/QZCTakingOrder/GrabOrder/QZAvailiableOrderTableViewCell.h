#pragma once
// A row of the single-order list: the order's addresses, its tags (time, package, source), the
// distance to the sender, the reward and the grab button. Built from the nib
// "QZAvailiableOrderTableViewCell"; make it with make(). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/GrabOrder/QZAvailiableOrderInfoView.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

// Who the row hands its grab button to.
class QZApplyOrderDelegator {
 public:
  virtual ~QZApplyOrderDelegator() = default;
  virtual void applyOrder(const std::optional<std::string>& orderId, const std::optional<std::string>& senderId,
                          const std::optional<std::string>& serviceType) {
    (void)orderId;
    (void)senderId;
    (void)serviceType;
  }
};

class QZAvailiableOrderTableViewCell : public os::ui::TableViewCell {
 public:
  static constexpr const char* kNibName = "QZAvailiableOrderTableViewCell";
  static std::shared_ptr<QZAvailiableOrderTableViewCell> make(const std::string& reuseIdentifier);
  explicit QZAvailiableOrderTableViewCell(const std::string& reuseIdentifier);

  // Outlets of the nib.
  std::weak_ptr<QZAvailiableOrderInfoView> mainView;
  std::weak_ptr<os::ui::Button> grapButton;
  std::weak_ptr<os::ui::View> bottom;
  std::weak_ptr<os::ui::View> status;
  std::weak_ptr<os::ui::View> button;
  double constraintSplitLineHight = 1;  // the split line's height
  std::weak_ptr<os::ui::Label> rewardLabel;
  std::weak_ptr<os::ui::Label> distance;
  std::shared_ptr<os::ui::View> tagsView;
  double offestX = 0;
  double offestY = 0;

  std::shared_ptr<QZOrder> order() const { return order_; }
  void setOrder(std::shared_ptr<QZOrder> order);
  std::shared_ptr<QZApplyOrderDelegator> applyOrderDelegator() const { return applyOrderDelegator_.lock(); }
  void setApplyOrderDelegator(std::weak_ptr<QZApplyOrderDelegator> d) { applyOrderDelegator_ = std::move(d); }

  void awakeFromNib();
  void layoutSubviews() override;
  void setOrderAttibutes();
  void addTagViewWithText(const std::optional<std::string>& text, const os::ui::Color& textColor,
                          os::ui::ImageRef icon, os::ui::ImageRef image);
  // "--.-公里" without the sender's position or the courier's, "999米", "1.2公里", "100+公里".
  std::string fmtDistanceString() const;
  // 400 for the placeholder; else the two measured address texts + 111 (128 when both measure 0).
  static double cellHeight(const QZOrder& order);
  static double getDistanceBetweenTwoPoint(double sourceLatitude, double sourceLongitude, double destLatitude,
                                           double destLongtitude);
  // The grab button: handed to the delegator with the order's id and sender.
  void applyOrder();

 private:
  std::shared_ptr<QZOrder> order_;
  std::weak_ptr<QZApplyOrderDelegator> applyOrderDelegator_;
};
