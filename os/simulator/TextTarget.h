#pragma once
// Where a "tap-text TEXT" step taps: the one view of the window a person can see showing exactly TEXT.
//
// A view counts when it shows the text (displayText), it and every view above it are shown (not
// hidden, not transparent), part of it lies on the screen (inside the window and every clipping view
// above it) and a finger put on the middle of that part reaches it, something inside it, something
// that holds it or lies behind it (a title drawn over the button that takes the touch), or a control
// over it that cannot be seen (a transparent control laid over a label: the touch is the control's,
// and the label is what a person reads there); a view covered
// by a presented page, an alert or an overlay in front of it does not count. A view
// inside another one showing the same text (a button's title label) is that one. Where a plain label
// and a control show the same text (a dialog's title over its button), the control is the one meant.
// Exactly one view must count; otherwise the answer says why, naming the text and where the views
// showing it are.
// Threads: main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Whether a person sees a text that `matches` takes on the window now, by the rules above (shown, partly
// on the screen, reached by a finger on the middle of its visible part; several views showing it, or a
// disabled control, count too): what "wait-for" and "wait-for-match" wait for. A text under a page,
// an alert or an overlay is not seen. When none is, `why` says where the texts that match are
// ("待抢单" covered at (93.8, 66) by a View at (0, 0, 375, 667)), empty when no view shows one.
bool textShown(const std::shared_ptr<ui::Window>& window, const std::function<bool(const std::string&)>& matches,
               std::string* why = nullptr);

// What a person sees on the window now, by the rules above: every view showing a text that counts as
// a target of "tap-text" would (shown, partly on the screen, reached by a finger on the middle of its
// visible part; a title inside a control that shows the same text is the control), and every shown
// switch, whose state a person reads without a text. In the order of the view tree (back to front).
struct SeenView {
  std::string text;    // empty for a switch
  std::string kind;    // the view's class without its namespaces: "Label", "Button", "Switch", ...
  ui::Rect frame;      // its part on the screen, in window coordinates
  bool enabled = true;  // false when it or a control holding it is disabled
  bool isSwitch = false;
  bool on = false;      // a switch's state
  std::string within;   // the classes of the views holding it, innermost first, "/"-separated
  std::uintptr_t view = 0;  // which view it is: the same while that view lives, never another view's
};
std::vector<SeenView> visibleViews(const std::shared_ptr<ui::Window>& window);

// What a finger put on a target reached: the view the touch hit, the view of the gesture that
// recognised it (null when none did), and whether that gesture took the touch from the hit view.
struct TouchReach {
  ui::ViewRef hit;
  ui::ViewRef recognizer;
  bool viewCancelled = false;
};

// Whether the touch reached what the target's text names; empty when it did, else what it hit, e.g.
// the touch on "提现" at (306, 143) was taken by a tap gesture of a View at (0, 64, 375, 603) before the
// Button showing it had it. It reached the target when
// - the target lies in a control (a button's title): that control had the touch to its end (it hit the
//   control or something inside it, and no gesture outside the control took it away);
// - the target lies under a control that cannot be seen (a transparent control over a label): the same,
//   for that control;
// - otherwise: the touch hit the target, something inside it or something holding it, or a gesture of
//   one of those recognised it; a view behind the target counts only when it lies in a control (a
//   title drawn over the button that takes the touch).
std::string missedTouch(const ui::Window& window, const TextTarget& target, const std::string& text, const TouchReach& reach);

}  // namespace os::simulator
