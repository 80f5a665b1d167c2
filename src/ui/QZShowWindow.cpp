/*
 * Keeps one process-wide record of the view on show, its mask and its window, which the static
 * methods read and change. The showing overloads lead to the longest one, which clears the
 * previous view, puts the mask and then the view in the host window, and brings them in. A
 * dismissal works on its own copies of the two pointers, so it removes the right views even if the
 * record has moved on by the time its animation ends.
 */
#include "ui/QZShowWindow.h"

#include "base/QZXDeviceCategory.h"
#include "base/QZXLog.h"
#include "os/ui/Application.h"
#include "os/ui/Screen.h"
#include "os/ui/Window.h"

using namespace os::ui;

namespace {

// Holds strong references, so the view and mask outlive the caller's own pointers while shown. The
// flag is separate from the view because a dismissal clears it at the start, while the view stays
// recorded until it is removed.
struct Shown {
  bool viewIsInWindow = false;
  ViewRef view;
  std::shared_ptr<Window> window;
  ViewRef mask;
  std::function<void()> tapMaskBlock;
};

Shown& state() {
  static Shown s;
  return s;
}

// Prefers the delegate's window, so another window that happens to be key is not picked. The
// result can be null, and callers check it.
std::shared_ptr<Window> hostWindow() {
  auto& app = Application::sharedApplication();
  if (auto d = app.delegate())
    if (auto w = d->window()) return w;
  return app.keyWindow();
}

void forget(const ViewRef& view, const ViewRef& mask) {
  auto& s = state();
  // A view shown while this one faded out stays: only what this dismissal took away is forgotten.
  if (s.view != view) return;
  // The flag is not touched here, as the dismissal has already cleared it.
  s.view.reset();
  s.mask.reset();
  s.window.reset();
  s.tapMaskBlock = nullptr;
  (void)mask;
}

}  // namespace

void QZShowWindow::showViewInWindow(const ViewRef& view, float alpha, bool hasMask, bool animation) {
  if (qz_systemMajorVersion() >= 9)
    if (auto w = hostWindow()) w->endEditing(true);
  showViewInWindow(view, alpha, hasMask, animation ? 1u : 0u, 0, nullptr);
}

void QZShowWindow::showViewInWindow(const ViewRef& view, float alpha, bool hasMask, unsigned animationType,
                                    double dueration, std::function<void()> tapMaskBlock) {
  showViewInWindow(view, alpha, hasMask, std::nullopt, animationType, dueration, std::move(tapMaskBlock));
}

void QZShowWindow::showViewInWindow(const ViewRef& view, float alpha, bool hasMask, std::optional<Color> maskColor,
                                    unsigned animationType, double dueration, std::function<void()> tapMaskBlock) {
  if (!view) {
    QZLogInfo("showViewInWindow 当前view不存在");
    return;
  }
  // Has to come before the new view is recorded, because it resets the very fields filled in
  // below.
  clearCurrentShowView();
  auto& s = state();
  s.viewIsInWindow = true;
  s.view = view;
  view->setAlpha(0);
  s.window = hostWindow();
  Rect screen = Screen::main().bounds;
  view->setCenter({screen.width() / 2, screen.height() / 2});
  if (hasMask) {
    s.mask = std::make_shared<View>(Rect(0, 0, screen.width(), screen.height()));
    s.mask->setAlpha(0);
    s.mask->setBackgroundColor(maskColor.value_or(Color::black()));
    s.mask->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    if (tapMaskBlock) s.tapMaskBlock = std::move(tapMaskBlock);
    // The mask goes in before the view, so the view lies on top of it.
    if (s.window) s.window->addSubview(s.mask);
  } else {
    s.mask.reset();
    s.tapMaskBlock = nullptr;
  }
  if (s.window) s.window->addSubview(view);

  // An alpha of 0.005 becomes 0.02 and 0.4 stays. Likewise, a duration of 0 selects the default
  // and 0.3 stays.
  double target = alpha < 0.01 ? 0.02 : alpha;
  double duration = dueration > 0.01 ? dueration : kDefaultDuration;
  auto mask = s.mask;
  if (animationType == 2) {
    // The final frame is saved before the view is collapsed to zero size, and the animation then
    // restores it. With a mask of 320 x 480 the growth starts at (160, 240).
    Rect frame = view->frame();
    Point from = mask ? Point{mask->frame().width() / 2, mask->frame().height() / 2} : Point{};
    view->setFrame(Rect(from.x, from.y, 0, 0));
    View::animate(duration, [=] {
      if (mask) mask->setAlpha(target);
      view->setAlpha(1);
      view->setFrame(frame);
    });
  } else if (animationType == 1) {
    view->setAlpha(1);
    View::animate(duration, [=] {
      if (mask) mask->setAlpha(target);
      view->setAlpha(1);
    });
  } else {
    // An unknown type is logged and then treated as 0, so the view still appears, without
    // animation.
    if (animationType != 0) QZLogInfo("Invalid animitationType = %@", os::Value(animationType));
    if (mask) mask->setAlpha(target);
    view->setAlpha(1);
  }
}

void QZShowWindow::clearCurrentShowView() {
  auto& s = state();
  if (s.mask) s.mask->removeFromSuperview();
  if (s.view) s.view->removeFromSuperview();
  s.mask.reset();
  s.view.reset();
}

void QZShowWindow::dismissViewInWindowWithAnimation(bool animation) {
  dismissViewInWindowWithAnimationType(animation ? 1u : 0u, 0);
}

void QZShowWindow::dismissViewInWindowWithAnimationType(unsigned animationType, double duration) {
  auto& s = state();
  // The flag drops before the animation starts, so a second dismissal during the fade returns here
  // and does not queue another removal.
  if (!s.viewIsInWindow) return;
  s.viewIsInWindow = false;
  auto view = s.view;
  auto mask = s.mask;
  // Captures by value, which keeps both views alive until the animation's completion has taken
  // them out.
  auto removeBoth = [view, mask] {
    if (mask) mask->removeFromSuperview();
    if (view) view->removeFromSuperview();
    forget(view, mask);
  };
  double d = duration > 0.01 ? duration : kDefaultDuration;
  if (animationType == 1 || animationType == 2) {
    View::animate(
        d,
        [=] {
          if (mask) mask->setAlpha(0);
          if (view) {
            view->setAlpha(0);
            if (animationType == 2) {
              Point c = mask ? mask->frame().center() : Point{};
              view->setFrame(Rect(c.x, c.y, 0, 0));
            }
          }
        },
        [removeBoth](bool) { removeBoth(); });
    return;
  }
  if (animationType != 0) QZLogInfo("Invalid animitationType = %@", os::Value(animationType));
  removeBoth();
}

// Turns false as soon as a dismissal begins, while currentView still returns the fading view.
bool QZShowWindow::viewIsInWindow() { return state().viewIsInWindow; }
ViewRef QZShowWindow::currentView() { return state().view; }
ViewRef QZShowWindow::currentMask() { return state().mask; }

void QZShowWindow::reset() {
  // Comes first because it needs the recorded pointers to take the views out; the fresh record
  // then drops the window, flag and block too.
  clearCurrentShowView();
  state() = Shown{};
}
