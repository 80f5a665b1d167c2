#pragma once
// The penalty records: the gateway client and the record, which also splits a reply into current
// records (the present deduction) and history. Main thread; blocks run once on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"

inline constexpr const char* kQZCPunishmentAPI = "vendrel.pardo.postman.handlelog";

class QZCPunishmentService : public os::Object {
 public:
  QZCPunishmentService();
  // (success, the reply's data, the error's message).
  void getPostmanPunishmentRecord(
      std::function<void(bool success, const os::Value& data, const std::optional<std::string>& message)> complete);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};

class QZMyPunishmentModel : public QZCTrellisModel {
 public:
  std::optional<std::string> actionStr;
  std::optional<std::string> handleDate;  // ms on the wire; "yyyy-MM-dd" (Asia/Shanghai) once parsed
  int handleScore = 0;
  std::optional<std::string> orderId;
  int status = 0;  // 0 current, else history

  using Records = std::vector<std::shared_ptr<QZMyPunishmentModel>>;
  // (current, history, total, message): a present message means failure.
  void postmanPunishmentData(
      std::function<void(const Records& current, const Records& history, int total, const std::optional<std::string>& message)>
          complete);
  // Splits a reply's data.
  static void split(const os::Value& data, Records& current, Records& history, int& total);
  std::shared_ptr<QZCPunishmentService> service();

  OS_RECORD_DECLARE(QZMyPunishmentModel)

 private:
  std::shared_ptr<QZCPunishmentService> service_;
};
