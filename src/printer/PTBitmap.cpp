/*
 * Turns RGBA pixels into black and white dots and encodes them for a printer. Both generate
 * methods fill a zeroed raster, one judging each pixel alone, the other passing its rounding error
 * on to neighbours, and hand it to generateCompressData, which returns it raw or picks an encoder.
 * The encoders work row by row, so no run of digits or bytes crosses a row.
 */
#include "printer/PTBitmap.h"

#include <vector>

#include "os/ui/Image.h"

PTBitmap& PTBitmap::share() {
  static PTBitmap instance;
  return instance;
}

namespace {

bool validMode(int mode) { return mode == 0 || mode == 16 || mode == 32; }

// Can only turn dots on, so the raster must start zeroed. For x = 10 the dot is bit 0x20 of the
// row's byte 1.
void setDot(std::string& raster, int bytesPerRow, int x, int y) {
  raster[static_cast<size_t>(y) * bytesPerRow + x / 8] |= static_cast<char>(0x80 >> (x % 8));
}

// ZPL II repeat count letters for a run of n >= 2.
void countLetters(std::string& out, int64_t n) {
  // Looping down to 419, not 399, is enough because the twenties of 419 still fit one letter: it
  // gives "zY" (400 + 19), and 420 gives "zg" (400 + 20).
  while (n >= 420) {
    out += 'z';
    n -= 400;
  }
  if (n >= 20) out += static_cast<char>(0x66 + n / 20);
  if (n % 20 != 0) out += static_cast<char>(0x46 + n % 20);
}

}  // namespace

std::optional<std::string> PTBitmap::generateMonoBitmapDefault(const os::ui::Image& image, int mode) const {
  if (!validMode(mode)) return std::nullopt;
  const int w = image.pixelWidth(), h = image.pixelHeight();
  const int bpr = (w + 7) / 8;
  std::string raster(static_cast<size_t>(bpr) * h, '\0');
  const auto& px = image.pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      // Black up to a sum of 383: (128, 128, 127) prints, (128, 128, 128) does not.
      if (p[0] + p[1] + p[2] <= 383) setDot(raster, bpr, x, y);
    }
  return generateCompressData(raster, static_cast<int32_t>(raster.size()), bpr, h, mode);
}

std::optional<std::string> PTBitmap::generateDitherBitmapDefault(const os::ui::Image& image, int mode) const {
  if (!validMode(mode)) return std::nullopt;
  const int w = image.pixelWidth(), h = image.pixelHeight();
  const int bpr = (w + 7) / 8;
  const auto& px = image.pixels();
  std::vector<int> grey(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint8_t* p = &px[i * 4];
    grey[i] = static_cast<int>((p[2] * 0.11448) + ((p[0] * 0.29891) + (p[1] * 0.58661)));
  }
  // The scan order matters, as errors may go only to pixels not yet visited. A grey of 100 becomes
  // 0 and passes on 43, 18, 31 and 6, each share cut toward zero; shares that would leave the
  // image are dropped.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int& v = grey[static_cast<size_t>(y) * w + x];
      const int now = v > 128 ? 255 : 0;
      const int e = v - now;
      v = now;
      auto add = [&](int nx, int ny, int weight) {
        grey[static_cast<size_t>(ny) * w + nx] += static_cast<int>(e * weight / 16.0);
      };
      if (x < w - 1) add(x + 1, y, 7);
      if (y < h - 1) {
        if (x >= 1) add(x - 1, y + 1, 3);
        add(x, y + 1, 5);
        if (x < w - 1) add(x + 1, y + 1, 1);
      }
    }
  std::string raster(static_cast<size_t>(bpr) * h, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (grey[static_cast<size_t>(y) * w + x] < 129) setDot(raster, bpr, x, y);
  return generateCompressData(raster, static_cast<int32_t>(raster.size()), bpr, h, mode);
}

std::optional<std::string> PTBitmap::generateCompressData(const std::string& raster, int32_t length,
                                                          int32_t bytesPerRow, int32_t height, int mode) const {
  if (!validMode(mode)) return std::nullopt;
  // Never read past what the caller handed over, whatever the sizes claim.
  const size_t available = raster.size();
  if (mode == 0) return raster.substr(0, std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length), available));
  if (bytesPerRow <= 0 || height <= 0) return std::string();
  // Only whole rows are encoded: 10 bytes at 4 per row give 2 rows, however large the height.
  const size_t rows = std::min<size_t>(static_cast<size_t>(height), available / static_cast<size_t>(bytesPerRow));
  if (mode == 16) return zplCompressedHex(raster, bytesPerRow, static_cast<int32_t>(rows));
  return packBits(raster, bytesPerRow, static_cast<int32_t>(rows));
}

std::string PTBitmap::zplCompressedHex(const std::string& raster, int32_t bpr, int32_t height) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  std::string digits;
  for (int32_t y = 0; y < height; ++y) {
    const char* row = raster.data() + static_cast<size_t>(y) * bpr;
    if (y > 0 && std::equal(row, row + bpr, row - bpr)) {
      out += ':';
      continue;
    }
    digits.clear();
    for (int32_t i = 0; i < bpr; ++i) {
      const auto b = static_cast<uint8_t>(row[i]);
      digits += kDigits[b >> 4];
      digits += kDigits[b & 0xF];
    }
    size_t i = 0;
    while (i < digits.size()) {
      size_t j = i;
      while (j < digits.size() && digits[j] == digits[i]) ++j;
      const int64_t n = static_cast<int64_t>(j - i);
      const bool last = j == digits.size();
      // A closing run of 0 or F needs no count, since its mark fills the rest of the row: FF F0 00
      // becomes "IF,". Other rows need no end mark, as their digits fill the width.
      if (last && digits[i] == '0') out += ',';
      else if (last && digits[i] == 'F') out += '!';
      else {
        if (n >= 2) countLetters(out, n);
        out += digits[i];
      }
      i = j;
    }
  }
  return out;
}

std::string PTBitmap::packBits(const std::string& raster, int32_t bpr, int32_t height) {
  std::string out;
  for (int32_t y = 0; y < height; ++y) {
    const char* row = raster.data() + static_cast<size_t>(y) * bpr;
    int32_t i = 0;
    while (i < bpr) {
      int32_t j = i;
      while (j < bpr && row[j] == row[i]) ++j;
      if (j - i >= 2) {
        int32_t n = j - i;
        while (n > 128) {
          out += static_cast<char>(0x81);
          out += row[i];
          n -= 128;
        }
        // A run of 3 gets header 0xFE. One byte left over from a run of 129 gets header 0, which
        // is a literal of one byte, so it still decodes correctly.
        out += static_cast<char>((257 - n) % 256);
        out += row[i];
        i = j;
        continue;
      }
      // A literal stretch: runs of length 1 up to the next repeat run.
      int32_t k = i;
      while (k < bpr && (k + 1 >= bpr || row[k + 1] != row[k])) ++k;
      // At least one byte is taken here, because the byte at i differs from its successor or ends
      // the row. 01 02 03 03 03 becomes 01 01 02, then FE 03.
      while (i < k) {
        const int32_t n = std::min<int32_t>(128, k - i);
        out += static_cast<char>(n - 1);
        out.append(row + i, static_cast<size_t>(n));
        i += n;
      }
    }
  }
  return out;
}
