#include "QZCProfile/Withdraw/Service/QZCWithdrawService.h"

#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/net/TransportError.h"

QZCWithdrawService::QZCWithdrawService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

std::string QZCWithdrawService::payTypeWithMirelleId(const std::optional<std::string>& mirelleId) {
  return mirelleId && !mirelleId->empty() ? "2" : "1";
}

bool QZCWithdrawService::outcomeUnknownForError(const os::ErrorRef& error) {
  using os::net::TransportErrorCode;
  // Errors raised before anything reached the wire (no connection, refused, TLS, bad address) leave
  // nothing taken; every other transport error may have come after the server acted.
  for (TransportErrorCode code : {TransportErrorCode::timedOut, TransportErrorCode::connectionLost,
                                  TransportErrorCode::badServerResponse, TransportErrorCode::notJSON,
                                  TransportErrorCode::httpStatus, TransportErrorCode::replyTooLarge,
                                  TransportErrorCode::unknown}) {
    if (os::net::isTransportError(error, code)) return true;
  }
  return false;
}

void QZCWithdrawService::getCash(const std::string& money, Complete complete) {
  auto profile = QZCSessionFacts::sharedInstance().profile();
  os::Value parameters = {{"money", money},
                          {"payee_type", payTypeWithMirelleId(profile ? profile->mirelleId : std::nullopt)}};
  sessionManager_->GETWithAPI(
      kQZCWithdrawAPI, parameters,
      [complete](const os::Value& data) {
        const os::Value& result = os::valueForKey(data, "result");
        if (os::boolValue(result)) {
          QZLogInfo("getCash succeeded.");
          if (complete) complete(QZCWithdrawOutcome::Accepted, std::nullopt);
          return;
        }
        std::string text = os::stringValue(os::valueForKey(data, "cash_error_message"));
        if (complete) complete(QZCWithdrawOutcome::Refused, text.empty() ? std::string(kQZCWithdrawFailedText) : text);
      },
      [complete](const os::ErrorRef& error) {
        QZLogError("getCash failed. error = %@", error);
        if (!complete) return;
        if (outcomeUnknownForError(error)) {
          complete(QZCWithdrawOutcome::Unknown, std::string(kQZCWithdrawUnknownText));
        } else {
          auto text = message(error);
          complete(QZCWithdrawOutcome::Refused, text && !text->empty() ? *text : std::string(kQZCWithdrawFailedText));
        }
      });
}
