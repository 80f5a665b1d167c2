#pragma once
// Pictures of screens and widgets, so that anyone can look at them after `make test`.
//
//   testsupport::saveScreen(*window, "toast_two_lines");            // build/screens/toast_two_lines.png
//   auto d = testsupport::compareWithReference(*alert, "ui/warning_alert.png");
//   EXPECT_LT(d.share, 0.002) << d.report;
//
// Setting UPDATE_SCREEN_FIXTURES=1 writes the picture as the new reference instead of comparing.
#include <filesystem>
#include <string>

#include "os/ui/View.h"

namespace testsupport {

// SNAPSHOT_DIR when set (ctest sets build/screens), else build/screens of the build tree.
std::filesystem::path screensDir();
// Writes the view's picture (at `scale`) to build/screens/<name>.png; returns the path.
std::filesystem::path saveScreen(const os::ui::View& view, const std::string& name, double scale = 2);

struct PictureDifference {
  double share = 1;   // of the pixels whose channels differ by more than the tolerance (1 on a size mismatch)
  int worst = 255;    // largest channel difference
  std::string report; // what to tell a person when it fails
};
// Whether a shown view with a background of its own, drawn after `view` (a later sibling of it or of one
// of its ancestors), overlaps it in `window`: a person does not see `view` there.
bool drawnOver(const os::ui::View& view, const os::ui::View& window);

// The view's picture (scale 2) against tests/fixtures/<fixture>.
PictureDifference compareWithReference(const os::ui::View& view, const std::string& fixture, int tolerance = 24);

}  // namespace testsupport
