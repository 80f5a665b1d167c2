#pragma once
// Control: a view that tracks touches and sends actions to its targets for control events
// (touch-up-inside, value-changed, editing-changed, ...), with enabled/selected/highlighted state.
// Threads: main thread only (checked in builds with checks); handlers, actions and delegates given here
// run on the main thread.
#include <functional>

#include "os/ui/View.h"

namespace os::ui {

using ControlEvents = uint32_t;
namespace ControlEvent {
constexpr ControlEvents touchDown = 1u << 0, touchDownRepeat = 1u << 1, touchDragInside = 1u << 2,
                        touchDragOutside = 1u << 3, touchDragEnter = 1u << 4, touchDragExit = 1u << 5,
                        touchUpInside = 1u << 6, touchUpOutside = 1u << 7, touchCancel = 1u << 8,
                        valueChanged = 1u << 12, editingDidBegin = 1u << 16, editingChanged = 1u << 17,
                        editingDidEnd = 1u << 18, editingDidEndOnExit = 1u << 19, allTouchEvents = 0x0FFFu,
                        allEditingEvents = 0x000F0000u, allEvents = 0xFFFFFFFFu;
}

using ControlStates = unsigned;
namespace ControlState {
constexpr ControlStates normal = 0, highlighted = 1, disabled = 2, selected = 4;
}

enum class ContentHorizontalAlignment { center, left, right, fill };
enum class ContentVerticalAlignment { center, top, bottom, fill };

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  Control();
  explicit Control(const Rect& frame);

  // Target-action: `target` identifies the pair for removeTarget; the action runs for any of the
  // events. Actions run in the order added.
  void addTarget(const void* target, Action action, ControlEvents events);
  // Removes the actions of `target` (every target when nullptr) for the events.
  void removeTarget(const void* target, ControlEvents events = ControlEvent::allEvents);
  ControlEvents allControlEvents() const;
  size_t actionCount(ControlEvents events) const;  // how many actions would run for the events
  void sendActionsForControlEvents(ControlEvents events);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  ControlStates state() const;
  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a);
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a);
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  // Touch tracking: down highlights; lifting inside (with 70 points of slack) sends touchUpInside.
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;
  // A disabled control takes no touches: they go to what lies behind it.
  ViewRef hitTest(Point p) override;
  // Taps recognised by an ancestor's recogniser lose to the control's own action.
  bool gestureRecognizerShouldBegin(GestureRecognizer& g) override;

 protected:
  virtual void stateDidChange() {}

 private:
  struct Target {
    const void* target;
    Action action;
    ControlEvents events;
  };
  std::vector<Target> targets_;
  bool enabled_ = true, selected_ = false, highlighted_ = false;
  bool tracking_ = false, touchInside_ = false;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::center;
};

}  // namespace os::ui
