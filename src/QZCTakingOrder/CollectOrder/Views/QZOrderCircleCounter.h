#pragma once
// The countdown ring of the pick-up timer panel: a ring that empties clockwise as a time window runs
// out, then fills with an orange arc as the time runs over, with the remaining or overdue time as
// HH:MM:SS in its middle; or a fixed duration on a plain blue or orange ring.
//
// It ticks every 0.015 s on the main run loop and recomputes everything from the clock, so a late tick
// catches up at once. The timer holds the ring weakly: when the ring goes, the ticking stops. Every
// set of isRunning and isTimeOut is reported to their observers synchronously, also when unchanged.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/CollectOrder/Views/QZGraintCircleLayer.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Observable.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

class QZOrderCircleCounter;

class QZOrderCircleCounterDelegate {
 public:
  virtual ~QZOrderCircleCounterDelegate() = default;
  virtual void circleCounterTimeDidExpire(QZOrderCircleCounter& counter) { (void)counter; }
};

class QZOrderCircleCounter : public os::ui::View {
 public:
  static constexpr double kTick = 0.015;
  static constexpr uint32_t kNormalColor = 0x1A87F6, kTimeOutColor = 0xFE942C, kDigitColor = 0x8A9299,
                            kLabelColor = 0xD8D8D8;

  // Made and set up (base ring, arcs, label); views are made through a factory, as they add subviews.
  static std::shared_ptr<QZOrderCircleCounter> create(const os::ui::Rect& frame);
  explicit QZOrderCircleCounter(const os::ui::Rect& frame) : os::ui::View(frame) {}
  ~QZOrderCircleCounter() override;

  std::weak_ptr<QZOrderCircleCounterDelegate> delegate;
  os::ui::Color circleBackgroundColor = os::ui::Color::white();
  os::ui::Color circleFillColor = os::ui::Color::white();
  double circleTimerWidth = 8;
  os::Observable<bool> isRunning{false};
  os::Observable<bool> isTimeOut{false};
  double elapsedTime() const { return elapsed_; }
  double percentageTime() const { return percentage_; }
  double totalTime = 0;
  double completedTimeUpToLastStop = 0;
  os::Date lastStartTime;
  bool didStart() const { return didStart_; }
  bool didFinish() const { return didFinish_; }
  std::shared_ptr<os::ui::Label> timerLabel() const { return timerLabel_; }
  bool timerLabelHidden() const { return timerLabelHidden_; }
  void setTimerLabelHidden(bool hidden);
  std::shared_ptr<QZGraintCircleLayer> progressLayer();
  std::shared_ptr<QZGraintCircleLayer> timeoutLayer();
  bool isTicking() const { return timer_ && timer_->isValid(); }

  // Starts counting a window of `total` seconds of which `elapsed` have passed. A total of 0 or less is
  // refused (false, nothing changes).
  bool startWithSeconds(long total, long elapsed);
  bool startWithSeconds(long total) { return startWithSeconds(total, 0); }
  // A fixed duration on a plain ring (orange when timed out, else blue); stops counting.
  void setTimerText(double seconds, bool timeOut);
  void setTimerText(double seconds) { setTimerText(seconds, false); }
  void stop();
  void resume();
  void reset();
  void timerCompleted();
  // HH:MM:SS (99:59:59 at most), the significant part in 0x8A9299, the rest in 0xD8D8D8.
  static os::ui::AttributedString stringFromTimeInterval(double seconds, bool shortDate = false);
  // Refuses a length of 0 or less; the reason when refused.
  static std::optional<std::string> validateInputTime(long length);

  void tick();
  void draw(os::ui::Canvas& canvas, const os::ui::Rect& rect) override;

 private:
  void setUp();
  std::shared_ptr<QZGraintCircleLayer> progressLayer_, timeoutLayer_;
  std::shared_ptr<os::ui::Label> timerLabel_;
  os::TimerRef timer_;
  double elapsed_ = 0, percentage_ = 0;
  bool timerLabelHidden_ = false, didStart_ = false, didFinish_ = false;
};
