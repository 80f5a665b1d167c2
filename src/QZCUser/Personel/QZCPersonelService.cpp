/*
 * Sends the courier's information and duty requests through one gateway client and adapts each
 * reply to the caller's block. Information reads are also broadcast, stamped with who asked and
 * when, so that pages can share them. The switch has one sending path: switchAutoOnline() keeps
 * the error whole, and updateAutoOnlineStatus() wraps it for callers that need only the message.
 * Each request captures its blocks by value and tests them before calling.
 */
#include "QZCUser/Personel/QZCPersonelService.h"

#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"

OS_RECORD_REGISTER(QZPostmanExtendInfo)

QZCPersonelService::QZCPersonelService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZCPersonelService::getInfo(InfoSuccess success, Failed failed) {
  // Whose information it is and when it was asked: every page showing it (the centre's card, the
  // penalties' score) takes the newest read of its own courier's, wherever it was made.
  auto profile = QZCSessionFacts::sharedInstance().profile();
  // Captured before sending, as is the time below: the reply may arrive after the signed-in
  // courier has changed and must still carry the id of the one who asked.
  std::string user = profile && profile->qzUserId ? *profile->qzUserId : std::string();
  // Stamps the sending, not the arrival. If read A leaves at 100 and B at 101 but A's reply comes
  // last, A still carries the smaller "sent_at", and pages can keep B.
  double sentAt = os::Date::now().timeIntervalSince1970();
  sessionManager_->GETWithAPI(
      kQZCPostmanInfoAPI, os::Value(),
      [success, user, sentAt](const os::Value& data) {
        QZLogInfo("getInfo succeeded. data=%@", data);
        auto info = QZXJSONModel::modelWithJSON<QZPostmanExtendInfo>(data);
        // Without a user id no page could tell whose record it is, so nothing is posted; the
        // caller's own block still runs.
        if (!user.empty()) {
          os::NotificationCenter::defaultCenter().postNotificationName(
              kQZCPostmanInfoReadNotification, info, os::Value{{"user_id", user}, {"sent_at", sentAt}});
        }
        if (success) success(info);
      },
      [failed](const os::ErrorRef& error) {
        QZLogError("getInfo failed. error=%@", error);
        if (failed) failed(message(error));
      });
}

void QZCPersonelService::updateAutoOnlineStatus(const std::string& status, AutoOnlineComplete complete) {
  // Unpacks the result into three arguments, so exactly one of data and message is filled: data on
  // success, the message on failure.
  switchAutoOnline(status, [complete](os::Result<os::Value> answer) {
    if (!complete) return;
    if (answer) {
      complete(true, *answer, std::nullopt);
    } else {
      complete(false, os::Value(), message(answer.error()));
    }
  });
}

void QZCPersonelService::switchAutoOnline(const std::string& status, AutoOnlineAnswer complete) {
  os::Value parameters = os::Value::object();
  auto context = QZCTrellisContext::currentContext();
  // Without a user id in the context the key is left out rather than sent empty, and the request
  // still goes.
  if (context && context->userId()) parameters["courier_id"] = *context->userId();
  // The text goes out exactly as given, so the caller must pass "1" or "0"; the keeper's record of
  // the same switch holds a boolean instead.
  parameters["auto_online"] = status;
  sessionManager_->GETWithAPI(
      kQZCAutoOnlineUpdateAPI, parameters,
      [complete](const os::Value& data) {
        if (complete) complete(os::Result<os::Value>::success(data));
      },
      [complete](const os::ErrorRef& error) {
        QZLogError("update auto online failed. error=%@", error);
        if (complete) complete(os::Result<os::Value>::failure(error));
      });
}

void QZCPersonelService::queryAutoOnlineStatus(AutoOnlineComplete complete) {
  os::Value parameters = os::Value::object();
  auto context = QZCTrellisContext::currentContext();
  if (context && context->userId()) parameters["courier_id"] = *context->userId();
  sessionManager_->GETWithAPI(
      kQZCDutyStatesQueryAPI, parameters,
      [complete](const os::Value& data) {
        // The data is passed on uninterpreted and not noted as the known state; a caller wanting
        // that calls QZCAutoOnlineActionKind::noteKnown() itself.
        if (complete) complete(true, data, std::nullopt);
      },
      [complete](const os::ErrorRef& error) {
        QZLogError("query auto online failed. error=%@", error);
        if (complete) complete(false, os::Value(), message(error));
      });
}
