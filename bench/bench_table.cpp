// One frame of a 30-row table screen (subtitle rows) as a window draws it (os::ui::FrameRenderer:
// the view tree drawn into a surface kept from frame to frame, then turned into RGBA pixels kept
// likewise) against the same text and separators drawn with Cairo and Pango directly, also into a
// kept surface and turned into RGBA the same way. Neither side allocates its frame afresh, so the
// figures compare drawing with drawing, not page faults. Each side is timed by the drawing thread's
// own processor time (page faults included), which a loaded machine does not stretch the way it
// stretches wall time. Argument: the scale (pixels per point).
// Target: the project's frame under 8 ms at scale 2.
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/Compare.h"
#include "bench/TableRows.h"
#include "os/foundation/Clock.h"
#include "os/ui/Label.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TableView.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

using namespace os::ui;

namespace {
using bench::kRowHeight;
using bench::kRows;
using bench::kWidth;
using bench::Rows;

// The baseline: the same rows with Cairo and Pango, no view tree, into `surface` (cleared first).
void drawDirectly(double scale, cairo_surface_t* surface, std::vector<uint8_t>& rgba) {
  bench::drawRowsDirectly(scale, surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  // The window wants RGBA bytes, as the project's frames give them.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  rgba.resize(static_cast<size_t>(w) * h * 4);
  uint8_t* q = rgba.data();
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x, q += 4) {
      uint32_t v;
      std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
      q[0] = (v >> 16) & 0xFF;
      q[1] = (v >> 8) & 0xFF;
      q[2] = v & 0xFF;
      q[3] = (v >> 24) & 0xFF;
    }
  }
  benchmark::DoNotOptimize(rgba.data());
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
  const double scale = static_cast<double>(state.range(0));
  FrameRenderer frames;
  int w = static_cast<int>(kWidth * scale), h = static_cast<int>(kRows * kRowHeight * scale);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  std::vector<uint8_t> rgba;
  // One frame each before the rounds: both sides' memory is in place, as in a running window.
  frames.draw(*table, scale);
  drawDirectly(scale, surface, rgba);
  bench::interleave(
      state,
      [&] {
        frames.draw(*table, scale);
        benchmark::DoNotOptimize(frames.pixels().data());
      },
      [&] { drawDirectly(scale, surface, rgba); }, bench::Timing::threadCpu);
  cairo_surface_destroy(surface);
}
}  // namespace

// The snapshot path (snapshotImage: the surface is kept, but each picture is an image of its own,
// fresh memory) against a window's frame (FrameRenderer: nothing allocated): what fresh memory costs.
void SnapshotImageAgainstKeptFrame(benchmark::State& state) {
  os::useManualClock();
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<TableView>(Rect(0, 0, kWidth, kRows * kRowHeight), TableViewStyle::plain);
  table->setDataSource(rows);
  table->layoutIfNeeded();
  const double scale = static_cast<double>(state.range(0));
  FrameRenderer frames;
  frames.draw(*table, scale);
  bench::interleave(
      state,
      [&] {
        auto image = snapshotImage(*table, scale);
        benchmark::DoNotOptimize(image);
      },
      [&] {
        frames.draw(*table, scale);
        benchmark::DoNotOptimize(frames.pixels().data());
      },
      bench::Timing::threadCpu);
}

BENCHMARK(TableFrameAgainstDirectDrawing)->Arg(1)->Arg(2)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SnapshotImageAgainstKeptFrame)->Arg(1)->Arg(2)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
