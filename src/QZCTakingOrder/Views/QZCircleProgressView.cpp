/*
 * Joins a ring layer and a time label into one control. The elapsed time is passed to both, while
 * the limit goes to the ring alone and shows with the next elapsed time set. The ring is fitted to
 * the bounds again at each layout.
 */
#include "QZCTakingOrder/Views/QZCircleProgressView.h"

#include "os/foundation/Format.h"
#include "os/ui/Font.h"

QZCircleProgressView::QZCircleProgressView(const os::ui::Rect& frame) : os::ui::Control(frame) {}

// The way to make the view: the constructor alone leaves progressLayer_ null, and the time, limit,
// tint and layout methods use it unchecked.
std::shared_ptr<QZCircleProgressView> QZCircleProgressView::create(const os::ui::Rect& frame) {
  auto v = std::make_shared<QZCircleProgressView>(frame);
  v->setupViews();
  return v;
}

void QZCircleProgressView::setupViews() {
  setBackgroundColor(os::ui::Color::clear());
  // The 20-point stroke is centred on a circle that reaches the top and bottom edges, so 10 points
  // of it lie outside the view and clipping would cut them off.
  setClipsToBounds(false);
  progressLayer_ = QZCircleShapeLayer::create();
  progressLayer_->setFrame(bounds());
  progressLayer_->setBackgroundColor(os::ui::Color::clear());
  progressLayer_->layoutSublayers();
  layer().addSublayer(progressLayer_);
}

std::shared_ptr<os::ui::Label> QZCircleProgressView::progressLabel() {
  if (!progressLabel_) {
    os::ui::Rect b = bounds();
    // In a view 200 points high the label covers 50 to 100, just above the middle line.
    progressLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{0, b.size.height / 2 - 50, b.size.width, 50});
    progressLabel_->setTextAlignment(os::ui::TextAlignment::center);
    progressLabel_->setBackgroundColor(os::ui::Color::clear());
    progressLabel_->setTextColor(os::ui::Color::white());
    progressLabel_->setFont(os::ui::Font::systemFont(50));
    addSubview(progressLabel_);
  }
  return progressLabel_;
}

void QZCircleProgressView::setElapsedTime(double seconds) {
  elapsedTime_ = seconds;
  progressLayer_->setElapsedTime(seconds);
  // Fractions are cut off, not rounded: 59.9 s reads 00:59.
  long whole = static_cast<long>(seconds);
  progressLabel()->setText(os::format("%02ld:%02ld", (whole / 60) % 60, whole % 60));
}

void QZCircleProgressView::tintColorDidChange() {
  os::ui::Color tint = tintColor();
  progressLayer_->setProgressColor(tint);
  progressLabel()->setTextColor(tint);
}

void QZCircleProgressView::layoutSubviews() {
  os::ui::Control::layoutSubviews();
  progressLayer_->setFrame(bounds());
  progressLayer_->layoutSublayers();
}
