/*
 * Computes with rectangles and affine transforms in doubles and converts the geometry types to
 * text and, for rectangles, to and from a Value. Bounds queries, containment and intersection go
 * through minX, minY, maxX and maxY, so a negative width or height still describes a real area,
 * while inset and offsetBy work on the stored fields. Transforms treat points as row vectors: in a
 * concat the left operand acts first, and the translatedBy, scaledBy and rotatedBy helpers rest on
 * that order.
 */
#include "os/ui/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace os::ui {

namespace {
std::string num(double v) {
  if (v == 0) v = 0;  // no "-0"
  char buf[64];
  // Six significant digits without trailing zeros: 3.0 prints as 3, 1234567 as 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
}  // namespace

// A negative size extends towards smaller coordinates: x 10 with width -4 gives minX 6 and maxX
// 10.
double Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
double Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
double Rect::maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
double Rect::maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }

Rect Rect::standardized() const { return Rect(minX(), minY(), std::abs(size.width), std::abs(size.height)); }

// Half-open edges give a point on the border between two adjacent rectangles to just one of them.
bool Rect::contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

// Far edges are inclusive here, unlike for a point, so a rectangle contains itself.
bool Rect::contains(const Rect& r) const {
  return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

Rect Rect::intersection(const Rect& r) const {
  double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
  double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
  // Rectangles that merely share an edge do not meet, and the result drops their position.
  if (x1 <= x0 || y1 <= y0) return Rect();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& r) const {
  // An empty operand must not stretch the result towards its origin.
  if (isEmpty()) return r.standardized();
  if (r.isEmpty()) return standardized();
  double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
  double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::insetBy(double dx, double dy) const {
  Rect s = standardized();
  return Rect(s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy);
}

Rect Rect::inset(const EdgeInsets& e) const {
  return Rect(origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom);
}

Rect Rect::offsetBy(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }

// Rounds the edges, not the size: x 1.5 with width 2 spans 1.5 to 3.5 and becomes 1 to 4, width 3.
Rect Rect::integral() const {
  double x0 = std::floor(minX()), y0 = std::floor(minY());
  double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Any corner can become an extreme after a rotation or flip, so all four are compared.
Rect Rect::applying(const AffineTransform& t) const {
  Point ps[4] = {t.apply(Point{minX(), minY()}), t.apply(Point{maxX(), minY()}), t.apply(Point{minX(), maxY()}),
                 t.apply(Point{maxX(), maxY()})};
  double x0 = ps[0].x, x1 = ps[0].x, y0 = ps[0].y, y1 = ps[0].y;
  for (auto& p : ps) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

AffineTransform AffineTransform::rotation(double r) {
  double c = std::cos(r), s = std::sin(r);
  return {c, s, -s, c, 0, 0};
}

// This translation passes through t's linear part: moving by 5 and then scaling by 2 gives tx 10.
AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
          c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::translatedBy(double x, double y) const { return translation(x, y).concat(*this); }
AffineTransform AffineTransform::scaledBy(double sx, double sy) const { return scale(sx, sy).concat(*this); }
AffineTransform AffineTransform::rotatedBy(double r) const { return rotation(r).concat(*this); }

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  // The limit is absolute: scaling both axes by 1e-7 gives 1e-14 and counts as not invertible.
  if (std::abs(det) < 1e-12) return *this;
  AffineTransform r{d / det, -b / det, -c / det, a / det, 0, 0};
  // Needs the inverted linear part first. For scale 2 with tx 10, r.a is 0.5 and r.tx is -5, so 16
  // maps back to 3.
  r.tx = -(tx * r.a + ty * r.c);
  r.ty = -(tx * r.b + ty * r.d);
  return r;
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

std::string toString(Point p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }
std::string toString(Size s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }
std::string toString(const Rect& r) { return "{" + toString(r.origin) + ", " + toString(r.size) + "}"; }
std::string toString(const EdgeInsets& e) {
  return "{" + num(e.top) + ", " + num(e.left) + ", " + num(e.bottom) + ", " + num(e.right) + "}";
}

Value rectValue(const Rect& r) { return Value::array({r.origin.x, r.origin.y, r.size.width, r.size.height}); }

Rect rectFromValue(const Value& v) {
  // The size is checked before indexing; integer elements are accepted and converted to double.
  if (!v.is_array() || v.size() != 4) return Rect();
  for (auto& e : v)
    if (!e.is_number()) return Rect();
  return Rect(v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>());
}

}  // namespace os::ui
