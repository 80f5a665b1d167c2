#pragma once
// Internal to os/ui: the animation groups opened by View::animate and the layer changes they record.
#include <functional>

#include "os/ui/View.h"

namespace os::ui::detail {

void pushAnimationGroup(double duration, double delay, AnimationOptions options, std::function<void(bool)> completion);
void popAnimationGroup();
// Called by layers for every animatable change; adds an animation when a group is open.
void recordLayerChange(Layer& layer, const char* keyPath);
bool animationsEnabled();
void setAnimationsEnabledFlag(bool enabled);

}  // namespace os::ui::detail
