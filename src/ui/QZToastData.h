#pragma once
// A toast to show: its text, how many whole seconds it stays, and where (nil: the default place).
#include <cstdint>
#include <optional>
#include <string>

class QZToastData {
 public:
  QZToastData(std::string content, int64_t timeInterval, std::optional<double> y = std::nullopt)
      : toastContent_(std::move(content)), toastInterval_(timeInterval), y_(y) {}
  static QZToastData initWithContent(std::string content, int64_t timeInterval, std::optional<double> y) {
    return QZToastData(std::move(content), timeInterval, y);
  }
  static QZToastData initWithContent(std::string content, int64_t timeInterval) {
    return QZToastData(std::move(content), timeInterval);
  }

  const std::string& toastContent() const { return toastContent_; }
  int64_t toastInterval() const { return toastInterval_; }
  std::optional<double> y() const { return y_; }

 private:
  std::string toastContent_;
  int64_t toastInterval_;
  std::optional<double> y_;
};
