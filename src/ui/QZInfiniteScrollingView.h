#pragma once
// The module's load-more footer: a 36-point strip after a scroll view's content with the loading
// animation, which runs its handler when the courier drags beyond the end of the content and lets
// go. It follows the content's end through the scroll view's observers. Attach it with
// addQZInfiniteScrollingWithActionHandler (UIScrollView+QZInfiniteScrolling.h). Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "os/ui/ScrollView.h"

class QZAnimationView;

using QZInfiniteScrollingState = unsigned long;
constexpr QZInfiniteScrollingState QZInfiniteScrollingStateStopped = 0;
constexpr QZInfiniteScrollingState QZInfiniteScrollingStateTriggered = 1;
constexpr QZInfiniteScrollingState QZInfiniteScrollingStateLoading = 2;
constexpr QZInfiniteScrollingState QZInfiniteScrollingStateAll = 10;

class QZInfiniteScrollingView : public os::ui::View {
 public:
  static constexpr double kHeight = 36;

  explicit QZInfiniteScrollingView(const os::ui::Rect& frame);
  ~QZInfiniteScrollingView() override;
  static std::shared_ptr<QZInfiniteScrollingView> create(const os::ui::Rect& frame);

  std::function<void()> infiniteScrollingHandler;
  QZInfiniteScrollingState state() const { return state_; }
  void setState(QZInfiniteScrollingState state);
  // While false the footer ignores scrolling and never runs its handler.
  bool enabled = true;
  double originalBottomInset = 0;
  bool isObserving() const { return observing_; }
  std::shared_ptr<os::ui::ScrollView> scrollView() const { return scrollView_.lock(); }
  void setScrollView(const std::shared_ptr<os::ui::ScrollView>& s) { scrollView_ = s; }
  const std::vector<os::ui::ViewRef>& viewForState() const { return viewForState_; }
  std::shared_ptr<QZAnimationView> animationView() const { return animationView_; }

  void startAnimating();
  void stopAnimating();
  void triggerRefresh();
  // nullptr is stored as "none"; QZInfiniteScrollingStateAll sets states 0 to 2; the current state is
  // applied again.
  void setCustomView(os::ui::ViewRef view, QZInfiniteScrollingState state);

  void scrollViewDidScroll(os::ui::Point offset);
  void layoutSubviews() override;
  void willMoveToSuperview(os::ui::View* newSuperview) override;

  // Observation of "contentOffset" and "contentSize"; never added twice.
  void startObserving();
  void stopObserving();
  // Animates the bottom inset to `bottom` (0.3 s), keeping the other insets.
  void setScrollViewBottomInset(double bottom);
  // Moves the footer to the content's end.
  void followContentEnd();

 private:
  QZInfiniteScrollingState state_ = QZInfiniteScrollingStateStopped;
  std::weak_ptr<os::ui::ScrollView> scrollView_;
  std::vector<os::ui::ViewRef> viewForState_;
  std::shared_ptr<QZAnimationView> animationView_;
  bool observing_ = false;
  os::ui::ScrollView* observed_ = nullptr;
  void applyState(QZInfiniteScrollingState previous);
};
