#pragma once
// AlertController: an alert (a box in the middle of the screen) or an action sheet (a list of
// buttons at the bottom), with a title, a message, actions and — for alerts — text fields. It is
// presented from a controller like any modal screen (over the presenter, which stays on screen).
// Pressing an action dismisses the alert and then runs the action's handler.
//
//   auto alert = AlertController::alertControllerWithTitle(std::nullopt, "该手机号已绑定",
//   AlertControllerStyle::alert); alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::cancel,
//   nullptr)); alert->addAction(AlertAction::actionWithTitle("继续", AlertActionStyle::defaultStyle, [](AlertAction&) {
//   ... })); screen->presentViewController(alert, true);
//
// Buttons are laid out as on the phone (two actions side by side with the cancel one on the left,
// more stacked with the cancel one last); actions() keeps the order they were added in.
// Threads: main thread only (checked in builds with checks); handlers, actions and delegates given here
// run on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Object.h"
#include "os/ui/AlertTextLayout.h"
#include "os/ui/ViewController.h"

namespace os::ui {

class TextField;
class Button;
class Label;

enum class AlertControllerStyle { actionSheet = 0, alert = 1 };
enum class AlertActionStyle { defaultStyle = 0, cancel = 1, destructive = 2 };

class AlertAction : public os::Object {
 public:
  using Handler = std::function<void(AlertAction& action)>;
  static std::shared_ptr<AlertAction> actionWithTitle(std::optional<std::string> title, AlertActionStyle style,
                                                      Handler handler);
  std::optional<std::string> title() const { return title_; }
  AlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  const Handler& handler() const { return handler_; }
  // The button that shows the action (set by its alert).
  std::shared_ptr<Button> button() const { return button_.lock(); }
  void setButton(std::weak_ptr<Button> b) { button_ = std::move(b); }

 private:
  std::optional<std::string> title_;
  AlertActionStyle style_ = AlertActionStyle::defaultStyle;
  Handler handler_;
  bool enabled_ = true;
  std::weak_ptr<Button> button_;
};

using AlertActionRef = std::shared_ptr<AlertAction>;

class AlertController : public ViewController {
 public:
  static std::shared_ptr<AlertController> alertControllerWithTitle(std::optional<std::string> title,
                                                                   std::optional<std::string> message,
                                                                   AlertControllerStyle preferredStyle);
  AlertController(std::optional<std::string> title, std::optional<std::string> message, AlertControllerStyle style);

  std::optional<std::string> message() const { return message_; }
  void setMessage(std::optional<std::string> m);
  AlertControllerStyle preferredStyle() const { return style_; }

  // A second cancel action is refused (a warning).
  void addAction(const AlertActionRef& action);
  const std::vector<AlertActionRef>& actions() const { return actions_; }
  AlertActionRef preferredAction() const { return preferred_; }
  void setPreferredAction(AlertActionRef a) { preferred_ = std::move(a); }
  // Alerts only; the handler configures the new field (placeholder, secure entry, ...).
  void addTextFieldWithConfigurationHandler(std::function<void(TextField& field)> configure);
  const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

  // What pressing an action's button does: dismisses the alert, then runs the handler. A disabled
  // action does nothing. Returns whether the action ran.
  bool pressAction(const AlertActionRef& action);
  // The action titled `title` / the action at `index` of actions().
  bool pressActionWithTitle(const std::string& title);
  bool pressActionAtIndex(size_t index);

  // The alert controllers on screen now (appearing or appeared), oldest first.
  static std::vector<std::shared_ptr<AlertController>> alertsOnScreen();

  void loadView() override;
  void viewDidLoad() override;
  std::string description() const override;

 protected:
  void layoutContainer() override;
  void appearanceWillChange(bool appearing, bool animated) override;
  void appearanceDidChange(bool appearing, bool animated) override;

 private:
  std::optional<std::string> message_;
  AlertControllerStyle style_;
  std::vector<AlertActionRef> actions_;
  AlertActionRef preferred_;
  std::vector<std::shared_ptr<TextField>> textFields_;
  std::shared_ptr<View> box_, sheetCancelBox_;
  AlertText text_;  // the title and the message, which scrolls when the box would not fit the screen
  std::vector<std::shared_ptr<Button>> buttons_;
  std::vector<std::shared_ptr<View>> lines_;
  void build();
  std::vector<AlertActionRef> displayOrder() const;
};

using AlertControllerRef = std::shared_ptr<AlertController>;

}  // namespace os::ui
