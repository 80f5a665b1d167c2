#pragma once
// Pictures and text dumps of a view tree, so people and tests can look at a screen.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/ui/Image.h"
#include "os/ui/View.h"

struct _cairo_surface;  // cairo_surface_t

namespace os::ui {

// The view (laid out first) drawn with Cairo and Pango at `scale` pixels per point: background
// colours, alpha, corner radii and borders, shadows, images, text with its attributes, shape and
// gradient layers, masks and clipping. PNG bytes of the view's bounds.
std::string snapshot(const View& view, double scale = 2);
// The same picture as an image (RGBA premultiplied), for comparing pixels.
ImageRef snapshotImage(const View& view, double scale = 2);
// A free-standing layer tree drawn the same way.
ImageRef snapshotImage(const Layer& layer, double scale = 2);

// Anything drawn may have changed: a layer's property or the layer tree (layers count their own
// changes), a layout asked for, an animation added or ended. Each such change counts one. Main
// thread only.
void noteDisplayChange();
std::uint64_t displayChangeCount();
// Whether some layer has an animation that has not ended yet (its presentation moves on the clock).
bool anyAnimationRunning();
// What of `view`'s tree may have changed since another moment, in two numbers that only grow: the
// display changes (displayChangeCount()) and the views' content generations (View::setNeedsDisplay)
// added up over the tree. Equal stamps: nothing shown or described by dumpTree() changed in between,
// so nothing needs to be looked at again. Cheap: no text, no allocation. Main thread only.
struct TreeStamp {
  std::uint64_t changes = 0, content = 0;
  bool operator==(const TreeStamp&) const = default;
};
TreeStamp treeStamp(const View& view);

// A part of a frame in pixels: columns x to x + width, rows y to y + height.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool isEmpty() const { return width <= 0 || height <= 0; }
  // The smallest rectangle holding both (an empty one holds nothing).
  PixelRect united(const PixelRect& other) const;
  bool operator==(const PixelRect&) const = default;
};

// A window's frames: the view tree drawn again and again into memory kept from frame to frame, and
// only when something drawn may have changed since the last frame (displayChangeCount(), or a view's
// content: View::setNeedsDisplay), while an animation runs, or while a view drawn moves with the
// clock alone (a scrolling marquee). A frame draws again only the part that changed (damage()): the
// places, before and after, of the layers that changed (their properties, their views' content,
// their place in the tree, shown or hidden) and of what moves with the clock; the rest of the frame
// is kept. A change it cannot place (noteDisplayChange() alone) and a running animation draw the
// whole frame. The pixels are those snapshotImage() gives. Main thread, like the view tree.
//
//   os::ui::FrameRenderer frames;
//   every 1/60 s: if (frames.drawIfNeeded(*window, 2))
//                   show(frames.argbPixels(), frames.argbStride(), frames.damage(), ...);
class FrameRenderer {
 public:
  FrameRenderer();
  ~FrameRenderer();
  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;

  // Lays the view out and draws it when it needs a frame (always the first time, and for another
  // view or scale); true when it drew.
  bool drawIfNeeded(const View& view, double scale);
  // Draws it now, changed or not, whole.
  void draw(const View& view, double scale);
  // The part of the last frame that was drawn (the whole frame after draw(); after drawIfNeeded(), what
  // changed: empty when a change moved nothing that shows).
  PixelRect damage() const { return damage_; }
  // The last frame: RGBA premultiplied, rows of pixelWidth() x 4 bytes; valid until the next draw.
  // Made from the frame when asked (only the parts drawn since it was last asked for).
  const std::vector<uint8_t>& pixels() const;
  // The last frame in the drawing's own format, with nothing converted: premultiplied ARGB as
  // native-endian 32-bit words (what a window of that format shows as is), rows argbStride() bytes
  // apart. Valid until the next draw.
  const uint8_t* argbPixels() const;
  int argbStride() const;
  // When the view needs its next frame though nothing of it changes: now while an animation runs,
  // when the next clock-moved view moves while some are drawn (a marquee waiting at its home
  // position needs no frame until it sets off), Date::distantFuture() while nothing moves with the
  // clock. A change to the view (displayChangeCount(), View::setNeedsDisplay) needs a frame at once
  // besides. Before the first frame: now.
  Date nextFrameDate() const;
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  std::uint64_t framesDrawn() const { return frames_; }

 private:
  struct Drawn;  // what the last frame drew of each layer, and where
  bool needsFrame(const View& view, double scale, std::uint64_t contentGenerations) const;
  // Whether every change since the last frame can be placed (see above).
  bool changesArePlaced(const View& view, double scale) const;
  bool moversDueNow() const;  // clock-moved views were drawn and one of them moves by now
  // Draws `part` of the frame (nullptr: the whole frame; empty: nothing).
  void drawPart(const View& view, double scale, const PixelRect* part);
  // Notes where each layer stands and what moves with the clock; returns the part of the frame that
  // changed since the last walk.
  PixelRect walk(const View& view, double scale);
  std::unique_ptr<Drawn> drawn_;
  std::uint64_t drawnAtLayerChange_ = 0;
  ::_cairo_surface* surface_ = nullptr;
  mutable std::vector<uint8_t> pixels_;
  mutable PixelRect rgbaStale_;  // drawn since pixels() last converted (empty: none)
  PixelRect damage_;
  PixelRect movers_;  // where the clock-moved views of the last frame stand
  int width_ = 0, height_ = 0;
  const View* lastView_ = nullptr;
  double lastScale_ = 0;
  std::uint64_t drawnAtChange_ = 0;
  std::uint64_t drawnContent_ = 0;  // the views' display generations added up, at the last frame
  bool lastFrameMoves_ = false;
  Date moversDue_;  // when the clock-moved views of the last frame next move
  std::uint64_t frames_ = 0;
};

// One line per view, indented two spaces per level, front-most last:
//   Label {{16, 20}, {100, 20}} tag=3 text="抢" hidden alpha=0.5 image="qzx_sender"
std::string dumpTree(const View& view);

}  // namespace os::ui
