#pragma once
// A thick ring that fills clockwise from twelve o'clock as the elapsed time approaches the limit: a
// light grey track (this layer's own stroke) under a white progress stroke (progressLayer). Each new
// elapsed time animates the fill from where it was over one second. Main thread only.
#include <memory>

#include "os/ui/Layer.h"

class QZCircleShapeLayer : public os::ui::ShapeLayer {
 public:
  static constexpr double kLineWidth = 20;
  static constexpr double kFillDuration = 1.0;
  static constexpr const char* kFillAnimationKey = "strokeEndAnimation";

  // Made with create(): the progress layer sits above the track.
  QZCircleShapeLayer();
  static std::shared_ptr<QZCircleShapeLayer> create();

  double elapsedTime() const { return elapsedTime_; }
  // Remembers the previous fill as initialProgress, sets the new one and animates between them.
  void setElapsedTime(double seconds);
  double timeLimit() const { return timeLimit_; }
  void setTimeLimit(double seconds) { timeLimit_ = seconds; }
  // The fill for the current elapsed time and limit, 0 to 1.
  double percent() const { return calculatePercent(elapsedTime_, timeLimit_); }
  double initialProgress() const { return initialProgress_; }
  os::ui::Color progressColor() const { return progressColor_; }
  void setProgressColor(const os::ui::Color& color);
  std::shared_ptr<os::ui::ShapeLayer> progressLayer() const { return progressLayer_; }

  // elapsed / limit, capped at 1, when both are above 0; else 0.
  static double calculatePercent(double elapsed, double limit);
  // The circle centred in the frame with radius half the frame's height, from -pi/2 to 3pi/2 clockwise.
  os::ui::Path drawPathWithArcCenter() const;
  // Lays the ring out again for the current frame (track and progress alike).
  void layoutSublayers();

 private:
  double elapsedTime_ = 0;
  double timeLimit_ = 0;
  double initialProgress_ = 0;
  os::ui::Color progressColor_ = os::ui::Color::white();
  std::shared_ptr<os::ui::ShapeLayer> progressLayer_;
};
