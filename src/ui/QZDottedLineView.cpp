/*
 * Draws its line with a shape layer that is created at the first layout and refitted at each one.
 */
#include "ui/QZDottedLineView.h"

QZDottedLineView::QZDottedLineView(const os::ui::Rect& frame) : os::ui::View(frame) {
  setBackgroundColor(os::ui::Color::clear());
}

void QZDottedLineView::layoutSubviews() {
  os::ui::View::layoutSubviews();
  if (!dash_) {
    dash_ = std::make_shared<os::ui::ShapeLayer>();
    dash_->setFillColor(os::ui::Color::clear());
    dash_->setStrokeColor(os::ui::Color::rgb255(217, 217, 217));
    dash_->setLineWidth(0.5);
    dash_->setLineJoin(os::ui::LineJoin::round);
    dash_->setLineDashPattern({3, 1});
    layer().addSublayer(dash_);
  }
  os::ui::Rect b = bounds();
  // Bounds and centre together place the layer over the view, so y = 0 in the path is the upper
  // edge.
  dash_->setBounds(b);
  dash_->setPosition(b.center());
  os::ui::Path path;
  path.moveTo({0, 0});
  path.lineTo({b.width(), 0});
  dash_->setPath(path);
}
