#pragma once
// The simulated on-screen keyboard. It comes up when a text input becomes first responder and goes
// down when the last one resigns, posting on the default notification centre (object: none):
//   kKeyboardWillShowNotification, then kKeyboardDidShowNotification when the clock has passed the
//   animation duration; kKeyboardWillHideNotification, then kKeyboardDidHideNotification.
// User info: kKeyboardFrameBeginUserInfoKey / kKeyboardFrameEndUserInfoKey (screen frames as
// rectValue, read with rectFromValue), kKeyboardAnimationDurationUserInfoKey (0.25 s) and
// kKeyboardAnimationCurveUserInfoKey (7; shifted left by 16 it is the animation option the keyboard
// animates with).
// Moving focus from one field to another posts only a new will-show/did-show pair.
// While it is up, the keyboard lives in a window of its own: a screen-sized window of the system
// (KeyboardWindow, class name "UIRemoteKeyboardWindow") at WindowLevel::keyboard in the application's
// window list; only the key area in it takes touches.
#include <memory>

#include "os/ui/Geometry.h"
#include "os/ui/Window.h"

namespace os::ui {

class Responder;
class View;

inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillChangeFrameNotification = "KeyboardWillChangeFrameNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "KeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "KeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "KeyboardAnimationCurveUserInfoKey";

class KeyboardWindow : public Window {
 public:
  KeyboardWindow();
  std::string className() const override { return "UIRemoteKeyboardWindow"; }
  bool canBecomeKeyWindow() const override { return false; }
  bool pointInside(Point p) const override;
  // The keys, at the keyboard's frame.
  const std::shared_ptr<View>& keyArea() const { return keys_; }

 private:
  std::shared_ptr<View> keys_;
};

class Keyboard {
 public:
  static Keyboard& shared();
  static constexpr double kHeight = 216;            // the key area; an input view brings its own
  static constexpr double kAnimationDuration = 0.25;
  static constexpr int kAnimationCurve = 7;

  bool isVisible() const { return visible_; }
  // Screen frame: at the bottom of the screen while visible, just below it otherwise.
  Rect frame() const;
  // The input view and accessory view of the responder it shows for (nullptr: the keys).
  std::shared_ptr<View> inputView() const { return inputView_.lock(); }
  std::shared_ptr<View> inputAccessoryView() const { return accessory_.lock(); }

  // Called by text inputs when they become / stop being first responder.
  void show(const Responder& responder);
  void hide();
  // While true (focus moving between inputs), hide() does nothing.
  void setHandingOver(bool h) { handingOver_ = h; }

  // The keyboard's window while the keyboard is up, else nullptr.
  std::shared_ptr<KeyboardWindow> window() const { return visible_ ? window_ : nullptr; }

  // Puts the keyboard away without notifications (between tests).
  void reset();

 private:
  bool visible_ = false;
  bool handingOver_ = false;
  double height_ = kHeight;
  std::weak_ptr<View> inputView_, accessory_;
  std::shared_ptr<KeyboardWindow> window_;
  void showWindow();
  void hideWindow();
  void post(const char* will, const char* did, const Rect& begin, const Rect& end);
};

}  // namespace os::ui
