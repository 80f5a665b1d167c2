#pragma once
// The ring progress control: a QZCircleShapeLayer the size of the view with the elapsed minutes and
// seconds written large in its middle. The tint colour colours the progress stroke and the text.
// Main thread only.
#include <memory>

#include "QZCTakingOrder/Views/QZCircleShapeLayer.h"
#include "os/ui/Control.h"
#include "os/ui/Label.h"

class QZCircleProgressView : public os::ui::Control {
 public:
  explicit QZCircleProgressView(const os::ui::Rect& frame);
  static std::shared_ptr<QZCircleProgressView> create(const os::ui::Rect& frame);

  std::shared_ptr<QZCircleShapeLayer> progressLayer() const { return progressLayer_; }
  // Made on first use: the view's width, 50 points high, its top at half the height minus 50.
  std::shared_ptr<os::ui::Label> progressLabel();

  double elapsedTime() const { return elapsedTime_; }
  // Passes the time to the ring and writes "%02ld:%02ld" of the whole minutes within the hour and the
  // seconds (3725 s reads 02:05).
  void setElapsedTime(double seconds);
  double timeLimit() const { return progressLayer_->timeLimit(); }
  void setTimeLimit(double seconds) { progressLayer_->setTimeLimit(seconds); }
  double percent() const { return progressLayer_->percent(); }

  void tintColorDidChange() override;
  void layoutSubviews() override;

 private:
  void setupViews();
  double elapsedTime_ = 0;
  std::shared_ptr<QZCircleShapeLayer> progressLayer_;
  std::shared_ptr<os::ui::Label> progressLabel_;
};
