/*
 * Records drawing commands in one list of elements and derives everything else from it. The shape
 * builders and addArc reduce to moves, lines, cubic curves and closes, so transforming and
 * measuring need to know only those four. length() and trimmed() work on the polylines from
 * flattened(), which makes their results approximations for curves. The drawing calls see to it
 * that a sub-path has a starting point before a line or curve is stored.
 */
#include "os/ui/Path.h"

#include <algorithm>
#include <cmath>

namespace os::ui {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Cubic approximation constant for a quarter circle.
double arcHandle(double sweep) { return 4.0 / 3.0 * std::tan(sweep / 4); }

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
double dist(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Splits the curve in half until each piece is nearly straight, and appends only the end point of
// each piece. The caller must already have put p0 in `out`.
void flattenCubic(Point p0, Point p1, Point p2, Point p3, double tol, std::vector<Point>& out, int depth = 0) {
  // Flat enough when the control points lie close to the chord.
  double dx = p3.x - p0.x, dy = p3.y - p0.y;
  // d1 and d2 are the control points' distances from the chord times the chord's length, so
  // comparing squares avoids a root. Chord (0,0) to (10,0), controls (3,0.02) and (7,0.02),
  // tolerance 0.05: (0.2 + 0.2)² = 0.16 is at most 0.0025 * 100 = 0.25, so it is flat.
  double d1 = std::abs((p1.x - p3.x) * dy - (p1.y - p3.y) * dx);
  double d2 = std::abs((p2.x - p3.x) * dy - (p2.y - p3.y) * dx);
  double len2 = dx * dx + dy * dy;
  bool flat = (d1 + d2) * (d1 + d2) <= tol * tol * std::max(len2, 1e-12);
  // The depth limit ends the recursion for input that never passes the test, such as NaN. A curve
  // that ends where it starts has no chord to measure against, so it counts as flat only when its
  // control polygon is shorter than the tolerance.
  if (depth > 16 || (flat && len2 > 0) || (len2 == 0 && dist(p0, p1) + dist(p1, p2) + dist(p2, p3) < tol)) {
    out.push_back(p3);
    return;
  }
  // De Casteljau's construction at t = 0.5: m lies on the curve, and the points on either side of
  // it are the controls of the two halves.
  Point p01 = lerp(p0, p1, .5), p12 = lerp(p1, p2, .5), p23 = lerp(p2, p3, .5);
  Point p012 = lerp(p01, p12, .5), p123 = lerp(p12, p23, .5), m = lerp(p012, p123, .5);
  flattenCubic(p0, p01, p012, m, tol, out, depth + 1);
  flattenCubic(m, p123, p23, p3, tol, out, depth + 1);
}
}  // namespace

Path Path::rect(const Rect& r) {
  Path p;
  p.addRect(r);
  return p;
}

Path Path::ovalIn(const Rect& r) {
  Path p;
  double rx = r.width() / 2, ry = r.height() / 2, cx = r.midX(), cy = r.midY();
  // About 0.5523 for a quarter turn. The four quarters start at the right-hand point and run
  // clockwise on screen.
  double k = arcHandle(kPi / 2);
  p.moveTo({cx + rx, cy});
  p.curveTo({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
  p.curveTo({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
  p.curveTo({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
  p.curveTo({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
  p.close();
  return p;
}

Path Path::roundedRect(const Rect& r, double cornerRadius) {
  return roundedRect(r, RectCorner::all, {cornerRadius, cornerRadius});
}

Path Path::roundedRect(const Rect& rect, RectCorners corners, Size radii) {
  // std::clamp needs an upper bound of at least 0, so the rectangle is standardized before its
  // half sizes are used.
  Rect r = rect.standardized();
  double rx = std::clamp(radii.width, 0.0, r.width() / 2), ry = std::clamp(radii.height, 0.0, r.height() / 2);
  // Corners are circular, with the smaller of the two clamped radii: a 100 by 20 rectangle with
  // radii of 30 gets rx = 30, ry = 10 and so corners of 10.
  double rad = std::min(rx, ry);
  auto radius = [&](RectCorners c) { return (corners & c) ? rad : 0.0; };
  Path p;
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  double tl = radius(RectCorner::topLeft), tr = radius(RectCorner::topRight);
  double br = radius(RectCorner::bottomRight), bl = radius(RectCorner::bottomLeft);
  p.moveTo({x0 + tl, y0});
  // With a radius of 0 the line runs to the corner itself and the arc is left out.
  p.lineTo({x1 - tr, y0});
  if (tr > 0) p.addArc({x1 - tr, y0 + tr}, tr, -kPi / 2, 0, true);
  p.lineTo({x1, y1 - br});
  if (br > 0) p.addArc({x1 - br, y1 - br}, br, 0, kPi / 2, true);
  p.lineTo({x0 + bl, y1});
  if (bl > 0) p.addArc({x0 + bl, y1 - bl}, bl, kPi / 2, kPi, true);
  p.lineTo({x0, y0 + tl});
  if (tl > 0) p.addArc({x0 + tl, y0 + tl}, tl, kPi, 3 * kPi / 2, true);
  p.close();
  return p;
}

Path Path::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  Path p;
  p.addArc(center, radius, startAngle, endAngle, clockwise);
  return p;
}

void Path::moveTo(Point p) { elements_.push_back({ElementType::moveTo, {p, {}, {}}}); }

void Path::lineTo(Point p) {
  if (!currentPoint()) {
    moveTo(p);
    return;
  }
  elements_.push_back({ElementType::lineTo, {p, {}, {}}});
}

void Path::curveTo(Point end, Point c1, Point c2) {
  // Without a current point the curve starts at its first control point.
  if (!currentPoint()) moveTo(c1);
  elements_.push_back({ElementType::curveTo, {c1, c2, end}});
}

void Path::quadCurveTo(Point end, Point control) {
  // Raises the quadratic to an exact cubic by placing each control two thirds of the way from an
  // end to the single control. Without a current point both the start and the first cubic control
  // are `control`, which is where curveTo() then moves to.
  Point start = currentPoint().value_or(control);
  curveTo(end, lerp(start, control, 2.0 / 3), lerp(end, control, 2.0 / 3));
}

void Path::addArc(Point c, double radius, double a0, double a1, bool clockwise) {
  // Normalise the sweep: clockwise (on screen, y down) means increasing angle.
  double sweep = a1 - a0;
  // The sign of the sweep must match the direction: from 0 to -π/2 clockwise becomes 3π/2, the
  // long way round. A sweep of exactly 2π is kept as a full circle, while 5π/2 is cut to π/2.
  if (clockwise) {
    while (sweep < 0) sweep += 2 * kPi;
    if (sweep > 2 * kPi) sweep = std::fmod(sweep, 2 * kPi);
  } else {
    while (sweep > 0) sweep -= 2 * kPi;
    if (sweep < -2 * kPi) sweep = std::fmod(sweep, 2 * kPi);
  }
  Point start{c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)};
  if (currentPoint())
    lineTo(start);
  else
    moveTo(start);
  // Uses pieces of at most a quarter turn, where the cubic stays close to the circle: 3π/2 gives
  // three. The 1e-9 keeps a rounding error from adding one more, and a zero sweep still gets one
  // piece.
  int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9)));
  double step = sweep / n;
  double k = arcHandle(step);
  double a = a0;
  for (int i = 0; i < n; ++i) {
    double b = a + step;
    Point p0{c.x + radius * std::cos(a), c.y + radius * std::sin(a)};
    Point p3{c.x + radius * std::cos(b), c.y + radius * std::sin(b)};
    // The handles lie along the tangents at both ends. An anticlockwise step makes k negative, so
    // the same formulas serve both directions.
    Point c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
    Point c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
    elements_.push_back({ElementType::curveTo, {c1, c2, p3}});
    a = b;
  }
}

void Path::addRect(const Rect& r) {
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  close();
}

void Path::addPath(const Path& other) { elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end()); }

void Path::close() {
  // Nothing is added to an empty path or straight after another close.
  if (!elements_.empty() && elements_.back().type != ElementType::close) elements_.push_back({ElementType::close, {}});
}

// Replays the whole list, so the cost grows with the number of elements. After a close the point
// is back at the start of that sub-path.
std::optional<Point> Path::currentPoint() const {
  std::optional<Point> start, cur;
  for (auto& e : elements_) {
    switch (e.type) {
      case ElementType::moveTo: start = cur = e.points[0]; break;
      case ElementType::lineTo: cur = e.points[0]; break;
      case ElementType::curveTo: cur = e.points[2]; break;
      case ElementType::close: cur = start; break;
    }
  }
  return cur;
}

Rect Path::bounds() const {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (auto& e : elements_) {
    // A close has no points of its own; counting its zeroed slots would pull the origin into the
    // bounds.
    int n = e.type == ElementType::curveTo ? 3 : e.type == ElementType::close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      Point p = e.points[i];
      if (!any) {
        x0 = x1 = p.x;
        y0 = y1 = p.y;
        any = true;
      }
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Path Path::applying(const AffineTransform& t) const {
  Path p = *this;
  for (auto& e : p.elements_)
    for (auto& pt : e.points) pt = t.apply(pt);
  return p;
}

std::vector<Path::Polyline> Path::flattened(double tolerance) const {
  std::vector<Polyline> out;
  Point start{}, cur{};
  for (auto& e : elements_) {
    switch (e.type) {
      case ElementType::moveTo:
        out.push_back({{e.points[0]}, false});
        start = cur = e.points[0];
        break;
      case ElementType::lineTo:
        if (out.empty()) out.push_back({{cur}, false});
        out.back().points.push_back(e.points[0]);
        cur = e.points[0];
        break;
      case ElementType::curveTo:
        if (out.empty()) out.push_back({{cur}, false});
        flattenCubic(cur, e.points[0], e.points[1], e.points[2], tolerance, out.back().points);
        cur = e.points[2];
        break;
      case ElementType::close:
        if (!out.empty()) {
          out.back().closed = true;
          cur = start;
          // A later drawing command without moveTo starts from the closed sub-path's start.
          out.push_back({{start}, false});
        }
        break;
    }
  }
  // Drops the lone points left by a moveTo that draws nothing or by the list opened after a close.
  // A plain rectangle yields four points marked closed and then its start alone, which goes.
  out.erase(std::remove_if(out.begin(), out.end(), [](const Polyline& p) { return p.points.size() < 2 && !p.closed; }),
            out.end());
  return out;
}

namespace {
double polyLength(const Path::Polyline& p) {
  double len = 0;
  for (size_t i = 1; i < p.points.size(); ++i) len += dist(p.points[i - 1], p.points[i]);
  // A closed polyline does not repeat its first point, so the closing side is added here.
  if (p.closed && p.points.size() > 1) len += dist(p.points.back(), p.points.front());
  return len;
}
}  // namespace

double Path::length() const {
  double len = 0;
  for (auto& p : flattened()) len += polyLength(p);
  return len;
}

Path Path::trimmed(double start, double end) const {
  start = std::clamp(start, 0.0, 1.0);
  end = std::clamp(end, 0.0, 1.0);
  Path out;
  if (end <= start) return out;
  auto polys = flattened();
  double total = 0;
  for (auto& p : polys) total += polyLength(p);
  // A path without length gives an empty result, even for the full range.
  if (total <= 0) return out;
  // The full range returns the original elements, curves included; other ranges come back as open
  // polylines.
  if (start <= 0 && end >= 1) return *this;
  // On a 10 by 10 rectangle at the origin, 0.125 to 0.375 means 5 to 15 of 40: the result moves to
  // (5,0), then draws to (10,0) and (10,5).
  double from = start * total, to = end * total, walked = 0;
  for (auto& poly : polys) {
    std::vector<Point> pts = poly.points;
    if (poly.closed) pts.push_back(pts.front());
    // Reset for each sub-path, so that a gap between two is not bridged by a line.
    bool open = false;
    for (size_t i = 1; i < pts.size(); ++i) {
      double seg = dist(pts[i - 1], pts[i]);
      double s0 = walked, s1 = walked + seg;
      walked = s1;
      // Zero-length segments are skipped, as they would divide by zero below. The break leaves
      // just this sub-path, but `walked` is already past `to`, so later ones end at their first
      // segment.
      if (s1 < from || s0 > to || seg == 0) {
        if (s0 > to) break;
        continue;
      }
      double t0 = std::max(0.0, (from - s0) / seg), t1 = std::min(1.0, (to - s0) / seg);
      if (!open) {
        out.moveTo(lerp(pts[i - 1], pts[i], t0));
        open = true;
      }
      out.lineTo(lerp(pts[i - 1], pts[i], t1));
    }
  }
  return out;
}

// Compares element by element, so the same outline built from different commands is unequal.
bool Path::operator==(const Path& o) const {
  if (elements_.size() != o.elements_.size()) return false;
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i].type != o.elements_[i].type) return false;
    for (int k = 0; k < 3; ++k)
      if (!(elements_[i].points[k] == o.elements_[i].points[k])) return false;
  }
  return true;
}

}  // namespace os::ui
