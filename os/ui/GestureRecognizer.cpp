/*
 * Delivers one touch to the view it hits and to the gesture recognizers around it, and runs the
 * state machine through which those recognizers compete. A TouchSession gathers the recognizers
 * from the hit view up to the root, then passes each phase to the active ones first and to the hit
 * view last, unless a recognizer has taken the touch. The recognizers turn positions into setState
 * calls, and setState asks the delegates, knocks out rivals through the shared TouchSessionState
 * and runs the actions. When the touch ends or is cancelled, the session resets its recognizers
 * for the next one.
 */
#include "os/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/View.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

// Owned by the session and held weakly by its recognizers, which reach their rivals and the hit
// view through it. The strong references keep the hit view and recognizers alive until the touch
// is over, even if a callback removes them from the tree.
struct TouchSessionState {
  std::weak_ptr<View> root;
  std::shared_ptr<View> hitView;
  TouchRef touch;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
  // Once set, the hit view gets no further phases of this touch.
  bool viewCancelled = false;
  // Makes end and cancel take effect once and turns later moves into no-ops.
  bool finished = false;
  std::weak_ptr<View> recognizedBy;  // the view of the first gesture that recognised the touch
};

namespace {
// The other three states are final until reset, so recognizers in them receive no more of the
// touch.
bool isActive(GestureRecognizer::State s) {
  return s == GestureRecognizer::State::possible || s == GestureRecognizer::State::began ||
         s == GestureRecognizer::State::changed;
}
double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }
}  // namespace

// ---- GestureRecognizer ---------------------------------------------------------------------------

void GestureRecognizer::addTarget(const void* target, Action action) {
  // An empty function is dropped here because calling it later would throw.
  if (action) targets_.emplace_back(target, std::move(action));
}

void GestureRecognizer::removeTarget(const void* target) {
  if (!target) {
    targets_.clear();
    return;
  }
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](auto& t) { return t.first == target; }),
                 targets_.end());
}

void GestureRecognizer::setEnabled(bool e) {
  OS_DCHECK_MAIN_THREAD();
  enabled_ = e;
  // Going through setState sends the actions, so targets that saw the gesture begin also learn
  // that it stopped.
  if (!e && (state_ == State::began || state_ == State::changed)) setState(State::cancelled);
}

Point GestureRecognizer::locationInView(const View* view) const {
  // Without touches there is no centroid, and the division below would be by zero.
  if (touches_.empty()) return {};
  Point sum;
  for (auto& t : touches_) {
    Point p = t->locationIn(view);
    sum.x += p.x;
    sum.y += p.y;
  }
  return {sum.x / touches_.size(), sum.y / touches_.size()};
}

void GestureRecognizer::touchesBegan(const TouchSet& touches) {
  // A touch listed twice would weigh double in the centroid and in the finger count. Touches stay
  // listed until reset, so the location can still be read while the ended actions run.
  for (auto& t : touches)
    if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
}
void GestureRecognizer::touchesMoved(const TouchSet&) {}
void GestureRecognizer::touchesEnded(const TouchSet&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&) {
  // A gesture already under way reports its cancellation; one still undecided fails without
  // running actions.
  if (state_ == State::began || state_ == State::changed)
    setState(State::cancelled);
  else if (state_ == State::possible)
    setState(State::failed);
}

void GestureRecognizer::reset() {
  // Assigned directly, since going through setState would be a transition and not a silent return
  // to the start.
  state_ = State::possible;
  touches_.clear();
}

void GestureRecognizer::sendActions() {
  // An action may release this recognizer or change its targets, so both the object and a copy of
  // the list are held during the loop.
  auto self = shared_from_this();
  auto targets = targets_;
  for (auto& [target, action] : targets) action(*this);
}

void GestureRecognizer::setState(State s) {
  OS_DCHECK_MAIN_THREAD();
  State old = state_;
  // The step out of possible is the contested one: a tap or swipe goes straight to ended, a pan or
  // long press to began. Later changes skip the questions below.
  bool recognizing = old == State::possible && (s == State::began || s == State::ended);
  if (recognizing) {
    auto d = delegate();
    // A refusal fails this recognizer before any rival or the hit view is affected.
    if (d && !d->gestureRecognizerShouldBegin(*this)) {
      state_ = State::failed;
      return;
    }
    if (auto session = session_.lock()) {
      auto hit = session->hitView;
      // The hit view can veto gestures attached to its ancestors; for its own gestures this
      // question is skipped.
      if (hit && hit != view() && !hit->gestureRecognizerShouldBegin(*this)) {
        state_ = State::failed;
        return;
      }
      auto others = session->recognizers;
      for (auto& o : others) {
        if (o.get() == this || !isActive(o->state_)) continue;
        auto od = o->delegate();
        // One yes from either side's delegate is enough to let both run.
        bool together = (d && d->gestureRecognizerShouldRecognizeSimultaneously(*this, *o)) ||
                        (od && od->gestureRecognizerShouldRecognizeSimultaneously(*o, *this));
        if (together) continue;
        // Rivals are set directly, without asking their delegates. One still in possible never
        // told its targets anything and fails silently; one that had begun must report its
        // cancellation.
        if (o->state_ == State::possible) {
          o->state_ = State::failed;
        } else {
          o->state_ = State::cancelled;
          o->sendActions();
        }
      }
      // The first recognizer to get here keeps the credit; later simultaneous ones do not replace
      // it while that view lives.
      if (session->recognizedBy.expired()) session->recognizedBy = view();
      if (cancelsTouchesInView_ && !session->viewCancelled && hit) {
        // Set before the call, so the view is cancelled once even when several recognizers succeed
        // together.
        session->viewCancelled = true;
        hit->touchesCancelled({session->touch});
      }
    }
  }
  // Assigned after the rivals are settled and before the actions run, so the actions read the new
  // state.
  state_ = s;
  bool wasRecognized = old == State::began || old == State::changed;
  if (s == State::began || s == State::changed || s == State::ended || (s == State::cancelled && wasRecognized))
    sendActions();
}

// ---- Tap -----------------------------------------------------------------------------------------

void TapGestureRecognizer::touchesBegan(const TouchSet& touches) {
  GestureRecognizer::touchesBegan(touches);
  // Null means window coordinates, so movement of the view itself does not count as finger
  // movement.
  start_ = locationInView(nullptr);
  if (static_cast<int>(touches_.size()) > numberOfTouchesRequired) setState(State::failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet&) {
  // The distance is measured from the start, not summed along the path: moving by (6, 8) is
  // exactly 10 and still a tap, (6, 9) is about 10.8 and fails.
  if (state() == State::possible && distance(start_, locationInView(nullptr)) > 10) setState(State::failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches) {
  if (state() != State::possible) return;
  // The count comes with the touch, so a recognizer requiring two taps fails on a touch whose
  // count is 1.
  int taps = touches.empty() ? 1 : touches.front()->tapCount();
  if (taps >= numberOfTapsRequired && static_cast<int>(touches_.size()) >= numberOfTouchesRequired)
    setState(State::ended);
  else
    setState(State::failed);
}

// ---- Long press ----------------------------------------------------------------------------------

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches) {
  GestureRecognizer::touchesBegan(touches);
  start_ = locationInView(nullptr);
  // Each touch start and each reset raises the number, which makes older timers stale. A timer
  // started with 1 does nothing if the finger lifts early, because the reset has moved the number
  // to 2.
  unsigned long gen = ++generation_;
  // Held weakly so that a pending timer does not keep the recognizer alive.
  std::weak_ptr<LongPressGestureRecognizer> weak =
      std::static_pointer_cast<LongPressGestureRecognizer>(shared_from_this());
  os::RunLoop::main().after(minimumPressDuration, [weak, gen] {
    auto self = weak.lock();
    if (!self || self->generation_ != gen || self->state() != State::possible || self->touches_.empty()) return;
    self->setState(State::began);
  });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&) {
  Point p = locationInView(nullptr);
  if (state() == State::possible) {
    if (distance(start_, p) > allowableMovement) setState(State::failed);
  } else if (state() == State::began || state() == State::changed) {
    // The movement limit applies just before recognition; afterwards every move is reported as a
    // change.
    setState(State::changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&) {
  if (state() == State::began || state() == State::changed)
    setState(State::ended);
  else if (state() == State::possible)
    setState(State::failed);
}

void LongPressGestureRecognizer::reset() {
  ++generation_;
  GestureRecognizer::reset();
}

// ---- Pan -----------------------------------------------------------------------------------------

namespace {
Point delta(Point a, Point b) { return {b.x - a.x, b.y - a.y}; }
// Window-space vector expressed in a view's coordinates (its linear part only).
Point vectorIn(const View* view, Point v) {
  if (!view) return v;
  // Subtracting the converted origin removes the view's offset. For an unscaled view at (100, 50),
  // the vector (10, 0) gives (-90, -50) minus (-100, -50), which is (10, 0) again.
  Point o = view->convertPointFromView({0, 0}, nullptr);
  Point e = view->convertPointFromView(v, nullptr);
  return {e.x - o.x, e.y - o.y};
}
}  // namespace

void PanGestureRecognizer::touchesBegan(const TouchSet& touches) {
  GestureRecognizer::touchesBegan(touches);
  // With equal samples and times, translation and velocity both read zero until the first move.
  start_ = last_ = prev_ = locationInView(nullptr);
  lastTime_ = prevTime_ = os::Date::now().timeIntervalSince1970();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&) {
  // The old sample must be saved before it is overwritten, since velocity needs the last two.
  prev_ = last_;
  prevTime_ = lastTime_;
  last_ = locationInView(nullptr);
  lastTime_ = os::Date::now().timeIntervalSince1970();
  if (state() == State::possible) {
    // The start stays where it was, so the first translation reported already includes these 10
    // points or more.
    if (distance(start_, last_) >= 10) setState(State::began);
  } else if (state() == State::began || state() == State::changed) {
    setState(State::changed);
  }
}

// No sample is taken here, so the velocity read on release is still that of the last move.
void PanGestureRecognizer::touchesEnded(const TouchSet&) {
  if (state() == State::began || state() == State::changed)
    setState(State::ended);
  else if (state() == State::possible)
    setState(State::failed);
}

Point PanGestureRecognizer::translationInView(const View* view) const { return vectorIn(view, delta(start_, last_)); }

void PanGestureRecognizer::setTranslation(Point t, const View* view) {
  OS_DCHECK_MAIN_THREAD();
  // Move the start so that the current translation reads `t` in `view`'s coordinates.
  Point unit = vectorIn(view, {1, 0});
  // The length of one window point in the view's units. In a view magnified twice it is 0.5, so a
  // translation of 10 moves the start 20 window points away from the last position.
  double scale = std::hypot(unit.x, unit.y);
  if (scale == 0) scale = 1;
  start_ = {last_.x - t.x / scale, last_.y - t.y / scale};
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
  double dt = lastTime_ - prevTime_;
  // Covers a pan that has not moved yet and two samples with the same or a backward-running clock
  // time.
  if (dt <= 0) return {};
  Point d = delta(prev_, last_);
  return vectorIn(view, {d.x / dt, d.y / dt});
}

// ---- Swipe ---------------------------------------------------------------------------------------

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches) {
  GestureRecognizer::touchesBegan(touches);
  start_ = locationInView(nullptr);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&) {
  if (state() != State::possible) return;
  Point d = delta(start_, locationInView(nullptr));
  // The longer axis decides, and a tie counts as vertical: (60, 60) is a swipe down. The direction
  // is a bit mask, so right | left accepts both.
  bool horizontal = std::abs(d.x) > std::abs(d.y);
  bool ok = (horizontal && d.x >= 50 && (direction & right)) || (horizontal && d.x <= -50 && (direction & left)) ||
            (!horizontal && d.y >= 50 && (direction & down)) || (!horizontal && d.y <= -50 && (direction & up));
  setState(ok ? State::ended : State::failed);
}

// ---- Touch delivery ------------------------------------------------------------------------------

TouchSession::TouchSession(const std::shared_ptr<View>& root, Point point, int tapCount)
    : state_(std::make_shared<TouchSessionState>()) {
  state_->root = root;
  if (!root) return;
  // Frames must be up to date before the hit test reads them.
  root->layoutIfNeeded();
  auto touch = std::make_shared<Touch>();
  touch->root_ = root;
  touch->location_ = touch->previousLocation_ = point;
  touch->phase_ = TouchPhase::began;
  touch->tapCount_ = tapCount;
  touch->timestamp_ = os::Date::now().timeIntervalSince1970();
  state_->touch = touch;
  auto hit = root->hitTest(point);
  state_->hitView = hit;
  // Without a hit view the session stays inert: moveTo, end and cancel return at once.
  if (!hit) return;
  touch->view_ = hit;
  // Walking upwards puts the recognizers of the innermost view first, so they also see each phase
  // first.
  for (View* v = hit.get(); v; v = v->superview().get()) {
    for (auto& g : v->gestureRecognizers()) {
      if (!g->isEnabled()) continue;
      auto d = g->delegate();
      if (d && !d->gestureRecognizerShouldReceiveTouch(*g, *touch)) continue;
      // Clears what an earlier touch left behind before the recognizer joins this session.
      g->reset();
      g->session_ = state_;
      state_->recognizers.push_back(g);
    }
    // Stops at the given root even when it has a superview of its own.
    if (v == root.get()) break;
  }
  TouchSet set{touch};
  for (auto& g : std::vector(state_->recognizers))
    if (isActive(g->state())) g->touchesBegan(set);
  if (!state_->viewCancelled) hit->touchesBegan(set);
}

TouchSession::~TouchSession() {
  // A session dropped midway cancels the touch, so no recognizer or view is left waiting for its
  // end.
  if (state_ && state_->hitView && !state_->finished) cancel();
}

std::shared_ptr<View> TouchSession::hitView() const { return state_->hitView; }

void TouchSession::moveTo(Point point) {
  if (!state_->hitView || state_->finished) return;
  auto& t = *state_->touch;
  t.previousLocation_ = t.location_;
  t.location_ = point;
  t.phase_ = TouchPhase::moved;
  t.timestamp_ = os::Date::now().timeIntervalSince1970();
  TouchSet set{state_->touch};
  for (auto& g : std::vector(state_->recognizers))
    if (isActive(g->state())) g->touchesMoved(set);
  if (!state_->viewCancelled) state_->hitView->touchesMoved(set);
}

void TouchSession::end() {
  if (!state_->hitView || state_->finished) return;
  // Set before delivery, so an action that calls end or cancel again has no effect.
  state_->finished = true;
  auto& t = *state_->touch;
  // The finger lifts where it last was; a swipe is therefore judged by the position of the last
  // moveTo.
  t.previousLocation_ = t.location_;
  t.phase_ = TouchPhase::ended;
  t.timestamp_ = os::Date::now().timeIntervalSince1970();
  TouchSet set{state_->touch};
  for (auto& g : std::vector(state_->recognizers))
    if (isActive(g->state())) g->touchesEnded(set);
  if (!state_->viewCancelled) state_->hitView->touchesEnded(set);
  // Resetting comes after all deliveries, because the actions and the view may still read the
  // final state and location.
  for (auto& g : state_->recognizers) {
    g->reset();
    g->session_.reset();
  }
}

void TouchSession::cancel() {
  if (!state_->hitView || state_->finished) return;
  state_->finished = true;
  // The location is left as it was; only the phase tells handlers that the touch was taken away.
  state_->touch->phase_ = TouchPhase::cancelled;
  TouchSet set{state_->touch};
  for (auto& g : std::vector(state_->recognizers))
    if (isActive(g->state())) g->touchesCancelled(set);
  if (!state_->viewCancelled) state_->hitView->touchesCancelled(set);
  for (auto& g : state_->recognizers) {
    g->reset();
    g->session_.reset();
  }
}

bool TouchSession::viewWasCancelled() const { return state_->viewCancelled; }

std::shared_ptr<View> TouchSession::recognizingView() const { return state_->recognizedBy.lock(); }

std::shared_ptr<View> TouchSession::tap(const std::shared_ptr<View>& root, Point point, int tapCount) {
  TouchSession s(root, point, tapCount);
  // Ending at once leaves the main loop no turn in between, so a long press timer finds its
  // recognizer already reset.
  s.end();
  return s.hitView();
}

}  // namespace os::ui
