/*
 * Reads and sets single edges, sizes and centres of a view. Edge and size setters go through edit,
 * which changes one value of the frame and writes the whole frame back; the centre setters use the
 * view's centre instead.
 */
#include "shell/Utils/Category/DWKFrameCategory.h"

#include <cmath>

using os::ui::Rect;
using os::ui::View;

namespace {
template <class Change>
void edit(View& v, Change change) {
  // The frame is a copy, so a change reaches the view only through setFrame.
  Rect f = v.frame();
  change(f);
  v.setFrame(f);
}
}  // namespace

double dwk_left(const View& v) { return v.frame().x(); }
void setDwk_left(View& v, double value) { edit(v, [&](Rect& f) { f.origin.x = std::ceil(value); }); }
double dwk_right(const View& v) { return v.frame().x() + v.frame().width(); }
// Moves the view and keeps its width: right 100.5 with width 40 puts x at 61, so the right edge
// lands on 101.
void setDwk_right(View& v, double value) { edit(v, [&](Rect& f) { f.origin.x = std::ceil(value - f.width()); }); }
double dwk_top(const View& v) { return v.frame().y(); }
void setDwk_top(View& v, double value) { edit(v, [&](Rect& f) { f.origin.y = std::ceil(value); }); }
double dwk_bottom(const View& v) { return v.frame().y() + v.frame().height(); }
void setDwk_bottom(View& v, double value) { edit(v, [&](Rect& f) { f.origin.y = std::ceil(value - f.height()); }); }
double dwk_centerX(const View& v) { return v.center().x; }
// The centre is rounded, not the edge: a view 37 wide centred at 50 starts at 31.5.
void setDwk_centerX(View& v, double value) { v.setCenter({std::ceil(value), v.center().y}); }
double dwk_centerY(const View& v) { return v.center().y; }
void setDwk_centerY(View& v, double value) { v.setCenter({v.center().x, std::ceil(value)}); }
double dwk_width(const View& v) { return v.frame().width(); }
// The origin stays, so the view grows or shrinks at its right edge.
void setDwk_width(View& v, double value) { edit(v, [&](Rect& f) { f.size.width = std::ceil(value); }); }
double dwk_height(const View& v) { return v.frame().height(); }
void setDwk_height(View& v, double value) { edit(v, [&](Rect& f) { f.size.height = std::ceil(value); }); }
os::ui::Point dwk_origin(const View& v) { return v.frame().origin; }
void setDwk_origin(View& v, os::ui::Point origin) { edit(v, [&](Rect& f) { f.origin = origin; }); }
os::ui::Size dwk_size(const View& v) { return v.frame().size; }
void setDwk_size(View& v, os::ui::Size size) { edit(v, [&](Rect& f) { f.size = size; }); }
