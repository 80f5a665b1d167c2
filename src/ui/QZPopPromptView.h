#pragma once
// The confirmation card: a white card with a question, a cancel button (left) and a commit button
// (right), shown in the middle of the window over a dimming mask through QZShowWindow. Either button
// runs its block, then the card fades out. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class QZPopPromptView : public os::ui::View {
 public:
  static constexpr double kHeight = 134;

  static std::shared_ptr<QZPopPromptView> initWithContent(const std::string& content, const std::string& commitBtnTitle,
                                                          const std::string& cancelBtnTitle);
  void loadComponentWithContent(const std::string& content, const std::string& commitBtnTitle,
                                const std::string& cancelBtnTitle);
  // Shown over a mask of alpha 0.7 with a fade.
  void show();
  void dismiss();
  void commitBtnClick(os::ui::Button& sender);
  void cancelBtnClick(os::ui::Button& sender);

  void setClickCommitBlock(std::function<void()> b) { clickCommitBlock_ = std::move(b); }
  void setClickCancelBlock(std::function<void()> b) { clickCancelBlock_ = std::move(b); }

  std::shared_ptr<os::ui::Label> contentLabel() const { return contentLabel_; }
  std::shared_ptr<os::ui::View> horizontalLine() const { return horizontalLine_; }
  std::shared_ptr<os::ui::View> verticalLine() const { return verticalLine_; }
  std::shared_ptr<os::ui::Button> commitButton() const { return commitButton_; }
  std::shared_ptr<os::ui::Button> cancelButton() const { return cancelButton_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<os::ui::Label> contentLabel_;
  std::shared_ptr<os::ui::View> horizontalLine_, verticalLine_;
  std::shared_ptr<os::ui::Button> commitButton_, cancelButton_;
  std::function<void()> clickCommitBlock_, clickCancelBlock_;
};
