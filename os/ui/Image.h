#pragma once
// Images: pixels in RGBA premultiplied by alpha, a scale (pixels per point) and cap insets for
// stretching. Images are immutable; operations that change one return a new image.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "os/ui/Color.h"
#include "os/ui/Geometry.h"

namespace os::ui {

enum class ImageOrientation { up, down, left, right };  // left: turned 90° counter-clockwise

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image : public os::Object {
 public:
  // A picture resource of the app bundle (COURIER_RESOURCES), looked up as "<name>[@Nx].png|jpg" in
  // the bundle folder and its "images" folder, preferring the screen's scale. Absent when missing.
  // Results are kept by name under a bound on their pixel bytes, least recently used leaving first
  // (ImageCache.h); a picture still held anywhere is handed out again rather than decoded twice.
  static ImageRef named(const std::string& name);
  // A PNG or JPEG file; a "@2x"/"@3x" suffix of the file name gives the scale.
  static ImageRef withContentsOfFile(const std::filesystem::path& path);
  // Decodes PNG or JPEG bytes; absent when they are neither or broken.
  static ImageRef withData(const std::string& bytes, double scale = 1);
  // One colour filling `size` points.
  static ImageRef withColor(const Color& color, Size size = {1, 1}, double scale = 1);
  // From RGBA premultiplied pixels (4 * width bytes per row); absent when the buffer is too small.
  static ImageRef withPixels(int width, int height, std::vector<uint8_t> rgba, double scale = 1);

  Image(int width, int height, std::vector<uint8_t> rgba, double scale);

  Size size() const { return {width_ / scale_, height_ / scale_}; }  // points
  double scale() const { return scale_; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // RGBA premultiplied of one pixel; zeros outside the image.
  std::array<uint8_t, 4> pixelAt(int x, int y) const;

  // Stretching: the caps keep their size, the middle stretches (points).
  const EdgeInsets& capInsets() const { return caps_; }
  bool isResizable() const { return resizable_; }
  ImageRef resizable(const EdgeInsets& capInsets) const;
  // The older form: right cap = width - left - 1, bottom cap = height - top - 1 (0 means no cap on
  // that axis).
  ImageRef stretchable(int leftCapWidth, int topCapHeight) const;
  ImageRef withOrientation(ImageOrientation orientation) const;
  // Redrawn at another scale with the same pixels (the point size changes).
  ImageRef withScale(double scale) const;
  // The picture repeated from the top left corner to fill `size` points (a pattern: a wavy edge
  // across a row), at the picture's scale; the last repetition is cut at the edge.
  ImageRef tiled(Size size) const;

  // Encodings of the pixels (alpha is dropped by JPEG, which keeps the colours as drawn on black).
  std::string pngData() const;
  std::string jpegData(double quality = 0.9) const;

  // The resource name the image was loaded by ("" otherwise); shown in the view tree dump.
  const std::string& name() const { return name_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
  double scale_ = 1;
  EdgeInsets caps_;
  bool resizable_ = false;
  std::string name_;
};

}  // namespace os::ui
