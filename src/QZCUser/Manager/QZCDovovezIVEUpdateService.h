#pragma once
// Asks the gateway whether a newer module version exists.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/Manager/QZCCourierUpdateModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Result.h"

class QZCDovovezIVEUpdateService : public os::Object {
 public:
  // The gateway's update record (nullptr when its reply holds none), or the error of the request.
  using Completion = std::function<void(os::Result<std::shared_ptr<QZCCourierUpdateModel>> result)>;
  QZCDovovezIVEUpdateService();
  // The completion runs on the main thread in a later turn of the main loop; not at all when nothing
  // could be sent (no gateway context yet).
  void updateVersionWithCpCode(const std::optional<std::string>& cpCode, Completion completion);
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
