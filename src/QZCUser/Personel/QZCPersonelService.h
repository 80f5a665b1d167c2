#pragma once
// The account centre's courier-information service. Each instance owns its gateway client.
// Main thread; handlers are called once, on the main queue, in a later turn; empty ones are skipped.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/Personel/QZPostmanExtendInfo.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"
#include "os/foundation/Result.h"

inline constexpr const char* kQZCPostmanInfoAPI = "vendrel.pobble.delivery.userinfo";
inline constexpr const char* kQZCAutoOnlineUpdateAPI = "vendrel.pobble.courier.autoonline.update";
inline constexpr const char* kQZCDutyStatesQueryAPI = "vendrel.pobble.courier.online.query";
// Posted on the main queue after every successful read of the courier's extended information, by any
// page: object the record read (std::shared_ptr<QZPostmanExtendInfo>, null when the reply held none),
// userInfo {"user_id": the courier signed in when it was sent, "sent_at": when it was sent, seconds since
// 1970 on the phone's clock}. The pages showing it take only the newest read of their own courier's.
inline constexpr const char* kQZCPostmanInfoReadNotification = "QZCPostmanInfoReadNotification";

class QZCPersonelService : public os::Object {
 public:
  using InfoSuccess = std::function<void(std::shared_ptr<QZPostmanExtendInfo> info)>;  // nullptr: no data
  using Failed = std::function<void(const std::optional<std::string>& message)>;

  QZCPersonelService();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

  // The courier's extended information (no parameters). Each success is also posted
  // (kQZCPostmanInfoReadNotification) before `success` runs.
  void getInfo(InfoSuccess success, Failed failed);

  // Asks for the automatic on-duty switch ("1" on, "0" off) for the context's courier. The block gets
  // (true, the reply's data, none) or (false, null, the error's message); the caller reads the data's
  // "auto_online" to see which state the server now holds.
  using AutoOnlineComplete =
      std::function<void(bool success, const os::Value& data, const std::optional<std::string>& message)>;
  void updateAutoOnlineStatus(const std::string& status, AutoOnlineComplete complete);
  // The same, with the answer's data or the error itself (whose fate the action keeper judges: an
  // answer, a request that never left the phone, or one that may still be carried out).
  using AutoOnlineAnswer = std::function<void(os::Result<os::Value> answer)>;
  void switchAutoOnline(const std::string& status, AutoOnlineAnswer complete);
  // Reads the duty states the server holds for the context's courier ("online", "auto_online"); the
  // block gets them as updateAutoOnlineStatus's does.
  void queryAutoOnlineStatus(AutoOnlineComplete complete);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
