#include "QZCProfile/Withdraw/Service/QZCWithdrawService.h"

#include "QZCProfile/Wallet/Service/QZMyWalletService.h"
#include "QZCProfile/Wallet/Service/QZWalletAmount.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/RunLoop.h"
#include "os/net/TransportError.h"

namespace {

// The gateway's refusal codes: the same signed request seen before; a common parameter (the time stamp
// among them) out of order.
constexpr long long kQZCGatewayRepeatedRequest = 31;
constexpr long long kQZCGatewayCommonParameter = 21;

}  // namespace

QZCWithdrawService::QZCWithdrawService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

std::string QZCWithdrawService::payTypeWithMirelleId(const std::optional<std::string>& mirelleId) {
  return mirelleId && !mirelleId->empty() ? "2" : "1";
}

bool QZCWithdrawService::outcomeUnknownForError(const os::ErrorRef& error) {
  // A request that never left the phone (no connection, refused, TLS not established, a connect
  // time-out) leaves nothing taken; one that may have reached the server without its answer coming
  // back may have been carried out. The gateway's and the API's answers are judged by the caller.
  return QZCTrellisSessionManager::mayHaveBeenCarriedOut(error);
}

os::Value QZCWithdrawService::signedRequest(const std::string& money) const {
  auto profile = QZCSessionFacts::sharedInstance().profile();
  os::Value parameters = {{"money", money},
                          {"payee_type", payTypeWithMirelleId(profile ? profile->mirelleId : std::nullopt)}};
  return sessionManager_->paramtersWithAPI(kQZCWithdrawAPI, parameters);
}

bool QZCWithdrawService::send(const os::Value& request, bool again, Answered complete) {
  auto task = sessionManager_->GETSignedWithAPI(
      kQZCWithdrawAPI, request,
      [complete](const os::Value& data) {
        const os::Value& result = os::valueForKey(data, "result");
        if (os::boolValue(result)) {
          QZLogInfo("getCash succeeded.");
          if (complete) complete(QZCWithdrawAnswer::Accepted, std::nullopt);
          return;
        }
        std::string text = os::stringValue(os::valueForKey(data, "cash_error_message"));
        if (complete) complete(QZCWithdrawAnswer::Refused, text.empty() ? std::string(kQZCWithdrawFailedText) : text);
      },
      [complete, again](const os::ErrorRef& error) {
        QZLogError("getCash failed. error = %@", error);
        if (!complete) return;
        if (outcomeUnknownForError(error)) return complete(QZCWithdrawAnswer::Unknown, std::nullopt);
        // The gateway's own refusals (its error envelope: no API status code), apart from the API's.
        bool gateway = error->domain() != os::net::kErrorDomain && statusCode(error).empty();
        if (again) {
          // Sent before: the gateway's refusals speak of that request. 31: it has been seen (served, or
          // on its way); 21: its stamp has left the window, so it can no longer be carried out. Any other
          // refusal (a session that ended, say) tells nothing about it.
          if (gateway && error->code() == kQZCGatewayRepeatedRequest) return complete(QZCWithdrawAnswer::Repeated, std::nullopt);
          if (gateway && error->code() == kQZCGatewayCommonParameter) return complete(QZCWithdrawAnswer::StampExpired, std::nullopt);
          return complete(QZCWithdrawAnswer::Unknown, std::nullopt);
        }
        if (gateway && error->code() == kQZCGatewayRepeatedRequest) return complete(QZCWithdrawAnswer::Unknown, std::nullopt);
        auto text = message(error);
        complete(QZCWithdrawAnswer::Refused, text && !text->empty() ? *text : std::string(kQZCWithdrawFailedText));
      });
  return task != nullptr;
}

void QZCWithdrawService::getCash(const std::string& money, Complete complete) {
  bool sent = send(signedRequest(money), false, [complete](QZCWithdrawAnswer answer, const std::optional<std::string>& text) {
    if (!complete) return;
    switch (answer) {
      case QZCWithdrawAnswer::Accepted: return complete(QZCWithdrawOutcome::Accepted, std::nullopt);
      case QZCWithdrawAnswer::Refused:
      case QZCWithdrawAnswer::StampExpired: return complete(QZCWithdrawOutcome::Refused, text.value_or(kQZCWithdrawFailedText));
      case QZCWithdrawAnswer::Repeated:
      case QZCWithdrawAnswer::Unknown: return complete(QZCWithdrawOutcome::Unknown, std::string(kQZCWithdrawUnknownText));
    }
  });
  (void)sent;
}

namespace {

// An amount of the statement, with or without its sign.
std::optional<std::int64_t> unsignedCents(std::string text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.erase(0, 1);
  return QZWalletAmountCents(text);
}

}  // namespace

void QZCWithdrawService::readFacts(std::function<void(os::Result<QZCWithdrawFacts>)> complete) {
  auto task = QZMyWalletService::sharedInstace()->getDetailFundsFlowingWithStartIndexSettlement(
      -1, 0, 1,
      [complete](std::shared_ptr<QZAccoutIncome> income) {
        if (!income) {
          complete(qzx_errorWithCode(-1, std::string(kQZCWithdrawFactsUnreadableText)));
          return;
        }
        QZCWithdrawFacts facts;
        facts.balanceCents = QZWalletAmountCents(income->total_deposit.value_or(""));
        facts.newestWithdrawalId = income->nextStartIdWithdraw;
        for (const auto& row : income->list) {
          if (row->type != std::string(kQZIncomeTypeCash)) continue;
          facts.newestWithdrawal = row->occur_time.value_or("") + " " + row->basic_income.value_or("");
          facts.newestAmountCents = unsignedCents(row->basic_income.value_or(""));
          break;
        }
        if (!facts.balanceCents) {
          complete(qzx_errorWithCode(-1, std::string(kQZCWithdrawFactsUnreadableText)));
          return;
        }
        complete(facts);
      },
      [complete](const os::ErrorRef& error) { complete(error); });
  // Not even sent (no gateway context): unreadable, in a later turn all the same.
  if (!task) {
    os::RunLoop::main().async([complete] { complete(qzx_errorWithCode(-1, std::string(kQZCWithdrawFactsUnreadableText))); });
  }
}

QZCWithdrawVerdict QZCWithdrawService::judge(const QZCWithdrawFacts& before, const QZCWithdrawFacts& after,
                                             std::int64_t cents) {
  bool newRecord = after.newestWithdrawalId != before.newestWithdrawalId ||
                   after.newestWithdrawal != before.newestWithdrawal;
  if (newRecord) {
    // The server writes a withdrawal's record with the debit: a new one of this amount is ours.
    return after.newestAmountCents == cents ? QZCWithdrawVerdict::WentThrough : QZCWithdrawVerdict::Undecided;
  }
  // No record, and credits only raise the balance: nothing was taken. A balance lowered without a
  // record is not explained by anything the server says, so it decides nothing.
  if (before.balanceCents && after.balanceCents && *after.balanceCents >= *before.balanceCents) {
    return QZCWithdrawVerdict::DidNotGoThrough;
  }
  return QZCWithdrawVerdict::Undecided;
}
