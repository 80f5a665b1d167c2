// What showing a screen costs, each against its baseline in the same run (bench/Compare.h), timed by
// the drawing thread's own processor time:
//
// - SteadyFrameAgainstCairoAlone: a window's whole frame of a 30-row table screen as the window
//   takes it (os::ui::FrameRenderer: the view tree drawn into a kept surface, handed over in the
//   drawing's own pixel format) against Cairo and Pango drawing the same rows into a kept surface,
//   nothing converted. Target: ratio at most 2.
// - MarqueeStripAgainstDirectStrip / MarqueeStripAgainstWholeFrame: the same screen with a scrolling
//   marquee over it (the home screen's incentive tip), one frame later on the clock: the project
//   draws the marquee's strip again (FrameRenderer::drawIfNeeded). Baselines: the marquee's text
//   drawn by Cairo and Pango straight into a surface of the strip's size; and the whole frame drawn
//   again (what every marquee frame cost before). The counter cpu_s_per_min is the project's median
//   times 1800 frames (a minute of a marquee at its 30 frames a second). Target: under 2 s a minute.
// - FirstFrameAgainstDirectDrawing: the first frame of a 30-row table screen the renderer has not
//   drawn before (a new view tree each round, laid out before the round, its text never drawn) against
//   Cairo and Pango drawing the same rows into a kept surface. Target: ratio at most 1.2.
// - RepeatedFrameAgainstDirectRedraw: the same screen again with one row's text changed
//   (FrameRenderer::drawIfNeeded: only what changed is drawn) against drawing the screen's rows again
//   directly with Cairo and Pango. Target: ratio at most 0.5.
// - ScreenPngAgainstLibpngDefaults: a screen picture encoded as PNG (Image::pngData, what a headless
//   run writes) against libpng's simplified writer at its defaults on the same pixels (zlib's
//   default level, adaptive filters). ScreenPngAgainstSnapshot: a whole headless screen write
//   (os::ui::snapshot: draw, then encode) against the drawing alone. Target: ratio at most 0.09.
#include <pango/pangocairo.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/Compare.h"
#include "bench/TableRows.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Label.h"
#include "os/ui/MarqueeLabel.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TableView.h"
#include "os/ui/View.h"

using namespace os::ui;

namespace {
using bench::kRowHeight;
using bench::kRows;
using bench::kWidth;
using bench::Rows;
constexpr double kHeight = 667;
const char* kTip = "本周完成 30 单奖励 100 元，连续上线 5 天再奖 50 元，详情见活动规则";

// A phone-sized screen: the table under a 45-point strip holding the marquee.
struct Screen {
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
  std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect(0, 45, kWidth, kHeight - 45), TableViewStyle::plain);
  std::shared_ptr<MarqueeLabel> marquee = std::make_shared<MarqueeLabel>(Rect(14, 0, 321, 45));
  explicit Screen(bool withMarquee) {
    root->setBackgroundColor(Color::white());
    table->setDataSource(rows);
    root->addSubview(table);
    if (withMarquee) {
      auto strip = std::make_shared<View>(Rect(0, 0, kWidth, 45));
      strip->setBackgroundColor(Color::rgb(0xFFF7E6));
      marquee->setFont(Font::systemFont(14));
      marquee->setTextColor(Color::rgb(0xFF6600));
      marquee->setScrollRate(30);
      marquee->setFadeLength(10);
      marquee->setAnimationDelay(0);
      marquee->setText(kTip);
      strip->addSubview(marquee);
      root->addSubview(strip);
    }
    root->layoutIfNeeded();
    table->layoutIfNeeded();
  }
};

// Cairo and Pango drawing the table's rows into `surface` (cleared first), nothing converted.
void drawRowsDirectly(double scale, cairo_surface_t* surface) {
  bench::drawRowsDirectly(scale, surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
}

// Cairo and Pango drawing the marquee's text at `offset` into a surface of the strip's size.
void drawStripDirectly(double scale, cairo_surface_t* surface, double offset) {
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, 1.0, 0.97, 0.9);
  cairo_paint(cr);
  cairo_rectangle(cr, 0, 0, 321, 45);
  cairo_clip(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei 14px");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, kTip, -1);
  cairo_set_source_rgb(cr, 1.0, 0.4, 0);
  cairo_move_to(cr, -offset, 14);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
}

void SteadyFrameAgainstCairoAlone(benchmark::State& state) {
  os::useManualClock();
  const double scale = static_cast<double>(state.range(0));
  auto table = std::make_shared<TableView>(Rect(0, 0, kWidth, kRows * kRowHeight), TableViewStyle::plain);
  auto rows = std::make_shared<Rows>();
  table->setDataSource(rows);
  table->layoutIfNeeded();
  FrameRenderer frames;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth * scale),
                                                        static_cast<int>(kRows * kRowHeight * scale));
  frames.draw(*table, scale);
  drawRowsDirectly(scale, surface);
  bench::interleave(
      state,
      [&] {
        frames.draw(*table, scale);
        benchmark::DoNotOptimize(frames.argbPixels());
      },
      [&] { drawRowsDirectly(scale, surface); }, bench::Timing::threadCpu);
  cairo_surface_destroy(surface);
}

std::shared_ptr<TableView> tableScreen(const std::shared_ptr<Rows>& rows) {
  auto table = std::make_shared<TableView>(Rect(0, 0, kWidth, kRows * kRowHeight), TableViewStyle::plain);
  table->setDataSource(rows);
  table->layoutIfNeeded();
  return table;
}

void FirstFrameAgainstDirectDrawing(benchmark::State& state) {
  os::useManualClock();
  const double scale = static_cast<double>(state.range(0));
  auto rows = std::make_shared<Rows>();
  // A screen per round, built before the rounds: each round's frame is its screen's first.
  std::vector<std::shared_ptr<TableView>> screens;
  for (benchmark::IterationCount i = 0; i < state.max_iterations + 1; ++i) screens.push_back(tableScreen(rows));
  FrameRenderer frames;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth * scale),
                                                        static_cast<int>(kRows * kRowHeight * scale));
  frames.draw(*screens.back(), scale);  // the frame's memory in place, as in a running window
  screens.pop_back();
  drawRowsDirectly(scale, surface);
  size_t next = 0;
  bench::interleave(
      state,
      [&] {
        if (!frames.drawIfNeeded(*screens[next++], scale)) std::abort();
        benchmark::DoNotOptimize(frames.argbPixels());
      },
      [&] { drawRowsDirectly(scale, surface); }, bench::Timing::threadCpu);
  cairo_surface_destroy(surface);
}

void RepeatedFrameAgainstDirectRedraw(benchmark::State& state) {
  os::useManualClock();
  const double scale = static_cast<double>(state.range(0));
  auto rows = std::make_shared<Rows>();
  auto table = tableScreen(rows);
  FrameRenderer frames;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth * scale),
                                                        static_cast<int>(kRows * kRowHeight * scale));
  frames.drawIfNeeded(*table, scale);
  drawRowsDirectly(scale, surface);
  auto cell = table->cellForRowAtIndexPath(IndexPath{0, 12});
  if (!cell) std::abort();
  int round = 0;
  bench::interleave(
      state,
      [&] {
        // One row's text changes (a grabbed order), then the frame is drawn.
        cell->textLabel()->setText(++round % 2 ? "已抢 · Waybill SF1012" : bench::rowTitle(12));
        if (!frames.drawIfNeeded(*table, scale)) std::abort();
        benchmark::DoNotOptimize(frames.argbPixels());
      },
      [&] { drawRowsDirectly(scale, surface); }, bench::Timing::threadCpu);
  state.counters["drawn_rows_px"] = frames.damage().height;
  cairo_surface_destroy(surface);
}

void MarqueeStrip(benchmark::State& state, bool againstWholeFrame) {
  auto clock = os::useManualClock();
  const double scale = static_cast<double>(state.range(0));
  Screen screen(true);
  FrameRenderer frames, whole;
  cairo_surface_t* strip = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(321 * scale),
                                                      static_cast<int>(45 * scale));
  frames.drawIfNeeded(*screen.root, scale);
  whole.draw(*screen.root, scale);
  // A marquee alone is drawn again 30 times a second (FrameRenderer).
  auto nextFrame = [&] { clock->set(clock->now().addingTimeInterval(1.0 / 30)); };
  bench::interleave(
      state,
      [&] {
        nextFrame();
        if (!frames.drawIfNeeded(*screen.root, scale)) std::abort();
        if (frames.damage().height > static_cast<int>(45 * scale)) std::abort();  // a whole frame
        benchmark::DoNotOptimize(frames.argbPixels());
      },
      [&] {
        if (againstWholeFrame) {
          whole.draw(*screen.root, scale);
          benchmark::DoNotOptimize(whole.argbPixels());
        } else {
          drawStripDirectly(scale, strip, screen.marquee->scrollOffset());
        }
      },
      bench::Timing::threadCpu);
  state.counters["cpu_s_per_min"] = state.counters["project_us"] * 1800 / 1e6;
  cairo_surface_destroy(strip);
}

void MarqueeStripAgainstDirectStrip(benchmark::State& state) { MarqueeStrip(state, false); }
void MarqueeStripAgainstWholeFrame(benchmark::State& state) { MarqueeStrip(state, true); }

std::string pngAtLibpngDefaults(const Image& image) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(image.pixelWidth());
  img.height = static_cast<png_uint_32>(image.pixelHeight());
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.pixels().data(), 0, nullptr)) std::abort();
  out.resize(size);
  return out;
}

void ScreenPngAgainstLibpngDefaults(benchmark::State& state) {
  os::useManualClock();
  const double scale = static_cast<double>(state.range(0));
  Screen screen(true);
  auto image = snapshotImage(*screen.root, scale);
  size_t projectBytes = 0, baselineBytes = 0;
  bench::interleave(
      state, [&] { projectBytes = image->pngData().size(); }, [&] { baselineBytes = pngAtLibpngDefaults(*image).size(); },
      bench::Timing::threadCpu);
  state.counters["project_kb"] = static_cast<double>(projectBytes) / 1024;
  state.counters["baseline_kb"] = static_cast<double>(baselineBytes) / 1024;
}

void ScreenPngAgainstSnapshot(benchmark::State& state) {
  os::useManualClock();
  const double scale = static_cast<double>(state.range(0));
  Screen screen(true);
  bench::interleave(
      state, [&] { benchmark::DoNotOptimize(snapshot(*screen.root, scale)); },
      [&] { benchmark::DoNotOptimize(snapshotImage(*screen.root, scale)); }, bench::Timing::threadCpu);
}
}  // namespace

BENCHMARK(SteadyFrameAgainstCairoAlone)->Arg(2)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFrameAgainstDirectDrawing)->Arg(2)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RepeatedFrameAgainstDirectRedraw)->Arg(2)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MarqueeStripAgainstDirectStrip)->Arg(2)->Iterations(120)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MarqueeStripAgainstWholeFrame)->Arg(2)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ScreenPngAgainstLibpngDefaults)->Arg(2)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ScreenPngAgainstSnapshot)->Arg(2)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
