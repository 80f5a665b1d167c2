/*
 * Counts a time window from the clock and shows it as a ring with a text. The elapsed time is what
 * completedTimeUpToLastStop has banked plus the time since lastStartTime; start, stop and resume
 * work on that pair, and the timer only prompts tick to recompute. tick swaps the progress and
 * timeout arcs by adding and removing their layers, while draw paints the plain ring beneath.
 * startWithSeconds has to come first, as it makes the timer that stop and resume reschedule.
 */
#include "QZCTakingOrder/CollectOrder/Views/QZOrderCircleCounter.h"

#include <cmath>

#include "os/foundation/Format.h"
#include "os/ui/Canvas.h"
#include "os/ui/Font.h"
#include "os/ui/Path.h"

using os::ui::Color;
using os::ui::Rect;

std::shared_ptr<QZOrderCircleCounter> QZOrderCircleCounter::create(const Rect& frame) {
  auto ring = std::make_shared<QZOrderCircleCounter>(frame);
  ring->setUp();
  return ring;
}

QZOrderCircleCounter::~QZOrderCircleCounter() {
  if (timer_) timer_->invalidate();
}

void QZOrderCircleCounter::setUp() {
  setBackgroundColor(Color::clear());
  layer().addSublayer(timeoutLayer());
  layer().addSublayer(progressLayer());
  double w = bounds().size.width, h = bounds().size.height;
  timerLabel_ = std::make_shared<os::ui::Label>(Rect(20, h / 2 - 40, w - 40, 50));
  timerLabel_->setTextColor(Color::rgb(kLabelColor));
  timerLabel_->setFont(os::ui::Font::named("DINAlternate-Bold", 36.5).value_or(os::ui::Font::systemFont(36.5)));
  timerLabel_->setAdjustsFontSizeToFitWidth(true);
  timerLabel_->setMinimumScaleFactor(0.3);
  timerLabel_->setTextAlignment(os::ui::TextAlignment::center);
  addSubview(timerLabel_);
  // The label starts hidden, and startWithSeconds only applies this flag again, so a caller who
  // wants the text must clear it.
  setTimerLabelHidden(true);
  completedTimeUpToLastStop = 0;
  elapsed_ = 0;
}

std::shared_ptr<QZGraintCircleLayer> QZOrderCircleCounter::progressLayer() {
  // Built from the bounds at the first call, which setUp makes; the layer is not rebuilt when the
  // view changes size later.
  if (!progressLayer_) {
    Rect b = bounds();
    progressLayer_ = QZGraintCircleLayer::initGraintCircleWithBounds(
        Rect(0, 0, b.size.width, b.size.height), os::ui::Point{b.size.width / 2, b.size.height / 2},
        Color::rgb(0x86FAFF), Color::rgb(0x1A87F6), 8);
  }
  return progressLayer_;
}

std::shared_ptr<QZGraintCircleLayer> QZOrderCircleCounter::timeoutLayer() {
  if (!timeoutLayer_) {
    Rect b = bounds();
    timeoutLayer_ = QZGraintCircleLayer::initGraintCircleWithBounds(
        Rect(0, 0, b.size.width, b.size.height), os::ui::Point{b.size.width / 2, b.size.height / 2},
        Color::rgb(0xFE942C), Color::rgb(0xFFD479), 8);
  }
  return timeoutLayer_;
}

void QZOrderCircleCounter::setTimerLabelHidden(bool hidden) {
  timerLabelHidden_ = hidden;
  timerLabel_->setHidden(hidden);
}

std::optional<std::string> QZOrderCircleCounter::validateInputTime(long length) {
  if (length > 0) return std::nullopt;
  return os::format("inputted timer length, %li, must be a positive integer", length);
}

bool QZOrderCircleCounter::startWithSeconds(long total, long elapsed) {
  // A value here is the reason for refusal, so having one means the length is not valid.
  if (validateInputTime(total)) return false;  // nothing thrown out of screen code: refused as it stands
  totalTime = static_cast<double>(total);
  // Ends the timer of an earlier start, so that two never drive the same ring.
  if (timer_) timer_->invalidate();
  std::weak_ptr<QZOrderCircleCounter> weak = std::static_pointer_cast<QZOrderCircleCounter>(shared_from_this());
  timer_ = os::RunLoop::main().scheduleTimer(kTick, true, [weak](os::Timer&) {
    if (auto self = weak.lock()) self->tick();
  });
  didStart_ = true;
  didFinish_ = false;
  isRunning.set(true);
  lastStartTime = os::Date::now();
  // Time already passed counts as banked: a total of 600 with 120 elapsed begins at 120, a fifth
  // of the way round. It may exceed the total, and the ring then begins overdue.
  completedTimeUpToLastStop = static_cast<double>(elapsed);
  elapsed_ = static_cast<double>(elapsed);
  timerLabel_->setHidden(timerLabelHidden_);
  // Shows the first state at once instead of one interval later. isRunning must be true by now, or
  // tick would return without doing anything.
  timer_->fire();
  return true;
}

void QZOrderCircleCounter::tick() {
  if (!isRunning.get()) return;
  elapsed_ = completedTimeUpToLastStop + (os::Date::now().timeIntervalSince1970() - lastStartTime.timeIntervalSince1970());
  double total = totalTime;
  // A window that is exactly used up still counts as in time and shows 00:00:00.
  if (elapsed_ > total) {
    long whole = static_cast<long>(elapsed_);
    long t = static_cast<long>(total);
    // The overdue arc starts anew with each full window: at 750 s of 600 it is 150 / 600 = 0.25.
    // The check on t avoids a remainder by zero when totalTime is below one second.
    percentage_ = t > 0 ? static_cast<double>(whole % t) / total : 1;
    progressLayer()->removeFromSuperlayer();
    // From twice the window on, 1200 s of 600, there is no arc any more and the whole base ring
    // turns orange.
    if (elapsed_ / total >= 2) {
      circleBackgroundColor = Color::rgb(kTimeOutColor);
      timeoutLayer()->removeFromSuperlayer();
    } else {
      timeoutLayer()->setStart(0.01, percentage_);
      if (!timeoutLayer()->superlayer()) layer().insertSublayer(timeoutLayer(), 0);
    }
    isTimeOut.set(true);
    // An observer may have stopped the ring and written its own text.
    if (isRunning.get()) timerLabel_->setAttributedText(stringFromTimeInterval(elapsed_ - total));
  } else {
    percentage_ = elapsed_ / total;
    if (!progressLayer()->superlayer()) layer().addSublayer(progressLayer());
    timeoutLayer()->removeFromSuperlayer();
    // The start moves towards the fixed end, so the ring empties clockwise: at 150 s of 600 the
    // arc runs from 0.25 to 0.99.
    progressLayer()->setStart(percentage_, 0.99);
    isTimeOut.set(false);
    if (isRunning.get()) timerLabel_->setAttributedText(stringFromTimeInterval(total - elapsed_));
  }
  setNeedsDisplay();
}

void QZOrderCircleCounter::setTimerText(double seconds, bool timeOut) {
  timerLabel_->setAttributedText(stringFromTimeInterval(seconds));
  // Stands for a window fully used: elapsedTime and totalTime both read 1 afterwards, not the
  // seconds shown.
  elapsed_ = 1;
  totalTime = 1;
  if (timer_) timer_->invalidate();
  timer_.reset();
  progressLayer()->removeFromSuperlayer();
  timeoutLayer()->removeFromSuperlayer();
  setNeedsDisplay();
  circleBackgroundColor = Color::rgb(timeOut ? kTimeOutColor : kNormalColor);
  isRunning.set(false);
  // Observers get false even when the ring has just been coloured orange; the flag is raised only
  // by a running count.
  isTimeOut.set(false);
}

void QZOrderCircleCounter::stop() {
  isRunning.set(false);
  // Banks the span since lastStartTime. That date is not moved here, so a resume must come before
  // the next stop or the same span would be added twice.
  completedTimeUpToLastStop += os::Date::now().timeIntervalSince1970() - lastStartTime.timeIntervalSince1970();
  elapsed_ = completedTimeUpToLastStop;
  // Parks the timer without invalidating it, so that resume can wake it by setting the date to
  // now.
  if (timer_) timer_->setFireDate(os::Date::distantFuture());
}

void QZOrderCircleCounter::resume() {
  isRunning.set(true);
  lastStartTime = os::Date::now();
  if (timer_) timer_->setFireDate(os::Date::now());
}

void QZOrderCircleCounter::reset() {
  if (timer_) timer_->invalidate();
  // Without a timer resume cannot restart the ticking; startWithSeconds is needed. The total, the
  // banked time, the arcs and the label keep their last values.
  timer_.reset();
  elapsed_ = 0;
  isRunning.set(false);
  didStart_ = false;
  didFinish_ = false;
}

// tick does not call this: a window that runs out goes on counting as overtime, and the delegate
// hears of expiry only through this call.
void QZOrderCircleCounter::timerCompleted() {
  if (timer_) timer_->invalidate();
  isRunning.set(false);
  didFinish_ = true;
  elapsed_ = totalTime;
  if (auto d = delegate.lock()) d->circleCounterTimeDidExpire(*this);
}

os::ui::AttributedString QZOrderCircleCounter::stringFromTimeInterval(double seconds, bool) {
  long s = seconds > 0 ? static_cast<long>(seconds) : 0;
  long h, m, c;
  // 360000 s is 100 hours, the first value that two hour digits cannot hold.
  if (s >= 360000) {
    h = 99, m = 59, c = 59;
  } else {
    h = s / 3600, m = (s / 60) % 60, c = s % 60;
  }
  std::string full = os::format("%02ld:%02ld:%02ld", h, m, c);
  os::ui::AttributedString text(full, os::ui::TextAttributes(std::nullopt, Color::rgb(kLabelColor)));
  // With all parts zero there is no significant part, and a search for "0" would colour the first
  // digit.
  if (h == 0 && m == 0 && c == 0) return text;
  std::string secs = os::format("%02ld", c);
  // Drops leading zeros so that the rest can be found in the full text: 3725 s is 01:02:05 with
  // 1:02:05 coloured, 65 s is 00:01:05 with 1:05, and 5 s colours the last digit only.
  std::string significant = h >= 1   ? os::format("%ld:%02ld:%@", h, m, secs)
                            : m >= 1 ? os::format("%ld:%@", m, secs)
                                     : os::format("%ld", c);
  auto at = full.find(significant);
  if (at != std::string::npos) {  // ASCII only: byte and UTF-16 positions agree
    text.addAttributes(os::ui::TextAttributes(std::nullopt, Color::rgb(kDigitColor)),
                       os::ui::TextRange{at, significant.size()});
  }
  return text;
}

void QZOrderCircleCounter::draw(os::ui::Canvas& canvas, const Rect&) {
  double w = bounds().size.width, h = bounds().size.height;
  // Half the line width is taken off so that the stroke stays inside the view. At the default
  // width of 8 it lies right under the arcs, which are also 8 wide.
  double radius = w / 2 - circleTimerWidth / 2;
  auto circle = os::ui::Path::ovalIn(Rect(w / 2 - radius, h / 2 - radius, 2 * radius, 2 * radius));
  canvas.fill(circle, circleFillColor);
  canvas.stroke(circle, circleBackgroundColor, circleTimerWidth);
}
