/*
 * Keeps one root controller's view stretched over the window and turns showing, hiding and root
 * swaps into begin/end appearance pairs on the controllers. Both setRootViewController and
 * setHidden attach the view through installRoot, and layoutSubviews keeps it at the window's
 * bounds afterwards. The application object is told of show, hide, key and level changes.
 */
#include "os/ui/Window.h"

#include "os/ui/Application.h"
#include "os/ui/Screen.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

Window::Window() : Window(Screen::main().bounds) {}

// Calls the base version, so a window that no shared_ptr owns yet starts hidden without going
// through the notifications in Window::setHidden.
Window::Window(const Rect& frame) : View(frame) { View::setHidden(true); }

Window::~Window() = default;

void Window::installRoot() {
  // Without an owning shared_ptr the view is not attached; root_ stays set, and a later change to
  // shown installs it.
  if (!root_ || weak_from_this().expired()) return;
  auto v = root_->view();
  v->setFrame(bounds());
  v->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
  // Index 0 puts the root's view beneath the subviews already here; a view already in this window
  // keeps its place.
  if (v->superview().get() != this) insertSubview(v, 0);
}

void Window::setRootViewController(ViewControllerRef controller) {
  OS_DCHECK_MAIN_THREAD();
  if (controller == root_) return;
  // This reference keeps the old root alive until its end call, after root_ has been overwritten.
  auto old = root_;
  bool shown = !isHidden();
  if (shown) {
    if (old) old->beginAppearanceTransition(false, false);
    if (controller) controller->beginAppearanceTransition(true, false);
  }
  if (old)
    if (auto v = old->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
  root_ = std::move(controller);
  installRoot();
  if (shown) {
    if (old) old->endAppearanceTransition();
    if (root_) root_->endAppearanceTransition();
  }
}

void Window::setHidden(bool hidden) {
  OS_DCHECK_MAIN_THREAD();
  bool was = isHidden();
  View::setHidden(hidden);
  // Repeating the current state stops here, so makeKeyAndVisible on a shown window sends the root
  // no second appearance pair and only makes the window key.
  if (was == hidden || weak_from_this().expired()) return;
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  if (!hidden) {
    Application::sharedApplication().windowDidShow(self);
    installRoot();
    if (root_) {
      root_->beginAppearanceTransition(true, false);
      root_->endAppearanceTransition();
    }
  } else {
    Application::sharedApplication().windowDidHide(*this);
    if (root_) {
      root_->beginAppearanceTransition(false, false);
      root_->endAppearanceTransition();
    }
  }
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() {
  if (weak_from_this().expired()) return;
  Application::sharedApplication().windowDidBecomeKey(std::static_pointer_cast<Window>(shared_from_this()));
}

bool Window::isKeyWindow() const { return Application::sharedApplication().keyWindow().get() == this; }

void Window::setWindowLevel(double level) {
  OS_DCHECK_MAIN_THREAD();
  level_ = level;
  Application::sharedApplication().windowLevelDidChange();
}

void Window::layoutSubviews() {
  View::layoutSubviews();
  // Uses viewIfLoaded so that a layout pass never loads the root's view.
  if (root_)
    if (auto v = root_->viewIfLoaded(); v && v->superview().get() == this) v->setFrame(bounds());
}

std::string Window::description() const {
  return "<Window: frame = " + toString(frame()) + "; level = " + std::to_string(level_) +
         (isKeyWindow() ? "; key" : "") + (isHidden() ? "; hidden" : "") + ">";
}

}  // namespace os::ui
