#pragma once
// A ring coloured by a sweep from one colour to another once around from 12 o'clock, cut to an arc
// between a start and an end fraction by a stroked circular mask. Main thread only.
#include <memory>
#include <vector>

#include "os/ui/Color.h"
#include "os/ui/Geometry.h"
#include "os/ui/Layer.h"

class QZGraintCircleLayer : public os::ui::Layer {
 public:
  static std::shared_ptr<QZGraintCircleLayer> initGraintCircleWithBounds(const os::ui::Rect& bounds,
                                                                       os::ui::Point position,
                                                                       const os::ui::Color& fromColor,
                                                                       const os::ui::Color& toColor, double lineWidth);
  double linewidth = 0;

  // A new mask showing the ring from `start` to `end` (fractions of a turn from 12 o'clock, clockwise).
  void setStart(double start, double end);  // butt caps
  void setStart(double start);              // round caps, end 0.99
  void setEnd(double end);                  // round caps, start 0.01
  double arcStart() const { return start_; }
  double arcEnd() const { return end_; }

  // count + 1 colours in even steps from the first to the second.
  static std::vector<os::ui::Color> graintFromColor(const os::ui::Color& from, const os::ui::Color& to, int count);
  static os::ui::Color midColorWithFromColor(const os::ui::Color& from, const os::ui::Color& to, double progress);
  // The centres of the four quarter layers, clockwise from the upper right.
  static std::vector<os::ui::Point> positionArrayWithMainBounds(const os::ui::Rect& bounds);
  static std::vector<os::ui::Point> startPoints();
  static std::vector<os::ui::Point> endPoints();

 private:
  void cut(double start, double end, os::ui::LineCap cap);
  double start_ = 0.01, end_ = 0.99;
};
