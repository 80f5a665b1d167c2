#pragma once
// A row of the full-record order list: created time, sender's name and address, status, judgement of
// the order, a "公司派单" tag for company-dispatched orders and the order number, over a dashed
// separator. The separator and the status colour follow their observable properties. Main thread only.
#include <memory>

#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/foundation/Observable.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"
#include "ui/QZDottedLineView.h"
#include "ui/QZSimpleTagView.h"

class QZMyOrderListViewCell : public os::ui::TableViewCell {
 public:
  static constexpr double kRowHeight = 118;
  static constexpr const char* kCompanyOrderTag = "公司派单";

  QZMyOrderListViewCell(os::ui::TableViewCellStyle style, std::string reuseIdentifier);

  void setData(const QZOrder& order);
  void updateOrderJudgementState(const QZOrder& order);
  void updateSourceType(const QZOrder& order);
  void updateOrderId(const QZOrder& order);

  const QZOrder& orderModel() const { return orderModel_; }
  std::shared_ptr<os::ui::Label> timeLabel() const { return timeLabel_; }
  std::shared_ptr<os::ui::Label> nameLabel() const { return nameLabel_; }
  std::shared_ptr<os::ui::Label> addressLabel() const { return addressLabel_; }
  std::shared_ptr<os::ui::Label> stateLabel() const { return stateLabel_; }
  std::shared_ptr<os::ui::Label> orderJudgementStateLabel() const { return judgementLabel_; }
  std::shared_ptr<os::ui::Label> orderIdLabel() const { return orderIdLabel_; }
  std::shared_ptr<QZDottedLineView> imaginaryLine() const { return imaginaryLine_; }
  // The company tag, made on first use; in the row only for company-dispatched orders.
  std::shared_ptr<QZSimpleTagView> tagCompanyOrder();
  // Left edge of the order number (the position the layout keeps for it).
  double orderIdLeading() const { return orderIdLeading_; }

  os::Observable<bool> showLine{true};
  os::Observable<os::ui::Color> stateColor{os::ui::Color::rgb(0xFB6D38)};

  void layoutSubviews() override;

 private:
  QZOrder orderModel_;
  std::shared_ptr<os::ui::Label> timeLabel_, nameLabel_, addressLabel_, stateLabel_, judgementLabel_, orderIdLabel_;
  std::shared_ptr<QZDottedLineView> imaginaryLine_;
  std::shared_ptr<QZSimpleTagView> tagCompanyOrder_;
  double orderIdLeading_ = 16;
  os::ObservationTokenRef lineObservation_, colorObservation_;
};
