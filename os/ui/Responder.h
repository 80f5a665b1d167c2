#pragma once
// Responders: objects that take part in touch delivery and keyboard focus (views, and the view
// controllers that own views). Touches a responder does not handle go to its next responder.
#include <memory>
#include <vector>

#include "os/foundation/Object.h"
#include "os/ui/Geometry.h"

namespace os::ui {

class View;
class GestureRecognizer;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

// One finger on the screen. Locations are kept in the coordinates of the root view the touch was
// delivered into (the window) and converted on request.
class Touch {
 public:
  Point locationIn(const View* view) const;
  Point previousLocationIn(const View* view) const;
  std::shared_ptr<View> view() const { return view_.lock(); }  // the view hit when it began
  TouchPhase phase() const { return phase_; }
  int tapCount() const { return tapCount_; }
  double timestamp() const { return timestamp_; }

  // Set by the delivery (TouchSession).
  std::weak_ptr<View> root_;
  std::weak_ptr<View> view_;
  Point location_, previousLocation_;
  TouchPhase phase_ = TouchPhase::began;
  int tapCount_ = 1;
  double timestamp_ = 0;
};
using TouchRef = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchRef>;

class Responder : public os::Object {
 public:
  // The responder that gets what this one does not handle: a view's controller when it has one,
  // else its superview.
  virtual Responder* nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  // Makes this the one first responder of the process (asking the current one to resign first).
  virtual bool becomeFirstResponder();
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  static std::shared_ptr<Responder> currentFirstResponder();

  // Touch handling; the defaults pass the touches on to the next responder.
  virtual void touchesBegan(const TouchSet& touches);
  virtual void touchesMoved(const TouchSet& touches);
  virtual void touchesEnded(const TouchSet& touches);
  virtual void touchesCancelled(const TouchSet& touches);

  // The views shown in place of the keyboard and above it while this responder is first.
  virtual std::shared_ptr<View> inputView() const { return nullptr; }
  virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }

 protected:
  // Records this responder as first / not first without asking anybody (for subclasses that run
  // their own checks in becomeFirstResponder / resignFirstResponder).
  void markFirstResponder(bool first);
};

}  // namespace os::ui
