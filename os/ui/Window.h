#pragma once
// Window: the root of a view tree on the screen. It shows its root view controller's view over its
// whole bounds; windows are stacked back to front by level (then by the order they were shown), and
// one of them is the key window, which takes the keyboard and is where prompts go.
//
//   auto window = std::make_shared<Window>();          // the main screen's bounds
//   window->setRootViewController(navigation);
//   window->makeKeyAndVisible();
//
// Windows start hidden. The application lists the windows that were shown (it does not keep them
// alive: whoever made a window holds it).
#include <memory>

#include "os/ui/View.h"
#include "os/ui/ViewController.h"

namespace os::ui {

namespace WindowLevel {
constexpr double normal = 0, statusBar = 1000, alert = 2000;
// The system's keyboard window floats above every window of the app.
constexpr double keyboard = 10000000;
}

class Window : public View {
 public:
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  bool isWindow() const override { return true; }

  ViewControllerRef rootViewController() const { return root_; }
  // Swaps the root: the old root's view leaves, the new one's view fills the window. While the
  // window is shown, the old root disappears and the new one appears (will-calls first, then the
  // did-calls).
  void setRootViewController(ViewControllerRef controller);

  // Shows the window and makes it the key window; its root appears when it was not on screen.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  // Windows of the system (the keyboard's) never take the key role.
  virtual bool canBecomeKeyWindow() const { return true; }
  // Hiding a window takes it (and its root) off the screen; showing it again brings them back.
  // (Call it on the window, not through a View pointer.)
  void setHidden(bool hidden);
  double windowLevel() const { return level_; }
  void setWindowLevel(double level);

  void layoutSubviews() override;
  std::string description() const override;

 private:
  ViewControllerRef root_;
  double level_ = WindowLevel::normal;
  void installRoot();
};

using WindowRef = std::shared_ptr<Window>;

}  // namespace os::ui
