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

inline constexpr const char* kQZCPostmanInfoAPI = "vendrel.pobble.delivery.userinfo";

class QZCPersonelService : public os::Object {
 public:
  using InfoSuccess = std::function<void(std::shared_ptr<QZPostmanExtendInfo> info)>;  // nullptr: no data
  using Failed = std::function<void(const std::optional<std::string>& message)>;

  QZCPersonelService();
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

  // The courier's extended information (no parameters).
  void getInfo(InfoSuccess success, Failed failed);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
