#pragma once
// The modal presenter: shows one view at a time centred in the application's window, over an optional
// dimming mask, appearing with a fade or growing from the centre. Showing a new view removes the old
// one at once. The tap-mask block is kept with the view; no touch on the mask runs it.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "os/ui/Color.h"
#include "os/ui/View.h"

enum class QZShowWindowAnimationType : unsigned { none = 0, fade = 1, grow = 2 };

class QZShowWindow {
 public:
  static constexpr double kDefaultDuration = 0.5;

  // Ends editing in the application's window (system 9 and later), then shows with a fade (or none).
  static void showViewInWindow(const os::ui::ViewRef& view, float alpha, bool hasMask, bool animation);
  static void showViewInWindow(const os::ui::ViewRef& view, float alpha, bool hasMask, unsigned animationType,
                               double dueration, std::function<void()> tapMaskBlock);
  // The mask takes `alpha` (0.02 when below 0.01) in the colour (black when absent); the duration is
  // 0.5 s unless above 0.01.
  static void showViewInWindow(const os::ui::ViewRef& view, float alpha, bool hasMask,
                               std::optional<os::ui::Color> maskColor, unsigned animationType, double dueration,
                               std::function<void()> tapMaskBlock);
  // Removes the mask and the view at once and forgets both.
  static void clearCurrentShowView();
  static void dismissViewInWindowWithAnimation(bool animation);
  static void dismissViewInWindowWithAnimationType(unsigned animationType, double duration);
  static bool viewIsInWindow();

  // What is shown now (tests look).
  static os::ui::ViewRef currentView();
  static os::ui::ViewRef currentMask();
  // Back to nothing shown (between tests).
  static void reset();
};
