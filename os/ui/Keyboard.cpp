/*
 * Keeps the state of one shared keyboard, shows or hides its window and posts the matching
 * notifications. show() and hide() both take the old frame first, change the state, update the
 * window and then post, since frame() is computed from visible_ and height_. The "did"
 * notification is left to the run loop and can be cancelled by reset().
 */
#include "os/ui/Keyboard.h"

#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Screen.h"
#include "os/ui/View.h"

namespace os::ui {

// The key area is created here but attached in showWindow(), once a shared_ptr owns the window.
KeyboardWindow::KeyboardWindow() {
  setWindowLevel(WindowLevel::keyboard);
  keys_ = std::make_shared<View>();
  keys_->setBackgroundColor(Color::rgb(0xD1D5DB));
}

bool KeyboardWindow::pointInside(Point p) const { return keys_->frame().contains(p); }

Keyboard& Keyboard::shared() {
  static Keyboard k;
  return k;
}

Rect Keyboard::frame() const {
  Rect s = Screen::main().bounds;
  // On a screen 800 high with a height of 216, y is 584 while visible and 800 while hidden.
  return Rect(0, visible_ ? s.height() - height_ : s.height(), s.width(), height_);
}

void Keyboard::post(const char* will, const char* did, const Rect& begin, const Rect& end) {
  Value info = Value::object();
  info[kKeyboardFrameBeginUserInfoKey] = rectValue(begin);
  info[kKeyboardFrameEndUserInfoKey] = rectValue(end);
  info[kKeyboardAnimationDurationUserInfoKey] = kAnimationDuration;
  info[kKeyboardAnimationCurveUserInfoKey] = kAnimationCurve;
  auto& center = os::NotificationCenter::defaultCenter();
  center.postNotificationName(kKeyboardWillChangeFrameNotification, {}, info);
  center.postNotificationName(will, {}, info);
  // Copied into a string so that the delayed call does not depend on the caller's pointer. Passing
  // this as the tag lets reset() cancel the call.
  std::string didName = did;
  os::RunLoop::main().after(kAnimationDuration, [didName, info] {
    os::NotificationCenter::defaultCenter().postNotificationName(didName, {}, info);
  }, this);
}

void Keyboard::show(const Responder& responder) {
  Rect begin = frame();
  auto input = responder.inputView();
  auto accessory = responder.inputAccessoryView();
  inputView_ = input;
  accessory_ = accessory;
  // An input view 260 high with a 44 accessory gives 304; the plain keys with that accessory give
  // 260.
  height_ = (input ? input->bounds().height() : kHeight) + (accessory ? accessory->bounds().height() : 0);
  visible_ = true;
  showWindow();
  post(kKeyboardWillShowNotification, kKeyboardDidShowNotification, begin, frame());
}

void Keyboard::hide() {
  // A hide while focus moves between inputs is dropped, so the next show() begins from the raised
  // frame.
  if (handingOver_ || !visible_) return;
  Rect begin = frame();
  visible_ = false;
  inputView_.reset();
  accessory_.reset();
  hideWindow();
  post(kKeyboardWillHideNotification, kKeyboardDidHideNotification, begin, frame());
}

void Keyboard::showWindow() {
  if (!window_) {
    window_ = std::make_shared<KeyboardWindow>();
    window_->addSubview(window_->keyArea());
  }
  window_->setFrame(Screen::main().bounds);
  window_->keyArea()->setFrame(frame());
  // The responder's accessory view stands on top of the area and its input view (a picker, say) in
  // place of the keys, where a finger reaches them.
  auto area = window_->keyArea();
  // Walks a copy, because removal changes the area's own list.
  for (auto& old : std::vector<std::shared_ptr<View>>(area->subviews())) old->removeFromSuperview();
  double width = area->bounds().width(), top = 0;
  if (auto accessory = accessory_.lock()) {
    accessory->setFrame({0, 0, width, accessory->bounds().height()});
    area->addSubview(accessory);
    top = accessory->bounds().height();
  }
  if (auto input = inputView_.lock()) {
    input->setFrame({0, top, width, input->bounds().height()});
    area->addSubview(input);
  }
  window_->setHidden(false);
}

void Keyboard::hideWindow() {
  if (window_) window_->setHidden(true);
}

void Keyboard::reset() {
  // Drops "did" notifications still waiting, so none arrives after the reset. The window itself is
  // kept for reuse.
  os::RunLoop::main().cancelPerforms(this);
  hideWindow();
  visible_ = false;
  handingOver_ = false;
  height_ = kHeight;
  inputView_.reset();
  accessory_.reset();
}

}  // namespace os::ui
