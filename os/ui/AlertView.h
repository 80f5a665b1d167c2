#pragma once
// AlertView: the older, delegate-style alert. Buttons are numbered in the order given: the cancel
// button (when there is one) is 0, the other buttons follow. Pressing a button tells the delegate
// alertViewClickedButtonAtIndex, then runs the tap block (when set), then the alert goes away
// (alertViewWillDismiss / alertViewDidDismiss). show() puts it over the key window, where it stays above
// the pages presented after it (as over the system's alert window); the shown alerts are kept alive by
// the process until they are dismissed.
//
//   auto alert = std::make_shared<AlertView>("公告", message, screen, "确定", std::vector<std::string>{});
//   alert->setTag(announcementId);
//   alert->show();
// Threads: main thread only (checked in builds with checks); handlers, actions and delegates given here
// run on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/AlertTextLayout.h"
#include "os/ui/View.h"

namespace os::ui {

class AlertView;
class TextField;
class Label;
class Button;

// All optional.
class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& alert, long buttonIndex) {
    (void)alert;
    (void)buttonIndex;
  }
  virtual void alertViewCancel(AlertView& alert) { (void)alert; }
  virtual void willPresentAlertView(AlertView& alert) { (void)alert; }
  virtual void didPresentAlertView(AlertView& alert) { (void)alert; }
  virtual void alertViewWillDismissWithButtonIndex(AlertView& alert, long buttonIndex) {
    (void)alert;
    (void)buttonIndex;
  }
  virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, long buttonIndex) {
    (void)alert;
    (void)buttonIndex;
  }
};

enum class AlertViewStyle { defaultStyle, secureTextInput, plainTextInput, loginAndPasswordInput };

class AlertView : public View {
 public:
  using TapBlock = std::function<void(AlertView& alert, long buttonIndex)>;

  AlertView(std::optional<std::string> title, std::optional<std::string> message,
            std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
            std::vector<std::string> otherButtonTitles);

  std::optional<std::string> title() const { return title_; }
  void setTitle(std::optional<std::string> t);
  std::optional<std::string> message() const { return message_; }
  void setMessage(std::optional<std::string> m);
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
  // Runs after the delegate hears a button (the alert-with-blocks form).
  void setTapBlock(TapBlock block) { tapBlock_ = std::move(block); }

  long addButtonWithTitle(const std::string& title);
  long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
  std::optional<std::string> buttonTitleAtIndex(long index) const;
  long cancelButtonIndex() const { return cancelIndex_; }  // -1 when there is none
  long firstOtherButtonIndex() const;                      // -1 when there is none

  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle s);
  // The text fields of the input styles (nullptr beyond them).
  std::shared_ptr<TextField> textFieldAtIndex(long index) const;

  bool isVisible() const { return visible_; }
  void show();
  // Takes the alert away as the press of that button would, without telling the delegate about a
  // click.
  void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
  // What pressing a button does (the test drivers press through this or by tapping the button).
  bool pressButtonAtIndex(long index);
  bool pressButtonWithTitle(const std::string& title);

  // The alerts shown now, oldest first.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
  // Forgets every shown alert (between tests).
  static void dismissAll();

  void layoutSubviews() override;
  std::string description() const override;

 private:
  std::optional<std::string> title_, message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  TapBlock tapBlock_;
  std::vector<std::string> buttons_;
  long cancelIndex_ = -1;
  AlertViewStyle style_ = AlertViewStyle::defaultStyle;
  std::vector<std::shared_ptr<TextField>> fields_;
  bool visible_ = false;
  std::shared_ptr<View> box_;
  AlertText text_;  // the title and the message, which scrolls when the box would not fit the screen
  std::vector<std::shared_ptr<Button>> buttonViews_;
  std::vector<std::shared_ptr<View>> lines_;
  void build();
};

using AlertViewRef = std::shared_ptr<AlertView>;

}  // namespace os::ui
