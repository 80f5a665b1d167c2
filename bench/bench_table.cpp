// One frame of a 30-row table screen (subtitle rows, drawn into an image without PNG encoding)
// against the same text and separators drawn with Cairo and Pango directly. Target: the project's
// frame under 8 ms.
#include <pango/pangocairo.h>

#include <string>

#include "bench/Compare.h"
#include "os/foundation/Clock.h"
#include "os/ui/Label.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TableView.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

using namespace os::ui;

namespace {
constexpr int kRows = 30;
constexpr double kWidth = 375, kRowHeight = 44;

std::string title(int row) { return "订单 " + std::to_string(row + 1) + " · Waybill SF" + std::to_string(1000 + row); }
std::string detail(int row) { return "杭州市西湖区文三路 " + std::to_string(row + 1) + " 号"; }

class Rows : public TableViewDataSource {
 public:
  long tableViewNumberOfRowsInSection(TableView&, long) override { return kRows; }
  TableViewCellRef tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::subtitle, "row");
    cell->textLabel()->setText(title(static_cast<int>(ip.row)));
    cell->detailTextLabel()->setText(detail(static_cast<int>(ip.row)));
    return cell;
  }
};

// The baseline: the same rows with Cairo and Pango, no view tree.
void drawDirectly(double scale) {
  int w = static_cast<int>(kWidth * scale), h = static_cast<int>(kRows * kRowHeight * scale);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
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
    std::string t = title(i);
    pango_layout_set_text(layout, t.c_str(), -1);
    cairo_move_to(cr, 15, y + 2);
    pango_cairo_show_layout(cr, layout);
    pango_layout_set_font_description(layout, small);
    std::string d = detail(i);
    pango_layout_set_text(layout, d.c_str(), -1);
    cairo_move_to(cr, 15, y + 24);
    pango_cairo_show_layout(cr, layout);
    cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
    cairo_rectangle(cr, 15, y + kRowHeight - 0.5, kWidth - 15, 0.5);
    cairo_fill(cr);
  }
  pango_font_description_free(big);
  pango_font_description_free(small);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  cairo_surface_destroy(surface);
}

void TableFrameAgainstDirectDrawing(benchmark::State& state) {
  os::useManualClock();
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<TableView>(Rect(0, 0, kWidth, kRows * kRowHeight), TableViewStyle::plain);
  table->setDataSource(rows);
  auto screen = std::make_shared<ViewController>();
  screen->view()->setFrame(Rect(0, 0, kWidth, kRows * kRowHeight));
  screen->view()->addSubview(table);
  table->layoutIfNeeded();
  bench::interleave(
      state,
      [&] {
        auto image = snapshotImage(*table, 2);
        benchmark::DoNotOptimize(image);
      },
      [] { drawDirectly(2); });
}
}  // namespace

BENCHMARK(TableFrameAgainstDirectDrawing)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
