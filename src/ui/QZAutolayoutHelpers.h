#pragma once
// Pinning a view to its superview's four edges with constraints. Main thread only.
#include "os/ui/View.h"

class QZAutolayoutHelpers {
 public:
  // The view must already be a subview of `superView`: its mask translation is switched off and the
  // constraints "H:|-0-[view]-0-|" and "V:|-0-[view]-0-|" are added to `superView`.
  static void layoutView(const os::ui::ViewRef& view, const os::ui::ViewRef& superView);
};
