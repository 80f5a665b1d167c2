/*
 * Draws thin lines on a view in two ways: a split line is a tagged subview that is reused, a
 * dashed line is a new shape layer on each call.
 */
#include "ui/QZXDashLine.h"

#include "os/ui/Screen.h"

void drawCommonSplitLineWithcolor(os::ui::View& view, const os::ui::Color& color, bool atTop) {
  long tag = kQZXSplitLineBottomTag - (atTop ? 1 : 0);
  auto screen = os::ui::Screen::main();
  // At scale 2 this is half a point; a scale of zero or less counts as 1, which avoids dividing by
  // zero.
  double thickness = 1.0 / (screen.scale > 0 ? screen.scale : 1);
  double y = atTop ? 0 : view.frame().height() - thickness;
  os::ui::Rect frame(0, y, screen.bounds.width(), thickness);
  os::ui::ViewRef line;
  for (auto& v : view.subviews())
    if (v->tag() == tag) {
      line = v;
      break;
    }
  if (line) {
    line->setFrame(frame);
  } else {
    line = std::make_shared<os::ui::View>(frame);
    line->setTag(tag);
    view.addSubview(line);
  }
  line->setBackgroundColor(color);
}

void drawDashLineWithLength(os::ui::View& view, int length, int spacing, const os::ui::Color& color) {
  auto shape = std::make_shared<os::ui::ShapeLayer>();
  os::ui::Rect b = view.bounds();
  shape->setBounds(b);
  // With the layer centred on the view's lower edge, its top, where the path runs, falls at mid
  // height: for a view 2 high, at 1.
  shape->setPosition({b.width() / 2, b.height()});
  shape->setFillColor(os::ui::Color::clear());
  shape->setStrokeColor(color);
  shape->setLineWidth(b.height());
  shape->setLineJoin(os::ui::LineJoin::round);
  shape->setLineDashPattern({double(length), double(spacing)});
  os::ui::Path path;
  path.moveTo({0, 0});
  path.lineTo({b.width(), 0});
  shape->setPath(path);
  view.layer().addSublayer(shape);
}
