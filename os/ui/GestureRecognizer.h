#pragma once
// Gesture recognisers (tap, long press, pan, swipe) attached to views, and the touch delivery that
// drives them and the views' own touch handling (TouchSession).
// Threads: main thread only (checked in builds with checks); handlers, actions and delegates given here
// run on the main thread.
#include <functional>
#include <memory>
#include <vector>

#include "os/foundation/Object.h"
#include "os/ui/Geometry.h"
#include "os/ui/Responder.h"

namespace os::ui {

class View;
class GestureRecognizer;
struct TouchSessionState;

// All optional; the defaults allow everything and recognise alone.
class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& g) { (void)g; return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& g, const Touch& touch) {
    (void)g; (void)touch;
    return true;
  }
  virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& g, GestureRecognizer& other) {
    (void)g; (void)other;
    return false;
  }
};

class GestureRecognizer : public os::Object {
 public:
  enum class State { possible, began, changed, ended, cancelled, failed };
  static constexpr State recognized = State::ended;
  using Action = std::function<void(GestureRecognizer& sender)>;

  // Target-action: `target` only identifies the pair for removeTarget (nullptr removes all).
  void addTarget(const void* target, Action action);
  void addTarget(Action action) { addTarget(nullptr, std::move(action)); }
  void removeTarget(const void* target);

  std::shared_ptr<View> view() const { return view_.lock(); }
  State state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);  // disabling cancels a gesture in progress
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
  // Where the gesture is (the centroid of its touches) in `view`'s coordinates (nullptr: window).
  Point locationInView(const View* view) const;
  size_t numberOfTouches() const { return touches_.size(); }

  // Called by the touch delivery.
  virtual void touchesBegan(const TouchSet& touches);
  virtual void touchesMoved(const TouchSet& touches);
  virtual void touchesEnded(const TouchSet& touches);
  virtual void touchesCancelled(const TouchSet& touches);
  virtual void reset();  // back to possible after a sequence ends

 protected:
  // Moves the state machine; recognising (began / ended from possible) asks the delegate first and
  // makes other recognisers of the same touches fail unless they may recognise together.
  void setState(State s);
  TouchSet touches_;

 private:
  friend class View;
  friend class TouchSession;
  std::weak_ptr<View> view_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<std::pair<const void*, Action>> targets_;
  State state_ = State::possible;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  std::weak_ptr<TouchSessionState> session_;
  void sendActions();
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;

 private:
  Point start_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  double minimumPressDuration = 0.5;
  double allowableMovement = 10;
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void reset() override;

 private:
  Point start_;
  unsigned long generation_ = 0;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  // Translation since the pan began, in `view`'s coordinates (nullptr: window).
  Point translationInView(const View* view) const;
  void setTranslation(Point t, const View* view);
  // Points per second in `view`'s coordinates, from the last two touch samples.
  Point velocityInView(const View* view) const;
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;

 private:
  Point start_, last_, prev_;
  double lastTime_ = 0, prevTime_ = 0;
};

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using Direction = unsigned;
  static constexpr Direction right = 1, left = 2, up = 4, down = 8;
  Direction direction = right;
  void touchesBegan(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;

 private:
  Point start_;
};

// One finger's touch sequence delivered into a view tree, as the window delivers it: the touch hits
// the front-most interactive view under it; the gesture recognisers of that view and its ancestors
// see the touch first, then the view (unless a recogniser that cancels touches has recognised).
class TouchSession {
 public:
  // Hit-tests `root` at `point` (root coordinates) and delivers the touch's beginning.
  TouchSession(const std::shared_ptr<View>& root, Point point, int tapCount = 1);
  ~TouchSession();
  void moveTo(Point point);
  void end();     // lifts the finger where it is
  void cancel();  // the system takes the touch away
  std::shared_ptr<View> hitView() const;
  // Whether a gesture that recognised the touch took it from the hit view (cancelsTouchesInView).
  bool viewWasCancelled() const;
  // The view of the first gesture that recognised the touch; null when none did.
  std::shared_ptr<View> recognizingView() const;

  // A full tap at a point; returns the view that was hit (nullptr when none).
  static std::shared_ptr<View> tap(const std::shared_ptr<View>& root, Point point, int tapCount = 1);

 private:
  std::shared_ptr<TouchSessionState> state_;
};

}  // namespace os::ui
