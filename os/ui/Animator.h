#pragma once
// Internal to os/ui: the animation groups opened by View::animate and the layer changes they record.
// Threads: main thread only (checked in builds with checks); handlers, actions and delegates given here
// run on the main thread.
#include <functional>
#include <optional>

#include "os/ui/View.h"

namespace os::ui::detail {

void pushAnimationGroup(double duration, double delay, AnimationOptions options, std::function<void(bool)> completion);
void popAnimationGroup();
// Called by layers for every animatable change; adds an animation when a group is open.
void recordLayerChange(Layer& layer, const char* keyPath);
bool animationsEnabled();
// For animatable values that are not layer properties (a scroll view's offset and inset): the timing
// of the innermost open animation group, and `done`, which the caller must call once when its own
// animation ends; the group's completion waits for it. Absent when no group with a duration is open
// or animations are off.
struct GroupTiming {
  double duration = 0, delay = 0;
  AnimationOptions options = 0;
  std::function<void(bool finished)> done;
};
std::optional<GroupTiming> joinAnimationGroup();
void setAnimationsEnabledFlag(bool enabled);
// Layers report when they start and stop having animations.
void noteAnimating(Layer& layer, bool animating);
// Removes every animation of every layer (their stop handlers hear "not finished" in a later turn).
// A layer's animation can keep what its stop handler captured, often the layer's own view: the test
// driver ends them all between tests, where the run loop that would have finished them is reset.
void removeEveryAnimation();

}  // namespace os::ui::detail
