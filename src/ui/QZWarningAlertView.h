#pragma once
// The module's everyday alert: a dimmed layer over the whole screen with a white box that grows
// downwards with the parts the caller gives (title, picture, content, one or two buttons). It removes
// itself after a button is pressed; the pressed button's block runs first.
// Threads: main thread only; the button blocks run on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/ui/AttributedString.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class QZWarningAlertView : public os::ui::View {
 public:
  using Block = std::function<void()>;

  // Plain content: shown in 0xA5A5A5 at the 15-point system font.
  static std::shared_ptr<QZWarningAlertView> initAlertWithTitle(
      const std::optional<std::string>& title, const std::optional<std::string>& content,
      const std::optional<std::string>& imageName, const std::optional<std::string>& cancelButtonTitle,
      const std::optional<std::string>& confirmButtonTitle, Block cancelBlock, Block confirmBlock);
  static std::shared_ptr<QZWarningAlertView> initAlertWithTitleColorfulContent(
      const std::optional<std::string>& title, const std::optional<os::ui::AttributedString>& colorfulContent,
      const std::optional<std::string>& imageName, const std::optional<std::string>& cancelButtonTitle,
      const std::optional<std::string>& confirmButtonTitle, Block cancelBlock, Block confirmBlock);

  // Adds the alert to the view after 0.3 s (no fade); then `shown` runs, when the view is in a window
  // (a view gone or left by then never shows it).
  void showInView(const os::ui::ViewRef& view, std::function<void()> shown = {});
  // Fades out over 0.3 s, then leaves its superview.
  void dismiss();
  void clickButton(os::ui::Button& button);
  void addButtonStyle(const std::shared_ptr<os::ui::Button>& button);

  std::shared_ptr<os::ui::View> boxView() const { return boxView_; }
  std::shared_ptr<os::ui::ImageView> titleImageView() const { return titleImageView_; }
  std::shared_ptr<os::ui::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<os::ui::Label> contentLabel() const { return contentLabel_; }
  std::shared_ptr<os::ui::Button> cancelButton() const { return cancelButton_; }
  std::shared_ptr<os::ui::Button> confirmButton() const { return confirmButton_; }

 private:
  void build(const std::optional<std::string>& title, const std::optional<os::ui::AttributedString>& content,
             const std::optional<std::string>& imageName, const std::optional<std::string>& cancelTitle,
             const std::optional<std::string>& confirmTitle);
  Block cancelBlock_, confirmBlock_;
  std::shared_ptr<os::ui::View> boxView_;
  std::shared_ptr<os::ui::ImageView> titleImageView_;
  std::shared_ptr<os::ui::Label> titleLabel_, contentLabel_;
  std::shared_ptr<os::ui::Button> cancelButton_, confirmButton_;
};
