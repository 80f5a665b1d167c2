#pragma once
// The fixed-proportion alert: a dimmed layer over the whole screen with a white box whose upper part
// is a blue title band with a picture and a title, then up to four lines of content and two outlined
// buttons, laid out in proportion to the box. A button runs its block, then the alert
// fades out and removes itself. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class QZCommonAlertView : public os::ui::View {
 public:
  using Block = std::function<void()>;

  static std::shared_ptr<QZCommonAlertView> initAlertWithTitle(
      const std::optional<std::string>& title, const std::optional<std::string>& content,
      const std::optional<std::string>& imageName, const std::optional<std::string>& cancelButtonTitle,
      const std::optional<std::string>& confirmButtonTitle, Block cancelBlock, Block confirmBlock);

  // Adds the alert to the view at once (inside a 0.3 s animation block).
  void showInView(const os::ui::ViewRef& view);
  void dismiss();
  void clickButton(os::ui::Button& button);

  std::shared_ptr<os::ui::View> boxView() const { return boxView_; }
  std::shared_ptr<os::ui::View> titleBackgroundView() const { return titleBackgroundView_; }
  std::shared_ptr<os::ui::ImageView> titleImageView() const { return titleImageView_; }
  std::shared_ptr<os::ui::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<os::ui::Label> contentLabel() const { return contentLabel_; }
  std::shared_ptr<os::ui::Button> cancelButton() const { return cancelButton_; }
  std::shared_ptr<os::ui::Button> confirmButton() const { return confirmButton_; }

  void layoutSubviews() override;

 private:
  void build(const std::optional<std::string>& title, const std::optional<std::string>& content,
             const std::optional<std::string>& imageName, const std::optional<std::string>& cancelTitle,
             const std::optional<std::string>& confirmTitle);
  std::shared_ptr<os::ui::Button> makeButton(long tag, uint32_t borderColor, uint32_t titleColor);
  Block cancelBlock_, confirmBlock_;
  std::shared_ptr<os::ui::View> boxView_, titleBackgroundView_;
  std::shared_ptr<os::ui::ImageView> titleImageView_;
  std::shared_ptr<os::ui::Label> titleLabel_, contentLabel_;
  std::shared_ptr<os::ui::Button> cancelButton_, confirmButton_;
};
