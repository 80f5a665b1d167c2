#pragma once
// ViewController: owns one screen's view, made on first use (loadView, then viewDidLoad once), and
// hears the appearance of that screen in the platform's order:
//   the leaving screen's viewWillDisappear, then the coming one's viewWillAppear; after the
//   transition (at once when not animated, after kTransitionDuration on the clock when animated)
//   the leaving screen's viewDidDisappear, then the coming one's viewDidAppear.
// The process-wide did-appear hooks (addDidAppearHook) run right before each viewDidAppear.
// A presentation over the presenter (an alert, an action sheet, any over-full-screen style) leaves the
// presenter on screen, so its end sends the presenter no appearance call: the process-wide did-dismiss
// hooks (addDidDismissHook) run at the end of every dismissal, whatever its style.
//
// Controllers nest: a navigation controller holds its stack as children, a screen may hold child
// screens (addChildViewController, transitionFromViewController), and any controller may present
// another modally (presentViewController / dismissViewControllerAnimated). A container passes its
// appearance on to the children whose views are in its view.
//
// Controllers are made with std::make_shared; the view is loaded on first use of view(), never in
// the constructor. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/Responder.h"
#include "os/ui/View.h"

namespace os::ui {

class NavigationController;
class NavigationItem;
class ViewController;
using ViewControllerRef = std::shared_ptr<ViewController>;

enum class StatusBarStyle { defaultStyle = 0, lightContent = 1 };
enum class StatusBarAnimation { none, fade, slide };
enum class ModalPresentationStyle {
  fullScreen,
  pageSheet,
  formSheet,
  currentContext,
  overFullScreen,
  overCurrentContext
};
enum class ModalTransitionStyle { coverVertical, flipHorizontal, crossDissolve, partialCurl };

using RectEdges = unsigned;
namespace RectEdge {
constexpr RectEdges none = 0, top = 1, left = 2, bottom = 4, right = 8, all = 15;
}

class ViewController : public Responder {
 public:
  // How long an animated push, pop, presentation or dismissal takes on the clock.
  static constexpr double kTransitionDuration = 0.35;
  enum class AppearanceState { disappeared, appearing, appeared, disappearing };
  using DidAppearHook = std::function<void(ViewController& controller, bool animated)>;
  using DidDismissHook = std::function<void(ViewController& presenter, bool animated)>;

  ViewController();
  ~ViewController() override;

  // ---- The view ----
  // The view, loaded on first use: loadView, then viewDidLoad.
  ViewRef view();
  ViewRef viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded() { (void)view(); }
  // Replaces the view (viewDidLoad is not called again).
  void setView(ViewRef view);
  // Makes the view: by default a plain view of the screen's bounds that tells the controller about
  // its layout passes (viewWillLayoutSubviews / viewDidLayoutSubviews). Overrides set their view
  // with setView.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  // ---- Appearance ----
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  AppearanceState appearanceState() const { return appearance_; }
  // On screen, or coming on screen.
  bool isVisible() const {
    return appearance_ == AppearanceState::appeared || appearance_ == AppearanceState::appearing;
  }
  // What containers call around a transition; begin sends the will- call, end the did- call. Calls
  // that would not change the state do nothing. Both pass on to the shown children.
  void beginAppearanceTransition(bool isAppearing, bool animated);
  void endAppearanceTransition();
  // Hooks that run before every controller's viewDidAppear (a way to follow the screen the user looks
  // at). Returns an id for removeDidAppearHook.
  static int addDidAppearHook(DidAppearHook hook);
  static void removeDidAppearHook(int id);
  // Hooks that run once each dismissal is over, given the controller that presented: the dismissed
  // controllers have disappeared and left the window, the presenter presents nothing and, when it was
  // covered, has appeared again; then the dismissal's completion runs. A hook removed by an earlier
  // hook of the same dismissal does not run. Returns an id for removeDidDismissHook.
  static int addDidDismissHook(DidDismissHook hook);
  static void removeDidDismissHook(int id);

  virtual void didReceiveMemoryWarning() {}

  // ---- Title and navigation ----
  std::optional<std::string> title() const { return title_; }
  // Also the navigation item's title.
  void setTitle(std::optional<std::string> title);
  std::shared_ptr<NavigationItem> navigationItem();
  // The nearest navigation controller above this one (nullptr when none).
  std::shared_ptr<NavigationController> navigationController() const;
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBarWhenPushed_ = h; }
  RectEdges edgesForExtendedLayout() const { return edges_; }
  void setEdgesForExtendedLayout(RectEdges e) { edges_ = e; }
  bool extendedLayoutIncludesOpaqueBars() const { return includesOpaqueBars_; }
  void setExtendedLayoutIncludesOpaqueBars(bool i) { includesOpaqueBars_ = i; }
  bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
  void setAutomaticallyAdjustsScrollViewInsets(bool a) { adjustsInsets_ = a; }

  // ---- Children ----
  ViewControllerRef parentViewController() const;
  const std::vector<ViewControllerRef>& childViewControllers() const { return children_; }
  // Calls willMoveToParentViewController(this) on the child; the caller adds the child's view and
  // then calls didMoveToParentViewController(this) on it.
  void addChildViewController(const ViewControllerRef& child);
  // Leaves the parent: didMoveToParentViewController(nullptr) (the caller sends the will- call
  // first and removes the view).
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
  virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }
  // Replaces one child's view by another's: `to`'s view goes where `from`'s view was (or stays
  // where it is / goes into this view when `from`'s view is not shown), `from`'s view is removed.
  // While this controller is on screen the two children get their appearance calls. The
  // animations run at once; completion(true) after `duration` on the clock (at once for 0).
  void transitionFromViewController(const ViewControllerRef& from, const ViewControllerRef& to, double duration,
                                    AnimationOptions options, const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion);

  // ---- Modal presentation ----
  // The outermost container of this controller presents `controller` over the window, under the
  // alerts shown there (AlertView), which stay on top; with the full-screen style the presenter
  // disappears meanwhile. A controller that already presents one presents nothing more (a warning).
  // completion runs when the transition is over.
  void presentViewController(const ViewControllerRef& controller, bool animated, std::function<void()> completion = {});
  // Dismisses what this controller (or its container) presents, or — when it presents nothing —
  // the presentation it is part of.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
  // The controller whose presentation this one (or its container) is part of.
  ViewControllerRef presentingViewController() const;
  // What this controller (or its container) presents.
  ViewControllerRef presentedViewController() const;
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
  ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }

  // ---- Status bar ----
  virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }
  virtual bool prefersStatusBarHidden() const { return false; }
  // Applies the top controller's preferences to the application's status bar.
  void setNeedsStatusBarAppearanceUpdate();

  // Touches this controller's view does not handle go to the view's superview (so to the parent
  // controller's view), else to the presenting controller.
  Responder* nextResponder() const override;
  std::string description() const override;

  // Every live controller that has loaded its view (memory warnings reach them).
  static std::vector<ViewControllerRef> controllersWithLoadedViews();

 protected:
  // The children the appearance of this controller passes on to: by default those whose views are
  // inside this controller's view.
  virtual std::vector<ViewControllerRef> childrenForAppearance() const;
  // Containers hear their own appearance here: after viewWillAppear / viewWillDisappear (before the
  // children hear it) and after viewDidAppear / viewDidDisappear (after the children).
  virtual void appearanceWillChange(bool appearing, bool animated) {
    (void)appearing;
    (void)animated;
  }
  virtual void appearanceDidChange(bool appearing, bool animated) {
    (void)appearing;
    (void)animated;
  }
  // Called from the default view's layout pass before viewWillLayoutSubviews (containers place
  // their parts here).
  virtual void layoutContainer() {}
  // Finishes, at once, a transition this controller still has running on the clock.
  void completePendingTransition();
  // Runs `finish` after the transition time (or at once); a later transition finishes it first.
  void runTransition(bool animated, std::function<void()> finish);
  void setMovingToParent(bool m) { movingToParent_ = m; }
  void setMovingFromParent(bool m) { movingFromParent_ = m; }
  // Sets the parent link (containers adopting children).
  void adoptChild(const ViewControllerRef& child);
  void dropChild(ViewController* child);

 private:
  friend class ControllerView;
  friend class NavigationController;
  ViewRef view_;
  std::optional<std::string> title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  ViewController* parent_ = nullptr;  // the parent holds this one strongly while it is its child
  std::vector<ViewControllerRef> children_;
  std::weak_ptr<ViewController> presenting_;
  ViewControllerRef presented_;
  ModalPresentationStyle presentedStyle_ = ModalPresentationStyle::fullScreen;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::fullScreen;
  ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::coverVertical;
  AppearanceState appearance_ = AppearanceState::disappeared;
  bool animatedAppearance_ = false;
  bool hidesBottomBarWhenPushed_ = false;
  RectEdges edges_ = RectEdge::all;
  bool includesOpaqueBars_ = false;
  bool adjustsInsets_ = true;
  bool beingPresented_ = false, beingDismissed_ = false;
  bool movingToParent_ = false, movingFromParent_ = false;
  std::function<void()> pendingFinish_;
  unsigned long transitionGeneration_ = 0;
  ViewController* rootAncestor();
};

}  // namespace os::ui
