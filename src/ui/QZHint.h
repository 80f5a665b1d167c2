#pragma once
// A dark rounded text hint over a view that stays for its display time, then shrinks and fades
// (0.6 s more). One hint per view at a time: while one shows (a subview with tag 723), further hints
// for that view are dropped. A hint whose view has gone runs nothing later.
// Callers are on the main thread; the hint's lock serialises concurrent callers.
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
  // Takes down at once the hint up over the view, if any (one no longer true: the next text is shown).
  static void dismiss(const os::ui::ViewRef& view);
};
