#include "os/ui/Snapshot.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <unordered_map>

#include "os/ui/Canvas.h"
#include "os/ui/ImageView.h"
#include "os/ui/Layer.h"
#include "os/ui/Label.h"
#include "os/ui/MarqueeLabel.h"

namespace os::ui {

namespace detail {
ImageRef imageOfSurface(cairo_surface_t* surface, double scale);              // GraphicsContext.cpp
void argbToRgba(const unsigned char* src, uint8_t* dst, size_t count);        // GraphicsContext.cpp
std::string encodePng(int width, int height, bool opaque, const std::function<void(int, uint8_t*)>& row);  // Image.cpp
uint8_t straightChannel(unsigned c, unsigned a);                              // Image.cpp
bool allOpaque(const uint8_t* rgba, size_t count);                            // Image.cpp
void packArgbToRgb(const uint8_t* argb, uint8_t* rgb, int count);             // Image.cpp
}  // namespace detail

namespace detail {
cairo_surface_t* surfaceOf(const Image& image);
bool& viewDrewNothing();  // View.cpp: View::draw() of a view that draws nothing of its own ran
void pathTo(cairo_t* cr, const Path& p);
}  // namespace detail

namespace {

// A box in device pixels (empty when x0 >= x1 or y0 >= y1).
struct DeviceBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool isEmpty() const { return !(x0 < x1 && y0 < y1); }
  void add(const DeviceBox& o) {
    if (o.isEmpty()) return;
    if (isEmpty()) {
      *this = o;
      return;
    }
    x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0), x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
  }
  DeviceBox clippedTo(const DeviceBox& c) const {
    DeviceBox r{std::max(x0, c.x0), std::max(y0, c.y0), std::min(x1, c.x1), std::min(y1, c.y1)};
    return r.isEmpty() ? DeviceBox{} : r;
  }
  bool operator==(const DeviceBox&) const = default;
};

// The device box of `r` (user coordinates of `m`).
DeviceBox boxOf(const cairo_matrix_t& m, const Rect& r) {
  if (r.isEmpty()) return {};
  double xs[4] = {r.minX(), r.maxX(), r.minX(), r.maxX()}, ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
  DeviceBox box;
  for (int i = 0; i < 4; ++i) {
    cairo_matrix_transform_point(&m, &xs[i], &ys[i]);
    if (i == 0) {
      box = {xs[0], ys[0], xs[0], ys[0]};
      continue;
    }
    box.x0 = std::min(box.x0, xs[i]), box.x1 = std::max(box.x1, xs[i]);
    box.y0 = std::min(box.y0, ys[i]), box.y1 = std::max(box.y1, ys[i]);
  }
  return box;
}

// While a frame is drawn: a part of it known to hold one opaque colour, filled as whole pixels, and
// what has been drawn over it since. An opaque layer of that colour filling whole pixels inside it,
// where nothing was drawn over, would leave every pixel as it is (a white cell on a white table), so
// it is not filled again. Followed only where what is drawn lands on whole pixels: not inside a group
// (opacity, a mask: it starts clear) or a clip with rounded corners or edges inside pixels.
struct SolidArea {
  bool known = false;
  DeviceBox box;
  Color color;
  std::vector<DeviceBox> drawnOver;
  DeviceBox clip;     // the clip, as whole device pixels
  int untracked = 0;  // groups and clips not of whole pixels around what is drawn now

  bool tracking() const { return untracked == 0; }
  bool holds(const DeviceBox& r, const Color& c) const {
    if (!known || !(c == color) || r.x0 < box.x0 || r.y0 < box.y0 || r.x1 > box.x1 || r.y1 > box.y1) return false;
    for (const auto& d : drawnOver)
      if (d.x0 < r.x1 && r.x0 < d.x1 && d.y0 < r.y1 && r.y0 < d.y1) return false;
    return true;
  }
  void filled(const DeviceBox& r, const Color& c) {
    if (!known || (r.x0 <= box.x0 && r.y0 <= box.y0 && r.x1 >= box.x1 && r.y1 >= box.y1)) {
      known = true, box = r, color = c;
      drawnOver.clear();
      return;
    }
    if (c == color) {  // what was drawn over inside it is gone
      std::erase_if(drawnOver, [&](const DeviceBox& d) { return d.x0 >= r.x0 && d.y0 >= r.y0 && d.x1 <= r.x1 && d.y1 <= r.y1; });
      return;
    }
    drawn(r);
  }
  void drawn(const DeviceBox& r) {
    if (known && !r.isEmpty()) drawnOver.push_back(r);
  }
};
thread_local SolidArea* tSolid = nullptr;

// The current user space's rectangle `r` as whole device pixels, when it is one: no rotation or
// skew, every edge on a pixel's edge (its fill covers those pixels wholly and no other).
bool wholePixels(cairo_t* cr, const Rect& r, DeviceBox* out) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || r.isEmpty()) return false;
  DeviceBox box = boxOf(m, r);
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-7; };
  if (!whole(box.x0) || !whole(box.y0) || !whole(box.x1) || !whole(box.y1)) return false;
  *out = DeviceBox{std::round(box.x0), std::round(box.y0), std::round(box.x1), std::round(box.y1)};
  return !out->isEmpty();
}

// Notes on the solid area that `r` (current user space) was drawn over.
// (Also inside groups and odd clips: what lands there is over the area all the same.)
bool followingSolid() { return tSolid && tSolid->known; }
void drawnOver(cairo_t* cr, const Rect& r) {
  if (!followingSolid()) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  tSolid->drawn(boxOf(m, r.insetBy(-1, -1)));
}

// How far a layer's shadow reaches past its bounds.
double shadowMargin(const Layer& l) {
  if (l.shadowOpacity() <= 0 || !l.shadowColor()) return 0;
  return 1 + std::max(std::abs(l.shadowOffset().width), std::abs(l.shadowOffset().height)) + std::max(0.0, l.shadowRadius());
}

Path outline(const Layer& l, const Rect& r) {
  if (l.cornerRadius() <= 0) return Path::rect(r);
  return Path::roundedRect(r, l.maskedCorners(), {l.cornerRadius(), l.cornerRadius()});
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void drawShadow(cairo_t* cr, const Layer& l, const Rect& local) {
  if (l.shadowOpacity() <= 0 || !l.shadowColor()) return;
  if (!l.shadowPath() && !l.backgroundColor()) return;  // no shape to cast a shadow from
  Color c = *l.shadowColor();
  Path shape = l.shadowPath() ? *l.shadowPath() : outline(l, local);
  // The shape blurred by averaging copies spread over the radius (added up in an alpha group).
  double radius = std::max(0.0, l.shadowRadius());
  int k = radius > 0 ? std::min(7, 2 * static_cast<int>(std::ceil(radius)) + 1) : 1;
  cairo_save(cr);
  cairo_translate(cr, l.shadowOffset().width, l.shadowOffset().height);
  cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
  cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      double dx = k == 1 ? 0 : -radius + 2 * radius * i / (k - 1);
      double dy = k == 1 ? 0 : -radius + 2 * radius * j / (k - 1);
      cairo_save(cr);
      cairo_translate(cr, dx, dy);
      detail::pathTo(cr, shape);
      cairo_set_source_rgba(cr, 0, 0, 0, 1.0 / (k * k));
      cairo_fill(cr);
      cairo_restore(cr);
    }
  }
  cairo_pattern_t* mask = cairo_pop_group(cr);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * l.shadowOpacity());
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
  cairo_restore(cr);
}

void drawShape(cairo_t* cr, const ShapeLayer& s) {
  if (!s.path() || s.path()->isEmpty()) return;
  if (s.fillColor() && s.fillColor()->a > 0) {
    detail::pathTo(cr, *s.path());
    cairo_set_fill_rule(cr, s.fillRule() == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setColor(cr, *s.fillColor());
    cairo_fill(cr);
  }
  // A running stroke animation (a ring filling up) is drawn where it stands now.
  auto shown = [&s](const char* keyPath, double model) {
    Value v = s.presentationValue(keyPath);
    return v.is_number() ? v.get<double>() : model;
  };
  double strokeStart = shown("strokeStart", s.strokeStart()), strokeEnd = shown("strokeEnd", s.strokeEnd());
  if (s.strokeColor() && s.strokeColor()->a > 0 && s.lineWidth() > 0 && strokeEnd > strokeStart) {
    Path p = (strokeStart > 0 || strokeEnd < 1) ? s.path()->trimmed(strokeStart, strokeEnd) : *s.path();
    detail::pathTo(cr, p);
    cairo_set_line_width(cr, s.lineWidth());
    cairo_set_line_cap(cr, s.lineCap() == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                           : s.lineCap() == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.lineJoin() == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : s.lineJoin() == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, s.miterLimit());
    const auto& dash = s.lineDashPattern();
    cairo_set_dash(cr, dash.empty() ? nullptr : dash.data(), static_cast<int>(dash.size()), s.lineDashPhase());
    setColor(cr, *s.strokeColor());
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

void drawGradient(cairo_t* cr, const GradientLayer& g, const Rect& b) {
  const auto& colors = g.colors();
  if (colors.empty()) return;
  double w = b.width(), h = b.height();
  Point s{b.minX() + g.startPoint().x * w, b.minY() + g.startPoint().y * h};
  Point e{b.minX() + g.endPoint().x * w, b.minY() + g.endPoint().y * h};
  cairo_pattern_t* pat = g.type() == GradientLayer::Type::radial
                             ? cairo_pattern_create_radial(s.x, s.y, 0, s.x, s.y, std::hypot(e.x - s.x, e.y - s.y))
                             : cairo_pattern_create_linear(s.x, s.y, e.x, e.y);
  const auto& loc = g.locations();
  for (size_t i = 0; i < colors.size(); ++i) {
    double t = i < loc.size() ? loc[i] : (colors.size() == 1 ? 0 : double(i) / (colors.size() - 1));
    cairo_pattern_add_color_stop_rgba(pat, t, colors[i].r, colors[i].g, colors[i].b, colors[i].a);
  }
  cairo_rectangle(cr, b.x(), b.y(), w, h);
  cairo_set_source(cr, pat);
  cairo_fill(cr);
  cairo_pattern_destroy(pat);
}

void renderLayer(cairo_t* cr, const Layer& l, double scale, bool root);

constexpr double kClockMoverInterval = 1.0 / 30;  // seconds between frames of clock-moved views alone

// Draws the layer's content in its local frame coordinates ((0,0) = top-left of the layer).
void renderContent(cairo_t* cr, const Layer& l, double scale) {
  Rect b = l.bounds();
  Rect local(0, 0, b.width(), b.height());
  SolidArea* solid = tSolid && tSolid->tracking() ? tSolid : nullptr;
  if (l.shadowOpacity() > 0 && l.shadowColor() && (l.shadowPath() || l.backgroundColor())) {
    drawShadow(cr, l, local);
    if (followingSolid()) {
      double m = shadowMargin(l);
      drawnOver(cr, l.shadowPath() ? l.shadowPath()->bounds().insetBy(-m, -m) : local.insetBy(-m, -m));
    }
  }
  Path shape = outline(l, local);
  if (l.backgroundColor() && l.backgroundColor()->a > 0) {
    const Color color = *l.backgroundColor();
    DeviceBox pixels;
    const bool whole = solid && color.a >= 1 && l.cornerRadius() <= 0 && wholePixels(cr, local, &pixels);
    if (whole) pixels = pixels.clippedTo(solid->clip);
    if (!(whole && solid->holds(pixels, color))) {
      detail::pathTo(cr, shape);
      setColor(cr, color);
      cairo_fill(cr);
      if (whole && !pixels.isEmpty()) solid->filled(pixels, color);
      else drawnOver(cr, local);
    }
  }
  cairo_save(cr);
  const DeviceBox outerClip = tSolid ? tSolid->clip : DeviceBox{};
  bool clipUntracked = false;
  if (l.masksToBounds()) {
    detail::pathTo(cr, shape);
    cairo_clip(cr);
    if (tSolid) {
      DeviceBox inside;
      if (l.cornerRadius() <= 0 && wholePixels(cr, local, &inside)) {
        tSolid->clip = tSolid->clip.clippedTo(inside);
      } else {
        clipUntracked = true;
        ++tSolid->untracked;
      }
    }
  }
  if (l.contents()) {
    Canvas canvas(cr, scale);
    canvas.drawImage(*l.contents(), local);
    drawnOver(cr, local);
  }
  cairo_translate(cr, -b.origin.x, -b.origin.y);  // from here on: the layer's bounds coordinates
  if (View* v = l.owningView()) {
    cairo_save(cr);
    Canvas canvas(cr, scale);
    detail::viewDrewNothing() = false;
    v->draw(canvas, b);
    const bool drewNothing = detail::viewDrewNothing();
    cairo_restore(cr);
    if (!drewNothing && followingSolid()) drawnOver(cr, v->drawnExtent());
  }
  if (auto* s = dynamic_cast<const ShapeLayer*>(&l)) {
    drawShape(cr, *s);
    if (followingSolid() && s->path()) {
      double m = s->lineWidth() * std::max(1.0, s->miterLimit()) / 2 + 1;
      drawnOver(cr, s->path()->bounds().insetBy(-m, -m));
    }
  }
  if (auto* g = dynamic_cast<const GradientLayer*>(&l)) {
    drawGradient(cr, *g, b);
    drawnOver(cr, b);
  }
  const auto& sublayers = l.sublayers();
  bool ordered = true;  // by zPosition already (as they nearly always are: all at 0)
  for (size_t i = 1; i < sublayers.size() && ordered; ++i) ordered = sublayers[i - 1]->zPosition() <= sublayers[i]->zPosition();
  if (ordered) {
    for (const auto& sub : sublayers) renderLayer(cr, *sub, scale, false);
  } else {
    std::vector<LayerRef> subs = sublayers;
    std::stable_sort(subs.begin(), subs.end(), [](const LayerRef& a, const LayerRef& c) { return a->zPosition() < c->zPosition(); });
    for (auto& sub : subs) renderLayer(cr, *sub, scale, false);
  }
  cairo_restore(cr);
  if (tSolid) {
    tSolid->clip = outerClip;
    if (clipUntracked) --tSolid->untracked;
  }
  if (l.borderWidth() > 0 && l.borderColor().a > 0) {
    // The border lies inside the bounds, over the sublayers.
    double bw = l.borderWidth();
    Rect inner = local.insetBy(bw / 2, bw / 2);
    Path p = l.cornerRadius() > 0
                 ? Path::roundedRect(inner, l.maskedCorners(), {std::max(0.0, l.cornerRadius() - bw / 2), std::max(0.0, l.cornerRadius() - bw / 2)})
                 : Path::rect(inner);
    detail::pathTo(cr, p);
    cairo_set_line_width(cr, bw);
    setColor(cr, l.borderColor());
    cairo_stroke(cr);
    drawnOver(cr, local);
  }
}

// Whether a layer that clips to its bounds (at (0, 0), its size, in the current user space) can show
// anything inside the clip: its content and sublayers stay inside its bounds, its shadow stays within
// the shadow's offset and radius of them. Skipping the others leaves a part of a frame (a marquee's
// strip) from drawing the screen's clipped lists and pages that lie elsewhere.
bool mayShowInClip(cairo_t* cr, const Layer& l, const Rect& b) {
  // Exact: a shape covers (partly) only the pixels it overlaps, so a layer that ends where the clip
  // begins shows nothing in it.
  double margin = shadowMargin(l);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  return !(x1 <= -margin || y1 <= -margin || x0 >= b.width() + margin || y0 >= b.height() + margin);
}

// Whether a label with nothing under it stands so far outside the clip that nothing of it can show
// there: laying its text out only to have every glyph clipped away was most of what drawing a
// marquee's strip cost on a screen full of labels. Its text may spill past its bounds (a text taller
// than the label is centred on it, glyphs overhang their boxes), so only a label more than its own
// height and 20 points (plus its shadow) away from the clip is passed over.
bool isLabelFarOutsideClip(cairo_t* cr, const Layer& l, const Rect& b) {
  if (!l.sublayers().empty() || l.mask() || !dynamic_cast<const Label*>(l.owningView())) return false;
  double margin = b.height() + 20 + shadowMargin(l);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  // The layer's box is at (0, 0), its size, in the current user space (as for mayShowInClip).
  return x1 <= -margin || y1 <= -margin || x0 >= b.width() + margin || y0 >= b.height() + margin;
}

void renderLayer(cairo_t* cr, const Layer& l, double scale, bool root) {
  if (l.isHidden() || l.opacity() <= 0) return;
  cairo_save(cr);
  Rect b = l.bounds();
  if (!root) {
    cairo_translate(cr, l.position().x, l.position().y);
    AffineTransform t = l.affineTransform();
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -l.anchorPoint().x * b.width(), -l.anchorPoint().y * b.height());
  }
  if (l.masksToBounds() && !mayShowInClip(cr, l, b)) {
    cairo_restore(cr);
    return;
  }
  if (isLabelFarOutsideClip(cr, l, b)) {
    cairo_restore(cr);
    return;
  }
  bool group = l.opacity() < 1 || l.mask();
  if (group) {
    cairo_push_group(cr);
    if (tSolid) ++tSolid->untracked;
  }
  renderContent(cr, l, scale);
  if (group) {
    if (tSolid) {
      // What the group painted over the frame is not followed: nothing is known from here on.
      --tSolid->untracked;
      tSolid->known = false;
    }
    cairo_pattern_t* content = cairo_pop_group(cr);
    if (auto mask = l.mask()) {
      cairo_push_group(cr);
      cairo_save(cr);
      cairo_translate(cr, -b.origin.x, -b.origin.y);
      renderLayer(cr, *mask, scale, false);
      cairo_restore(cr);
      cairo_pattern_t* maskPattern = cairo_pop_group(cr);
      cairo_push_group(cr);
      cairo_set_source(cr, content);
      cairo_mask(cr, maskPattern);
      cairo_pattern_destroy(maskPattern);
      cairo_pattern_destroy(content);
      content = cairo_pop_group(cr);
    }
    cairo_set_source(cr, content);
    cairo_paint_with_alpha(cr, l.opacity());
    cairo_pattern_destroy(content);
  }
  cairo_restore(cr);
}

void pixelSize(const Layer& layer, double scale, int* w, int* h) {
  Rect b = layer.bounds();
  *w = std::max(1, static_cast<int>(std::ceil(b.width() * scale - 1e-9)));
  *h = std::max(1, static_cast<int>(std::ceil(b.height() * scale - 1e-9)));
}

// Whether the layer, drawn as a frame's root, fills every pixel of a w x h frame with one opaque
// colour before anything else: then clearing the frame first changes nothing.
bool fillsWholeFrame(const Layer& layer, double scale, int w, int h) {
  if (layer.isHidden() || layer.opacity() < 1 || layer.mask() || shadowMargin(layer) > 0) return false;
  if (!layer.backgroundColor() || layer.backgroundColor()->a < 1 || layer.cornerRadius() > 0) return false;
  return layer.bounds().width() * scale == w && layer.bounds().height() * scale == h;
}

// `surface` (kept between frames; made again when the size differs) cleared and drawn into; with
// `part`, only that part of the kept surface is cleared and drawn again (the rest stays as it was).
void render(const Layer& layer, double scale, cairo_surface_t*& surface, const PixelRect* part = nullptr) {
  int w = 0, h = 0;
  pixelSize(layer, scale, &w, &h);
  if (surface && (cairo_image_surface_get_width(surface) != w || cairo_image_surface_get_height(surface) != h)) {
    cairo_surface_destroy(surface);
    surface = nullptr;
    part = nullptr;
  }
  if (!surface) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);  // starts transparent
    part = nullptr;
  } else if (!fillsWholeFrame(layer, scale, w, h)) {
    cairo_surface_flush(surface);
    if (unsigned char* data = cairo_image_surface_get_data(surface)) {
      size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
      if (!part) {
        std::memset(data, 0, stride * static_cast<size_t>(h));
      } else {
        for (int y = part->y; y < part->y + part->height; ++y) {
          std::memset(data + stride * static_cast<size_t>(y) + static_cast<size_t>(part->x) * 4, 0,
                      static_cast<size_t>(part->width) * 4);
        }
      }
    }
    cairo_surface_mark_dirty(surface);
  } else {
    cairo_surface_flush(surface);
    cairo_surface_mark_dirty(surface);
  }
  cairo_t* cr = cairo_create(surface);
  if (part) {
    cairo_rectangle(cr, part->x, part->y, part->width, part->height);
    cairo_clip(cr);
  }
  cairo_scale(cr, scale, scale);
  SolidArea solid;
  solid.clip = part ? DeviceBox{double(part->x), double(part->y), double(part->x + part->width), double(part->y + part->height)}
                    : DeviceBox{0, 0, double(w), double(h)};
  SolidArea* outer = tSolid;
  tSolid = &solid;
  renderLayer(cr, layer, scale, true);
  tSolid = outer;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

// The surface snapshots draw into, one per thread, kept for the next snapshot.
struct SnapshotSurface {
  cairo_surface_t* surface = nullptr;
  bool inUse = false;  // a snapshot taken while drawing one gets a surface of its own
  ~SnapshotSurface() {
    if (surface) cairo_surface_destroy(surface);
  }
};

// A snapshot drawn into the thread's kept surface, or into a fresh one while that is in use.
class SnapshotDrawing {
 public:
  SnapshotDrawing(const Layer& layer, double scale) : kept_(kept()), reuse_(!kept_.inUse) {
    kept_.inUse = true;
    render(layer, scale, reuse_ ? kept_.surface : fresh_);
  }
  ~SnapshotDrawing() {
    if (reuse_) kept_.inUse = false;
    if (fresh_) cairo_surface_destroy(fresh_);
  }
  SnapshotDrawing(const SnapshotDrawing&) = delete;
  SnapshotDrawing& operator=(const SnapshotDrawing&) = delete;
  cairo_surface_t* surface() const { return reuse_ ? kept_.surface : fresh_; }

 private:
  static SnapshotSurface& kept() {
    thread_local SnapshotSurface surface;
    return surface;
  }
  SnapshotSurface& kept_;
  bool reuse_;
  cairo_surface_t* fresh_ = nullptr;
};

}  // namespace

ImageRef snapshotImage(const Layer& layer, double scale) {
  SnapshotDrawing drawing(layer, scale);
  return detail::imageOfSurface(drawing.surface(), scale);
}

ImageRef snapshotImage(const View& view, double scale) {
  const_cast<View&>(view).layoutIfNeeded();
  return snapshotImage(view.layer(), scale);
}

// Encoded straight from the kept surface's ARGB words: no image of its own, no RGBA copy.
std::string snapshot(const View& view, double scale) {
  const_cast<View&>(view).layoutIfNeeded();
  SnapshotDrawing drawing(view.layer(), scale);
  cairo_surface_t* surface = drawing.surface();
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  auto word = [&](int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, data + stride * static_cast<size_t>(y) + static_cast<size_t>(x) * 4, 4);
    return v;
  };
  constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  bool opaque = true;
  for (int y = 0; y < h && opaque; ++y) {
    if constexpr (kLittleEndian) {  // a word's alpha is its fourth byte, where RGBA has it
      opaque = detail::allOpaque(data + stride * static_cast<size_t>(y), static_cast<size_t>(w));
    } else {
      for (int x = 0; x < w && opaque; ++x) opaque = (word(x, y) >> 24) == 255;
    }
  }
  std::function<void(int, uint8_t*)> row = [&](int y, uint8_t* out) {
    if (opaque) {  // every pixel as it is, its alpha dropped
      detail::packArgbToRgb(data + stride * static_cast<size_t>(y), out, w);
      return;
    }
    for (int x = 0; x < w; ++x) {
      uint32_t v = word(x, y);
      unsigned a = v >> 24;
      if (a == 255 || a == 0) {
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
      } else {
        out[0] = detail::straightChannel((v >> 16) & 0xFF, a);
        out[1] = detail::straightChannel((v >> 8) & 0xFF, a);
        out[2] = detail::straightChannel(v & 0xFF, a);
      }
      if (opaque) {
        out += 3;
      } else {
        out[3] = static_cast<uint8_t>(a);
        out += 4;
      }
    }
  };
  return detail::encodePng(w, h, opaque, row);
}

// ---- FrameRenderer ----------------------------------------------------------------------------

namespace detail {
std::uint64_t layerDisplayChangeCount();  // Layer.cpp
}  // namespace detail

namespace {
// Each view's content generation (View::setNeedsDisplay) added up over the tree: each only grows,
// so the sum moves whenever one of them does (views coming and going change the layer tree, which
// counts on its own).
std::uint64_t contentGenerations(const View& view) {
  std::uint64_t sum = view.displayGeneration();
  for (const auto& sub : view.subviews()) sum += contentGenerations(*sub);
  return sum;
}

std::uint64_t changesOfTree(const Layer& l) {
  std::uint64_t sum = l.changeCount();
  for (const auto& s : l.sublayers()) sum += changesOfTree(*s);
  if (l.mask()) sum += changesOfTree(*l.mask());
  return sum;
}
}  // namespace

// Per layer (by serial), as the last walk found it: its own changes, its view's content generation,
// its mask's changes, where it drew itself (background, shadow, border, content) and where it and
// everything in it drew, in device pixels within the clips it stands in.
struct FrameRenderer::Drawn {
  struct Record {
    std::uint64_t changes = 0, content = 0, mask = 0;
    std::uint64_t seenAt = 0;  // the walk that last found it shown
    DeviceBox own, tree;
    Rect viewExtent;  // View::drawnExtent(), as of `changes` and `content`
  };
  std::unordered_map<std::uint64_t, Record> layers;
  std::uint64_t walks = 0;
  DeviceBox damage;
  DeviceBox movers;
  Date moversDue = Date::distantFuture();

  // Mirrors renderLayer()'s transforms and clips; returns the box of the layer and all it holds.
  DeviceBox walkLayer(const Layer& l, cairo_matrix_t ctm, const DeviceBox& clip, bool root) {
    if (l.isHidden() || l.opacity() <= 0) return {};
    const Rect b = l.bounds();
    if (!root) {
      cairo_matrix_translate(&ctm, l.position().x, l.position().y);
      AffineTransform t = l.affineTransform();
      cairo_matrix_t m, product;
      cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
      cairo_matrix_multiply(&product, &m, &ctm);
      ctm = product;
      cairo_matrix_translate(&ctm, -l.anchorPoint().x * b.width(), -l.anchorPoint().y * b.height());
    }
    Record& rec = layers[l.serial()];  // (references survive the map growing)
    const bool fresh = rec.seenAt == 0;
    const View* view = l.owningView();
    const std::uint64_t content = view ? view->displayGeneration() : 0;
    const std::uint64_t mask = l.mask() ? changesOfTree(*l.mask()) : 0;
    const bool changed = fresh || rec.changes != l.changeCount() || rec.content != content || rec.mask != mask;

    // What the layer draws of itself, in its frame's coordinates ((0, 0): its top left corner).
    const Rect local(0, 0, b.width(), b.height());
    const double shadow = shadowMargin(l);
    DeviceBox own = boxOf(ctm, local.insetBy(-shadow, -shadow));
    // What it draws inside its own clip, in its bounds' coordinates.
    Rect inside;
    if (view) {
      if (changed) rec.viewExtent = view->drawnExtent();
      inside = rec.viewExtent;
      if (auto* marquee = dynamic_cast<const MarqueeLabel*>(view); marquee && marquee->isScrolling()) {
        // A scrolling marquee draws inside its bounds only (it clips itself to them) and moves with the
        // clock; one wholly clipped away changes nothing that shows.
        DeviceBox shown = boxOf(ctm, local).clippedTo(clip);
        movers.add(shown);
        Date next = marquee->nextMoveDate();
        if (!shown.isEmpty() && next.timeIntervalSince1970() < moversDue.timeIntervalSince1970()) moversDue = next;
      }
    }
    if (auto* shape = dynamic_cast<const ShapeLayer*>(&l); shape && shape->path() && !shape->path()->isEmpty()) {
      double stroke = shape->lineWidth() * std::max(1.0, shape->miterLimit()) / 2 + 1;
      Rect p = shape->path()->bounds().insetBy(-stroke, -stroke);
      inside = inside.isEmpty() ? p : inside.unionWith(p);
    }
    cairo_matrix_t inner = ctm;
    cairo_matrix_translate(&inner, -b.origin.x, -b.origin.y);
    DeviceBox clipInside = clip;
    if (l.masksToBounds()) clipInside = clip.clippedTo(boxOf(ctm, local));
    own.add(boxOf(inner, inside).clippedTo(clipInside));
    own = own.clippedTo(clip);

    DeviceBox tree = own;
    for (const auto& sub : l.sublayers()) tree.add(walkLayer(*sub, inner, clipInside, false));

    if (changed) {
      // Its properties reach everything in it (opacity, mask, clip, place): all of it, before and after.
      if (!fresh) damage.add(rec.tree);
      damage.add(tree);
    } else if (!(own == rec.own)) {
      damage.add(rec.own);
      damage.add(own);
    }
    rec.changes = l.changeCount();
    rec.content = content;
    rec.mask = mask;
    rec.own = own;
    rec.tree = tree;
    rec.seenAt = walks;
    return tree;
  }
};

TreeStamp treeStamp(const View& view) { return TreeStamp{displayChangeCount(), contentGenerations(view)}; }

FrameRenderer::FrameRenderer() = default;

FrameRenderer::~FrameRenderer() {
  if (surface_) cairo_surface_destroy(surface_);
}

bool FrameRenderer::needsFrame(const View& view, double scale, std::uint64_t content) const {
  if (frames_ == 0 || &view != lastView_ || scale != lastScale_) return true;
  if (displayChangeCount() != drawnAtChange_ || content != drawnContent_) return true;
  return moversDueNow() || anyAnimationRunning();
}

bool FrameRenderer::moversDueNow() const {
  return lastFrameMoves_ && Date::now().timeIntervalSince1970() >= moversDue_.timeIntervalSince1970();
}

bool FrameRenderer::changesArePlaced(const View& view, double scale) const {
  // Every display change since the last frame was a layer's own (a change counted for no layer, a
  // presentation that moves with an animation: the whole frame).
  return frames_ > 0 && &view == lastView_ && scale == lastScale_ && !anyAnimationRunning() &&
         displayChangeCount() - drawnAtChange_ == detail::layerDisplayChangeCount() - drawnAtLayerChange_;
}

Date FrameRenderer::nextFrameDate() const {
  if (frames_ == 0 || anyAnimationRunning()) return Date::now();
  return lastFrameMoves_ ? moversDue_ : Date::distantFuture();
}

PixelRect FrameRenderer::walk(const View& view, double scale) {
  if (!drawn_) drawn_ = std::make_unique<Drawn>();
  Drawn& d = *drawn_;
  ++d.walks;
  d.damage = {};
  d.movers = {};
  d.moversDue = Date::distantFuture();
  int w = 0, h = 0;
  pixelSize(view.layer(), scale, &w, &h);
  const DeviceBox frame{0, 0, static_cast<double>(w), static_cast<double>(h)};
  cairo_matrix_t ctm;
  cairo_matrix_init_scale(&ctm, scale, scale);
  d.walkLayer(view.layer(), ctm, frame, true);
  // Layers gone or hidden since the last walk: where they were.
  for (auto it = d.layers.begin(); it != d.layers.end();) {
    if (it->second.seenAt == d.walks) {
      ++it;
      continue;
    }
    d.damage.add(it->second.tree);
    it = d.layers.erase(it);
  }
  // Whole pixels around what changed (a pixel more for anti-aliasing), within the frame.
  auto pixels = [&](const DeviceBox& box) {
    if (box.isEmpty()) return PixelRect{};
    int x0 = std::clamp(static_cast<int>(std::floor(box.x0)) - 1, 0, w);
    int y0 = std::clamp(static_cast<int>(std::floor(box.y0)) - 1, 0, h);
    int x1 = std::clamp(static_cast<int>(std::ceil(box.x1)) + 1, 0, w);
    int y1 = std::clamp(static_cast<int>(std::ceil(box.y1)) + 1, 0, h);
    return x1 > x0 && y1 > y0 ? PixelRect{x0, y0, x1 - x0, y1 - y0} : PixelRect{};
  };
  // Where the clock-moved views stand: whole pixels around them, within the frame.
  movers_ = {};
  if (!d.movers.isEmpty()) {
    int x0 = std::clamp(static_cast<int>(std::floor(d.movers.x0)), 0, w);
    int y0 = std::clamp(static_cast<int>(std::floor(d.movers.y0)), 0, h);
    int x1 = std::clamp(static_cast<int>(std::ceil(d.movers.x1)), 0, w);
    int y1 = std::clamp(static_cast<int>(std::ceil(d.movers.y1)), 0, h);
    if (x1 > x0 && y1 > y0) movers_ = PixelRect{x0, y0, x1 - x0, y1 - y0};
  }
  return pixels(d.damage);
}

bool FrameRenderer::drawIfNeeded(const View& view, double scale) {
  const_cast<View&>(view).layoutIfNeeded();  // a pending layout is a change to show
  std::uint64_t content = contentGenerations(view);
  if (!needsFrame(view, scale, content)) return false;
  const bool placed = changesArePlaced(view, scale);
  const PixelRect lastMovers = movers_;
  PixelRect changed = walk(view, scale);
  if (placed) {
    // Only what changed is drawn again, and what moves with the clock where it stood and stands (a
    // frame shows it where it is now, as a whole frame would).
    if (lastFrameMoves_ || !movers_.isEmpty()) changed = changed.united(lastMovers).united(movers_);
    drawPart(view, scale, &changed);
  } else {
    drawPart(view, scale, nullptr);
  }
  return true;
}

void FrameRenderer::draw(const View& view, double scale) {
  const_cast<View&>(view).layoutIfNeeded();
  walk(view, scale);
  drawPart(view, scale, nullptr);
}

PixelRect PixelRect::united(const PixelRect& other) const {
  if (isEmpty()) return other;
  if (other.isEmpty()) return *this;
  int x0 = std::min(x, other.x), y0 = std::min(y, other.y);
  int x1 = std::max(x + width, other.x + other.width), y1 = std::max(y + height, other.y + other.height);
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

void FrameRenderer::drawPart(const View& view, double scale, const PixelRect* part) {
  int oldWidth = width_, oldHeight = height_;
  int w = 0, h = 0;
  pixelSize(view.layer(), scale, &w, &h);
  const bool sameSize = surface_ && w == oldWidth && h == oldHeight;
  if (part && part->isEmpty() && sameSize) {
    damage_ = {};  // nothing that shows changed
  } else {
    const bool partial = part && sameSize;
    render(view.layer(), scale, surface_, partial ? part : nullptr);
    width_ = cairo_image_surface_get_width(surface_);
    height_ = cairo_image_surface_get_height(surface_);
    damage_ = partial ? *part : PixelRect{0, 0, width_, height_};
    rgbaStale_ = partial ? rgbaStale_.united(damage_) : damage_;
  }
  // What drawing itself changed (a view settling its caches) is in this frame already.
  drawnAtChange_ = displayChangeCount();
  drawnAtLayerChange_ = detail::layerDisplayChangeCount();
  drawnContent_ = contentGenerations(view);
  lastView_ = &view;
  lastScale_ = scale;
  // A clock-moved view wholly outside the frame changes nothing that shows.
  lastFrameMoves_ = !movers_.isEmpty();
  // A view that moves with the clock alone (a marquee) is drawn again at most 30 times a second: its
  // text moves a pixel or two between such frames, at half the processor time of every frame.
  // (Less a millisecond: every other frame of a 60 Hz display counts, however its times round.)
  Date soonest = Date::now().addingTimeInterval(kClockMoverInterval - 0.001);
  const Date due = drawn_ ? drawn_->moversDue : Date::distantFuture();
  moversDue_ = due.timeIntervalSince1970() < soonest.timeIntervalSince1970() ? soonest : due;
  ++frames_;
}

const std::vector<uint8_t>& FrameRenderer::pixels() const {
  if (!surface_) return pixels_;
  pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  if (!rgbaStale_.isEmpty()) {
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface_));
    const size_t x = static_cast<size_t>(rgbaStale_.x), rowPixels = static_cast<size_t>(width_);
    for (int y = rgbaStale_.y; y < rgbaStale_.y + rgbaStale_.height; ++y) {
      const size_t row = static_cast<size_t>(y);
      detail::argbToRgba(data + stride * row + x * 4, pixels_.data() + (row * rowPixels + x) * 4,
                         static_cast<size_t>(rgbaStale_.width));
    }
    rgbaStale_ = {};
  }
  return pixels_;
}

const uint8_t* FrameRenderer::argbPixels() const { return surface_ ? cairo_image_surface_get_data(surface_) : nullptr; }

int FrameRenderer::argbStride() const { return surface_ ? cairo_image_surface_get_stride(surface_) : 0; }

namespace {
void dump(const View& v, int depth, std::ostringstream& out) {
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << v.className() << " " << toString(v.frame());
  if (v.tag()) out << " tag=" << v.tag();
  std::string text = v.displayText();
  if (!text.empty()) out << " text=\"" << text << "\"";
  if (auto* iv = dynamic_cast<const ImageView*>(&v); iv && iv->image() && !iv->image()->name().empty())
    out << " image=\"" << iv->image()->name() << "\"";
  if (v.isHidden()) out << " hidden";
  if (v.alpha() < 1) out << " alpha=" << v.alpha();
  out << "\n";
  for (auto& s : v.subviews()) dump(*s, depth + 1, out);
}
}  // namespace

std::string dumpTree(const View& view) {
  std::ostringstream out;
  dump(view, 0, out);
  return out.str();
}

}  // namespace os::ui
