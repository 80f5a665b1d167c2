/*
 * Runs a first-in, first-out queue of messages through one reusable bar. toast() appends a message
 * and calls popLastObject(), which shows the front one and schedules its dismissal. A tap or that
 * dismissal goes through delayDisplay(), which takes the bar down and schedules the next showing,
 * and then removes the front message. The front of the queue is thus the message on the bar until
 * one of the two ends it.
 */
#include "ui/QZConfirmHint.h"

#include "os/foundation/RunLoop.h"
#include "os/ui/Image.h"
#include "os/ui/Label.h"

using namespace os::ui;

QZConfirmHint& QZConfirmHint::sharedManager() {
  static QZConfirmHint* manager = new QZConfirmHint();  // lives for the process
  return *manager;
}

QZConfirmHint::QZConfirmHint() {
  hintView_ = std::make_shared<View>(Rect(0, 0, 320, 44));
  hintView_->setBackgroundColor(Color{1.0, 0.5, 0.0, 0.9});
  button_ = std::make_shared<Button>(hintView_->bounds(), ButtonType::custom);
  button_->addTarget(
      this, [this](Control& sender) { confirm(static_cast<Button&>(sender)); }, ControlEvent::touchUpInside);
  button_->titleLabel()->setNumberOfLines(2);
  button_->titleLabel()->setFont(Font::boldSystemFont(14));
  button_->setTag(kButtonTag);
  button_->setImage(Image::named("tsy_icon_whitearrow.png"), ControlState::normal);
  button_->setImageEdgeInsets({0, 295, 0, 0});
  button_->setTitleEdgeInsets({0, 0, 0, 28});
  hintView_->addSubview(button_);
}

void QZConfirmHint::addToast(const std::string& text, std::function<void()> confirmation, const ViewRef& view) {
  addToast(text, "确定", "取消", std::move(confirmation), view);
}

void QZConfirmHint::addToast(const std::string& text, const std::string& confrimationTitle,
                             const std::string& cancelString, std::function<void()> confirmation,
                             const ViewRef& view) {
  sharedManager().toast(text, confrimationTitle, cancelString, std::move(confirmation), view);
}

void QZConfirmHint::toast(const std::string& text, const std::string& confrimationTitle,
                          const std::string& cancelString, std::function<void()> confirmation, const ViewRef& view) {
  auto message = std::make_shared<QZMessageObject>();
  message->message = text;
  message->confirmString = confrimationTitle;
  message->cancelString = cancelString;
  message->confirmationBlock = std::move(confirmation);
  messages_.push_back(message);
  lastView_ = view;
  popLastObject();
}

void QZConfirmHint::popLastObject() {
  if (messages_.empty()) return;
  auto first = messages_.front();
  button_->setTitle(first->message, ControlState::normal);
  if (lastView_) lastView_->addSubview(hintView_);
  // A toast added while the bar is up only moves the bar to the new view; the running delay is not
  // restarted. With A queued at 0 s and B at 5 s, A still goes at 15 s, B appears at 35 s and goes
  // at 50 s if nobody taps.
  if (shown_.lock() == first) return;  // its own dismissal is already on the way
  // The bar shows another message now: the earlier message's dismissal no longer applies.
  os::RunLoop::main().cancelPerforms(&dismissTarget_);
  shown_ = first;
  std::weak_ptr<QZMessageObject> scheduledFor = first;
  os::RunLoop::main().after(
      kDismissDelay,
      [this, scheduledFor] {
        auto message = scheduledFor.lock();
        if (message && !messages_.empty() && messages_.front() == message) dismiss();
      },
      &dismissTarget_);
}

void QZConfirmHint::confirm(Button&) {
  delayDisplay();
  if (messages_.empty()) return;
  auto first = messages_.front();
  // The message leaves the queue before its block runs, so a block that queues another toast finds
  // the next message in front, not its own.
  messages_.pop_front();
  if (first->confirmationBlock) first->confirmationBlock();
}

void QZConfirmHint::dismiss() {
  delayDisplay();
  if (!messages_.empty()) messages_.pop_front();
}

void QZConfirmHint::delayDisplay() {
  hintView_->removeFromSuperview();
  // The shown message leaves the bar: its pending dismissal goes with it.
  os::RunLoop::main().cancelPerforms(&dismissTarget_);
  shown_.reset();
  // Earlier pending showings are not cancelled. A late one finds its message already shown and
  // returns early, or finds the queue empty.
  os::RunLoop::main().after(kRedisplayDelay, [this] { popLastObject(); }, &popTarget_);
}

void QZConfirmHint::reset() {
  os::RunLoop::main().cancelPerforms(&dismissTarget_);
  os::RunLoop::main().cancelPerforms(&popTarget_);
  messages_.clear();
  hintView_->removeFromSuperview();
  lastView_.reset();
  shown_.reset();
}
