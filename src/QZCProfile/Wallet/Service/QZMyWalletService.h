#pragma once
// The wallet's gateway client: the summary with one page of the funds statement, paged by two cursors
// (settlements and withdrawals), and the older single-cursor income query. The service keeps no paging
// state: the caller passes the cursors and reads the next ones from the result.
// Main thread; blocks run once, on the main queue, in a later turn; absent blocks are skipped.
#include <functional>
#include <memory>

#include "QZCProfile/Wallet/Service/QZWalletRecords.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"

inline constexpr const char* kQZMyWalletAPI = "vendrel.nbbalance.trellis.mywallet";
inline constexpr const char* kQZAccountIncomeAPI = "vendrel.pobble.accout.income";
// Posted after every read of the wallet's summary that answered with a balance (the wallet's page, a
// withdrawal's facts read by the keeper), so that every page showing the balance shows the newest the
// app has read, not a copy of its own: user info {"user_id": the courier signed in when it was sent,
// "total_deposit": the balance in yuan as read, "sent_at": when it was sent (the phone's clock, seconds
// since 1970)}. On the main thread.
inline constexpr const char* kQZMyWalletReadNotification = "QZMyWalletReadNotification";

class QZMyWalletService : public os::Object {
 public:
  using Success = std::function<void(std::shared_ptr<QZAccoutIncome> income)>;  // nullptr: data not an object
  using Failure = std::function<void(const os::ErrorRef& error)>;

  // The process-wide service.
  static std::shared_ptr<QZMyWalletService> sharedInstace();
  QZMyWalletService();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

  // Summary and one statement page; the cursors and the page size go out as numbers.
  // The task sent; none (and no handler is called) without a gateway context.
  os::net::HttpTaskRef getDetailFundsFlowingWithStartIndexSettlement(long long settlement, long long withdraw,
                                                                     long long limit, Success success, Failure failure);
  // The same records under one start index; both go out as decimal texts.
  void getDetailFundsFlowingWithStartIndex(long long start, long long limit, Success success, Failure failure);

  // Builds the summary of a reply's data object (both cursors only when `withCursors`).
  static std::shared_ptr<QZAccoutIncome> accountIncomeWithData(const os::Value& data, bool withCursors);

 private:
  os::net::HttpTaskRef send(const char* api, const os::Value& parameters, bool withCursors, Success success,
                            Failure failure);
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
