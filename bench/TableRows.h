/*
 * Supplies one set of 30 rows by two routes, so that a benchmark can time the project's table
 * against plain Cairo and Pango on equal content. Both routes take their text from the same two
 * string functions, so a change to the wording reaches both sides at once. The direct route also
 * fixes its own fonts, offsets and separator, which have to be kept in step with the table's look
 * by hand.
 */
#pragma once
// The 30-row subtitle table the frame benchmarks draw: its data source for the project's TableView,
// and the same rows drawn by Cairo and Pango directly (the baselines' shortest route).
#include <pango/pangocairo.h>

#include <string>

#include "os/ui/Label.h"
#include "os/ui/TableView.h"

namespace bench {

constexpr int kRows = 30;
constexpr double kWidth = 375, kRowHeight = 44;

// Row 0 reads "订单 1 · Waybill SF1000" and row 12 ends in SF1012; the repeated-frame benchmark
// spells out SF1012 for that row.
inline std::string rowTitle(int row) { return "订单 " + std::to_string(row + 1) + " · Waybill SF" + std::to_string(1000 + row); }
inline std::string rowDetail(int row) { return "杭州市西湖区文三路 " + std::to_string(row + 1) + " 号"; }

class Rows : public os::ui::TableViewDataSource {
 public:
  long tableViewNumberOfRowsInSection(os::ui::TableView&, long) override { return kRows; }
  os::ui::TableViewCellRef tableViewCellForRowAtIndexPath(os::ui::TableView& t, const os::ui::IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<os::ui::TableViewCell>(os::ui::TableViewCellStyle::subtitle, "row");
    // A dequeued cell may still hold another row's text, so both labels are set on every call.
    cell->textLabel()->setText(rowTitle(static_cast<int>(ip.row)));
    cell->detailTextLabel()->setText(rowDetail(static_cast<int>(ip.row)));
    return cell;
  }
};

// The rows' text and separators drawn with Cairo and Pango into `surface`, cleared first.
inline void drawRowsDirectly(double scale, cairo_surface_t* surface) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // From here on coordinates are in points: at scale 2 the last row's top, 29 x 44 = 1276, lands
  // on pixel 2552.
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* big = pango_font_description_from_string("WenQuanYi Micro Hei 18px");
  PangoFontDescription* small = pango_font_description_from_string("WenQuanYi Micro Hei 12px");
  for (int i = 0; i < kRows; ++i) {
    double y = i * kRowHeight;
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_layout_set_font_description(layout, big);
    std::string t = rowTitle(i);
    pango_layout_set_text(layout, t.c_str(), -1);
    cairo_move_to(cr, 15, y + 2);
    pango_cairo_show_layout(cr, layout);
    pango_layout_set_font_description(layout, small);
    std::string d = rowDetail(i);
    pango_layout_set_text(layout, d.c_str(), -1);
    cairo_move_to(cr, 15, y + 24);
    pango_cairo_show_layout(cr, layout);
    cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
    // The separator fills the last half point of the row, 43.5 to 44 for row 0, which at scale 2
    // is exactly one pixel line.
    cairo_rectangle(cr, 15, y + kRowHeight - 0.5, kWidth - 15, 0.5);
    cairo_fill(cr);
  }
  pango_font_description_free(big);
  pango_font_description_free(small);
  g_object_unref(layout);
  cairo_destroy(cr);
  // Finishes pending drawing so that the caller may read the surface's pixels directly.
  cairo_surface_flush(surface);
}

}  // namespace bench
