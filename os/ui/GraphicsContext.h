#pragma once
// Offscreen drawing over Cairo, the way the phone's image contexts are used: make a context of a
// point size at a scale, draw paths (rounded rectangles, fills, strokes, clips, linear gradients,
// images) through its canvas, then take the picture as an Image. Plus the ARGB bitmap that pixel
// readers ask for (alpha first, premultiplied, 8 bits a component, rows of width x 4 bytes).
//
//   os::ui::GraphicsContext ctx({100, 40}, false, 2);
//   ctx.canvas().fill(os::ui::Path::roundedRect({0, 0, 100, 40}, 8), os::ui::Color::rgb(0x1A87F6));
//   auto image = ctx.image();
//
// A context is used on one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "os/ui/Canvas.h"
#include "os/ui/Image.h"

namespace os::ui {

class GraphicsContext {
 public:
  // `opaque` contexts start black, others transparent. A size of zero or less, or a failed surface,
  // gives an invalid context that draws nothing and has no image.
  GraphicsContext(Size size, bool opaque, double scale);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  bool isValid() const { return cr_ != nullptr; }
  Size size() const { return size_; }
  double scale() const { return scale_; }
  // Draws in points; save/restore/clip go through it as well.
  Canvas& canvas() { return *canvas_; }
  // A linear gradient between `start` and `end` (points) through the colours at their locations
  // (0 to 1; evenly spread when `locations` is empty), over the current clip.
  void fillLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                          Point end);
  // The picture drawn so far (absent for an invalid context).
  ImageRef image() const;

 private:
  Size size_;
  double scale_ = 1;
  struct _cairo_surface* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::unique_ptr<Canvas> canvas_;
};

// Image pixels as an ARGB bitmap (alpha first, premultiplied), as pixel readers ask for them.
struct ARGBBitmap {
  int width = 0, height = 0;
  size_t bytesPerRow = 0;
  std::vector<uint8_t> bytes;  // width x height x 4

  // The image drawn at its pixel size; absent for an empty image.
  static std::optional<ARGBBitmap> fromImage(const Image& image);
  // The colour of one pixel (components 0 to 1, un-premultiplied as stored: byte / 255); absent for
  // a point outside the bitmap, which is never read.
  std::optional<Color> colorAt(int x, int y) const;
};

}  // namespace os::ui
