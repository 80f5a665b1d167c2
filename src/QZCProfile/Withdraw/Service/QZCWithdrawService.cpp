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

namespace {

// The gateway's own refusals (its error envelope: no API status code), apart from the API's and the
// transport's.
bool withdrawGatewayRefusal(const os::ErrorRef& error, long long code) {
  return error && error->domain() != os::net::kErrorDomain && statusCode(error).empty() && error->code() == code &&
         !QZCTrellisSessionManager::mayHaveBeenCarriedOut(error);
}

}  // namespace

bool QZCWithdrawService::isRepeatedRequest(const os::ErrorRef& error) {
  return withdrawGatewayRefusal(error, kQZCGatewayRepeatedRequest);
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
          if (complete) complete(QZCWithdrawAnswer::Accepted, std::nullopt, nullptr);
          return;
        }
        std::string text = os::stringValue(os::valueForKey(data, "cash_error_message"));
        if (complete) complete(QZCWithdrawAnswer::Refused, text.empty() ? std::string(kQZCWithdrawFailedText) : text, nullptr);
      },
      [complete, again](const os::ErrorRef& error) {
        QZLogError("getCash failed. error = %@", error);
        if (!complete) return;
        // A first sending's failure is judged where every action's is: the keeper's sent().
        if (!again) return complete(QZCWithdrawAnswer::Failed, message(error), error);
        // Sent before: the gateway's refusals speak of that request. 31: it has been seen (served, or on
        // its way); 21: its stamp has left the window, so it can no longer be carried out. Anything else
        // (no answer, a session that ended) tells nothing about it.
        if (isRepeatedRequest(error)) return complete(QZCWithdrawAnswer::Repeated, std::nullopt, error);
        if (withdrawGatewayRefusal(error, kQZCGatewayCommonParameter)) {
          return complete(QZCWithdrawAnswer::StampExpired, std::nullopt, error);
        }
        complete(QZCWithdrawAnswer::Unknown, std::nullopt, error);
      });
  return task != nullptr;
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
