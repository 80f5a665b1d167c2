#pragma once
// The remaining-time badge of a my-orders row: the count-down to the pick-up deadline (a warning look
// in the last 30 minutes, "已超时" once it has passed), the reservation window or the time left in it,
// or when the courier grabbed the order. The badge has no timer: the list sets it when it fills a row
// and drives it every 0.1 s. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/GrabOrder/QZCBookingOrder.h"
#include "os/ui/Image.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

enum QZCShowTimeStatus : long {
  QZCShowTimeStatusTimeoutSoon = 0,  // under 1800 s left
  QZCShowTimeStatusNormal = 1,       // 1800 s or more left, or a reservation not yet over
  QZCShowTimeStatusTimeout = 2,      // "已超时"
  QZCShowTimeStatusGraspTime = 3,    // the grab time, "MM-dd HH:mm"
};

class QZCMyOrderShowTimeView : public os::ui::View {
 public:
  static constexpr const char* kTimeoutText = "已超时";
  static constexpr int64_t kTimeoutSoonSeconds = 1800;

  explicit QZCMyOrderShowTimeView(const os::ui::Rect& frame);
  static std::shared_ptr<QZCMyOrderShowTimeView> create(const os::ui::Rect& frame);

  // Count-down to a deadline (ms since 1970); the same as refreshTime.
  void showViewCountdownWithTimeStamp(int64_t deadline) { refreshTime(deadline); }
  void refreshTime(int64_t deadline);
  // A reservation: "已超时" once its end has passed; the time left once it has begun; its window text
  // before. Never the warning look.
  void refreshReservationTime(const QZCBookingOrder& window);
  // Keeps the text and shows it as the grab time.
  void showViewWithGraspTime(const std::optional<std::string>& graspTime);
  // Applies a state's look; any other value is only stored.
  void refreshContentView(long status);
  long showTimeStatus() const { return showTimeStatus_; }
  const std::optional<std::string>& graspTime() const { return graspTime_; }

  // Whole seconds from now to the deadline (ms), truncated toward zero.
  static int64_t timeIntervalFromNowTo(int64_t deadline);
  // Writes seconds as HH:MM:SS (hours not capped: 100 hours read 100:00:00).
  void setTimeLabelContent(int64_t seconds);
  static std::string timeText(int64_t seconds);
  // "yyyy-MM-dd HH:mm:ss" read and written again as "MM-dd HH:mm", both in Asia/Shanghai; "" when it
  // does not read.
  static std::string dateWithGraspTime(const std::optional<std::string>& graspTime);
  // The named picture stretched from a 14-point left cap and a 9-point top cap.
  static os::ui::ImageRef stretchBgImageView(const std::string& imageName);

  std::shared_ptr<os::ui::ImageView> bgImageView() const { return bgImageView_; }
  std::shared_ptr<os::ui::ImageView> timeImageView() const { return timeImageView_; }
  std::shared_ptr<os::ui::Label> timeLabel() const { return timeLabel_; }

  void layoutSubviews() override;

 private:
  long showTimeStatus_ = -1;
  std::optional<std::string> graspTime_;
  std::shared_ptr<os::ui::ImageView> bgImageView_;
  std::shared_ptr<os::ui::ImageView> timeImageView_;
  std::shared_ptr<os::ui::Label> timeLabel_;
};
