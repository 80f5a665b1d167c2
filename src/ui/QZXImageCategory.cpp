/*
 * Makes plain colour images and faded copies; the copy is resampled pixel by pixel at the screen's
 * scale.
 */
#include "ui/QZXImageCategory.h"

#include <algorithm>
#include <cmath>

#include "os/ui/Screen.h"

using namespace os::ui;

ImageRef qzx_imageWithColor(const Color& color) { return qzx_imageWithColor(color, {1, 1}); }

ImageRef qzx_imageWithColor(const Color& color, Size size) { return Image::withColor(color, size, 1); }

ImageRef qzx_imageByApplyingAlpha(const Image& image, double alpha) {
  double scale = Screen::main().scale;
  Size points = image.size();
  // At least one pixel each way, even for an image of size zero.
  int w = std::max(1, int(std::lround(points.width * scale)));
  int h = std::max(1, int(std::lround(points.height * scale)));
  double a = std::clamp(alpha, 0.0, 1.0);
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    // Rows keep their order: the drawing is flipped back, so the picture keeps its orientation.
    int sy = std::min(image.pixelHeight() - 1, int(y * image.pixelHeight() / double(h)));
    for (int x = 0; x < w; ++x) {
      // Nearest source pixel: from 50 to 100 pixels wide, output column 99 reads column 49.
      int sx = std::min(image.pixelWidth() - 1, int(x * image.pixelWidth() / double(w)));
      auto p = image.pixelAt(sx, sy);
      // All four bytes shrink together, as premultiplied pixels need: at 0.5, 200 becomes 100 and
      // 255 becomes 128.
      for (int k = 0; k < 4; ++k) out[(size_t(y) * w + x) * 4 + k] = uint8_t(std::lround(p[k] * a));
    }
  }
  return Image::withPixels(w, h, std::move(out), scale);
}
