#pragma once
// ScrollView: content larger than the view, moved by dragging (its pan recogniser) or from code.
// The content offset is the bounds origin. The delegate hears scrolling and dragging; observers
// hear every set of "contentOffset", "contentSize", "contentInset" and "frame" (also unchanged
// values), the way pull-to-refresh headers follow their scroll view.
//
// Motion runs on the clock in frames of 1/60 s, reporting every intermediate offset as a finger
// would see it: an animated offset, an inset set inside a View::animate block, and the settling
// after a drag released out of range (deceleration), whose resting place follows inset changes made
// while it runs (a pull-to-refresh header opening its inset stops the list at the open header).
// Threads: main thread only (checked in builds with checks); handlers, actions and delegates given here
// run on the main thread.
#include <functional>

#include "os/ui/View.h"

namespace os::ui {

class ScrollView;
class PanGestureRecognizer;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& s) { (void)s; }
  virtual void scrollViewWillBeginDragging(ScrollView& s) { (void)s; }
  // `targetContentOffset` may be changed to end somewhere else.
  virtual void scrollViewWillEndDragging(ScrollView& s, Point velocity, Point* targetContentOffset) {
    (void)s; (void)velocity; (void)targetContentOffset;
  }
  virtual void scrollViewDidEndDragging(ScrollView& s, bool willDecelerate) { (void)s; (void)willDecelerate; }
  virtual void scrollViewWillBeginDecelerating(ScrollView& s) { (void)s; }
  virtual void scrollViewDidEndDecelerating(ScrollView& s) { (void)s; }
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& s) { (void)s; }
};

enum class ScrollViewKeyboardDismissMode { none, onDrag, interactive };

class ScrollView : public View {
 public:
  using Observer = std::function<void(ScrollView& scrollView, const std::string& key)>;
  static constexpr double kDecelerationTime = 0.3;  // how long settling after a drag takes
  static constexpr double kAnimationTime = 0.3;     // an animated content offset
  static constexpr double kFrameInterval = 1.0 / 60;

  ScrollView();
  explicit ScrollView(const Rect& frame);
  ~ScrollView() override;

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point p);
  // Animated: the offset moves over kAnimationTime on the clock, then the delegate hears the end of
  // the animation. A plain set, or a set inside a View::animate block, stops a running one.
  void setContentOffset(Point p, bool animated);
  EdgeInsets contentInset() const { return contentInset_; }
  // Inside a View::animate block the inset moves over the block's duration (its completion waits for
  // it); otherwise it is set at once, stopping an inset animation that is running.
  void setContentInset(const EdgeInsets& e);
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(const EdgeInsets& e) { indicatorInsets_ = e; }
  // The offsets the content can rest at: -inset.top/left to content size + inset - bounds size.
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  void scrollRectToVisible(const Rect& rect, bool animated);

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e);
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool p) { pagingEnabled_ = p; }
  bool showsHorizontalScrollIndicator() const { return showsH_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
  bool showsVerticalScrollIndicator() const { return showsV_; }
  void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool s) { scrollsToTop_ = s; }
  ScrollViewKeyboardDismissMode keyboardDismissMode() const { return dismissMode_; }
  void setKeyboardDismissMode(ScrollViewKeyboardDismissMode m) { dismissMode_ = m; }

  bool isDragging() const { return dragging_; }
  bool isTracking() const { return tracking_; }
  bool isDecelerating() const { return decelerating_; }

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

  // Key-value style observation; `owner` identifies the observer for removeObserver.
  void addObserver(const void* owner, Observer observer);
  void removeObserver(const void* owner);

  ViewRef hitTest(Point p) override;
  void didMoveToSuperview() override;

 protected:
  void frameDidChange(const Rect& oldFrame) override;
  void boundsDidChange(const Rect& oldBounds) override;
  void notify(const std::string& key);

 private:
  Size contentSize_;
  EdgeInsets contentInset_, indicatorInsets_;
  bool scrollEnabled_ = true, bounces_ = true, alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
  bool pagingEnabled_ = false, showsH_ = true, showsV_ = true, scrollsToTop_ = true;
  bool dragging_ = false, tracking_ = false, decelerating_ = false;
  ScrollViewKeyboardDismissMode dismissMode_ = ScrollViewKeyboardDismissMode::none;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  bool panAttached_ = false;
  Point dragStartOffset_;
  std::vector<std::pair<const void*, Observer>> observers_;
  struct Motion;
  std::shared_ptr<Motion> offsetMotion_, insetMotion_;
  void applyOffset(Point p);
  void applyInset(const EdgeInsets& e);
  void startMotion(std::shared_ptr<Motion>& slot, std::shared_ptr<Motion> m);
  void stopMotion(std::shared_ptr<Motion>& slot, bool finished);
  void stepMotion(const std::shared_ptr<Motion>& m);
  void attachPan();
  void handlePan();
  Point clamped(Point p) const;
};

}  // namespace os::ui
