/*
 * Forwards to the module's lookup, so both place HUDs alike.
 */
#include "shell/Utils/Category/DWKApplicationWindow.h"

#include "ui/QZCWindowCategory.h"

std::shared_ptr<os::ui::Window> dwk_hudWindow() { return qz_hudWindow(); }
