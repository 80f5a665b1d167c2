#pragma once
// The queued confirmation bar: an orange bar along the upper edge of a view that shows the oldest
// queued message; tapping it runs that message's block. A message left alone goes after 15 s without
// its block; after either, the bar comes back 20 s later with the next message.
// A dismissal is tied to the message it was scheduled for: once the bar shows another message (or none)
// that dismissal is cancelled, so it can never drop a newer message without running its block.
// One shared instance for the process. Main thread only.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/View.h"
#include "ui/QZMessageObject.h"

class QZConfirmHint {
 public:
  static constexpr double kDismissDelay = 15;
  static constexpr double kRedisplayDelay = 20;
  static constexpr long kButtonTag = 2;

  static QZConfirmHint& sharedManager();

  // Queues with the confirm title "确定" and the cancel title "取消".
  static void addToast(const std::string& text, std::function<void()> confirmation, const os::ui::ViewRef& view);
  static void addToast(const std::string& text, const std::string& confrimationTitle, const std::string& cancelString,
                       std::function<void()> confirmation, const os::ui::ViewRef& view);
  void toast(const std::string& text, const std::string& confrimationTitle, const std::string& cancelString,
             std::function<void()> confirmation, const os::ui::ViewRef& view);

  void popLastObject();
  void confirm(os::ui::Button& sender);
  void dismiss();
  void delayDisplay();

  const std::deque<std::shared_ptr<QZMessageObject>>& messages() const { return messages_; }
  const std::shared_ptr<os::ui::View>& hintView() const { return hintView_; }
  std::shared_ptr<os::ui::Button> button() const { return button_; }
  const os::ui::ViewRef& lastView() const { return lastView_; }

  // Empty queue, bar in no view, nothing scheduled (between tests).
  void reset();

 private:
  QZConfirmHint();
  std::deque<std::shared_ptr<QZMessageObject>> messages_;
  std::shared_ptr<os::ui::View> hintView_;
  std::shared_ptr<os::ui::Button> button_;
  os::ui::ViewRef lastView_;
  std::weak_ptr<QZMessageObject> shown_;  // the message whose dismissal is pending
  char dismissTarget_ = 0, popTarget_ = 0;  // delayed-perform groups
};
