#pragma once
// The one-bit raster that label and receipt printers print, from a colour image: by a fixed threshold
// or by error diffusion (Floyd–Steinberg), uncompressed (mode 0), as ZPL II compressed hex (mode 16,
// any size) or as PackBits rows (mode 32).
//
// Raster: H rows of ceil(W / 8) bytes, row 0 the top; the most significant bit is the leftmost dot;
// 1 is black; bits past a row's last dot are 0. The image is read as drawn at its own pixel size into
// a zero-filled RGBA premultiplied surface, so transparency reads as black.
// Stateless: every call runs to completion on the caller's thread; the shared instance holds nothing.
#include <cstdint>
#include <optional>
#include <string>

namespace os::ui {
class Image;
}

class PTBitmap {
 public:
  enum CompressMode : int { kNone = 0, kZPLCompressedHex = 16, kPackBits = 32 };

  static PTBitmap& share();

  // Absent for a mode other than 0, 16 and 32.
  std::optional<std::string> generateMonoBitmapDefault(const os::ui::Image& image, int compressMode) const;
  std::optional<std::string> generateDitherBitmapDefault(const os::ui::Image& image, int compressMode) const;
  // `raster` holds at least `memoryLength` bytes of rows of `bytesPerRow` bytes, `height` rows.
  std::optional<std::string> generateCompressData(const std::string& raster, int32_t memoryLength,
                                                  int32_t bytesPerRow, int32_t height, int compressMode) const;

  // The two encoders on their own.
  static std::string zplCompressedHex(const std::string& raster, int32_t bytesPerRow, int32_t height);
  static std::string packBits(const std::string& raster, int32_t bytesPerRow, int32_t height);
};
