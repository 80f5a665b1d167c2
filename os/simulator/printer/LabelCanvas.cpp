/*
 * Draws one label into a Cairo image in memory and writes it out as a PNG. The drawing methods
 * share one context, whose black source and switched-off antialiasing are set once in the
 * constructor; those that move, turn or clip it restore it afterwards. Text goes through Pango,
 * while bar codes and rasters become small black rectangles, one for each dark module or dot.
 * Later drawing only adds black, so png() and writePNG() can be called at any point and give what
 * has been drawn so far.
 */
#include "os/simulator/printer/LabelCanvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace os::simulator::printer {

LabelCanvas::LabelCanvas(int widthDots, int heightDots)
    : width_(std::max(1, widthDots)), height_(std::max(1, heightDots)) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  cr_ = cairo_create(surface_);
  // The paper is painted white before the source turns black, and the source stays black from then
  // on. Without antialiasing, the edges of bars and dots are never grey.
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

LabelCanvas::~LabelCanvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

namespace {
// A layout on `cr` in the label font, `heightDots` a line, grey-antialiased (the layout keeps copies of
// the font and its options). The caller unrefs it.
PangoLayout* labelLayout(cairo_t* cr, double heightDots) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei, DejaVu Sans");
  // The size is absolute, in Pango units rather than points: a line of 24 dots gets a font of 19.2
  // pixels.
  pango_font_description_set_absolute_size(font, heightDots * 0.8 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  // The font options were changed behind the layout's back, so it must be told to drop what it
  // worked out from the old ones.
  pango_layout_context_changed(layout);
  return layout;
}
}  // namespace

void LabelCanvas::text(int x, int y, const std::string& utf8, double heightDots, int rotation, int maxWidth) {
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
  // Turning after the move makes (x, y) the pivot; with y pointing down, positive angles turn
  // clockwise.
  cairo_rotate(cr_, rotation * M_PI / 180.0);
  PangoLayout* layout = labelLayout(cr_, heightDots);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  if (maxWidth > 0) {
    pango_layout_set_width(layout, maxWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  pango_cairo_show_layout(cr_, layout);
  g_object_unref(layout);
  cairo_restore(cr_);
}

void LabelCanvas::cellText(int x, int y, const std::vector<os::text::PrinterCell>& cells, int heightDots,
                           int xMagnification, int yMagnification, int rotation) {
  const int cellHeight = heightDots * std::max(1, yMagnification);
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
  cairo_rotate(cr_, rotation * M_PI / 180.0);
  PangoLayout* layout = labelLayout(cr_, cellHeight);
  int at = 0;
  for (const auto& cell : cells) {
    const int width = os::text::printerCellWidth(cell, heightDots, std::max(1, xMagnification));
    const auto first = static_cast<unsigned char>(cell.text.empty() ? 0 : cell.text[0]);
    if (first >= 0x20 && first != 0x7F) {
      pango_layout_set_text(layout, cell.text.c_str(), static_cast<int>(cell.text.size()));
      PangoRectangle logical{};
      pango_layout_get_pixel_extents(layout, nullptr, &logical);
      // Glyphs are only ever shrunk: one 30 wide in a cell of 24 gets 0.8, while one 16 wide keeps
      // its size and is centred with 4 dots on each side.
      const double sx = logical.width > width ? static_cast<double>(width) / logical.width : 1.0;
      const double sy = logical.height > cellHeight ? static_cast<double>(cellHeight) / logical.height : 1.0;
      cairo_save(cr_);
      cairo_rectangle(cr_, at, 0, width, cellHeight);
      cairo_clip(cr_);
      cairo_translate(cr_, at + (width - logical.width * sx) / 2, 0);
      cairo_scale(cr_, sx, sy);
      pango_cairo_show_layout(cr_, layout);
      cairo_restore(cr_);
    }
    // Advances for skipped characters too, so the cells after them keep their columns.
    at += width;
  }
  g_object_unref(layout);
  cairo_restore(cr_);
}

void LabelCanvas::bar(int x, int y, int width, int height) {
  cairo_rectangle(cr_, x, y, width, height);
  cairo_fill(cr_);
}

void LabelCanvas::box(int x0, int y0, int x1, int y1, int t) {
  // The sides lie inside the corners: for (0, 0) to (100, 50) with t 2, the bottom covers y 48 to
  // 50 and the right side x 98 to 100.
  bar(x0, y0, x1 - x0, t);
  bar(x0, y1 - t, x1 - x0, t);
  bar(x0, y0, t, y1 - y0);
  bar(x1 - t, y0, t, y1 - y0);
}

int LabelCanvas::symbol(int symbology, int x, int y, const std::string& data, int module, int height,
                         bool humanReadable, int rotation) {
  zint_symbol* sym = ZBarcode_Create();
  sym->symbology = symbology;
  sym->input_mode = DATA_MODE;
  sym->scale = 0.5f;  // one pixel per module; scaled below
  sym->whitespace_width = 0;
  sym->border_width = 0;
  sym->show_hrt = humanReadable ? 1 : 0;
  // libzint takes the height in modules: 80 dots with modules of 2 become 40. A QR code's height
  // follows from its own modules.
  if (symbology != BARCODE_QRCODE && height > 0) sym->height = static_cast<float>(height) / std::max(1, module);
  int rc = ZBarcode_Encode_and_Buffer(sym, reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<int>(data.size()), rotation);
  // Codes below ZINT_ERROR are warnings, and the symbol is still drawn.
  if (rc >= ZINT_ERROR) {
    ZBarcode_Delete(sym);
    return -1;
  }
  const int m = std::max(1, module);
  for (int row = 0; row < sym->bitmap_height; ++row)
    for (int col = 0; col < sym->bitmap_width; ++col) {
      const unsigned char* p = sym->bitmap + (static_cast<size_t>(row) * sym->bitmap_width + col) * 3;
      if (p[0] < 128) cairo_rectangle(cr_, x + col * m, y + row * m, m, m);
    }
  cairo_fill(cr_);
  // Counts the whole bitmap, so it includes the human-readable line. libzint has already turned
  // the bitmap, so (x, y) stays its top-left corner, unlike in text(), which turns about that
  // point.
  const int drawn = sym->bitmap_height * m;
  ZBarcode_Delete(sym);
  return drawn;
}

void LabelCanvas::raster(int x, int y, int bytesPerRow, int rows, const std::string& bits, bool zeroIsBlack) {
  for (int r = 0; r < rows; ++r)
    for (int b = 0; b < bytesPerRow; ++b) {
      size_t at = static_cast<size_t>(r) * bytesPerRow + b;
      if (at >= bits.size()) return;
      auto byte = static_cast<uint8_t>(bits[at]);
      // The highest bit is the leftmost dot: 0xA0 blackens dots 0 and 2, or the other six when
      // zeroIsBlack.
      for (int bit = 0; bit < 8; ++bit) {
        bool set = (byte & (0x80 >> bit)) != 0;
        if (set != zeroIsBlack) cairo_rectangle(cr_, x + b * 8 + bit, y + r, 1, 1);
      }
    }
  cairo_fill(cr_);
}

namespace {
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

namespace {
// The top `height` rows of a surface as a surface of their own (a new reference).
cairo_surface_t* topRows(cairo_surface_t* surface, int width, int height) {
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}
}  // namespace

std::string LabelCanvas::png() const {
  cairo_surface_flush(surface_);
  // A crop height beyond the label is held to the label's height: 1000 on a label of 800 gives
  // 800.
  const int h = cropHeight_ > 0 ? std::min(cropHeight_, height_) : height_;
  cairo_surface_t* s = topRows(surface_, width_, h);
  std::string out;
  cairo_surface_write_to_png_stream(s, append, &out);
  cairo_surface_destroy(s);
  return out;
}

bool LabelCanvas::writePNG(const std::filesystem::path& path) const {
  cairo_surface_flush(surface_);
  const int h = cropHeight_ > 0 ? std::min(cropHeight_, height_) : height_;
  cairo_surface_t* s = topRows(surface_, width_, h);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace os::simulator::printer
