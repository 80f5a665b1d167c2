/*
 * Paints a sweep of colour from four straight gradients, one to each quarter of the bounds, and
 * shows part of it through a ring-shaped mask. The factory builds the quarters once from the
 * helper tables, which share one clockwise order. After that the setters change only the mask:
 * each goes through cut, which records the fractions and puts a new mask in place of the old one.
 */
#include "QZCTakingOrder/CollectOrder/Views/QZGraintCircleLayer.h"

#include <cmath>

#include "os/ui/Path.h"

using os::ui::Color;
using os::ui::Point;
using os::ui::Rect;

std::shared_ptr<QZGraintCircleLayer> QZGraintCircleLayer::initGraintCircleWithBounds(const Rect& bounds, Point position,
                                                                                   const Color& from, const Color& to,
                                                                                   double lineWidth) {
  auto layer = std::make_shared<QZGraintCircleLayer>();
  layer->setBounds(bounds);
  layer->setPosition(position);
  // Four steps give five colours, and quarter i runs from colour i to i + 1, so neighbours meet in
  // the same colour. A channel going from 0 to 1 takes 0, 0.25, 0.5, 0.75 and 1.
  auto colors = graintFromColor(from, to, 4);
  auto centres = positionArrayWithMainBounds(bounds);
  auto starts = startPoints();
  auto ends = endPoints();
  for (size_t i = 0; i < 4; ++i) {
    auto quarter = std::make_shared<os::ui::GradientLayer>();
    quarter->setBounds(Rect(0, 0, bounds.size.width / 2, bounds.size.height / 2));
    quarter->setPosition(centres[i]);
    quarter->setColors({colors[i], colors[i + 1]});
    quarter->setLocations({0, 1});
    quarter->setStartPoint(starts[i]);
    quarter->setEndPoint(ends[i]);
    layer->addSublayer(quarter);
  }
  // Must be set before setStart, because cut reads it for both the inset and the stroke width of
  // the mask.
  layer->linewidth = lineWidth;
  layer->setStart(0.01, 0.99);
  return layer;
}

std::vector<Color> QZGraintCircleLayer::graintFromColor(const Color& from, const Color& to, int count) {
  std::vector<Color> out;
  // A count of 0 gives the first colour alone, without dividing by zero.
  for (int i = 0; i <= count; ++i) out.push_back(midColorWithFromColor(from, to, count ? double(i) / count : 0));
  return out;
}

Color QZGraintCircleLayer::midColorWithFromColor(const Color& from, const Color& to, double p) {
  return Color{from.r + (to.r - from.r) * p, from.g + (to.g - from.g) * p, from.b + (to.b - from.b) * p,
               from.a + (to.a - from.a) * p};
}

std::vector<Point> QZGraintCircleLayer::positionArrayWithMainBounds(const Rect& b) {
  double w = b.size.width, h = b.size.height;
  return {{3 * w / 4, h / 4}, {3 * w / 4, 3 * h / 4}, {w / 4, 3 * h / 4}, {w / 4, h / 4}};
}

// Unit points within each quarter. The upper right one runs from its upper left corner, at 12
// o'clock, to its lower right corner, at 3 o'clock, where the next one begins.
std::vector<Point> QZGraintCircleLayer::startPoints() { return {{0, 0}, {1, 0}, {1, 1}, {0, 1}}; }
std::vector<Point> QZGraintCircleLayer::endPoints() { return {{1, 1}, {0, 1}, {0, 0}, {1, 0}}; }

void QZGraintCircleLayer::setStart(double start, double end) { cut(start, end, os::ui::LineCap::butt); }
void QZGraintCircleLayer::setStart(double start) { cut(start, 0.99, os::ui::LineCap::round); }
void QZGraintCircleLayer::setEnd(double end) { cut(0.01, end, os::ui::LineCap::round); }

void QZGraintCircleLayer::cut(double start, double end, os::ui::LineCap cap) {
  start_ = start;
  end_ = end;
  Rect b = bounds();
  double w = b.size.width - linewidth, h = b.size.height - linewidth;
  auto mask = std::make_shared<os::ui::ShapeLayer>();
  mask->setBounds(Rect(0, 0, w, h));
  mask->setPosition(Point{b.size.width / 2, b.size.height / 2});
  // A circle that begins at 12 o'clock and runs clockwise, so the fractions count from there.
  mask->setPath(os::ui::Path::arc(Point{w / 2, h / 2}, w / 2, -M_PI / 2, 3 * M_PI / 2, true));
  mask->setStrokeColor(Color::black());
  mask->setFillColor(std::nullopt);
  mask->setLineWidth(linewidth);
  mask->setLineCap(cap);
  mask->setStrokeStart(start);
  mask->setStrokeEnd(end);
  setMask(mask);
}
