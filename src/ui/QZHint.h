#pragma once
// A dark rounded text hint over a view that stays for its display time, then shrinks and fades
// (0.6 s more). One hint per view at a time (a subview with tag 723); a text is told once and seen once:
// - a hint asked for while one shows waits its turn, in the order asked, each with its own display
//   time and position, shown once the one before has gone; a text equal to the one showing or to the
//   last one waiting is not queued again;
// - dismiss takes the hint up down at once (the page's own hint, no longer true); the next one waiting
//   is shown at once;
// - the waiting texts belong to the view: when it goes away they are dropped, each with a log line
//   naming it (the hints of the pages go to their window, which stays).
// A hint whose view has gone runs nothing later. The transparent variant neither waits nor queues.
// Callers are on the main thread; the hint's lock serialises concurrent callers.
#include <cstddef>
#include <string>

#include "os/ui/View.h"

class QZHint {
 public:
  static constexpr long kHintTag = 723;

  static void toast(const std::string& text, const os::ui::ViewRef& view);  // 1.5 s, centred
  static void toast(const std::string& text, const os::ui::ViewRef& view, float displaytime);
  // A negative position centres the hint vertically; otherwise it is the y of its upper edge.
  static void toast(const std::string& text, const os::ui::ViewRef& view, float displaytime, int postion);
  // The variant that shrinks and fades together (0.4 s) and reuses a hint already there.
  static void toastTransparency(const std::string& text, const os::ui::ViewRef& view, float displaytime,
                                int postion);
  // Takes down at once the hint up over the view, if any (one no longer true): the next text waiting
  // is shown.
  static void dismiss(const os::ui::ViewRef& view);
  // How many texts wait behind the hint up over the view.
  static size_t waiting(const os::ui::View& view);
};
