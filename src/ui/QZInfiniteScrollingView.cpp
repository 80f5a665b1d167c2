/*
 * Runs the load-more footer as a small state machine fed by scroll offsets. The observer passes
 * each offset change to scrollViewDidScroll, which picks the next state; setState stores it,
 * applyState swaps the views or the animation, and the handler runs last, only on the step from
 * triggered to loading. Content size changes lead to a new layout and a new frame at the content's
 * end. The scroll view is held weakly and must be set before startObserving, which does nothing
 * without it.
 */
#include "ui/QZInfiniteScrollingView.h"

#include <cmath>

#include "ui/QZAnimationView.h"
#include "ui/QZInfiniteScrolling.h"

QZInfiniteScrollingView::QZInfiniteScrollingView(const os::ui::Rect& frame)
    : os::ui::View(frame), viewForState_(4) {
  setAutoresizingMask(os::ui::Autoresizing::flexibleWidth);
}

// The animation view is made here and not in the constructor, and layoutSubviews and applyState
// use it unchecked, so footers must come from create.
std::shared_ptr<QZInfiniteScrollingView> QZInfiniteScrollingView::create(const os::ui::Rect& frame) {
  auto v = std::make_shared<QZInfiniteScrollingView>(frame);
  v->animationView_ = QZAnimationView::create(os::ui::Rect(0, 0, 30, 20), 1);
  v->animationView_->setBackgroundColor(os::ui::Color::clear());
  v->addSubview(v->animationView_);
  return v;
}

QZInfiniteScrollingView::~QZInfiniteScrollingView() {
  if (observing_ && observed_) {
    // observed_ is only compared, never dereferenced: the observer is taken off only when the
    // current scroll view is the one it was added to.
    if (auto s = scrollView_.lock(); s && s.get() == observed_) s->removeObserver(this);
  }
}

void QZInfiniteScrollingView::startObserving() {
  auto s = scrollView_.lock();
  if (observing_ || !s) return;
  // A strong capture would let the scroll view's observer keep the footer alive.
  std::weak_ptr<QZInfiniteScrollingView> weak = std::static_pointer_cast<QZInfiniteScrollingView>(shared_from_this());
  s->addObserver(this, [weak](os::ui::ScrollView& scroll, const std::string& key) {
    auto self = weak.lock();
    if (!self) return;
    if (key == "contentOffset") {
      self->scrollViewDidScroll(scroll.contentOffset());
    } else if (key == "contentSize") {
      self->setNeedsLayout();
      self->layoutIfNeeded();
      self->followContentEnd();
    }
  });
  observing_ = true;
  observed_ = s.get();
}

void QZInfiniteScrollingView::stopObserving() {
  if (!observing_) return;
  if (auto s = scrollView_.lock(); s && s.get() == observed_) s->removeObserver(this);
  observing_ = false;
  observed_ = nullptr;
}

void QZInfiniteScrollingView::willMoveToSuperview(os::ui::View* newSuperview) {
  os::ui::View::willMoveToSuperview(newSuperview);
  // Only a removal counts: there is a superview now and there will be none.
  if (!newSuperview && superview() && observing_) {
    if (auto s = scrollView_.lock(); s && showsInfiniteScrolling(*s)) stopObserving();
  }
}

void QZInfiniteScrollingView::followContentEnd() {
  auto s = scrollView_.lock();
  if (!s) return;
  setFrame(os::ui::Rect(0, s->contentSize().height, frame().width(), kHeight));
}

void QZInfiniteScrollingView::setScrollViewBottomInset(double bottom) {
  auto s = scrollView_.lock();
  if (!s) return;
  os::ui::EdgeInsets insets = s->contentInset();
  insets.bottom = bottom;
  using namespace os::ui;
  View::animate(0.3, 0, AnimationOption::allowUserInteraction | AnimationOption::beginFromCurrentState,
                [&] { s->setContentInset(insets); });
}

void QZInfiniteScrollingView::layoutSubviews() {
  os::ui::View::layoutSubviews();
  os::ui::Rect b = bounds();
  // With the 36-point height the centre is at y = 18 - 15 = 3, so the 20-point animation reaches
  // from -7 to 13, partly above the footer.
  animationView_->setCenter({b.width() / 2, b.height() / 2 - 15});
}

void QZInfiniteScrollingView::scrollViewDidScroll(os::ui::Point offset) {
  auto s = scrollView_.lock();
  if (!s || state_ == QZInfiniteScrollingStateLoading || !enabled) return;
  auto self = shared_from_this();
  // With content 1000 high in a 600-point view the threshold is 400: a drag past 400 triggers,
  // letting go then loads wherever the offset is, and dragging back below 400 stops. For content
  // shorter than the view the threshold is negative, so offset.y > 0 keeps a view at rest from
  // triggering.
  double threshold = s->contentSize().height - s->bounds().height();
  if (!s->isDragging() && state_ == QZInfiniteScrollingStateTriggered) {
    setState(QZInfiniteScrollingStateLoading);
  } else if (offset.y > 0 && offset.y > threshold && state_ == QZInfiniteScrollingStateStopped && s->isDragging()) {
    setState(QZInfiniteScrollingStateTriggered);
  } else if (offset.y < threshold && state_ != QZInfiniteScrollingStateStopped) {
    setState(QZInfiniteScrollingStateStopped);
  }
}

void QZInfiniteScrollingView::applyState(QZInfiniteScrollingState previous) {
  (void)previous;
  // One view may fill several slots; after its first removal its superview is no longer this
  // footer, so the later slots skip it.
  for (auto& v : viewForState_)
    if (v && v->superview().get() == this) v->removeFromSuperview();
  os::ui::ViewRef custom = state_ < viewForState_.size() ? viewForState_[state_] : nullptr;
  if (custom) {
    addSubview(custom);
    os::ui::Rect r = custom->bounds(), b = bounds();
    // Rounding keeps the origin on whole points: a 25-point view in a 320-point footer goes to x =
    // 148, not 147.5.
    custom->setFrame(os::ui::Rect(std::round((b.width() - r.width()) / 2), std::round((b.height() - r.height()) / 2),
                                  r.width(), r.height()));
    return;
  }
  // The footer's gray spinner is taken out when the footer is made, so only the animation shows.
  if (state_ == QZInfiniteScrollingStateStopped) {
    animationView_->stopAnimation();
  } else {
    animationView_->startAnimation();
  }
}

void QZInfiniteScrollingView::setState(QZInfiniteScrollingState state) {
  // Setting the same state again does nothing, so a second change to loading cannot run the
  // handler twice.
  if (state_ == state) return;
  // Keeps the footer alive to the end of the call, even if the handler drops the last other
  // reference.
  auto self = shared_from_this();
  QZInfiniteScrollingState previous = state_;
  state_ = state;
  applyState(previous);
  if (state == QZInfiniteScrollingStateLoading && previous == QZInfiniteScrollingStateTriggered &&
      infiniteScrollingHandler && enabled) {
    // The copy lets the handler replace or clear infiniteScrollingHandler while it runs.
    auto handler = infiniteScrollingHandler;
    handler();
  }
}

// From stopped this shows loading without running the handler, because the triggered step is
// missing.
void QZInfiniteScrollingView::startAnimating() { setState(QZInfiniteScrollingStateLoading); }

void QZInfiniteScrollingView::stopAnimating() { setState(QZInfiniteScrollingStateStopped); }

// Both steps are needed, since setState runs the handler only when the previous state was
// triggered. During loading it goes back to triggered first, so the handler runs again.
void QZInfiniteScrollingView::triggerRefresh() {
  setState(QZInfiniteScrollingStateTriggered);
  setState(QZInfiniteScrollingStateLoading);
}

void QZInfiniteScrollingView::setCustomView(os::ui::ViewRef view, QZInfiniteScrollingState state) {
  if (state == QZInfiniteScrollingStateAll) {
    for (int i = 0; i < 3; ++i) viewForState_[i] = view;
  } else if (state < viewForState_.size()) {
    viewForState_[state] = view;
  }
  // The current state is applied again.
  applyState(state_);
}
