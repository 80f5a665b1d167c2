/*
 * Builds and runs the SMS code form: an optional description, an optional mobile row, the code row
 * with its resend button, and the submit button. The style decides which parts exist, and
 * mobileField_ and descriptionLabel_ stay null where it leaves them out. Edits switch the buttons
 * on and off, and taps go out through blocks that the owner sets. One repeating timer holds the
 * resend button disabled while secondsLeft_ runs down, and keyboard notifications move the submit
 * button. The form must be made through initWitStyle, which runs build once the form is owned.
 */
#include "QZCUser/Auth/QZCMobileVerifyView.h"

#include <algorithm>

#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "os/ui/Color.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Screen.h"
#include "os/ui/TextLayout.h"
#include "ui/QZFonts.h"

namespace {
constexpr unsigned long kResendSeconds = 60;
// Taken off the screen height for the form's own height and for the submit button's place, both at
// rest and above the keyboard. These must agree, or the button comes back to a different spot when
// the keyboard hides.
constexpr double kBarHeight = 64;
using qz::regular;
os::ui::Size screenSize() { return os::ui::Screen::main().bounds.size; }
// Compares the longer side, so the answer is the same in portrait and landscape. Only heights of
// exactly 480 or 568 count.
bool smallScreen() {
  double longer = std::max(screenSize().width, screenSize().height);
  return longer == 480 || longer == 568;
}
// Counts UTF-16 units, not bytes: a digit is 1, and so is a common Chinese character that takes 3
// bytes in UTF-8.
size_t length(const os::ui::TextField& f) { return os::text::utf16Length(f.text()); }
}  // namespace

// build calls shared_from_this, which works only once make_shared has returned, so it can't run in
// the constructor. Style and description are set before it because it reads both.
std::shared_ptr<QZCMobileVerifyView> QZCMobileVerifyView::initWitStyle(
    long style, const std::optional<os::ui::AttributedString>& description) {
  auto screen = screenSize();
  auto form = std::make_shared<QZCMobileVerifyView>(os::ui::Rect{0, 0, screen.width, screen.height - kBarHeight});
  form->style_ = style;
  form->descriptionString_ = description;
  form->build();
  return form;
}

// The run loop and the notification centre outlive the form, so its timer and observers are
// withdrawn here.
QZCMobileVerifyView::~QZCMobileVerifyView() {
  if (timer_) timer_->invalidate();
  for (auto& o : observers_) os::NotificationCenter::defaultCenter().removeObserver(o);
}

// Lays the rows out from top to bottom, with y as the running top edge of the next one. Every
// handler captures the form weakly, because the form owns the controls that hold the handlers.
void QZCMobileVerifyView::build() {
  const double w = screenSize().width, h = screenSize().height;
  setBackgroundColor(os::ui::Color::rgb(0xF2F2F2));
  std::weak_ptr<QZCMobileVerifyView> weak = std::static_pointer_cast<QZCMobileVerifyView>(shared_from_this());
  auto delegate = std::static_pointer_cast<os::ui::TextFieldDelegate>(weak.lock());

  double y = 0;
  if (style_ <= QZCMobileVerifyStyleCurrentMobile) {
    descriptionLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{15, 15, 0, 0});
    descriptionLabel_->setNumberOfLines(0);
    descriptionLabel_->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
    os::ui::AttributedString text = descriptionString_.value_or(os::ui::AttributedString());
    descriptionLabel_->setAttributedText(text);
    // Measured within the width less 15 on each side, and at most 100 high. A text 40 high puts
    // the label at 15 to 55 and the next row at 70.
    os::ui::Size size = os::ui::boundingSize(text, {w - 30, 100});
    descriptionLabel_->setFrame({15, 15, size.width, size.height});
    addSubview(descriptionLabel_);
    y = descriptionLabel_->frame().maxY() + 15;
  }
  // The new-mobile style's label has four characters instead of three. The width moves the fields
  // too: they start at 15 + 48 + 14 = 77, or at 15 + 64 + 14 = 93.
  const double labelWidth = style_ == QZCMobileVerifyStyleNewMobile ? 64 : 48;
  auto makeField = [&](double left, double width, long tag, const std::string& placeholder) {
    auto f = std::make_shared<os::ui::TextField>(os::ui::Rect{left, 0, width, 53});
    f->setKeyboardType(os::ui::KeyboardType::numberPad);
    f->setFont(regular(15));
    f->setTextColor(os::ui::Color::rgb(0x333333));
    f->setTag(tag);
    f->setPlaceholder(placeholder);
    f->setDelegate(delegate);
    f->addTarget(
        this,
        [weak](os::ui::Control& c) {
          if (auto self = weak.lock()) self->textChanged(static_cast<os::ui::TextField&>(c));
        },
        os::ui::ControlEvent::editingChanged);
    return f;
  };
  auto makeLabel = [&](const std::string& text) {
    auto l = std::make_shared<os::ui::Label>(os::ui::Rect{15, 17, labelWidth, 20});
    l->setFont(regular(16));
    l->setTextColor(os::ui::Color::rgb(0x333333));
    l->setText(text);
    return l;
  };
  if (style_ == QZCMobileVerifyStyleBindMobile || style_ == QZCMobileVerifyStyleNewMobile) {
    auto row = std::make_shared<os::ui::View>(os::ui::Rect{0, y, w, 53});
    row->setBackgroundColor(os::ui::Color::white());
    auto label = makeLabel(style_ == QZCMobileVerifyStyleNewMobile ? "新手机号" : "手机号");
    label->setTextAlignment(os::ui::TextAlignment::center);
    row->addSubview(label);
    double left = label->frame().maxX() + 14;
    mobileField_ = makeField(left, w - left, kQZCVerifyMobileFieldTag, "请输入工作手机号");
    row->addSubview(mobileField_);
    addSubview(row);
    auto line = std::make_shared<os::ui::View>(os::ui::Rect{0, row->frame().maxY(), w, 0.5});
    line->setBackgroundColor(os::ui::Color::rgb(0xECECEC));
    addSubview(line);
    y = line->frame().maxY();
  }
  auto codeRow = std::make_shared<os::ui::View>(os::ui::Rect{0, y, w, 53});
  codeRow->setBackgroundColor(os::ui::Color::white());
  auto codeLabel = makeLabel("验证码");
  codeRow->addSubview(codeLabel);
  double left = codeLabel->frame().maxX() + 14;
  std::string placeholder =
      style_ == QZCMobileVerifyStyleNewMobile && smallScreen() ? "请输入验证码" : "请输入短信验证码";
  // The last 108 points of the row belong to the resend button. On a screen 375 wide the field
  // runs from 77 to 267, the divider stands at 266, and the button takes 282 to 360, leaving 15 at
  // the edge.
  codeField_ = makeField(left, w - left - 108, kQZCVerifyCodeFieldTag, placeholder);
  codeRow->addSubview(codeField_);
  auto divider = std::make_shared<os::ui::View>(os::ui::Rect{w - 108 - 1, 18, 1, 17});
  divider->setBackgroundColor(os::ui::Color::rgb(0xE5E5E5));
  codeRow->addSubview(divider);
  getCodeButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{w - 108 + 15, 17, 78, 20});
  getCodeButton_->setTitle(std::string("发送验证码"), os::ui::ControlState::normal);
  getCodeButton_->titleLabel()->setFont(regular(15));
  getCodeButton_->setTitleColor(os::ui::Color::rgb(0x0080FF), os::ui::ControlState::normal);
  getCodeButton_->setTitleColor(os::ui::Color::rgb(0xD8D8D8), os::ui::ControlState::disabled);
  // Starts disabled: with a mobile field until the number has 11 characters, in the code-only
  // styles until the countdown ends.
  getCodeButton_->setEnabled(false);
  getCodeButton_->addTarget(
      this,
      [weak](os::ui::Control&) {
        auto self = weak.lock();
        if (!self || !self->getSmsCodeBlock) return;
        // The countdown starts right after the request, without waiting for its answer; an owner
        // that learns nothing was sent ends it through codeNotSent.
        self->getSmsCodeBlock(*self, self->mobileField_ ? self->mobileField_->text() : std::string());
        self->resetResendSMSCodeTimer();
      },
      os::ui::ControlEvent::touchUpInside);
  codeRow->addSubview(getCodeButton_);
  addSubview(codeRow);

  if (style_ == QZCMobileVerifyStyleCurrentMobile) {
    contactButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{15, codeRow->frame().maxY() + 15, w - 15, 17});
    contactButton_->setTitle(std::string("无法接收验证码？联系客服更换手机号"), os::ui::ControlState::normal);
    contactButton_->titleLabel()->setFont(regular(14));
    contactButton_->setTitleColor(os::ui::Color::rgb(0x0080FF), os::ui::ControlState::normal);
    contactButton_->setContentHorizontalAlignment(os::ui::ContentHorizontalAlignment::left);
    contactButton_->addTarget(
        this,
        [weak](os::ui::Control&) {
          auto self = weak.lock();
          if (self && self->contactCustomerBlock) self->contactCustomerBlock(*self);
        },
        os::ui::ControlEvent::touchUpInside);
    addSubview(contactButton_);
  }

  // Rests 18 above the form's bottom edge. With a screen 667 high the form is 603 high, and the
  // button takes 533 to 585.
  submitButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{18, h - kBarHeight - 18 - 52, w - 36, 52});
  submitButton_->setTitle(std::string(style_ == QZCMobileVerifyStyleCurrentMobile ? "下一步" : "提交"),
                          os::ui::ControlState::normal);
  submitButton_->titleLabel()->setFont(regular(20));
  submitButton_->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
  submitButton_->setBackgroundImage(os::ui::Image::withColor(os::ui::Color::rgb(0x0080FF)), os::ui::ControlState::normal);
  submitButton_->setBackgroundImage(os::ui::Image::withColor(os::ui::Color::rgb(0xE1E3E6)), os::ui::ControlState::disabled);
  submitButton_->layer().setCornerRadius(4);
  submitButton_->setClipsToBounds(true);
  submitButton_->setEnabled(false);
  submitButton_->addTarget(
      this,
      [weak](os::ui::Control&) {
        auto self = weak.lock();
        if (!self || !self->submitBlock) return;
        self->submitBlock(*self, self->mobileField_ ? self->mobileField_->text() : std::string(),
                          self->codeField_->text());
      },
      os::ui::ControlEvent::touchUpInside);
  addSubview(submitButton_);

  // Styles 1 and 2 send their code as their page opens.
  if (style_ == QZCMobileVerifyStyleVerifyDevice || style_ == QZCMobileVerifyStyleCurrentMobile) {
    // Only the countdown starts here; sending the code is the owner's part.
    resetResendSMSCodeTimer();
  }
  auto& center = os::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserverForName(os::ui::kKeyboardWillShowNotification, {},
                                                 [weak](const os::Notification& n) {
                                                   if (auto self = weak.lock()) self->keyboardWillShow(n);
                                                 }));
  observers_.push_back(center.addObserverForName(os::ui::kKeyboardWillHideNotification, {},
                                                 [weak](const os::Notification& n) {
                                                   if (auto self = weak.lock()) self->keyboardWillHide(n);
                                                 }));
}

// Looks at the length before the edit: with 10 characters in the mobile field one more key makes
// 11, and at 11 further input is refused. The code field stops at 6 in the same way. Deletions
// come as an empty replacement and must pass, or a full field could not be corrected.
bool QZCMobileVerifyView::textFieldShouldChangeCharactersInRange(os::ui::TextField& f, os::ui::TextRange,
                                                                 const std::string& replacement) {
  if (replacement.empty()) return true;
  if (&f == mobileField_.get()) return length(f) <= 10;
  if (&f == codeField_.get()) return length(f) <= 5;
  return true;
}

// Submitting takes an 11-character mobile and a 6-character code. The code-only styles have no
// mobile field, so mobileOk stays false there and must be left out of their test.
void QZCMobileVerifyView::textChanged(os::ui::TextField& field) {
  if (field.text().empty()) return;  // emptying a field changes neither button
  bool mobileOk = mobileField_ && length(*mobileField_) == 11;
  bool codeOk = length(*codeField_) == 6;
  if (&field == mobileField_.get()) {
    getCodeButton_->setEnabled(mobileOk);
    submitButton_->setEnabled(mobileOk && codeOk);
  } else if (&field == codeField_.get()) {
    bool codeOnly = style_ == QZCMobileVerifyStyleVerifyDevice || style_ == QZCMobileVerifyStyleCurrentMobile;
    submitButton_->setEnabled(codeOnly ? codeOk : mobileOk && codeOk);
  }
}

void QZCMobileVerifyView::touchesEnded(const os::ui::TouchSet& touches) {
  // A touch on the form closes the keyboard. mobileField_ may be null here, hence the check.
  for (const auto& f : {mobileField_, codeField_}) {
    if (f && f->isFirstResponder()) f->resignFirstResponder();
  }
  os::ui::View::touchesEnded(touches);
}

void QZCMobileVerifyView::resetResendSMSCodeTimer() {
  getCodeButton_->setTitle(os::format("%lu秒后重发", kResendSeconds), os::ui::ControlState::disabled);
  getCodeButton_->setEnabled(false);
  secondsLeft_ = kResendSeconds;
  // The previous timer has to stop first; two running together would take two seconds off at each
  // tick.
  if (timer_) timer_->invalidate();
  std::weak_ptr<QZCMobileVerifyView> weak = std::static_pointer_cast<QZCMobileVerifyView>(shared_from_this());
  timer_ = os::RunLoop::main().scheduleTimer(1.0, true, [weak](os::Timer& t) {
    auto self = weak.lock();
    if (!self) {
      t.invalidate();  // the form has gone: so does its countdown
      return;
    }
    self->onTimer();
  });
}

// The first tick shows 59. The 60th reaches 0, stops the timer and enables the button, which then
// shows its normal title again.
void QZCMobileVerifyView::onTimer() {
  if (secondsLeft_ > 0) --secondsLeft_;
  if (secondsLeft_ == 0) {
    invalidateTimer();
    getCodeButton_->setEnabled(true);
    return;
  }
  getCodeButton_->setTitle(os::format("%lu秒后重发", secondsLeft_), os::ui::ControlState::disabled);
  getCodeButton_->setEnabled(false);
}

// Ends the wait early so the courier can ask again at once. With a mobile field, the button comes
// back only if the number in it is complete.
void QZCMobileVerifyView::codeNotSent() {
  invalidateTimer();
  secondsLeft_ = 0;
  getCodeButton_->setEnabled(!mobileField_ || length(*mobileField_) == 11);
}

// Does nothing for a style without a description. The label keeps its height, because the rows
// below were placed from it once in build and do not move; only the width is measured anew.
void QZCMobileVerifyView::setDescription(const os::ui::AttributedString& description) {
  if (!descriptionLabel_) return;
  descriptionLabel_->setAttributedText(description);
  auto frame = descriptionLabel_->frame();
  os::ui::Size size = os::ui::boundingSize(description, {screenSize().width - 30, frame.size.height});
  descriptionLabel_->setFrame({frame.origin.x, frame.origin.y, size.width, frame.size.height});
}

// Also called by an owner about to replace the form. Dropping the pointer makes a second call
// harmless.
void QZCMobileVerifyView::invalidateTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void QZCMobileVerifyView::keyboardWillShow(const os::Notification& note) {
  os::ui::Rect end = os::ui::rectFromValue(os::valueForKey(note.userInfo, os::ui::kKeyboardFrameEndUserInfoKey));
  const double h = screenSize().height;
  // Puts the button right on top of the keyboard. With a height of 667 and a keyboard of 258 that
  // is 667 - 64 - 258 - 52 = 293; a very tall keyboard can't push it above 0.
  double y = std::max(0.0, h - kBarHeight - end.size.height - submitButton_->frame().size.height);
  // Where room is short, the binding form as a whole slides up by 50 to keep its rows in view.
  double shift = style_ == QZCMobileVerifyStyleBindMobile && smallScreen() ? 50 : 0;
  double duration = os::doubleValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationDurationUserInfoKey));
  std::weak_ptr<QZCMobileVerifyView> weak = std::static_pointer_cast<QZCMobileVerifyView>(shared_from_this());
  os::ui::View::animate(duration, [weak, y, shift] {
    auto self = weak.lock();
    if (!self) return;
    auto f = self->frame();
    self->setFrame({f.origin.x, -shift, f.size.width, f.size.height});
    auto b = self->submitButton_->frame();
    // The button moves with the form, so the shift is added back: at 236 with a shift of 50 it is
    // set to 286 inside the form and still appears at 236.
    self->submitButton_->setFrame({b.origin.x, y + shift, b.size.width, b.size.height});
  });
}

// Undoes both moves over the keyboard's own animation time. The button's resting place is the same
// sum as in build, so the two must change together.
void QZCMobileVerifyView::keyboardWillHide(const os::Notification& note) {
  const double h = screenSize().height;
  double duration = os::doubleValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationDurationUserInfoKey));
  std::weak_ptr<QZCMobileVerifyView> weak = std::static_pointer_cast<QZCMobileVerifyView>(shared_from_this());
  os::ui::View::animate(duration, [weak, h] {
    auto self = weak.lock();
    if (!self) return;
    auto f = self->frame();
    self->setFrame({f.origin.x, 0, f.size.width, f.size.height});
    auto b = self->submitButton_->frame();
    self->submitButton_->setFrame({b.origin.x, h - 18 - kBarHeight - b.size.height, b.size.width, b.size.height});
  });
}
