#pragma once
// Pictures and text dumps of a view tree, so people and tests can look at a screen.
#include <string>

#include "os/ui/Image.h"
#include "os/ui/View.h"

namespace os::ui {

// The view (laid out first) drawn with Cairo and Pango at `scale` pixels per point: background
// colours, alpha, corner radii and borders, shadows, images, text with its attributes, shape and
// gradient layers, masks and clipping. PNG bytes of the view's bounds.
std::string snapshot(const View& view, double scale = 2);
// The same picture as an image (RGBA premultiplied), for comparing pixels.
ImageRef snapshotImage(const View& view, double scale = 2);
// A free-standing layer tree drawn the same way.
ImageRef snapshotImage(const Layer& layer, double scale = 2);

// One line per view, indented two spaces per level, front-most last:
//   Label {{16, 20}, {100, 20}} tag=3 text="抢" hidden alpha=0.5 image="qzx_sender"
std::string dumpTree(const View& view);

}  // namespace os::ui
