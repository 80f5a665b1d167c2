#pragma once
// The window on which an application-wide HUD of the shell would go.
#include <memory>

#include "os/ui/Window.h"

// The front-most shown window covering the main screen that is not the keyboard's window; the
// application delegate's window when none qualifies (the same lookup as the module's qz_hudWindow).
std::shared_ptr<os::ui::Window> dwk_hudWindow();
