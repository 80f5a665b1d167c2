/*
 * Renders views to PNG files and measures how far a view's picture lies from a stored reference.
 * Both writers put their pictures in the folder screensDir picks, and the comparison saves its own
 * before it reads the reference, so a failed run still leaves a picture to open. drawnOver renders
 * nothing: it judges from the view tree's frames, colours and visibility.
 */
#include "tests/support/ui/Screens.h"

#include <algorithm>
#include <cstdlib>

#include "os/ui/Image.h"
#include "os/ui/Snapshot.h"
#include "os/ui/Testing.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

std::filesystem::path screensDir() {
  if (const char* dir = std::getenv("SNAPSHOT_DIR"); dir && *dir) return dir;
  return binaryDir() / "screens";
}

bool drawnOver(const os::ui::View& view, const os::ui::View& window) {
  os::ui::Rect where = view.convertRectToView(view.bounds(), &window);
  const os::ui::View* child = &view;
  // Climbs one level a turn; child must take the old parent before parent moves up, as the search
  // looks for child among parent's own subviews.
  for (auto parent = view.superview(); parent; child = parent.get(), parent = parent->superview()) {
    const auto& siblings = parent->subviews();
    auto at = std::find_if(siblings.begin(), siblings.end(), [&](const os::ui::ViewRef& v) { return v.get() == child; });
    if (at == siblings.end()) continue;
    for (++at; at != siblings.end(); ++at) {
      auto colour = (*at)->backgroundColor();
      // Only the sibling's own background counts here, not what its subviews draw.
      if (!colour || colour->a < 0.5 || !os::ui::driver::isVisible(**at)) continue;
      if ((*at)->convertRectToView((*at)->bounds(), &window).intersects(where)) return true;
    }
  }
  return false;
}

std::filesystem::path saveScreen(const os::ui::View& view, const std::string& name, double scale) {
  auto path = screensDir() / (name + ".png");
  writeFile(path, os::ui::snapshot(view, scale));
  return path;
}

PictureDifference compareWithReference(const os::ui::View& view, const std::string& fixtureName, int tolerance) {
  PictureDifference d;
  std::string png = os::ui::snapshot(view, 2);
  auto stem = std::filesystem::path(fixtureName).stem().string();
  auto mine = screensDir() / (stem + ".run.png");
  writeFile(mine, png);
  // Returns with share 0 and an empty report, without reading the old reference.
  if (const char* update = std::getenv("UPDATE_SCREEN_FIXTURES"); update && std::string(update) == "1") {
    writeFile(fixture(fixtureName), png);
    d.share = 0;
    d.worst = 0;
    return d;
  }
  auto reference = os::ui::Image::withContentsOfFile(fixture(fixtureName));
  auto picture = os::ui::Image::withData(png, 2);
  // The defaults stand on this return and the next: share 1 and worst 255, so a caller's limit
  // fails.
  if (!reference || !picture) {
    d.report = "no reference picture " + fixture(fixtureName).string() + "; this run's picture is at " + mine.string();
    return d;
  }
  if (reference->pixelWidth() != picture->pixelWidth() || reference->pixelHeight() != picture->pixelHeight()) {
    d.report = "the picture's size differs from the reference; this run's picture is at " + mine.string();
    return d;
  }
  size_t n = size_t(picture->pixelWidth()) * size_t(picture->pixelHeight()), off = 0;
  d.worst = 0;
  const auto& a = picture->pixels();
  const auto& b = reference->pixels();
  for (size_t i = 0; i < n; ++i) {
    int worst = 0;
    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(a[i * 4 + k]) - int(b[i * 4 + k])));
    d.worst = std::max(d.worst, worst);
    // A pixel counts once, by its worst channel: at tolerance 24, differences 3, 30, 0, 0 count
    // it, and 24 alone does not.
    if (worst > tolerance) ++off;
  }
  d.share = double(off) / double(n);
  d.report = "largest channel difference " + std::to_string(d.worst) + "; this run's picture is at " + mine.string();
  return d;
}

}  // namespace testsupport
