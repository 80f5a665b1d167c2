#include "QZCUser/Personel/QZCPersonelService.h"

#include "base/QZXError.h"
#include "base/QZXLog.h"

OS_RECORD_REGISTER(QZPostmanExtendInfo)

QZCPersonelService::QZCPersonelService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

void QZCPersonelService::getInfo(InfoSuccess success, Failed failed) {
  sessionManager_->GETWithAPI(
      kQZCPostmanInfoAPI, os::Value(),
      [success](const os::Value& data) {
        QZLogInfo("getInfo succeeded. data=%@", data);
        if (success) success(QZXJSONModel::modelWithJSON<QZPostmanExtendInfo>(data));
      },
      [failed](const os::ErrorRef& error) {
        QZLogError("getInfo failed. error=%@", error);
        if (failed) failed(message(error));
      });
}
