/*
 * Fetches the courier's penalty records and turns the reply into lists a page can show. The model
 * asks its service, made on first use, for the raw data; split() then parses each entry and sorts
 * it into current or history by status. The callback receives both lists and the score total, or
 * empty lists and a message on failure.
 */
#include "QZCProfile/Punishment/QZCPunishmentService.h"

#include "base/QZDateUtil.h"
#include "base/QZXError.h"

OS_RECORD_DEFINE(QZMyPunishmentModel, QZCTrellisModel, OS_FIELD(actionStr), OS_FIELD(handleDate), OS_FIELD(handleScore),
                 OS_FIELD(orderId), OS_FIELD(status))

QZCPunishmentService::QZCPunishmentService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZCPunishmentService::getPostmanPunishmentRecord(
    std::function<void(bool, const os::Value&, const std::optional<std::string>&)> complete) {
  sessionManager_->GETWithAPI(
      kQZCPunishmentAPI, os::Value::object(),
      [complete](const os::Value& data) {
        if (complete) complete(true, data, std::nullopt);
      },
      [complete](const os::ErrorRef& error) {
        // An error without text still yields a present, empty string, because presence alone marks
        // the failure further up.
        if (complete) complete(false, os::Value(), message(error).value_or(""));
      });
}

std::shared_ptr<QZCPunishmentService> QZMyPunishmentModel::service() {
  if (!service_) service_ = std::make_shared<QZCPunishmentService>();
  return service_;
}

void QZMyPunishmentModel::split(const os::Value& data, Records& current, Records& history, int& total) {
  const os::Value& list = os::valueForKey(os::valueForKey(data, "handlog_list"), "post_man_handle_order_dto");
  // A list that is not an array adds no records, yet the total below is still read.
  if (list.is_array()) {
    for (const auto& element : list) {
      auto record = QZXJSONModel::modelWithJSON<QZMyPunishmentModel>(element);
      if (!record) continue;
      // Replaces the field with a formatted day, computed from the raw element's timestamp.
      record->handleDate = QZDateUtil::dateStringWithTimeStamp(os::longLongValue(os::valueForKey(element, "handle_date")));
      (record->status == 0 ? current : history).push_back(record);
    }
  }
  total = static_cast<int>(os::longLongValue(os::valueForKey(data, "score")));
}

void QZMyPunishmentModel::postmanPunishmentData(
    std::function<void(const Records&, const Records&, int, const std::optional<std::string>&)> complete) {
  service()->getPostmanPunishmentRecord([complete](bool ok, const os::Value& data, const std::optional<std::string>& message) {
    if (!complete) return;
    if (!ok) {
      complete({}, {}, 0, message.value_or(""));
      return;
    }
    // split() is static, so this block needs only the callback, not the model.
    Records current, history;
    int total = 0;
    split(data, current, history, total);
    complete(current, history, total, std::nullopt);
  });
}
