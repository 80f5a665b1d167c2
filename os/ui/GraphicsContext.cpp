#include "os/ui/GraphicsContext.h"

#include <cairo.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace os::ui {

GraphicsContext::GraphicsContext(Size size, bool opaque, double scale) : size_(size), scale_(scale > 0 ? scale : 1) {
  int w = static_cast<int>(std::ceil(size.width * scale_ - 1e-9));
  int h = static_cast<int>(std::ceil(size.height * scale_ - 1e-9));
  if (w <= 0 || h <= 0) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  surface_ = reinterpret_cast<struct _cairo_surface*>(s);
  cr_ = cairo_create(s);
  if (opaque) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_paint(cr_);
  }
  cairo_scale(cr_, scale_, scale_);
  canvas_ = std::make_unique<Canvas>(cr_, scale_);
}

GraphicsContext::~GraphicsContext() {
  canvas_.reset();
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(reinterpret_cast<cairo_surface_t*>(surface_));
}

void GraphicsContext::fillLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                                         Point start, Point end) {
  if (canvas_) canvas_->fillLinearGradient(colors, locations, start, end);
}

namespace detail {

// `count` pixels of Cairo's ARGB32 (premultiplied, native-endian 32-bit words) as RGBA bytes. On a
// little-endian machine that is swapping the red and blue bytes of each word, done for two pixels at a
// time in 64-bit words (the byte-by-byte version was most of a frame's time).
void argbToRgba(const unsigned char* src, uint8_t* dst, size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
      uint64_t v;
      std::memcpy(&v, src + i * 4, 8);
      v = (v & 0xFF00FF00FF00FF00ull) | ((v >> 16) & 0x000000FF000000FFull) | ((v & 0x000000FF000000FFull) << 16);
      std::memcpy(dst + i * 4, &v, 8);
    }
    for (; i < count; ++i) {
      uint32_t v;
      std::memcpy(&v, src + i * 4, 4);
      v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
      std::memcpy(dst + i * 4, &v, 4);
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      uint32_t v;
      std::memcpy(&v, src + i * 4, 4);
      dst[i * 4] = (v >> 16) & 0xFF;
      dst[i * 4 + 1] = (v >> 8) & 0xFF;
      dst[i * 4 + 2] = v & 0xFF;
      dst[i * 4 + 3] = (v >> 24) & 0xFF;
    }
  }
}

// The pixels of an ARGB32 surface as RGBA bytes in `out`, whose memory is reused when it is large
// enough (a window's frames reuse one buffer).
void rgbaOfSurface(cairo_surface_t* s, std::vector<uint8_t>& out) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  out.resize(rowBytes * static_cast<size_t>(h));
  if (stride >= 0 && static_cast<size_t>(stride) == rowBytes) {
    argbToRgba(data, out.data(), static_cast<size_t>(w) * static_cast<size_t>(h));
    return;
  }
  for (int y = 0; y < h; ++y) {
    argbToRgba(data + static_cast<size_t>(y) * stride, out.data() + static_cast<size_t>(y) * rowBytes, static_cast<size_t>(w));
  }
}

// The same as an image of its own.
ImageRef imageOfSurface(cairo_surface_t* s, double scale) {
  std::vector<uint8_t> px;
  rgbaOfSurface(s, px);
  return Image::withPixels(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), std::move(px), scale);
}

}  // namespace detail

ImageRef GraphicsContext::image() const {
  if (!surface_) return nullptr;
  return detail::imageOfSurface(reinterpret_cast<cairo_surface_t*>(surface_), scale_);
}

std::optional<ARGBBitmap> ARGBBitmap::fromImage(const Image& image) {
  int w = image.pixelWidth(), h = image.pixelHeight();
  if (w <= 0 || h <= 0) return std::nullopt;
  ARGBBitmap b;
  b.width = w;
  b.height = h;
  b.bytesPerRow = static_cast<size_t>(w) * 4;
  b.bytes.resize(b.bytesPerRow * h);
  const auto& px = image.pixels();
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    b.bytes[i * 4] = px[i * 4 + 3];
    b.bytes[i * 4 + 1] = px[i * 4];
    b.bytes[i * 4 + 2] = px[i * 4 + 1];
    b.bytes[i * 4 + 3] = px[i * 4 + 2];
  }
  return b;
}

std::optional<Color> ARGBBitmap::colorAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  size_t at = (static_cast<size_t>(width) * y + x) * 4;
  return Color{bytes[at + 1] / 255.0, bytes[at + 2] / 255.0, bytes[at + 3] / 255.0, bytes[at] / 255.0};
}

}  // namespace os::ui
