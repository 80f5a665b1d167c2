/*
 * Draws rectangles, paths, gradients and images on a Cairo context that is held as a plain pointer
 * and neither created nor destroyed here. Each shape call starts a new path and sets its own
 * colour, so it does not depend on what an earlier call left behind. Opacity is kept outside
 * Cairo, in alpha_, and multiplied into each colour or image as it is drawn. save and restore move
 * Cairo's state and alpha_ together, so they must be paired on this object and not on the raw
 * context.
 */
#include "os/ui/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace os::ui {

namespace detail {

// A Cairo surface holding the image's pixels (ARGB32 premultiplied, native byte order).
cairo_surface_t* surfaceOf(const Image& image) {
  int w = image.pixelWidth(), h = image.pixelHeight();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // The error surface is returned instead of null, so the caller destroys it in the same way.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  const auto& px = image.pixels();
  for (int y = 0; y < h; ++y) {
    // Cairo may pad its rows, so the target advances by stride while the source is packed at w * 4
    // bytes a row.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      // Source bytes are red, green, blue, alpha: {10, 20, 30, 255} becomes 0xFF0A141E. Nothing is
      // multiplied by alpha here, so the image's pixels must already be premultiplied.
      row[x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
  }
  // Cairo must be told that its memory was written directly, or it may go on using older cached
  // contents.
  cairo_surface_mark_dirty(s);
  return s;
}

// Replaces the context's current path and leaves the new one for the caller to fill, stroke or
// clip. Points pass through the transform in force now, not the one in force when the path is
// painted.
void pathTo(cairo_t* cr, const Path& p) {
  cairo_new_path(cr);
  for (auto& e : p.elements()) {
    switch (e.type) {
      case Path::ElementType::moveTo: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
      case Path::ElementType::lineTo: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
      case Path::ElementType::curveTo:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
        break;
      case Path::ElementType::close: cairo_close_path(cr); break;
    }
  }
}

// Cairo takes colours that are not premultiplied, so only alpha is scaled: 0.5 under an opacity of
// 0.5 gives 0.25.
void setColor(cairo_t* cr, const Color& c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

}  // namespace detail

void Canvas::fillRect(const Rect& r, const Color& c) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
  detail::setColor(cr_, c, alpha_);
  cairo_fill(cr_);
}

void Canvas::fillLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                                Point end) {
  if (colors.empty()) return;
  cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  for (size_t i = 0; i < colors.size(); ++i) {
    // A colour without a location falls back to its even position: three colours and no locations
    // give 0, 0.5 and 1. A single colour is handled apart because 0 / 0 would not be a number.
    double at = i < locations.size() ? locations[i]
                                     : (colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1));
    const Color& c = colors[i];
    cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, c.a * alpha_);
  }
  cairo_save(cr_);
  cairo_set_source(cr_, p);
  // Paint covers the whole clip, and beyond the two points the gradient continues in its end
  // colours.
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_pattern_destroy(p);
}

void Canvas::fill(const Path& p, const Color& c, bool evenOdd) {
  detail::pathTo(cr_, p);
  // Cairo remembers the rule between calls, so it is set for both cases.
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  detail::setColor(cr_, c, alpha_);
  cairo_fill(cr_);
}

void Canvas::stroke(const Path& p, const Color& c, double lineWidth, LineCap cap, const std::vector<double>& dash) {
  detail::pathTo(cr_, p);
  cairo_set_line_width(cr_, lineWidth);
  cairo_set_line_cap(cr_, cap == LineCap::round ? CAIRO_LINE_CAP_ROUND
                          : cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
  // A count of zero means a solid line.
  cairo_set_dash(cr_, dash.empty() ? nullptr : dash.data(), static_cast<int>(dash.size()), 0);
  detail::setColor(cr_, c, alpha_);
  cairo_stroke(cr_);
  cairo_set_dash(cr_, nullptr, 0, 0);
}

void Canvas::drawImage(const Image& image, const Rect& r, double alpha) {
  // Besides saving work, this keeps zero sizes out of the divisions below.
  if (image.pixelWidth() == 0 || image.pixelHeight() == 0 || r.width() <= 0 || r.height() <= 0) return;
  cairo_surface_t* s = detail::surfaceOf(image);
  double a = alpha * alpha_;
  double k = image.scale();  // pixels per point of the image
  // Clips to the destination, then scales so that one unit is one image pixel. A source 10 points
  // wide at k = 2 is 20 pixels; drawn 40 points wide, the factor is 40 / 20 = 2.
  auto piece = [&](double sx, double sy, double sw, double sh, double dx, double dy, double dw, double dh) {
    // Source rectangle in image points -> destination rectangle in canvas points.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    cairo_save(cr_);
    cairo_rectangle(cr_, dx, dy, dw, dh);
    cairo_clip(cr_);
    cairo_translate(cr_, dx, dy);
    cairo_scale(cr_, dw / (sw * k), dh / (sh * k));
    cairo_set_source_surface(cr_, s, -sx * k, -sy * k);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    // Edge pixels are repeated outward, so filtering at the image's border does not mix in
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr_, a);
    cairo_restore(cr_);
  };
  Size is = image.size();
  if (!image.isResizable()) {
    piece(0, 0, is.width, is.height, r.x(), r.y(), r.width(), r.height());
  } else {
    // Nine pieces: the caps keep their size, the middle stretches.
    EdgeInsets c = image.capInsets();
    double sxs[4] = {0, c.left, is.width - c.right, is.width};
    double sys[4] = {0, c.top, is.height - c.bottom, is.height};
    // In a narrow rectangle the left cap takes its width first: with caps of 10 and 10 in a width
    // of 15, l is 10, rr is 5 and the middle is empty, which piece skips. Top and bottom share the
    // height likewise.
    double l = std::min(c.left, r.width()), rr = std::min(c.right, std::max(0.0, r.width() - l));
    double t = std::min(c.top, r.height()), b = std::min(c.bottom, std::max(0.0, r.height() - t));
    double dxs[4] = {r.minX(), r.minX() + l, r.maxX() - rr, r.maxX()};
    double dys[4] = {r.minY(), r.minY() + t, r.maxY() - b, r.maxY()};
    // Pieces meet on whole device pixels: two anti-aliased edges at one fractional pixel would
    // let the background show through as a thin line.
    for (int i = 0; i < 4; ++i) {
      double x = dxs[i], y = dys[i];
      cairo_user_to_device(cr_, &x, &y);
      // At 2 pixels per point an edge at 10.3 is device 20.6, rounds to 21 and returns as 10.5.
      x = std::round(x);
      y = std::round(y);
      cairo_device_to_user(cr_, &x, &y);
      dxs[i] = x;
      dys[i] = y;
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        piece(sxs[i], sys[j], sxs[i + 1] - sxs[i], sys[j + 1] - sys[j], dxs[i], dys[j], dxs[i + 1] - dxs[i],
              dys[j + 1] - dys[j]);
  }
  cairo_surface_destroy(s);
}

void Canvas::save() {
  cairo_save(cr_);
  saved_.push_back(alpha_);
}

void Canvas::restore() {
  cairo_restore(cr_);
  if (!saved_.empty()) {
    alpha_ = saved_.back();
    saved_.pop_back();
  }
}

void Canvas::clip(const Path& p) {
  detail::pathTo(cr_, p);
  // Clips only ever shrink by intersection; restore is the way back to a larger one.
  cairo_clip(cr_);
}

void Canvas::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }

void Canvas::concat(const AffineTransform& t) {
  cairo_matrix_t m;
  // The mapping is x' = a*x + c*y + tx and y' = b*x + d*y + ty, applied to points before the
  // transform already in place.
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr_, &m);
}

// Nested calls compound: 0.5 twice from 1 gives 0.25, until restore brings back the value pushed
// by save.
void Canvas::setAlpha(double alpha) { alpha_ *= alpha; }

}  // namespace os::ui
