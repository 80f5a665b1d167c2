/*
 * Picks a host window by walking the application's windows from last to first, with the delegate's
 * window as fallback and null when there is no delegate.
 */
#include "ui/QZCWindowCategory.h"

#include "os/ui/Application.h"
#include "os/ui/Screen.h"

using namespace os::ui;

std::shared_ptr<Window> qz_hudWindow() {
  auto& app = Application::sharedApplication();
  Rect screen = Screen::main().bounds;
  auto windows = app.windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto& w = *it;
    if (!w->isHidden() && w->frame() == screen && w->className() != "UIRemoteKeyboardWindow") return w;
  }
  auto delegate = app.delegate();
  return delegate ? delegate->window() : nullptr;
}
