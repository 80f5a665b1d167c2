#include "os/ui/ScrollView.h"

#include <algorithm>

#include "os/foundation/RunLoop.h"
#include "os/ui/GestureRecognizer.h"

namespace os::ui {

ScrollView::ScrollView() : ScrollView(Rect()) {}

ScrollView::ScrollView(const Rect& frame) : View(frame), pan_(std::make_shared<PanGestureRecognizer>()) {
  setClipsToBounds(true);
}

void ScrollView::attachPan() {
  if (panAttached_ || weak_from_this().expired()) return;
  panAttached_ = true;
  addGestureRecognizer(pan_);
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
  contentSize_ = s;
  notify("contentSize");
}

void ScrollView::setContentOffset(Point p) {
  Rect b = bounds();
  b.origin = p;
  setBounds(b);
  notify("contentOffset");
}

void ScrollView::setContentOffset(Point p, bool animated) {
  if (!animated) return setContentOffset(p);
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
  View::animate(0.3, [&] { setContentOffset(p); }, [weak](bool) {
    if (auto self = weak.lock())
      if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
  });
}

void ScrollView::setContentInset(const EdgeInsets& e) {
  contentInset_ = e;
  notify("contentInset");
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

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
  auto observers = observers_;
  for (auto& [owner, fn] : observers) fn(*this, key);
}

void ScrollView::frameDidChange(const Rect&) { notify("frame"); }

void ScrollView::boundsDidChange(const Rect& old) {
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
  bool vertical = alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > b.height;
  bool horizontal = alwaysBounceHorizontal_ || contentSize_.width + contentInset_.left + contentInset_.right > b.width;
  switch (pan_->state()) {
    case State::began:
      dragging_ = tracking_ = true;
      decelerating_ = false;
      dragStartOffset_ = contentOffset();
      if (dismissMode_ == ScrollViewKeyboardDismissMode::onDrag) endEditing(true);
      if (d) d->scrollViewWillBeginDragging(*this);
      [[fallthrough]];
    case State::changed: {
      Point t = pan_->translationInView(nullptr);
      Point o = dragStartOffset_;
      if (horizontal) o.x -= t.x;
      if (vertical) o.y -= t.y;
      if (!bounces_) o = clamped(o);
      setContentOffset(o);
      break;
    }
    case State::ended:
    case State::cancelled: {
      Point velocity = pan_->velocityInView(nullptr);
      velocity = {-velocity.x, -velocity.y};
      Point target = clamped(contentOffset());
      if (d) d->scrollViewWillEndDragging(*this, velocity, &target);
      dragging_ = tracking_ = false;
      bool settle = !(target == contentOffset());
      if (d) d->scrollViewDidEndDragging(*this, settle);
      if (settle) {
        // Settling back into range (or to the target) takes the deceleration time on the clock.
        decelerating_ = true;
        if (d) d->scrollViewWillBeginDecelerating(*this);
        setContentOffset(target);
        std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
        os::RunLoop::main().after(kDecelerationTime, [weak] {
          auto s = weak.lock();
          if (!s || !s->decelerating_) return;
          s->decelerating_ = false;
          if (auto dd = s->delegate()) dd->scrollViewDidEndDecelerating(*s);
        });
      }
      break;
    }
    default: break;
  }
}

}  // namespace os::ui
