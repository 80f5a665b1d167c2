#pragma once
// QZXApplyOrderConfirmMaskView: the half-transparent mask the grab list lays over its whole view
// before grabbing a task group whose pick-up window is 30 minutes or shorter. It counts down from 5 in
// one-second steps on the main run loop; when the count runs out, or when the courier touches it
// anywhere outside the confirm button, it removes itself and nothing is grabbed. The confirm button
// only tells the delegate: the delegate stops the countdown, grabs and removes the mask.
//
// Its content comes from the nib "QZXApplyOrderConfirmMaskView" (QZNibLoadView): the countdown label
// and the confirm button. Make it with QZNibLoadView::make<QZXApplyOrderConfirmMaskView>(); the owner
// then sets the frame, adds it, calls startTimer and sets viewModel. One mask may be shown again and
// again, each time with startTimer anew.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "ui/QZNibLoadView.h"

class QZCGrabOrderCellViewModel;
class QZXApplyOrderConfirmMaskView;

class QZXApplyOrderConfirmMaskViewDelegate {
 public:
  virtual ~QZXApplyOrderConfirmMaskViewDelegate() = default;
  // Optional: the confirm button was pressed.
  virtual void confirmMaskViewDidPressCofirmButton(QZXApplyOrderConfirmMaskView& maskView, os::ui::Button& button) {
    (void)maskView;
    (void)button;
  }
};

class QZXApplyOrderConfirmMaskView : public QZNibLoadView {
 public:
  QZXApplyOrderConfirmMaskView();
  ~QZXApplyOrderConfirmMaskView() override;

  std::shared_ptr<QZXApplyOrderConfirmMaskViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QZXApplyOrderConfirmMaskViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // Set by the confirm button; the owner clears it before each showing.
  bool ConfirmApplyOrder() const { return confirmApplyOrder_; }
  void setConfirmApplyOrder(bool confirm) { confirmApplyOrder_ = confirm; }
  // For the owner's use; the mask does not read them.
  const std::optional<std::string>& orderId() const { return orderId_; }
  void setOrderId(std::optional<std::string> id) { orderId_ = std::move(id); }
  const std::optional<std::string>& senderId() const { return senderId_; }
  void setSenderId(std::optional<std::string> id) { senderId_ = std::move(id); }
  // The task-group row being confirmed, kept for the delegate.
  const std::shared_ptr<QZCGrabOrderCellViewModel>& viewModel() const { return viewModel_; }
  void setViewModel(std::shared_ptr<QZCGrabOrderCellViewModel> viewModel) { viewModel_ = std::move(viewModel); }

  // Outlets of the nib.
  std::weak_ptr<os::ui::Label> timerLabel;
  std::weak_ptr<os::ui::Button> confirmBtn;

  int64_t timer() const { return timer_; }            // seconds left
  const os::TimerRef& confirmTimer() const { return confirmTimer_; }  // while counting, else nullptr

  // Starts or restarts the countdown at 5 (one timer at a time).
  void startTimer();
  // Stops the countdown; the mask stays.
  void stopTimer();
  // One countdown step (the timer's action).
  void updateTimer(os::Timer& timer);
  // The confirm button's action.
  void confirmOrder(os::ui::Button& button);

  void touchesEnded(const os::ui::TouchSet& touches) override;
  void setUIStyle() override;

 private:
  std::weak_ptr<QZXApplyOrderConfirmMaskViewDelegate> delegate_;
  bool confirmApplyOrder_ = false;
  std::optional<std::string> orderId_;
  std::optional<std::string> senderId_;
  std::shared_ptr<QZCGrabOrderCellViewModel> viewModel_;
  int64_t timer_ = 0;
  os::TimerRef confirmTimer_;
};
