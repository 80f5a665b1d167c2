/*
 * Draws a small time badge from a background, a clock picture and a label. Each refresh method
 * works out a status, lets refreshContentView apply that status's pictures and colour from a fixed
 * table, and then writes the text where the status does not supply its own. layoutSubviews
 * afterwards places the clock and label according to the text and to whether the clock is hidden.
 * Pictures come from a cache shared by all badges.
 */
#include "QZCTakingOrder/MyOrder/QZCMyOrderShowTimeView.h"

#include <cmath>
#include <map>

#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"
#include "os/foundation/Saturating.h"
#include "os/ui/Font.h"

namespace {

using os::ui::Color;

struct Look {
  const char* clock;  // nullptr: clock hidden
  const char* background;
  uint32_t textColor;
};

const Look* lookOf(long status) {
  // Rows are indexed by the QZCShowTimeStatus value, so their order must follow that enum, and a
  // new status needs both a row here and a wider range check below.
  static const Look looks[] = {
      {"myorder_list_clock_timeout_img", "myorder_list_timeout_soon_bg_img", 0xFFFFFF},
      {"myorder_list_clock_normal_img", "myorder_list_show_time_bg_img", 0xFF6600},
      {"myorder_list_clock_warning_img", "myorder_list_timeout_bg_img", 0xFFFFFF},
      {nullptr, "myorder_list_show_time_bg_img", 0xA5A5A5},
  };
  return status >= 0 && status <= 3 ? &looks[status] : nullptr;
}

// Badges are refreshed ten times a second: pictures are loaded and stretched once.
os::ui::ImageRef cachedImage(const std::string& name, bool stretched) {
  static std::map<std::pair<std::string, bool>, os::ui::ImageRef> cache;
  // The stretched flag is part of the key because the plain and stretched forms of one picture are
  // different images. A failed lookup is cached too and is not tried again.
  auto key = std::make_pair(name, stretched);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  auto image = os::ui::Image::named(name);
  if (image && stretched) image = image->stretchable(14, 9);
  cache[key] = image;
  return image;
}

}  // namespace

QZCMyOrderShowTimeView::QZCMyOrderShowTimeView(const os::ui::Rect& frame) : os::ui::View(frame) {
  bgImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Rect());
  timeImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Rect());
  timeLabel_ = std::make_shared<os::ui::Label>();
  timeLabel_->setFont(os::ui::Font::named("PingFang-SC-Regular", 12).value_or(os::ui::Font::systemFont(12)));
  timeLabel_->setTextAlignment(os::ui::TextAlignment::center);
  timeLabel_->setBackgroundColor(Color::clear());
}

// Badges have to be made here: the constructor builds the three views but does not attach them.
// The background goes in first so that it lies beneath the clock and the text.
std::shared_ptr<QZCMyOrderShowTimeView> QZCMyOrderShowTimeView::create(const os::ui::Rect& frame) {
  auto v = std::make_shared<QZCMyOrderShowTimeView>(frame);
  v->addSubview(v->bgImageView_);
  v->addSubview(v->timeImageView_);
  v->addSubview(v->timeLabel_);
  v->setNeedsLayout();
  return v;
}

int64_t QZCMyOrderShowTimeView::timeIntervalFromNowTo(int64_t deadline) {
  auto nowMillis = static_cast<int64_t>(os::Date::now().timeIntervalSince1970() * 1000.0);
  // The deadline is the server's: a difference past the 64-bit range stays at its limit, so a deadline
  // of INT64_MIN has long passed instead of being thousands of hours ahead.
  return os::saturatingSubtract(deadline, nowMillis) / 1000;  // integer division truncates toward zero
}

std::string QZCMyOrderShowTimeView::timeText(int64_t seconds) {
  // For example, 3725 seconds gives 1 hour, 125 / 60 = 2 minutes and 5 seconds, written
  // "01:02:05".
  long long hours = seconds / 3600, minutes = (seconds % 3600) / 60, secs = seconds % 60;
  return os::format("%02lld:%02lld:%02lld", hours, minutes, secs);
}

void QZCMyOrderShowTimeView::setTimeLabelContent(int64_t seconds) {
  timeLabel_->setText(timeText(seconds));
  setNeedsLayout();
}

void QZCMyOrderShowTimeView::refreshTime(int64_t deadline) {
  int64_t left = timeIntervalFromNowTo(deadline);
  // Whole seconds decide: with 999 ms left the division gives 0 and the badge already reads as
  // timed out, while 1000 ms gives 1 and still counts down.
  if (left <= 0) {
    refreshContentView(QZCShowTimeStatusTimeout);
    return;
  }
  // Exactly 1800 seconds left is still normal; 1799 gets the warning look. Neither look writes a
  // text, so the count-down is set afterwards.
  refreshContentView(left >= kTimeoutSoonSeconds ? QZCShowTimeStatusNormal : QZCShowTimeStatusTimeoutSoon);
  setTimeLabelContent(left);
}

void QZCMyOrderShowTimeView::refreshReservationTime(const QZCBookingOrder& window) {
  os::Date now = os::Date::now();
  if (window.reservationEndDate().timeIntervalSince(now) < 0) {
    refreshContentView(QZCShowTimeStatusTimeout);
    return;
  }
  refreshContentView(QZCShowTimeStatusNormal);
  // Inside the window the badge counts down to its end, dropping the fraction: 90.7 seconds left
  // reads "00:01:30". Before the start it shows the window's description instead.
  if (window.reservationStartDate().timeIntervalSince(now) < 0) {
    setTimeLabelContent(static_cast<int64_t>(std::trunc(window.reservationEndDate().timeIntervalSince(now))));
  } else {
    timeLabel_->setText(window.reservationTimeDesc2());
    setNeedsLayout();
  }
}

void QZCMyOrderShowTimeView::showViewWithGraspTime(const std::optional<std::string>& graspTime) {
  // Stored first, because refreshContentView reads this field to build the text.
  graspTime_ = graspTime;
  refreshContentView(QZCShowTimeStatusGraspTime);
}

std::string QZCMyOrderShowTimeView::dateWithGraspTime(const std::optional<std::string>& graspTime) {
  // The fixed POSIX locale keeps the parsing independent of the device's regional settings.
  // "2024-03-05 09:07:00" comes out as "03-05 09:07".
  static const os::DateFormatter reader("yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", os::kPOSIXLocale);
  static const os::DateFormatter writer("MM-dd HH:mm", "Asia/Shanghai");
  if (!graspTime) return "";
  auto date = reader.dateFromString(*graspTime);
  return date ? writer.stringFromDate(*date) : "";
}

os::ui::ImageRef QZCMyOrderShowTimeView::stretchBgImageView(const std::string& imageName) {
  return cachedImage(imageName, true);
}

void QZCMyOrderShowTimeView::refreshContentView(long status) {
  showTimeStatus_ = status;
  // A status outside the table leaves the pictures, colour and text as they were.
  const Look* look = lookOf(status);
  if (look) {
    if (look->clock) {
      timeImageView_->setHidden(false);
      timeImageView_->setImage(cachedImage(look->clock, false));
      if (status == QZCShowTimeStatusTimeout) timeLabel_->setText(kTimeoutText);
    } else {
      timeImageView_->setHidden(true);
      timeLabel_->setText(dateWithGraspTime(graspTime_));
    }
    bgImageView_->setImage(stretchBgImageView(look->background));
    timeLabel_->setTextColor(Color::rgb(look->textColor));
  }
  setNeedsLayout();
}

void QZCMyOrderShowTimeView::layoutSubviews() {
  os::ui::View::layoutSubviews();
  os::ui::Rect b = bounds();
  bgImageView_->setFrame({0, 0, b.size.width, b.size.height});
  // The timed-out layout is recognised by the label's text, not by the stored status, so the text
  // must be exactly kTimeoutText for the clock to shift right.
  bool timedOut = timeLabel_->text() == kTimeoutText;
  timeImageView_->setFrame({timedOut ? 15.0 : 4.0, 4, 10, 10});
  timeLabel_->setTextAlignment(timedOut ? os::ui::TextAlignment::left : os::ui::TextAlignment::center);
  // The label takes the width right of the clock. At a width of 80 it starts at 25 when timed out
  // (55 wide), at 14 with another clock (66 wide), and at 0 when the clock is hidden.
  double x = timeImageView_->isHidden() ? 0 : timeImageView_->frame().origin.x + timeImageView_->frame().size.width;
  timeLabel_->setFrame({x, 0, std::max(0.0, b.size.width - x), b.size.height});
}
