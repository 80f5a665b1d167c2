/*
 * Draws a full circle twice on the same path, as a fixed track and as a progress stroke of which
 * only the part up to strokeEnd shows. Layout sets the path, and setElapsedTime moves strokeEnd;
 * setting the limit alone redraws nothing.
 */
#include "QZCTakingOrder/Views/QZCircleShapeLayer.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

QZCircleShapeLayer::QZCircleShapeLayer() {
  setFillColor(std::nullopt);
  setStrokeColor(os::ui::Color{0.86, 0.86, 0.86, 0.4});
  setLineWidth(kLineWidth);
  progressLayer_ = std::make_shared<os::ui::ShapeLayer>();
  progressLayer_->setFillColor(std::nullopt);
  progressLayer_->setStrokeColor(progressColor_);
  progressLayer_->setLineWidth(kLineWidth);
  progressLayer_->setLineCap(os::ui::LineCap::round);
  progressLayer_->setLineJoin(os::ui::LineJoin::round);
  progressLayer_->setStrokeEnd(0);
}

// The progress layer is attached here; a layer made by the constructor alone shows just the track.
std::shared_ptr<QZCircleShapeLayer> QZCircleShapeLayer::create() {
  auto layer = std::make_shared<QZCircleShapeLayer>();
  layer->addSublayer(layer->progressLayer_);
  return layer;
}

double QZCircleShapeLayer::calculatePercent(double elapsed, double limit) {
  // A limit of 0 counts as no progress, which also avoids dividing by it. 30 of 120 s gives 0.25,
  // and 150 of 120 s stays at 1.
  if (elapsed > 0 && limit > 0) return std::min(1.0, elapsed / limit);
  return 0;
}

os::ui::Path QZCircleShapeLayer::drawPathWithArcCenter() const {
  os::ui::Rect f = frame();
  double radius = f.size.height / 2;
  // The path begins at the top, so a strokeEnd of 0.25 ends at three o'clock.
  return os::ui::Path::arc({f.size.width / 2, f.size.height / 2}, radius, -kPi / 2, 3 * kPi / 2, true);
}

void QZCircleShapeLayer::layoutSublayers() {
  os::ui::Path path = drawPathWithArcCenter();
  setPath(path);
  progressLayer_->setFrame(bounds());
  progressLayer_->setPath(path);
}

void QZCircleShapeLayer::setProgressColor(const os::ui::Color& color) {
  progressColor_ = color;
  progressLayer_->setStrokeColor(color);
}

void QZCircleShapeLayer::setElapsedTime(double seconds) {
  // Must be taken before elapsedTime_ changes. With a limit of 100, going from 30 to 45 s animates
  // from 0.3 to 0.45.
  initialProgress_ = calculatePercent(elapsedTime_, timeLimit_);
  elapsedTime_ = seconds;
  double fill = percent();
  // The layer's own value is set as well, because the animation is removed when it completes and
  // the ring would otherwise fall back to the old fill.
  progressLayer_->setStrokeEnd(fill);
  os::ui::Animation a;
  a.keyPath = "strokeEnd";
  a.fromValue = initialProgress_;
  a.toValue = fill;
  a.duration = kFillDuration;
  a.timingFunction = "linear";
  a.removedOnCompletion = true;
  progressLayer_->addAnimation(a, kFillAnimationKey);
}
