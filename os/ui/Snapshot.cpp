#include "os/ui/Snapshot.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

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
}  // namespace detail

namespace detail {
cairo_surface_t* surfaceOf(const Image& image);
void pathTo(cairo_t* cr, const Path& p);
}  // namespace detail

namespace {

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

// Set while a frame is drawn: what of it moves with the clock alone (views whose picture changes
// with the time, not with a change of theirs).
struct ClockMovers {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // their extent in device pixels, when any
  Date due = Date::distantFuture();       // when the first of them next moves
  void add(double ax0, double ay0, double ax1, double ay1) {
    if (!any) {
      x0 = ax0, y0 = ay0, x1 = ax1, y1 = ay1;
      any = true;
      return;
    }
    x0 = std::min(x0, ax0), y0 = std::min(y0, ay0), x1 = std::max(x1, ax1), y1 = std::max(y1, ay1);
  }
};
thread_local ClockMovers* tClockMovers = nullptr;
constexpr double kClockMoverInterval = 1.0 / 30;  // seconds between frames of clock-moved views alone

// The device-pixel extent of `r` (user coordinates) as cairo stands now, transforms included.
void deviceExtent(cairo_t* cr, const Rect& r, double* x0, double* y0, double* x1, double* y1) {
  double xs[4] = {r.minX(), r.maxX(), r.minX(), r.maxX()}, ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    if (i == 0) {
      *x0 = *x1 = xs[0], *y0 = *y1 = ys[0];
      continue;
    }
    *x0 = std::min(*x0, xs[i]), *x1 = std::max(*x1, xs[i]), *y0 = std::min(*y0, ys[i]), *y1 = std::max(*y1, ys[i]);
  }
}

// Draws the layer's content in its local frame coordinates ((0,0) = top-left of the layer).
void renderContent(cairo_t* cr, const Layer& l, double scale) {
  Rect b = l.bounds();
  Rect local(0, 0, b.width(), b.height());
  drawShadow(cr, l, local);
  Path shape = outline(l, local);
  if (l.backgroundColor() && l.backgroundColor()->a > 0) {
    detail::pathTo(cr, shape);
    setColor(cr, *l.backgroundColor());
    cairo_fill(cr);
  }
  cairo_save(cr);
  if (l.masksToBounds()) {
    detail::pathTo(cr, shape);
    cairo_clip(cr);
  }
  if (l.contents()) {
    Canvas canvas(cr, scale);
    canvas.drawImage(*l.contents(), local);
  }
  cairo_translate(cr, -b.origin.x, -b.origin.y);  // from here on: the layer's bounds coordinates
  if (View* v = l.owningView()) {
    if (tClockMovers) {
      // A scrolling marquee draws inside its bounds only (it clips itself to them).
      if (auto* marquee = dynamic_cast<const MarqueeLabel*>(v); marquee && marquee->isScrolling()) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        deviceExtent(cr, b, &x0, &y0, &x1, &y1);
        tClockMovers->add(x0, y0, x1, y1);
        Date next = marquee->nextMoveDate();
        if (next.timeIntervalSince1970() < tClockMovers->due.timeIntervalSince1970()) tClockMovers->due = next;
      }
    }
    cairo_save(cr);
    Canvas canvas(cr, scale);
    v->draw(canvas, b);
    cairo_restore(cr);
  }
  if (auto* s = dynamic_cast<const ShapeLayer*>(&l)) drawShape(cr, *s);
  if (auto* g = dynamic_cast<const GradientLayer*>(&l)) drawGradient(cr, *g, b);
  std::vector<LayerRef> subs = l.sublayers();
  std::stable_sort(subs.begin(), subs.end(), [](const LayerRef& a, const LayerRef& c) { return a->zPosition() < c->zPosition(); });
  for (auto& s : subs) renderLayer(cr, *s, scale, false);
  cairo_restore(cr);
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
  }
}

// Whether a layer that clips to its bounds (at (0, 0), its size, in the current user space) can show
// anything inside the clip: its content and sublayers stay inside its bounds, its shadow stays within
// the shadow's offset and radius of them. Skipping the others leaves a part of a frame (a marquee's
// strip) from drawing the screen's clipped lists and pages that lie elsewhere.
bool mayShowInClip(cairo_t* cr, const Layer& l, const Rect& b) {
  // Exact: a shape covers (partly) only the pixels it overlaps, so a layer that ends where the clip
  // begins shows nothing in it.
  double margin = 0;
  if (l.shadowOpacity() > 0 && l.shadowColor()) {
    margin = 1 + std::max(std::abs(l.shadowOffset().width), std::abs(l.shadowOffset().height)) + std::max(0.0, l.shadowRadius());
  }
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
  double margin = b.height() + 20;
  if (l.shadowOpacity() > 0 && l.shadowColor()) {
    margin += 1 + std::max(std::abs(l.shadowOffset().width), std::abs(l.shadowOffset().height)) + std::max(0.0, l.shadowRadius());
  }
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
  if (group) cairo_push_group(cr);
  renderContent(cr, l, scale);
  if (group) {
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
  } else {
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
  }
  cairo_t* cr = cairo_create(surface);
  if (part) {
    cairo_rectangle(cr, part->x, part->y, part->width, part->height);
    cairo_clip(cr);
  }
  cairo_scale(cr, scale, scale);
  renderLayer(cr, layer, scale, true);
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
      const unsigned char* src = data + stride * static_cast<size_t>(y);
      for (int x = 0; x < w; ++x, src += 4, out += 3) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        if (kLittleEndian && x + 1 < w) {
          // Red, green and blue in memory order as one word; its fourth byte is written over by the
          // next pixel (the last pixel writes its three bytes alone, nothing past the row).
          uint32_t rgb = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
          std::memcpy(out, &rgb, 4);
          continue;
        }
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
      }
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

FrameRenderer::FrameRenderer() = default;

FrameRenderer::~FrameRenderer() {
  if (surface_) cairo_surface_destroy(surface_);
}

namespace {
// Each view's content generation (View::setNeedsDisplay) added up over the tree: each only grows,
// so the sum moves whenever one of them does (views coming and going change the layer tree, which
// counts on its own).
std::uint64_t contentGenerations(const View& view) {
  std::uint64_t sum = view.displayGeneration();
  for (const auto& sub : view.subviews()) sum += contentGenerations(*sub);
  return sum;
}
}  // namespace

TreeStamp treeStamp(const View& view) { return TreeStamp{displayChangeCount(), contentGenerations(view)}; }

bool FrameRenderer::needsFrame(const View& view, double scale, std::uint64_t content) const {
  if (frames_ == 0 || &view != lastView_ || scale != lastScale_) return true;
  if (displayChangeCount() != drawnAtChange_ || content != drawnContent_) return true;
  return moversDueNow() || anyAnimationRunning();
}

bool FrameRenderer::moversDueNow() const {
  return lastFrameMoves_ && Date::now().timeIntervalSince1970() >= moversDue_.timeIntervalSince1970();
}

bool FrameRenderer::onlyClockMoved(const View& view, double scale, std::uint64_t content) const {
  return frames_ > 0 && &view == lastView_ && scale == lastScale_ && displayChangeCount() == drawnAtChange_ &&
         content == drawnContent_ && !anyAnimationRunning() && moversDueNow();
}

Date FrameRenderer::nextFrameDate() const {
  if (frames_ == 0 || anyAnimationRunning()) return Date::now();
  return lastFrameMoves_ ? moversDue_ : Date::distantFuture();
}

bool FrameRenderer::drawIfNeeded(const View& view, double scale) {
  const_cast<View&>(view).layoutIfNeeded();  // a pending layout is a change to show
  std::uint64_t content = contentGenerations(view);
  if (!needsFrame(view, scale, content)) return false;
  if (onlyClockMoved(view, scale, content)) {
    // Nothing changed but what moves with the clock: only its part of the frame is drawn again.
    PixelRect part = movers_;
    drawPart(view, scale, &part);
  } else {
    drawPart(view, scale, nullptr);
  }
  return true;
}

void FrameRenderer::draw(const View& view, double scale) { drawPart(view, scale, nullptr); }

PixelRect PixelRect::united(const PixelRect& other) const {
  if (isEmpty()) return other;
  if (other.isEmpty()) return *this;
  int x0 = std::min(x, other.x), y0 = std::min(y, other.y);
  int x1 = std::max(x + width, other.x + other.width), y1 = std::max(y + height, other.y + other.height);
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

void FrameRenderer::drawPart(const View& view, double scale, const PixelRect* part) {
  const_cast<View&>(view).layoutIfNeeded();
  ClockMovers movers;
  ClockMovers* outer = tClockMovers;
  tClockMovers = &movers;
  int oldWidth = width_, oldHeight = height_;
  bool partial = part && !part->isEmpty();
  render(view.layer(), scale, surface_, partial ? part : nullptr);
  tClockMovers = outer;
  width_ = cairo_image_surface_get_width(surface_);
  height_ = cairo_image_surface_get_height(surface_);
  bool whole = !partial || width_ != oldWidth || height_ != oldHeight;
  damage_ = whole ? PixelRect{0, 0, width_, height_} : *part;
  rgbaStale_ = whole ? damage_ : rgbaStale_.united(damage_);
  movers_ = {};
  if (movers.any) {
    // Whole pixels around what they cover, within the frame.
    int x0 = std::clamp(static_cast<int>(std::floor(movers.x0)), 0, width_);
    int y0 = std::clamp(static_cast<int>(std::floor(movers.y0)), 0, height_);
    int x1 = std::clamp(static_cast<int>(std::ceil(movers.x1)), 0, width_);
    int y1 = std::clamp(static_cast<int>(std::ceil(movers.y1)), 0, height_);
    movers_ = PixelRect{x0, y0, x1 - x0, y1 - y0};
  }
  // What drawing itself changed (a view settling its caches) is in this frame already.
  drawnAtChange_ = displayChangeCount();
  drawnContent_ = contentGenerations(view);
  lastView_ = &view;
  lastScale_ = scale;
  // A clock-moved view wholly outside the frame changes nothing that shows.
  lastFrameMoves_ = !movers_.isEmpty();
  // A view that moves with the clock alone (a marquee) is drawn again at most 30 times a second: its
  // text moves a pixel or two between such frames, at half the processor time of every frame.
  // (Less a millisecond: every other frame of a 60 Hz display counts, however its times round.)
  Date soonest = Date::now().addingTimeInterval(kClockMoverInterval - 0.001);
  moversDue_ = movers.due.timeIntervalSince1970() < soonest.timeIntervalSince1970() ? soonest : movers.due;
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
