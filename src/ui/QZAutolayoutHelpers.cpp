/*
 * Pins a view to its superview with one horizontal and one vertical constraint string, and does
 * nothing when either is null.
 */
#include "ui/QZAutolayoutHelpers.h"

#include "os/ui/LayoutConstraint.h"

void QZAutolayoutHelpers::layoutView(const os::ui::ViewRef& view, const os::ui::ViewRef& superView) {
  if (!view || !superView) return;
  using os::ui::LayoutConstraint;
  // Left on, the autoresizing mask would add constraints of its own that can conflict with these.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  superView->addConstraints(LayoutConstraint::withVisualFormat("H:|-0-[view]-0-|", 0, {}, {{"view", view}}));
  superView->addConstraints(LayoutConstraint::withVisualFormat("V:|-0-[view]-0-|", 0, {}, {{"view", view}}));
}
