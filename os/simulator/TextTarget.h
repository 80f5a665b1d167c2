#pragma once
// Where a "tap-text TEXT" step taps: the one view of the window a person can see showing exactly TEXT.
//
// A view counts when it shows the text (displayText), it and every view above it are shown (not
// hidden, not transparent), part of it lies on the screen (inside the window and every clipping view
// above it) and a finger put on the middle of that part reaches it, something inside it, something
// that holds it or lies behind it (a title drawn over the button that takes the touch); a view covered
// by a presented page, an alert or an overlay in front of it does not count. A view
// inside another one showing the same text (a button's title label) is that one. Where a plain label
// and a control show the same text (a dialog's title over its button), the control is the one meant.
// Exactly one view must count; otherwise the answer says why, naming the text and where the views
// showing it are.
// Threads: main thread only.
#include <memory>
#include <string>

#include "os/ui/Geometry.h"
#include "os/ui/View.h"
#include "os/ui/Window.h"

namespace os::simulator {

struct TextTarget {
  ui::ViewRef view;    // the view to tap; null when there is none or several
  ui::Point point;     // the middle of its part on the screen, in window coordinates
  std::string error;   // why there is no view to tap, e.g. 2 visible views show "确定": at (94, 300), (281, 300)
};

TextTarget findTextTarget(const std::shared_ptr<ui::Window>& window, const std::string& text);

}  // namespace os::simulator
