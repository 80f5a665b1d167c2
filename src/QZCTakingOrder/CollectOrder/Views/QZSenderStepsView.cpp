/*
 * Builds the step bar and the tips block in code, with frames computed by hand. The create
 * functions construct a view and then run setUp, which makes the subviews that the other methods
 * use without a null check. In the bar, a status becomes a step number in setState, and setStep
 * turns that into icons, text colours and line images. In the tips block, a change of text or
 * button visibility ends in relayout, which resizes the view itself, so a parent should read its
 * height afterwards.
 */
#include "QZCTakingOrder/CollectOrder/Views/QZSenderStepsView.h"

#include "os/ui/Button.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "ui/QZFonts.h"

using os::ui::Color;
using os::ui::Rect;

namespace {

using qz::regular;

}  // namespace

std::shared_ptr<QZStepView> QZStepView::create(const Rect& frame) {
  auto v = std::make_shared<QZStepView>(frame);
  v->setUp();
  return v;
}

void QZStepView::setUp() {
  double width = frame().size.width;
  setBackgroundColor(Color::rgb(0xEFEFEF));
  icon = std::make_shared<os::ui::ImageView>(Rect(0, 0, 15, 15));
  textLabel = std::make_shared<os::ui::Label>(Rect(19, 0, width - 19, 15));
  addSubview(icon);
  addSubview(textLabel);
  setTextLight(false);
}

void QZStepView::setImageName(const std::string& name) {
  imageName_ = name;
  icon->setImage(os::ui::Image::named(name));
}

void QZStepView::setText(const std::string& text) { textLabel->setText(text); }

void QZStepView::setTextLight(bool light) {
  textLight_ = light;
  textLabel->setFont(regular(15));
  textLabel->setTextColor(Color::rgb(light ? 0x0684FF : 0xC4C2C2));
}

std::shared_ptr<QZSenderStepsView> QZSenderStepsView::create(const Rect& frame) {
  auto v = std::make_shared<QZSenderStepsView>(frame);
  v->setUp();
  return v;
}

// The frames scale with the width while a step stays 60 wide. At width 300 the steps span 36 to
// 96, 120 to 180 and 204 to 264, leaving two gaps of 24.
void QZSenderStepsView::setUp() {
  setBackgroundColor(Color::rgb(0xEFEFEF));
  double w = frame().size.width;
  step1 = QZStepView::create(Rect(w * 0.12, 0, 60, 15));
  step2 = QZStepView::create(Rect(w * 0.5 - 30, 0, 60, 15));
  step3 = QZStepView::create(Rect(w * 0.88 - 60, 0, 60, 15));
  imaginaryLine1 = std::make_shared<os::ui::ImageView>(Rect(0, 6.5, 50, 2));
  imaginaryLine2 = std::make_shared<os::ui::ImageView>(Rect(0, 6.5, 50, 2));
  for (auto v : std::vector<os::ui::ViewRef>{step1, step2, step3, imaginaryLine1, imaginaryLine2}) addSubview(v);
  step1->setText("抢单");
  step2->setText("取件");
  step3->setText("回单");
  // step_ is still 0 here, so nothing is drawn: icons and lines stay without an image until a step
  // from 1 to 3 is set.
  setStep(step_);
}

// Step 1 does not come from any status, so it has to be set through setStep. Status 40 gives step
// 4, which step() reports although the picture does not change.
void QZSenderStepsView::setState(int32_t status) {
  if (status == 20) setStep(2);
  else if (status == 30) setStep(3);
  else if (status == 40) setStep(4);
}

void QZSenderStepsView::setStep(int step) {
  step_ = step;
  struct Picture {
    const char *s1, *s2, *s3, *l1, *l2;
    bool lit1, lit2, lit3;
  };
  // One row per step, read at step - 1. Step 2 takes the second row: a done icon, a lit icon, a
  // grey icon, and the first two names lit, because finished steps keep the lit text colour.
  static const Picture pictures[] = {
      {"流程1亮", "流程2灰", "流程3灰", "流程状态2", "流程状态1", true, false, false},
      {"流程完成", "流程2亮", "流程3灰", "流程状态2", "流程状态1", true, true, false},
      {"流程完成", "流程完成", "流程3亮", "流程状态3", "流程状态2", true, true, true},
  };
  if (step < 1 || step > 3) return;  // a finished order, or none yet: the picture stays
  const Picture& p = pictures[step - 1];
  step1->setImageName(p.s1);
  step2->setImageName(p.s2);
  step3->setImageName(p.s3);
  step1->setTextLight(p.lit1);
  step2->setTextLight(p.lit2);
  step3->setTextLight(p.lit3);
  line1_ = p.l1;
  line2_ = p.l2;
  imaginaryLine1->setImage(os::ui::Image::named(line1_));
  imaginaryLine2->setImage(os::ui::Image::named(line2_));
}

void QZSenderStepsView::layoutSubviews() {
  os::ui::View::layoutSubviews();
  // Both lines sit centred in the equal gaps between the steps.
  auto f1 = step1->frame(), f2 = step2->frame(), f3 = step3->frame();
  double gap = f2.origin.x - (f1.origin.x + f1.size.width);
  auto l1 = imaginaryLine1->frame(), l2 = imaginaryLine2->frame();
  // Leaves 5 points free at each end: a gap of 24 gives a line of 14, starting 5 after the step.
  // The clamp keeps the width from going negative when the gap is under 10.
  l1.size.width = l2.size.width = std::max(0.0, gap - 10);
  l1.origin.x = f1.origin.x + f1.size.width + (gap - l1.size.width) / 2;
  double gap2 = f3.origin.x - (f2.origin.x + f2.size.width);
  l2.origin.x = f2.origin.x + f2.size.width + (gap2 - l2.size.width) / 2;
  imaginaryLine1->setFrame(l1);
  imaginaryLine2->setFrame(l2);
}

std::shared_ptr<QZSenderTipsView> QZSenderTipsView::create() {
  auto v = std::make_shared<QZSenderTipsView>();
  v->setUp();
  return v;
}

void QZSenderTipsView::setUp() {
  setBackgroundColor(Color::clear());
  tipsLabe = std::make_shared<os::ui::Label>(Rect(0, 0, kWidth, 20));
  tipsLabe->setTextColor(Color::rgb(0xA5A5A5));
  tipsLabe->setFont(regular(13));
  tipsLabe->setNumberOfLines(3);
  tipsLabe->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
  tipsLabe->setTextAlignment(os::ui::TextAlignment::center);
  addSubview(tipsLabe);
  punishTipButton = std::make_shared<os::ui::Button>(os::ui::ButtonType::custom);
  punishTipButton->setHidden(true);
  punishTipButton->titleLabel()->setFont(regular(13));
  punishTipButton->titleLabel()->setNumberOfLines(1);
  punishTipButton->titleLabel()->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
  punishTipButton->addTarget(
      this,
      [this](os::ui::Control& sender) {
        // The delegate is held weakly, so a tap after it is gone does nothing.
        if (auto d = delegate.lock()) d->senderTipsViewDidTapPunishTipButton(*this, static_cast<os::ui::Button&>(sender));
      },
      os::ui::ControlEvent::touchUpInside);
  addSubview(punishTipButton);
  relayout();
}

void QZSenderTipsView::setTips(const std::optional<std::string>& tips) {
  tipsLabe->setText(tips.value_or(""));
  relayout();
}

void QZSenderTipsView::showPunishButton(const os::ui::AttributedString& title) {
  punishTipButton->setAttributedTitle(title, os::ui::ControlState::normal);
  punishTipButton->setHidden(false);
  relayout();
}

void QZSenderTipsView::hiddenPunishButton() {
  punishTipButton->setHidden(true);
  relayout();
}

// The label's frame must be set before getViewHeight reads it. With text 32 high the button starts
// at 36, and the view becomes 54 high with the button shown or 32 with it hidden. The origin is
// kept.
void QZSenderTipsView::relayout() {
  double textHeight = tipsLabe->sizeThatFits(os::ui::Size{kWidth, 1000}).height;
  tipsLabe->setFrame(Rect(0, 0, kWidth, textHeight));
  punishTipButton->setFrame(Rect(0, textHeight + 4, kWidth, 18));
  auto f = frame();
  f.size = os::ui::Size{kWidth, getViewHeight()};
  setFrame(f);
}

double QZSenderTipsView::getViewHeight() const {
  double h = tipsLabe->frame().size.height;
  return punishTipButton->isHidden() ? h : h + 4 + 18;
}
