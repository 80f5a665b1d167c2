#pragma once
// The bar-button factory of the module's screens.
// Threads: main thread only; the action runs on the main thread.
#include <functional>

#include "os/ui/BarButtonItem.h"
#include "os/ui/Control.h"
#include "os/ui/Image.h"

// A bar item whose custom view is a plain button with exclusive touch, showing `image` (and
// `highImage` while highlighted, when given), sized to fit its image, sending `action` on
// touch-up-inside. No image: nullptr.
os::ui::BarButtonItemRef customBarButtonItemWithImage(os::ui::ImageRef image, os::ui::ImageRef highImage,
                                                      const void* target,
                                                      std::function<void(os::ui::Control&)> action);
