#pragma once
// Geometry of the view tree: points, sizes, rectangles, edge insets and 2-D affine transforms.
// Coordinates are in points with y growing downwards, as on the phone.
#include <string>

#include "os/foundation/Value.h"

namespace os::ui {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct AffineTransform;

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point o, Size s) : origin(o), size(s) {}
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const;  // of the standardized rectangle (negative sizes flipped)
  double minY() const;
  double maxX() const;
  double maxY() const;
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  Point center() const { return {midX(), midY()}; }

  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
  bool contains(Point p) const;  // minX <= x < maxX, minY <= y < maxY
  bool contains(const Rect& r) const;
  bool intersects(const Rect& r) const;
  Rect intersection(const Rect& r) const;  // an empty rectangle when they do not meet
  Rect unionWith(const Rect& r) const;
  Rect standardized() const;
  Rect insetBy(double dx, double dy) const;
  Rect inset(const EdgeInsets& e) const;
  Rect offsetBy(double dx, double dy) const;
  Rect integral() const;  // smallest rectangle on whole numbers containing this one
  // Bounding box of the four corners after the transform.
  Rect applying(const AffineTransform& t) const;

  bool operator==(const Rect&) const = default;
};

struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
  static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians);

  bool isIdentity() const { return *this == AffineTransform{}; }
  // this followed by `t`.
  AffineTransform concat(const AffineTransform& t) const;
  AffineTransform translatedBy(double x, double y) const;  // translation first, then this
  AffineTransform scaledBy(double sx, double sy) const;
  AffineTransform rotatedBy(double radians) const;
  AffineTransform inverted() const;  // this itself when not invertible
  Point apply(Point p) const;
  Size apply(Size s) const;  // linear part only

  bool operator==(const AffineTransform&) const = default;
};

// Printed forms as the platform writes them: "{1, 2}", "{3, 4}", "{{1, 2}, {3, 4}}", "{1, 2, 3, 4}".
std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);
std::string toString(const EdgeInsets& e);

// Geometry carried in notification user information (keyboard frames): [x, y, width, height].
Value rectValue(const Rect& r);
Rect rectFromValue(const Value& v);  // a zero rectangle when the value is not a rectangle

}  // namespace os::ui
