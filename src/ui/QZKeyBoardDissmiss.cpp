/*
 * Finds the first responder in a view tree and makes it resign.
 */
#include "ui/QZKeyBoardDissmiss.h"

bool qzDismissAllKeyBoardInView(os::ui::View& view) {
  if (view.isFirstResponder()) {
    view.resignFirstResponder();
    return true;
  }
  // Walks a copy, so a resign that changes the subviews cannot break the loop.
  for (auto& sub : std::vector<os::ui::ViewRef>(view.subviews()))
    if (qzDismissAllKeyBoardInView(*sub)) return true;
  return false;
}
