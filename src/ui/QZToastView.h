#pragma once
// Toasts: short white messages on a dark rounded picture, with an optional icon (success, failure or
// a spinner), that go by themselves after their display time (2 s unless told otherwise).
//
//   QZToastView::presentToastWithin(view, QZToastIconType::success, "提交成功", 2.0);
//
// Each window keeps a stack of its live toasts (its toastStack, oldest first). A new toast hides every
// older toast in the same or an enclosing view for as long as it is live; they come back when it goes
// (when their own time has not run out meanwhile). A toast in an unrelated view stays visible.
// A toast lives from its present call to the end of its fade: its timer holds it; a dismissed toast
// has no timer left. Spinner toasts made without a duration stay until sent dismissToast().
// Main thread only; the timer runs on the main run loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

enum class QZToastIconType : int { none = 0, success = 1, failure = 2, activity = 3 };

class QZToastView;

// The live toasts of a window, oldest first; made empty on first use and kept with the window (a view
// that is in no window keeps the stack of its root-most view).
std::vector<std::shared_ptr<QZToastView>>& toastStack(os::ui::View& window);

class QZToastView : public os::ui::View {
 public:
  static constexpr double kMaxWidth = 320;
  static constexpr double kFadeDuration = 0.3;

  // Present on `view`, pushed on the stack, gone after `duration` seconds.
  static std::shared_ptr<QZToastView> presentToastWithin(const os::ui::ViewRef& view, QZToastIconType icon,
                                                         const std::string& text, double duration,
                                                         std::function<void()> completion = {});
  // The same over a plain view of the view's bounds that catches touches (the toast's backgoundView).
  static std::shared_ptr<QZToastView> presentModalToastWithin(const os::ui::ViewRef& view, QZToastIconType icon,
                                                              const std::string& text, double duration,
                                                              std::function<void()> completion);
  // Spinner toast centred in the view; no timer.
  static std::shared_ptr<QZToastView> presentToastWithin(const os::ui::ViewRef& view, const std::string& text);
  // Spinner toast on a background view below the bars of the key window; no timer.
  static std::shared_ptr<QZToastView> presentToastWithText(const std::string& text);
  // Toast without icon over a background view of the view's size; no timer.
  static std::shared_ptr<QZToastView> presentModelToastWithin(const os::ui::ViewRef& view, const std::string& text);

  // Lays the toast out for the text (frame at the origin); `second` is 2.
  static std::shared_ptr<QZToastView> initWithText(const std::string& text, QZToastIconType type);

  // Centres the toast in its superview and starts the timer of `second` seconds.
  void showToast();
  // Leaves the stack, fades out over 0.3 s, then leaves its view and runs `completion`. Stops the timer.
  void dismissToast();
  void pushToStack();
  void popFromStack();
  void suppressRelatedToasts(bool suppress);
  void updateAllToastDisplay();
  bool relatedToToast(const QZToastView& other) const;

  QZToastIconType iconType() const { return iconType_; }
  int suppressCount() const { return suppressCount_; }
  double second() const { return second_; }
  void setSecond(double s) { second_ = s; }
  const os::TimerRef& timer() const { return timer_; }
  os::ui::ViewRef backgoundView() const { return backgoundView_.lock(); }
  void setBackgoundView(os::ui::ViewRef v) { backgoundView_ = std::move(v); }
  void setCompletion(std::function<void()> c) { completion_ = std::move(c); }
  std::shared_ptr<os::ui::Label> label() const { return label_; }
  std::shared_ptr<os::ui::View> iconView() const { return icon_; }
  std::shared_ptr<os::ui::ImageView> backgroundImageView() const { return background_; }

  ~QZToastView() override;

 private:
  QZToastIconType iconType_ = QZToastIconType::none;
  int suppressCount_ = 0;
  double second_ = 2;
  os::TimerRef timer_;
  // Weak: the background keeps the toast as its subview, and the screen under it keeps the background.
  // A toast still up when its screen goes must not keep the pair alive.
  std::weak_ptr<os::ui::View> backgoundView_;
  std::function<void()> completion_;
  std::shared_ptr<os::ui::Label> label_;
  std::shared_ptr<os::ui::View> icon_;
  std::shared_ptr<os::ui::ImageView> background_;
  std::weak_ptr<os::ui::View> stackOwner_;  // the window whose stack it was pushed on
  bool dismissing_ = false;

  std::vector<std::shared_ptr<QZToastView>>* stack();
  os::ui::View* place() const;
  static std::shared_ptr<QZToastView> present(const os::ui::ViewRef& container, const os::ui::ViewRef& background,
                                              QZToastIconType icon, const std::string& text);
};
