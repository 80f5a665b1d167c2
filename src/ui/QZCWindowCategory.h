#pragma once
// The window on which application-wide HUDs go.
#include <memory>

#include "os/ui/Window.h"

// The front-most shown window covering the whole main screen that is not the keyboard's window
// ("UIRemoteKeyboardWindow"); the application delegate's window when none qualifies.
std::shared_ptr<os::ui::Window> qz_hudWindow();
