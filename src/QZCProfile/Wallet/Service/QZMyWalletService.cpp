/*
 * Sends the wallet's two income queries through the session manager and turns their replies into
 * one summary type with its statement records. Both queries end in send, which notes who is asking
 * and when, builds the summary with accountIncomeWithData, announces the balance and then calls
 * the caller's block. The notification is posted before that block runs, so its observers can hear
 * of a new balance before the page that asked for it.
 */
#include "QZCProfile/Wallet/Service/QZMyWalletService.h"

#include <mutex>

#include "QZCProfile/Wallet/Service/QZWalletAmount.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXLog.h"
#include "os/foundation/Clock.h"
#include "os/foundation/NotificationCenter.h"

std::shared_ptr<QZMyWalletService> QZMyWalletService::sharedInstace() {
  static std::shared_ptr<QZMyWalletService> service;
  static std::once_flag once;
  std::call_once(once, [] { service = std::make_shared<QZMyWalletService>(); });
  return service;
}

QZMyWalletService::QZMyWalletService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

namespace {

// A cursor sent as a number or as a decimal text (read by its leading integer); 0 when absent.
long long cursorValue(const os::Value& v) {
  if (v.is_string()) return QZWalletLeadingInteger(v.get<std::string>());
  if (v.is_number()) return os::longLongValue(v);
  // A missing cursor reads as 0. If both are missing from the first page, asked for with 0 and 0,
  // the wallet page sees no movement and stops paging.
  return 0;
}

}  // namespace

std::shared_ptr<QZAccoutIncome> QZMyWalletService::accountIncomeWithData(const os::Value& data, bool withCursors) {
  auto income = QZXJSONModel::modelWithJSON<QZAccoutIncome>(data);
  if (!income) return nullptr;
  const os::Value& result = os::valueForKey(data, "list_result");
  income->is_end = os::boolValue(os::valueForKey(result, "is_end"));
  if (withCursors) {
    income->nextStartIdSettlement = cursorValue(os::valueForKey(result, "next_start_id_settlement"));
    income->nextStartIdWithdraw = cursorValue(os::valueForKey(result, "next_start_id_withdraw"));
  }
  // The records are taken from list_result, list, statement, so whatever the model parsing may
  // have put in the list is dropped first.
  income->list.clear();
  const os::Value& statement = os::valueForKey(os::valueForKey(result, "list"), "statement");
  if (statement.is_array()) {
    for (const auto& element : statement) {
      // Bad elements are skipped one by one: ten elements with one that is not an object give at
      // most nine records, not a failed summary.
      if (!element.is_object()) continue;
      auto record = QZXJSONModel::modelWithJSON<QZIncome>(element);
      if (!record) continue;
      const os::Value& description = os::valueForKey(element, "description");
      // Set by hand because the reply's key is "description" while the field is desc; a null stays
      // nullopt and does not become an empty text.
      record->desc = description.is_null() ? std::nullopt : std::optional<std::string>(os::stringValue(description));
      if (auto reward = record->reward()) {
        const os::Value& rewardDescription = os::valueForKey(record->order_reward, "description");
        reward->desc = rewardDescription.is_null() ? std::nullopt
                                                   : std::optional<std::string>(os::stringValue(rewardDescription));
      }
      income->list.push_back(record);
    }
  }
  return income;
}

os::net::HttpTaskRef QZMyWalletService::send(const char* api, const os::Value& parameters, bool withCursors,
                                             Success success, Failure failure) {
  // Whose balance it is and when it was asked: the pages showing it take only the newest read of their
  // own courier's.
  auto profile = QZCSessionFacts::sharedInstance().profile();
  std::string user = profile && profile->qzUserId ? *profile->qzUserId : std::string();
  // Taken before sending, so that overlapping reads are ordered by when they were asked. Of two
  // sent at 100 and 105, the first is still the older one even if its answer arrives last.
  double sentAt = os::Date::now().timeIntervalSince1970();
  return sessionManager_->GETWithAPI(
      api, parameters,
      [success, withCursors, user, sentAt](const os::Value& data) {
        QZLogInfo("getAccoutIncome succeeded.");
        auto income = accountIncomeWithData(data, withCursors);
        // Without a balance or a user id nothing is announced, as observers could not tell whose
        // figure it is or would have none to show.
        if (income && income->total_deposit && !user.empty()) {
          os::NotificationCenter::defaultCenter().postNotificationName(
              kQZMyWalletReadNotification, {},
              os::Value{{"user_id", user}, {"total_deposit", *income->total_deposit}, {"sent_at", sentAt}});
        }
        // Also called with a null summary, which the caller has to check for.
        if (success) success(income);
      },
      [failure](const os::ErrorRef& error) {
        QZLogError("getAccoutIncome failed. error=%@", error);
        if (failure) failure(error);
      });
}

os::net::HttpTaskRef QZMyWalletService::getDetailFundsFlowingWithStartIndexSettlement(long long settlement,
                                                                                      long long withdraw, long long limit,
                                                                                      Success success, Failure failure) {
  return send(kQZMyWalletAPI,
       os::Value{{"start_index_settlement", settlement}, {"start_index_withdraw", withdraw}, {"limit", limit}}, true,
       std::move(success), std::move(failure));
}

void QZMyWalletService::getDetailFundsFlowingWithStartIndex(long long start, long long limit, Success success,
                                                            Failure failure) {
  // Passing false leaves both cursors unread, since this query pages by one start index. The task
  // is not returned, so the caller gets no handle on the request.
  send(kQZAccountIncomeAPI, os::Value{{"start_index", std::to_string(start)}, {"limit", std::to_string(limit)}}, false,
       std::move(success), std::move(failure));
}
