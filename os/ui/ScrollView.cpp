/*
 * Scrolls by moving the origin of the view's bounds, either at once or through a Motion stepped on
 * the main run loop. The offset and the inset each have a slot for one Motion, so both can run
 * together, and a new change first stops the one in its own slot. handlePan turns finger movement
 * into offsets and on release starts a deceleration if the content has to settle elsewhere.
 * Animation and pan attachment need the view to be owned by a shared_ptr; without that, the
 * setters apply their values directly.
 */
#include "os/ui/ScrollView.h"

#include <algorithm>

#include <cmath>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Animator.h"
#include "os/ui/GestureRecognizer.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

// One running change of the offset or of the inset, stepped by a frame timer on the main run loop.
struct ScrollView::Motion {
  enum class Kind { offset, inset, deceleration } kind = Kind::offset;
  // All in seconds. Progress is counted from start + delay, so nothing moves during the delay.
  double start = 0, delay = 0, duration = 0;
  AnimationOptions curve = AnimationOption::curveEaseInOut;
  Point fromOffset, toOffset;  // deceleration: toOffset is the resting place before clamping
  EdgeInsets fromInset, toInset;
  os::TimerRef timer;
  std::function<void(bool finished)> done;  // the animation group waiting for it, if any
  std::function<void()> ended;              // the scroll view's own end (delegate calls)
};

namespace {

double nowSeconds() { return os::Date::now().timeIntervalSince1970(); }

// Maps progress 0..1 to eased progress 0..1; the curve sits in bits 16 and 17 of the options. At t
// = 0.25, ease in gives 0.0625, ease out 0.4375, and the default, slow at both ends, 0.125.
double eased(double t, AnimationOptions options) {
  switch ((options >> 16) & 3) {
    case 1: return t * t;                       // ease in
    case 2: return 1 - (1 - t) * (1 - t);       // ease out
    case 3: return t;                           // linear
    default: return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  }
}

double mix(double a, double b, double f) { return a + (b - a) * f; }

}  // namespace

ScrollView::ScrollView() : ScrollView(Rect()) {}

ScrollView::ScrollView(const Rect& frame) : View(frame), pan_(std::make_shared<PanGestureRecognizer>()) {
  setClipsToBounds(true);
}

// An animation group may still be waiting for a motion, so it is told here that the motion did not
// finish. The ended callbacks are skipped, as no delegate should hear from a view being destroyed.
ScrollView::~ScrollView() {
  for (auto* slot : {&offsetMotion_, &insetMotion_}) {
    if (!*slot) continue;
    auto m = std::move(*slot);
    if (m->timer) m->timer->invalidate();
    if (m->done) m->done(false);
  }
}

// The constructor cannot do this because no shared_ptr owns the view yet. It is therefore tried
// from several later entry points, and panAttached_ makes repeated calls harmless.
void ScrollView::attachPan() {
  if (panAttached_ || weak_from_this().expired()) return;
  panAttached_ = true;
  addGestureRecognizer(pan_);
  // A weak pointer, because the view holds the recognizer; a strong one in its handler would form
  // a cycle and keep the view alive.
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
  pan_->addTarget(this, [weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->handlePan();
  });
  pan_->setCancelsTouchesInView(true);
  pan_->setEnabled(scrollEnabled_);
}

std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
  attachPan();
  return pan_;
}

void ScrollView::didMoveToSuperview() { attachPan(); }

ViewRef ScrollView::hitTest(Point p) {
  attachPan();
  return View::hitTest(p);
}

void ScrollView::setContentSize(Size s) {
  OS_DCHECK_MAIN_THREAD();
  contentSize_ = s;
  notify("contentSize");
}

void ScrollView::applyOffset(Point p) {
  Rect b = bounds();
  b.origin = p;
  setBounds(b);
  notify("contentOffset");
}

void ScrollView::applyInset(const EdgeInsets& e) {
  contentInset_ = e;
  notify("contentInset");
}

void ScrollView::setContentOffset(Point p) {
  OS_DCHECK_MAIN_THREAD();
  auto timing = weak_from_this().expired() ? std::nullopt : detail::joinAnimationGroup();
  if (decelerating_) decelerating_ = false;
  stopMotion(offsetMotion_, false);
  if (!timing) return applyOffset(p);
  auto m = std::make_shared<Motion>();
  m->kind = Motion::Kind::offset;
  m->duration = timing->duration;
  m->delay = timing->delay;
  m->curve = timing->options;
  m->fromOffset = contentOffset();
  m->toOffset = p;
  m->done = timing->done;
  startMotion(offsetMotion_, m);
}

// Without animation this falls back to the plain setter, which can still animate when called
// inside an animation group. The animated path uses its own fixed duration and does not join a
// group.
void ScrollView::setContentOffset(Point p, bool animated) {
  OS_DCHECK_MAIN_THREAD();
  if (!animated || weak_from_this().expired()) return setContentOffset(p);
  if (decelerating_) decelerating_ = false;
  stopMotion(offsetMotion_, false);
  auto m = std::make_shared<Motion>();
  m->kind = Motion::Kind::offset;
  m->duration = kAnimationTime;
  m->fromOffset = contentOffset();
  m->toOffset = p;
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
  m->ended = [weak] {
    if (auto self = weak.lock())
      if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
  };
  startMotion(offsetMotion_, m);
}

// Changes the inset alone and leaves the offset where it is. A deceleration running meanwhile
// follows the new range, since stepMotion clamps its target again at each frame.
void ScrollView::setContentInset(const EdgeInsets& e) {
  OS_DCHECK_MAIN_THREAD();
  auto timing = weak_from_this().expired() ? std::nullopt : detail::joinAnimationGroup();
  stopMotion(insetMotion_, false);
  if (!timing) return applyInset(e);
  auto m = std::make_shared<Motion>();
  m->kind = Motion::Kind::inset;
  m->duration = timing->duration;
  m->delay = timing->delay;
  m->curve = timing->options;
  m->fromInset = contentInset_;
  m->toInset = e;
  m->done = timing->done;
  startMotion(insetMotion_, m);
}

// The slot must already have been emptied with stopMotion: overwriting a running motion would
// leave its timer going and its group without an answer. The callbacks hold weak pointers, so a
// late one does nothing once the motion or the view is gone.
void ScrollView::startMotion(std::shared_ptr<Motion>& slot, std::shared_ptr<Motion> m) {
  m->start = nowSeconds();
  slot = m;
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
  std::weak_ptr<Motion> weakMotion = m;
  auto step = [weak, weakMotion] {
    auto self = weak.lock();
    auto motion = weakMotion.lock();
    if (self && motion) self->stepMotion(motion);
  };
  m->timer = os::RunLoop::main().scheduleTimer(kFrameInterval, true, [step](os::Timer&) { step(); });
  // The last frame lands exactly when the motion ends, whatever the frame timer's rounding.
  os::RunLoop::main().after(m->delay + m->duration, step);
}

// The slot is emptied before the callbacks run, so a callback can start a new motion in it without
// that being wiped out. The group hears of either outcome, but ended runs only after a real
// finish, so an interrupted motion sends the delegate no end call.
void ScrollView::stopMotion(std::shared_ptr<Motion>& slot, bool finished) {
  if (!slot) return;
  auto m = std::move(slot);
  slot.reset();
  if (m->timer) m->timer->invalidate();
  if (m->done) m->done(finished);
  if (finished && m->ended) m->ended();
}

void ScrollView::stepMotion(const std::shared_ptr<Motion>& m) {
  // Observers and delegates called below may drop the last outside reference to the view.
  auto self = shared_from_this();
  double elapsed = nowSeconds() - m->start - m->delay;
  if (elapsed < 0) return;
  // A zero duration jumps straight to the end instead of dividing by zero.
  double t = m->duration > 0 ? elapsed / m->duration : 1.0;
  // The closing callback may arrive a hair early by the clock; this tolerance still counts it as
  // the end.
  if (t >= 1 - 1e-6) t = 1;
  double f = eased(t, m->curve);
  if (m->kind == Motion::Kind::inset) {
    EdgeInsets a = m->fromInset, b = m->toInset;
    applyInset(t >= 1 ? b
                      : EdgeInsets{mix(a.top, b.top, f), mix(a.left, b.left, f), mix(a.bottom, b.bottom, f),
                                   mix(a.right, b.right, f)});
    // Applying the value runs observers, which may have replaced this motion; only the one still
    // in the slot may be finished.
    if (t >= 1 && insetMotion_ == m) stopMotion(insetMotion_, true);
    return;
  }
  // A deceleration rests where its target is once clamped into the range of the current inset.
  Point to = m->kind == Motion::Kind::deceleration ? clamped(m->toOffset) : m->toOffset;
  applyOffset(t >= 1 ? to : Point{mix(m->fromOffset.x, to.x, f), mix(m->fromOffset.y, to.y, f)});
  if (t >= 1 && offsetMotion_ == m) stopMotion(offsetMotion_, true);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Never below the minimum, which std::clamp requires. With height 600, content 1000 and insets 64
// on top and 50 at the bottom, y runs from -64 to 450; content of 200 would give -350, so the
// maximum becomes -64 too.
Point ScrollView::maximumContentOffset() const {
  Size b = bounds().size;
  Point mn = minimumContentOffset();
  return {std::max(mn.x, contentSize_.width + contentInset_.right - b.width),
          std::max(mn.y, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clamped(Point p) const {
  Point mn = minimumContentOffset(), mx = maximumContentOffset();
  return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

// Moves as little as needed. The far edges are checked first and the near ones last, so a
// rectangle larger than the view shows its top left. With y showing 0 to 600, a rectangle from 700
// to 750 gives 150, while one from 700 to 1500 gives 900, then 700.
void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
  Rect b = bounds();
  Point o = b.origin;
  if (r.maxX() > b.maxX()) o.x = r.maxX() - b.width();
  if (r.minX() < o.x) o.x = r.minX();
  if (r.maxY() > b.maxY()) o.y = r.maxY() - b.height();
  if (r.minY() < o.y) o.y = r.minY();
  o = clamped(o);
  if (!(o == b.origin)) setContentOffset(o, animated);
}

void ScrollView::setScrollEnabled(bool e) {
  OS_DCHECK_MAIN_THREAD();
  scrollEnabled_ = e;
  pan_->setEnabled(e);
}

void ScrollView::addObserver(const void* owner, Observer observer) {
  if (observer) observers_.emplace_back(owner, std::move(observer));
}

void ScrollView::removeObserver(const void* owner) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(), [&](auto& o) { return o.first == owner; }),
                   observers_.end());
}

void ScrollView::notify(const std::string& key) {
  if (observers_.empty() || weak_from_this().expired()) return;
  auto self = shared_from_this();
  // Iterates over a copy, so observers may add or remove entries meanwhile; one removed during the
  // pass is still called in it.
  auto observers = observers_;
  for (auto& [owner, fn] : observers) fn(*this, key);
}

void ScrollView::frameDidChange(const Rect&) { notify("frame"); }

void ScrollView::boundsDidChange(const Rect& old) {
  // A change of size alone is not a scroll.
  if (old.origin == bounds().origin) return;
  if (weak_from_this().expired()) return;
  auto self = shared_from_this();
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::handlePan() {
  using State = GestureRecognizer::State;
  auto self = shared_from_this();
  auto d = delegate();
  Size b = bounds().size;
  // An axis follows the finger only if content plus insets exceed the view, or if it is set to
  // bounce regardless.
  bool vertical = alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > b.height;
  bool horizontal = alwaysBounceHorizontal_ || contentSize_.width + contentInset_.left + contentInset_.right > b.width;
  switch (pan_->state()) {
    case State::began:
      // A finger put down stops whatever the content was doing.
      stopMotion(offsetMotion_, false);
      dragging_ = tracking_ = true;
      decelerating_ = false;
      dragStartOffset_ = contentOffset();
      if (dismissMode_ == ScrollViewKeyboardDismissMode::onDrag) endEditing(true);
      if (d) d->scrollViewWillBeginDragging(*this);
      [[fallthrough]];
    case State::changed: {
      Point t = pan_->translationInView(nullptr);
      // The translation is applied to the offset saved at the start, so steps do not add up
      // errors. A finger 30 points up (t.y = -30) from offset 100 gives 130.
      Point o = dragStartOffset_;
      if (horizontal) o.x -= t.x;
      if (vertical) o.y -= t.y;
      if (!bounces_) o = clamped(o);
      applyOffset(o);
      break;
    }
    case State::ended:
    case State::cancelled: {
      Point velocity = pan_->velocityInView(nullptr);
      // The offset moves against the finger, so the velocity changes sign as well.
      velocity = {-velocity.x, -velocity.y};
      Point released = contentOffset();
      Point target = clamped(released);
      Point proposed = target;
      if (d) d->scrollViewWillEndDragging(*this, velocity, &target);
      // Without a target of the delegate's, the content settles from where the finger let go into
      // the range that holds at each frame (an inset opened meanwhile is taken into account).
      Point rest = target == proposed ? released : target;
      dragging_ = tracking_ = false;
      // With a range of 0 to 450, letting go at -40 settles to 0; letting go at 200 with no new
      // target needs no motion.
      bool settle = !(clamped(rest) == released);
      if (d) d->scrollViewDidEndDragging(*this, settle);
      if (settle) {
        decelerating_ = true;
        if (d) d->scrollViewWillBeginDecelerating(*this);
        auto m = std::make_shared<Motion>();
        m->kind = Motion::Kind::deceleration;
        m->duration = kDecelerationTime;
        m->curve = AnimationOption::curveEaseOut;
        m->fromOffset = released;
        m->toOffset = rest;
        std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
        m->ended = [weak] {
          auto s = weak.lock();
          if (!s || !s->decelerating_) return;
          s->decelerating_ = false;
          if (auto dd = s->delegate()) dd->scrollViewDidEndDecelerating(*s);
        };
        // The delegate calls above may have started an offset motion of their own, so the slot is
        // cleared again before startMotion fills it.
        stopMotion(offsetMotion_, false);
        startMotion(offsetMotion_, m);
      }
      break;
    }
    default: break;
  }
}

}  // namespace os::ui
