/*
 * Shows the pick-up window around a countdown ring, building each text and badge the first time it
 * is asked for. One of the entry setters starts the ring or fixes its text, then attachRules
 * subscribes payRule and waitingRule to the payment values and the ring's flags. From then on
 * those two rules decide which texts are visible. The booking order and state must be set before
 * the entry setter, because the window length and the state text are read during that call.
 */
#include "QZCTakingOrder/CollectOrder/Views/QZOrderTimerView.h"

#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"
#include "os/ui/Font.h"
#include "os/ui/Screen.h"
#include "ui/QZFonts.h"

using os::ui::Color;
using os::ui::Rect;

namespace {

using qz::regular;

double now() { return os::Date::now().timeIntervalSince1970(); }

}  // namespace

QZOrderTimerView::QZOrderTimerView(const Rect& frame) : os::ui::View(frame) {}

// The order holds milliseconds and the ring counts whole seconds, so 3,600,000 becomes 3600.
// Without an order the length is 0, which setApplyTime shows as timed out.
long QZOrderTimerView::windowSeconds() const { return bookingOrder_ ? static_cast<long>(bookingOrder_->carryOutTimeInterval() / 1000) : 0; }
long QZOrderTimerView::warningSeconds() const {
  return bookingOrder_ ? static_cast<long>(bookingOrder_->timeoutWarningInterval / 1000) : 0;
}
long QZOrderTimerView::soonSeconds() const {
  if (!bookingOrder_) return 0;
  // Subtracts before dividing, so only the final result is truncated: 3500 ms less 1600 ms gives 1
  // s, where subtracting whole seconds would give 2. The saturating call clamps extreme values
  // instead of overflowing.
  return static_cast<long>(os::saturatingSubtract(bookingOrder_->carryOutTimeInterval(), bookingOrder_->timeoutWarningInterval) / 1000);
}

std::shared_ptr<QZOrderCircleCounter> QZOrderTimerView::circleCounter() {
  if (!circleCounter_) {
    double h = bounds().size.height, w = bounds().size.width;
    // A square as high as the view, centred across it: 320 by 200 puts the ring at x = 60 with
    // side 200.
    circleCounter_ = QZOrderCircleCounter::create(Rect((w - h) / 2, 0, h, h));
    circleCounter_->setTimerLabelHidden(false);
    addSubview(circleCounter_);
    // The texts lie over the ring.
    for (auto v : std::vector<os::ui::ViewRef>{dateLabel(), timeOutView(), timeOutSoonView(), needTimeText(),
                                               promptLabel(), progressText()}) {
      // The getters in the list create whatever texts are missing. Those made before the ring
      // would otherwise stay covered by it.
      bringSubviewToFront(v);
    }
  }
  return circleCounter_;
}

std::shared_ptr<os::ui::Label> QZOrderTimerView::dateLabel() {
  if (!dateLabel_) {
    double h = bounds().size.height, w = bounds().size.width;
    dateLabel_ = std::make_shared<os::ui::Label>(Rect((w - 129) / 2, 0.2 * h, 129, 21));
    dateLabel_->layer().setCornerRadius(10);
    dateLabel_->setClipsToBounds(true);
    dateLabel_->setTextColor(Color::rgb(0x999999));
    dateLabel_->setFont(regular(15));
    dateLabel_->setTextAlignment(os::ui::TextAlignment::center);
    dateLabel_->setText("XX月XX日");
    addSubview(dateLabel_);
  }
  return dateLabel_;
}

// Adds a new hidden pill on every call, so callers keep the result. It sits in the same row as the
// date label, which is why waitingRule hides all three before it shows one.
std::shared_ptr<os::ui::View> QZOrderTimerView::badge(uint32_t colour, const std::string& text) {
  double h = bounds().size.height, w = bounds().size.width;
  auto view = std::make_shared<os::ui::View>(Rect((w - 72) / 2, 0.2 * h, 72, 21));
  view->setBackgroundColor(Color::rgb(colour));
  view->layer().setCornerRadius(10);
  view->setClipsToBounds(true);
  auto label = std::make_shared<os::ui::Label>(Rect(0, 0, 72, 21));
  label->setTextColor(Color::white());
  label->setFont(regular(13));
  label->setTextAlignment(os::ui::TextAlignment::center);
  label->setText(text);
  view->addSubview(label);
  view->setHidden(true);
  addSubview(view);
  return view;
}

std::shared_ptr<os::ui::View> QZOrderTimerView::timeOutView() {
  if (!timeOutView_) timeOutView_ = badge(0xF50000, "已超时");
  return timeOutView_;
}

std::shared_ptr<os::ui::View> QZOrderTimerView::timeOutSoonView() {
  if (!timeOutSoonView_) timeOutSoonView_ = badge(0xFF6600, "即将超时");
  return timeOutSoonView_;
}

std::shared_ptr<os::ui::Label> QZOrderTimerView::needTimeText() {
  if (!needTimeText_) {
    needTimeText_ = std::make_shared<os::ui::Label>(Rect(0, 0.2 * bounds().size.height, bounds().size.width, 20));
    needTimeText_->setTextColor(Color::rgb(0x999999));
    needTimeText_->setFont(os::ui::Font::systemFont(14));
    needTimeText_->setTextAlignment(os::ui::TextAlignment::center);
    needTimeText_->setText("");
    addSubview(needTimeText_);
  }
  return needTimeText_;
}

// Shares the area under the centre with progressText. Waiting shows this label and hides the
// other; the picked-up layout does the reverse.
std::shared_ptr<os::ui::Label> QZOrderTimerView::promptLabel() {
  if (!promptLabel_) {
    promptLabel_ = std::make_shared<os::ui::Label>(Rect(0, 0.5 * bounds().size.height + 15, bounds().size.width, 40));
    promptLabel_->setTextColor(Color::rgb(0xA5A5A5));
    promptLabel_->setFont(regular(14));
    promptLabel_->setNumberOfLines(0);
    promptLabel_->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
    promptLabel_->setTextAlignment(os::ui::TextAlignment::center);
    promptLabel_->setHidden(true);
    addSubview(promptLabel_);
  }
  return promptLabel_;
}

std::shared_ptr<os::ui::Label> QZOrderTimerView::progressText() {
  if (!progressText_) {
    // The offset below the centre grows with the screen: 15 points at a height of 568, about 17.6
    // at 667.
    double screenH = os::ui::Screen::main().bounds.size.height;
    progressText_ = std::make_shared<os::ui::Label>(
        Rect(0, 0.5 * bounds().size.height + 15 * (screenH / 568), bounds().size.width, 20));
    progressText_->setFont(regular(15));
    progressText_->setTextColor(Color::rgb(0x0684FA));
    progressText_->setTextAlignment(os::ui::TextAlignment::center);
    addSubview(progressText_);
  }
  return progressText_;
}

// Leaves the label outside the view tree. payRule adds or removes it, and showsPayMoney reads its
// superview as the visible flag. Its place is derived from progressText, which is therefore
// created first.
std::shared_ptr<os::ui::Label> QZOrderTimerView::payMoneyText() {
  if (!payMoneyText_) {
    double gap = os::ui::Screen::main().bounds.size.height == 480 ? 3 : 8;
    auto below = progressText()->frame();
    payMoneyText_ = std::make_shared<os::ui::Label>(Rect(0, below.origin.y + below.size.height + gap, bounds().size.width, 20));
    payMoneyText_->setTextColor(Color::rgb(0xFE8318));
    payMoneyText_->setFont(os::ui::Font::boldSystemFont(18));
    payMoneyText_->setTextAlignment(os::ui::TextAlignment::center);
  }
  return payMoneyText_;
}

// Call this after the ring has been set, since each subscription runs its rule immediately against
// the ring's current state. The view must already be owned by a shared_ptr for shared_from_this to
// work.
void QZOrderTimerView::attachRules() {
  auto counter = circleCounter();
  // Existing tokens mean the rules are attached, so a later entry call does not subscribe twice.
  if (!tokens_.empty()) return;
  std::weak_ptr<QZOrderTimerView> weak = std::static_pointer_cast<QZOrderTimerView>(shared_from_this());
  counter->delegate = weak;
  // While the ring runs, payRule returns before touching this text; otherwise its first run
  // replaces it at once.
  if (state_ == "待支付") progressText()->setText("用户未支付");
  tokens_.push_back(payState_.subscribe([weak](const int64_t&) {
    if (auto self = weak.lock()) self->payRule();
  }));
  tokens_.push_back(payMoney_.subscribe([weak](const double& money) {
    auto self = weak.lock();
    // Zero or less leaves the text as it was, so the initial 0 writes no amount; 12.5 becomes
    // "￥12.50". Whether the label is shown is left to payRule.
    if (self && money > 0) self->payMoneyText()->setText(os::format("￥%.02f", money));
  }));
  // The ring reports both flags when it starts, stops or is set to a fixed text, and the time-out flag on
  // every tick; the subscriptions also run once at once.
  tokens_.push_back(counter->isRunning.subscribe([weak](const bool&) {
    if (auto self = weak.lock()) self->waitingRule();
  }));
  tokens_.push_back(counter->isTimeOut.subscribe([weak](const bool&) {
    if (auto self = weak.lock()) self->waitingRule();
  }));
}

// Payment is shown only while the ring stands still. State 1 shows the amount, 2 reports cash, and
// other values read as unpaid; the last two take the amount away.
void QZOrderTimerView::payRule() {
  if (circleCounter_ && circleCounter_->isRunning.get()) return;
  int64_t s = payState_.get();
  if (s == 1) {
    progressText()->setText("用户已支付");
    if (!payMoneyText()->superview()) addSubview(payMoneyText());
  } else {
    progressText()->setText(s == 2 ? "用户已现金支付" : "用户未支付");
    payMoneyText()->removeFromSuperview();
  }
}

void QZOrderTimerView::waitingRule() {
  // After pick-up the ring still reports its flags, and without this return they would bring the
  // waiting texts back.
  if (takePackageTime_ || !bookingOrder_) return;
  progressText()->setHidden(true);
  dateLabel()->setHidden(true);
  timeOutView()->setHidden(true);
  timeOutSoonView()->setHidden(true);
  promptLabel()->setHidden(false);
  // This runs on every tick, so an unchanged text is not set again.
  if (promptLabel()->text() != kPromptText) promptLabel()->setText(kPromptText);
  auto counter = circleCounter();
  if (bookingOrder_->type == QZCBookingTypeReservation) {
    // Reservations go by the clock because the ring does not run before the window opens. With a
    // 600 s warning, 900 s left shows the date, 300 s the warning badge, and a negative rest the
    // time-out badge.
    double left = bookingOrder_->reservationEndDate().timeIntervalSince1970() - now();
    if (left < 0 || windowSeconds() < 1) {  // a window under a second cannot be kept
      timeOutView()->setHidden(false);
    } else if (left < static_cast<double>(warningSeconds())) {
      timeOutSoonView()->setHidden(false);
    } else {
      dateLabel()->setText(bookingOrder_->reservationDateDesc());
      dateLabel()->setHidden(false);
    }
  } else if (bookingOrder_->type == QZCBookingTypeTimed) {
    // setApplyTime starts the ring only while time is left, so a stopped ring here means the
    // window is over. With a 3600 s window and a 600 s warning, the warning badge appears from
    // 3000 s elapsed; before that no badge shows.
    if (!counter->isRunning.get()) {
      timeOutView()->setHidden(false);
    } else if (counter->isTimeOut.get()) {
      timeOutView()->setHidden(false);
      // A fixed text makes the ring report its flags again, so this rule is re-entered before the
      // call returns.
      counter->setTimerText(0, true);
    } else if (counter->elapsedTime() >= static_cast<double>(soonSeconds())) {
      timeOutSoonView()->setHidden(false);
    }
  }
}

void QZOrderTimerView::setApplyTime(std::optional<os::Date> applyTime) {
  applyOrderTime_ = applyTime;
  // A missing grab time counts as far in the past.
  double a = applyTime ? now() - applyTime->timeIntervalSince1970() : 1e12;
  long length = windowSeconds();
  auto counter = circleCounter();
  // Grabbed 600 s ago with a 3600 s window, the ring starts at 600 of 3600. A window already used
  // up is fixed at 0 in the time-out colour.
  if (a > static_cast<double>(length) || length < 1) {
    counter->setTimerText(0, true);
  } else {
    counter->startWithSeconds(length, static_cast<long>(a));
  }
  attachRules();
}

void QZOrderTimerView::setResverationTimeFromStart(os::Date start, os::Date end) {
  auto counter = circleCounter();
  double t = now();
  long length = static_cast<long>(end.timeIntervalSince1970() - start.timeIntervalSince1970());
  if (end.timeIntervalSince1970() < t || length < 1) {
    counter->setTimerText(0, true);
  } else if (start.timeIntervalSince1970() < t) {
    // For a window from 10:00 to 12:00 opened at 10:30, the ring gets length 7200 and 1800 already
    // elapsed.
    counter->startWithSeconds(length, static_cast<long>(t - start.timeIntervalSince1970()));
  } else {
    // Not begun yet: the hours of the window, on a blue ring that does not run.
    auto calendar = os::Calendar::current();
    std::string hours = os::format("%@:00-%@:00", std::to_string(calendar.components(start).hour),
                                   std::to_string(calendar.components(end).hour));
    counter->timerLabel()->setAttributedText(
        os::ui::AttributedString(hours, os::ui::TextAttributes(std::nullopt, Color::rgb(QZOrderCircleCounter::kDigitColor))));
    counter->circleBackgroundColor = Color::rgb(QZOrderCircleCounter::kNormalColor);
    counter->setNeedsDisplay();
  }
  attachRules();
}

void QZOrderTimerView::setApplyOrderTime(std::optional<os::Date> applyTime, os::Date takePackageTime) {
  // Stored first, because setTakePackageTime measures the duration from it.
  applyOrderTime_ = applyTime;
  setTakePackageTime(takePackageTime);
}

void QZOrderTimerView::setTakePackageTime(os::Date takePackageTime) {
  // Must be set before the ring is touched: its reports reach waitingRule, which stands aside once
  // this has a value.
  takePackageTime_ = takePackageTime;
  auto counter = circleCounter();
  double d = applyOrderTime_ ? takePackageTime.timeIntervalSince1970() - applyOrderTime_->timeIntervalSince1970() : 0;
  // Exactly the window length still counts as on time. A missing grab time gives a duration of 0,
  // also on time.
  bool late = d > static_cast<double>(windowSeconds());
  counter->setTimerText(d, late);
  needTimeText()->setText(late ? "取件耗时[超时]" : "取件耗时[按时]");
  progressText()->setText("");
  progressText()->setHidden(false);
  promptLabel()->setHidden(true);
  dateLabel()->setHidden(true);
  timeOutView()->setHidden(true);
  timeOutSoonView()->setHidden(true);
  attachRules();
  // Needed on a repeated call, when attachRules does nothing and the payment text has just been
  // cleared.
  payRule();
}
