#pragma once
// Vector paths (the drawing data of shape layers and custom drawing): sub-paths of lines, cubic
// curves and arcs. Angles are radians, 0 pointing right; "clockwise" is as seen on screen (y down).
#include <optional>
#include <vector>

#include "os/ui/Geometry.h"

namespace os::ui {

// Corners for rounded rectangles and masked layer corners.
using RectCorners = unsigned;
namespace RectCorner {
constexpr RectCorners topLeft = 1, topRight = 2, bottomLeft = 4, bottomRight = 8, all = 15;
}

class Path {
 public:
  enum class ElementType { moveTo, lineTo, curveTo, close };
  struct Element {
    ElementType type;
    Point points[3];  // moveTo/lineTo: [0]; curveTo: control 1, control 2, end
  };

  Path() = default;
  static Path rect(const Rect& r);
  static Path ovalIn(const Rect& r);
  // Starts at the top edge right of the top-left corner and runs clockwise, like the platform's
  // rounded rectangle; a radius of half the width therefore starts a circle at 12 o'clock.
  static Path roundedRect(const Rect& r, double cornerRadius);
  static Path roundedRect(const Rect& r, RectCorners corners, Size radii);
  static Path arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point end, Point control1, Point control2);
  void quadCurveTo(Point end, Point control);
  // Adds an arc; joins it with a line from the current point when there is one.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& r);
  void addPath(const Path& other);
  void close();
  void removeAll() { elements_.clear(); }

  bool isEmpty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  std::optional<Point> currentPoint() const;
  Rect bounds() const;  // of all points including control points
  Path applying(const AffineTransform& t) const;

  // The path as polylines (curves flattened to within `tolerance` points), one per sub-path.
  struct Polyline {
    std::vector<Point> points;
    bool closed = false;
  };
  std::vector<Polyline> flattened(double tolerance = 0.05) const;
  double length() const;
  // The part between two fractions of the length (0..1), as drawn by strokeStart/strokeEnd.
  Path trimmed(double start, double end) const;

  bool operator==(const Path&) const;

 private:
  std::vector<Element> elements_;
};

}  // namespace os::ui
