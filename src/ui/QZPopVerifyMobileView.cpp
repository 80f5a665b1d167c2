/*
 * Builds a card that collects an SMS code and limits how often a new one can be asked for.
 * initWithTitle creates the subviews and then starts the countdown, whose ticks rewrite the resend
 * button's disabled title until the button is enabled again. Button taps reach the click methods
 * through weak pointers, and these call the owner's optional blocks. The timer pointer doubles as
 * the counting-down flag, so starting and stopping go through resetResendSMSCodeTimer and
 * invalidateTimer.
 */
#include "ui/QZPopVerifyMobileView.h"

#include "base/QZXDeviceCategory.h"
#include "os/ui/Screen.h"
#include "os/ui/TextLayout.h"
#include "ui/QZPopCardSupport.h"
#include "ui/QZShowWindow.h"
#include "ui/QZXColorCategory.h"

using namespace os::ui;

namespace {
constexpr const char* kResendTitle = "获取验证码";
// Picks the tighter code box in layoutSubviews. The 667 type is not counted here, although
// initWithTitle gives it the narrow margins too.
bool smallScreen() {
  auto t = qz_devicePixelType();
  return t == QZDevicePixelType480 || t == QZDevicePixelType568;
}
}  // namespace

std::shared_ptr<QZPopVerifyMobileView> QZPopVerifyMobileView::initWithTitle(const std::string& title,
                                                                            const AttributedString& content) {
  auto card = std::make_shared<QZPopVerifyMobileView>();
  Rect screen = Screen::main().bounds;
  auto type = qz_devicePixelType();
  bool narrowMargins = type == QZDevicePixelType480 || type == QZDevicePixelType568 || type == QZDevicePixelType667;
  // Width only depends on the device type: a 375-wide screen of the 667 type gives a card of 335,
  // a 414-wide one of another type gives 334.
  card->setFrame(narrowMargins ? Rect(20, 0, screen.width() - 40, kHeight) : Rect(40, 0, screen.width() - 80, kHeight));
  qzpopcard::styleCard(*card);
  card->loadComponentWithTitle(title, content);
  // Must follow loadComponentWithTitle, since the countdown writes to smsButton_, which is created
  // there.
  card->resetResendSMSCodeTimer();
  return card;
}

QZPopVerifyMobileView::~QZPopVerifyMobileView() {
  // The timer's closure holds the card weakly, so the card can be destroyed in the middle of a
  // countdown; the repeating timer is then stopped here.
  if (resendSMSCodeTimer_) resendSMSCodeTimer_->invalidate();
}

void QZPopVerifyMobileView::loadComponentWithTitle(const std::string& title, const AttributedString& content) {
  std::weak_ptr<QZPopVerifyMobileView> weak = weak_from_this_as<QZPopVerifyMobileView>();
  double w = bounds().width();
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::systemFont(18));
  titleLabel_->setTextColor(qzx_colorWithRGB(0x333333));
  titleLabel_->setTextAlignment(TextAlignment::center);
  titleLabel_->setNumberOfLines(1);
  titleLabel_->setLineBreakMode(LineBreakMode::byTruncatingTail);
  titleLabel_->setText(title);
  addSubview(titleLabel_);

  contentLabel_ = std::make_shared<Label>();
  contentLabel_->setFont(Font::systemFont(14));
  contentLabel_->setTextAlignment(TextAlignment::center);
  contentLabel_->setNumberOfLines(2);
  contentLabel_->setLineBreakMode(LineBreakMode::byTruncatingTail);
  // Measured once, from the plain characters at 14 points within a box 37 high, and reused by each
  // layout pass. New content or another font would need a new measurement.
  contentHeight_ = boundingSize(content.string(), Font::systemFont(14), {w, 37}).height;
  contentLabel_->setAttributedText(content);
  addSubview(contentLabel_);

  smsContentView_ = std::make_shared<View>();
  smsContentView_->layer().setCornerRadius(4);
  smsContentView_->layer().setBorderWidth(0.5);
  smsContentView_->layer().setBorderColor(qzx_colorWithRGB(0x1A87F6));
  addSubview(smsContentView_);
  smsTextField_ = std::make_shared<TextField>();
  smsTextField_->setPlaceholder("请输入短信验证码");
  smsTextField_->setFont(Font::systemFont(16));
  smsTextField_->setKeyboardType(KeyboardType::numberPad);
  smsTextField_->setTextColor(qzx_colorWithRGB(0x001A33));
  smsTextField_->setDelegate(weak);
  smsContentView_->addSubview(smsTextField_);
  seperateLine_ = qzpopcard::line();
  smsContentView_->addSubview(seperateLine_);
  smsButton_ = qzpopcard::button(kResendTitle, 0x1A87F6, [weak](Button& b) {
    if (auto self = weak.lock()) self->getSMSCode(b);
  });
  // The countdown is shown in the disabled state, so that state needs the same blue set for
  // itself.
  smsButton_->setTitleColor(qzx_colorWithRGB(0x1A87F6), ControlState::disabled);
  smsContentView_->addSubview(smsButton_);

  horizontalLine_ = qzpopcard::line();
  addSubview(horizontalLine_);
  cancelButton_ = qzpopcard::button("取消", 0x666666, [weak](Button& b) {
    if (auto self = weak.lock()) self->cancelBtnClick(b);
  });
  addSubview(cancelButton_);
  verticalLine_ = qzpopcard::line();
  addSubview(verticalLine_);
  commitButton_ = qzpopcard::button("确认", 0x0080FF, [weak](Button& b) {
    if (auto self = weak.lock()) self->commitBtnClick(b);
  });
  addSubview(commitButton_);
  setNeedsLayout();
}

void QZPopVerifyMobileView::layoutSubviews() {
  View::layoutSubviews();
  double w = bounds().width();
  titleLabel_->setFrame(Rect(0, 24, w, 22));
  contentLabel_->setFrame(Rect(0, titleLabel_->frame().maxY() + 8, w, contentHeight_));
  smsContentView_->setFrame(Rect(15, contentLabel_->frame().maxY() + 18, w - 30, 40));
  double boxWidth = smsContentView_->bounds().width(), boxHeight = smsContentView_->bounds().height();
  bool small = smallScreen();
  // For a box 305 wide on a larger screen the field is 151 wide, the separator sits at 165 and the
  // button runs from 179 to 291. For a box 250 wide on a small screen the field is 136, the
  // separator sits at 150 and the button runs from 156 to 248.
  double fieldWidth = boxWidth - (small ? 114 : 154), buttonWidth = small ? 92 : 112, gap = small ? 5 : 13;
  smsTextField_->setFrame(Rect(13, 0, fieldWidth, boxHeight));
  seperateLine_->setFrame(Rect(smsTextField_->frame().maxX() + 1, 12, 1, 16));
  smsButton_->setFrame(Rect(seperateLine_->frame().maxX() + gap, 0, buttonWidth, boxHeight));
  horizontalLine_->setFrame(Rect(0, smsContentView_->frame().maxY() + 20, w, 1));
  // Everything hangs from the note's height. With a note 34 high the code box spans 106 to 146,
  // the line sits at 166 and the buttons span 167 to 223, inside the card's 225.
  double top = horizontalLine_->frame().maxY(), half = (w - 1) / 2;
  cancelButton_->setFrame(Rect(0, top, half, 56));
  verticalLine_->setFrame(Rect(cancelButton_->frame().maxX(), top, 1, 57));
  commitButton_->setFrame(Rect(verticalLine_->frame().maxX(), top, half, 56));
}

void QZPopVerifyMobileView::show() { QZShowWindow::showViewInWindow(shared_from_this_as<View>(), 0.7f, true, true); }

void QZPopVerifyMobileView::dismiss() {
  invalidateTimer();
  QZShowWindow::dismissViewInWindowWithAnimation(true);
}

void QZPopVerifyMobileView::getSMSCode(Button&) {
  // Without a block the tap does nothing, and the button stays enabled because no countdown
  // starts.
  if (!getSmsCodeBlock_) return;
  getSmsCodeBlock_();
  resetResendSMSCodeTimer();
}

void QZPopVerifyMobileView::commitBtnClick(Button&) {
  // The card is passed along so that the owner can mark it, shake it or dismiss it once the code
  // has been checked.
  if (clickCommitBlcok_) clickCommitBlcok_(smsTextField_->text(), *this);
}

void QZPopVerifyMobileView::cancelBtnClick(Button&) {
  if (clickCancelBlock_) clickCancelBlock_();
  // dismiss stops the timer as well; the second call finds no timer and does nothing.
  invalidateTimer();
  dismiss();
}

void QZPopVerifyMobileView::resetSmsContentViewborderColor() {
  smsContentView_->layer().setBorderColor(qzx_colorWithRGB(0xFF0000));
}

void QZPopVerifyMobileView::smsContentViewShakeAnimation() {
  std::vector<os::Value> values;
  // Offsets and key times pair up by position, ten of each, so change both lists together. The
  // offset 4 belongs to 0.2 of the 0.6 s, that is 0.12 s. The last offset is 0, which brings the
  // box back to its place.
  for (double v : {0, 4, -4, 3, -3, 2, -2, 1, -1, 0}) values.emplace_back(v);
  auto shake = os::ui::Animation::keyframe("transform.translation.x", std::move(values),
                                           {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.7, 0.7, 1.0}, 0.6);
  shake.timingFunction = "easeInEaseOut";
  shake.repeatCount = 1;
  smsContentView_->layer().addAnimation(shake, "shake");
}

void QZPopVerifyMobileView::resetResendSMSCodeTimer() {
  // An earlier timer must go first, or two would tick and the count would drop by two each second.
  invalidateTimer();
  // Only the disabled title changes. The normal one stays in place and shows again as soon as the
  // button is enabled.
  smsButton_->setTitle(std::to_string(kResendSeconds), ControlState::disabled);
  smsButton_->setEnabled(false);
  resendSMSCodeRemainder_ = kResendSeconds;
  std::weak_ptr<QZPopVerifyMobileView> weak = weak_from_this_as<QZPopVerifyMobileView>();
  resendSMSCodeTimer_ = os::RunLoop::main().scheduleTimer(1.0, true, [weak](os::Timer& t) {
    if (auto self = weak.lock()) self->onTimer(t);
  });
}

void QZPopVerifyMobileView::onTimer(os::Timer&) {
  // The count is unsigned, so the check keeps it from wrapping below 0. A tick from 2 shows "1";
  // the tick from 1 reaches 0, stops the timer and enables the button without showing "0".
  if (resendSMSCodeRemainder_ > 0) --resendSMSCodeRemainder_;
  if (resendSMSCodeRemainder_ == 0) {
    invalidateTimer();
    smsButton_->setEnabled(true);
    return;
  }
  smsButton_->setTitle(std::to_string(resendSMSCodeRemainder_), ControlState::disabled);
}

void QZPopVerifyMobileView::invalidateTimer() {
  if (resendSMSCodeTimer_) resendSMSCodeTimer_->invalidate();
  // Clearing the pointer is what makes isCountingDown false.
  resendSMSCodeTimer_.reset();
}
