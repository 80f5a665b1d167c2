#pragma once
// The three-step bar under the sender card: "抢单", "取件", "回单", joined by two dashed lines; it
// lights the steps done and the step under way from the order's status (20: step 2, 30: step 3; any
// other status keeps the picture it has). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

// One step: its icon and name, lit (0x0684FF) or not (0xC4C2C2).
class QZStepView : public os::ui::View {
 public:
  static std::shared_ptr<QZStepView> create(const os::ui::Rect& frame);
  explicit QZStepView(const os::ui::Rect& frame) : os::ui::View(frame) {}
  void setImageName(const std::string& name);
  void setText(const std::string& text);
  void setTextLight(bool light);
  const std::string& imageName() const { return imageName_; }
  bool textLight() const { return textLight_; }
  std::shared_ptr<os::ui::ImageView> icon;
  std::shared_ptr<os::ui::Label> textLabel;

 private:
  void setUp();
  std::string imageName_;
  bool textLight_ = false;
};

class QZSenderStepsView : public os::ui::View {
 public:
  static std::shared_ptr<QZSenderStepsView> create(const os::ui::Rect& frame);
  explicit QZSenderStepsView(const os::ui::Rect& frame) : os::ui::View(frame) {}
  // The order status; the step follows from it.
  void setState(int32_t status);
  int step() const { return step_; }
  void setStep(int step);
  std::shared_ptr<QZStepView> step1, step2, step3;
  std::shared_ptr<os::ui::ImageView> imaginaryLine1, imaginaryLine2;
  const std::string& line1ImageName() const { return line1_; }
  const std::string& line2ImageName() const { return line2_; }
  void layoutSubviews() override;

 private:
  void setUp();
  int step_ = 0;
  std::string line1_, line2_;
};

class QZSenderTipsView;

class QZSenderTipsViewDelegate {
 public:
  virtual ~QZSenderTipsViewDelegate() = default;
  virtual void senderTipsViewDidTapPunishTipButton(QZSenderTipsView& view, os::ui::Button& button) {
    (void)view;
    (void)button;
  }
};

// The grey tips under the timer panel (at most three lines), with an optional one-line button below
// that asks the delegate to open the penalty rules.
class QZSenderTipsView : public os::ui::View {
 public:
  static constexpr double kWidth = 300;
  static std::shared_ptr<QZSenderTipsView> create();
  QZSenderTipsView() : os::ui::View(os::ui::Rect(0, 0, kWidth, 60)) {}
  void setTips(const std::optional<std::string>& tips);
  void showPunishButton(const os::ui::AttributedString& title);
  void hiddenPunishButton();
  double getViewHeight() const;
  double getViewWidth() const { return kWidth; }
  std::weak_ptr<QZSenderTipsViewDelegate> delegate;
  std::shared_ptr<os::ui::Label> tipsLabe;
  std::shared_ptr<os::ui::Button> punishTipButton;

 private:
  void setUp();
  void relayout();
};
