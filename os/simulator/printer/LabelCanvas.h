#pragma once
// One label as the simulated printer draws it: white paper at 8 dots/mm, black dots, text through
// Pango (the CJK font the bootstrap installs), bar codes and QR codes through libzint, raster images.
// Written to a PNG.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/GB18030.h"

struct _cairo_surface;
struct _cairo;

namespace os::simulator::printer {

class LabelCanvas {
 public:
  static constexpr int kDotsPerMillimetre = 8;

  LabelCanvas(int widthDots, int heightDots);
  ~LabelCanvas();
  LabelCanvas(const LabelCanvas&) = delete;
  LabelCanvas& operator=(const LabelCanvas&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // Text whose top-left corner is at (x, y), `heightDots` high per line, turned clockwise by
  // `rotation` degrees (0, 90, 180, 270); wrapped at `maxWidth` dots when that is above 0.
  void text(int x, int y, const std::string& utf8, double heightDots, int rotation = 0, int maxWidth = 0);
  // Text in a label printer's fixed-cell font (os::text::printerCells): one line from (x, y), each
  // character in a cell of its own, `heightDots` x `yMagnification` high and half or whole
  // `heightDots` x `xMagnification` wide; a glyph wider than its cell is narrowed to it, and nothing
  // is drawn outside the cell. Turned clockwise by `rotation` degrees about (x, y). Control characters
  // take their cell and draw nothing.
  void cellText(int x, int y, const std::vector<os::text::PrinterCell>& cells, int heightDots, int xMagnification,
                int yMagnification, int rotation = 0);
  void bar(int x, int y, int width, int height);
  void box(int x0, int y0, int x1, int y1, int thickness);
  // A libzint symbology (BARCODE_CODE128, BARCODE_CODE39, BARCODE_QRCODE, ...) with its modules
  // `module` dots wide; bar codes `height` dots high, with the human-readable line when asked.
  // The height drawn in dots; -1 when libzint refuses the data.
  int symbol(int symbology, int x, int y, const std::string& data, int module, int height, bool humanReadable,
              int rotation = 0);
  // A one-bit raster (1 = black unless `zeroIsBlack`), rows of `bytesPerRow` bytes.
  void raster(int x, int y, int bytesPerRow, int rows, const std::string& bits, bool zeroIsBlack);

  // Only the top `height` dots are written (a receipt ends where its content ends); 0: all.
  void setCropHeight(int height) { cropHeight_ = height; }
  std::string png() const;
  bool writePNG(const std::filesystem::path& path) const;

 private:
  int width_, height_;
  int cropHeight_ = 0;
  ::_cairo_surface* surface_ = nullptr;
  ::_cairo* cr_ = nullptr;
};

}  // namespace os::simulator::printer
