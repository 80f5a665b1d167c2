#pragma once
// NavigationController: a stack of screens under a navigation bar. Pushing and popping move the
// top screen with the appearance calls in the platform's order (see ViewController.h) and tell the
// delegate before and after a screen is shown; the bar shows the top screen's navigation item and
// a back button that pops.
//
// The interactive pop gesture (a drag from the left edge of the screen to the right) pops the top
// screen; its delegate decides whether it may begin (without one it begins only above the root).
#include <memory>
#include <vector>

#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/Toolbar.h"
#include "os/ui/ViewController.h"

namespace os::ui {

class NavigationController;

// All optional.
class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewController(NavigationController& nav, ViewController& controller,
                                                          bool animated) {
    (void)nav;
    (void)controller;
    (void)animated;
  }
  virtual void navigationControllerDidShowViewController(NavigationController& nav, ViewController& controller,
                                                         bool animated) {
    (void)nav;
    (void)controller;
    (void)animated;
  }
};

// A pan that starts within 20 points of its view's left edge.
class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  static constexpr double kEdgeWidth = 20;
  void touchesBegan(const TouchSet& touches) override;
};

class NavigationController : public ViewController {
 public:
  static constexpr double kStatusBarHeight = 20;

  NavigationController();
  explicit NavigationController(ViewControllerRef rootViewController);

  // The stack, root first.
  std::vector<ViewControllerRef> viewControllers() const;
  virtual void setViewControllers(std::vector<ViewControllerRef> controllers, bool animated = false);
  ViewControllerRef topViewController() const;
  // What is seen: the controller this navigation controller presents, else the top.
  ViewControllerRef visibleViewController() const;

  // A controller already in a stack (or in another container) is not pushed (a warning).
  virtual void pushViewController(const ViewControllerRef& controller, bool animated);
  // The popped controller; nullptr at the root.
  virtual ViewControllerRef popViewControllerAnimated(bool animated);
  // The popped controllers, lowest first; empty when the controller is not in the stack or on top.
  virtual std::vector<ViewControllerRef> popToViewController(const ViewControllerRef& controller, bool animated);
  virtual std::vector<ViewControllerRef> popToRootViewControllerAnimated(bool animated);

  std::shared_ptr<NavigationBar> navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  std::shared_ptr<Toolbar> toolbar();
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated = false);

  std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<GestureRecognizer> interactivePopGestureRecognizer();

  // Where a screen's view goes: below the bar unless the screen extends under it (top edge in
  // edgesForExtendedLayout and a translucent bar).
  Rect contentFrameFor(const ViewController& controller);

  void loadView() override;

 protected:
  std::vector<ViewControllerRef> childrenForAppearance() const override;
  void layoutContainer() override;

 private:
  class DefaultPopDelegate;
  std::vector<ViewControllerRef> stack_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<Toolbar> toolbar_;
  std::shared_ptr<ScreenEdgePanGestureRecognizer> popGesture_;
  std::shared_ptr<DefaultPopDelegate> defaultPopDelegate_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  std::weak_ptr<ViewController> lastShown_;
  bool barHidden_ = false;
  bool toolbarHidden_ = true;

  void syncBar();
  void install(const ViewControllerRef& controller);
  // Moves from the current top to `newTop` (already set as top); `leaving` lose their parent after
  // the transition.
  void transition(const ViewControllerRef& oldTop, std::vector<ViewControllerRef> leaving, bool animated);
  void handlePopGesture();
  void willShow(ViewController& c, bool animated);
  void didShow(ViewController& c, bool animated);

 protected:
  void appearanceWillChange(bool appearing, bool animated) override;
  void appearanceDidChange(bool appearing, bool animated) override;
};

}  // namespace os::ui
