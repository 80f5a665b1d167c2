#pragma once
// The middle panel of the pick-up page: around the countdown ring it tells the courier how much of the
// order's pick-up window is left, warns when it is about to end ("即将超时") or has ended ("已超时"),
// reminds him to be on time, and once the package is taken shows how long the pick-up took, whether the
// sender has paid and the amount. It never calls the network; the page feeds it.
//
// A window under one second (which the ring cannot count) shows the time-out state: 0 in the time-out
// colour. Main thread only; its rules run synchronously inside the ring's reports.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/CollectOrder/Views/QZOrderCircleCounter.h"
#include "QZCTakingOrder/GrabOrder/QZCBookingOrder.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Observable.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class QZOrderTimerView : public os::ui::View, public QZOrderCircleCounterDelegate {
 public:
  static constexpr const char* kPromptText = "请准时上门取件\n并代用户填写运单";

  explicit QZOrderTimerView(const os::ui::Rect& frame);

  void setState(std::optional<std::string> state) { state_ = std::move(state); }
  // Every set runs the rules, also with an unchanged value.
  void setPayState(int64_t payState) { payState_.set(payState); }
  void setPayMoney(double money) { payMoney_.set(money); }
  int64_t payState() const { return payState_.get(); }
  double payMoney() const { return payMoney_.get(); }
  void setBookingOrder(std::shared_ptr<QZCBookingOrder> window) { bookingOrder_ = std::move(window); }

  // Exactly one of the three, once: a timed window from the grab, a reservation window, or an order
  // already picked up.
  void setApplyTime(std::optional<os::Date> applyTime);
  void setResverationTimeFromStart(os::Date start, os::Date end);
  void setApplyOrderTime(std::optional<os::Date> applyTime, os::Date takePackageTime);
  // The picked-up layout: the ring fixed at the pick-up's duration.
  void setTakePackageTime(os::Date takePackageTime);

  std::shared_ptr<QZOrderCircleCounter> circleCounter();
  std::shared_ptr<os::ui::Label> dateLabel();
  std::shared_ptr<os::ui::View> timeOutView();
  std::shared_ptr<os::ui::View> timeOutSoonView();
  std::shared_ptr<os::ui::Label> needTimeText();
  std::shared_ptr<os::ui::Label> promptLabel();
  std::shared_ptr<os::ui::Label> progressText();
  std::shared_ptr<os::ui::Label> payMoneyText();
  bool showsPayMoney() const { return payMoneyText_ && payMoneyText_->superview() != nullptr; }

  void circleCounterTimeDidExpire(QZOrderCircleCounter&) override {}

 private:
  std::shared_ptr<os::ui::View> badge(uint32_t colour, const std::string& text);
  void attachRules();
  void waitingRule();
  void payRule();
  // Window length, warning lead and soon threshold in whole seconds.
  long windowSeconds() const;
  long warningSeconds() const;
  long soonSeconds() const;

  std::optional<std::string> state_;
  os::Observable<int64_t> payState_{0};
  os::Observable<double> payMoney_{0};
  std::shared_ptr<QZCBookingOrder> bookingOrder_;
  std::optional<os::Date> applyOrderTime_, takePackageTime_;
  std::shared_ptr<QZOrderCircleCounter> circleCounter_;
  std::shared_ptr<os::ui::Label> dateLabel_, needTimeText_, promptLabel_, progressText_, payMoneyText_;
  std::shared_ptr<os::ui::View> timeOutView_, timeOutSoonView_;
  std::vector<os::ObservationTokenRef> tokens_;
};
