#pragma once
// Asks the gateway whether a newer module version exists.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/Manager/QZCCourierUpdateModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"

class QZCDovovezIVEUpdateService : public os::Object {
 public:
  using Completion = std::function<void(std::shared_ptr<QZCCourierUpdateModel> model, const os::ErrorRef& error)>;
  QZCDovovezIVEUpdateService();
  void updateVersionWithCpCode(const std::optional<std::string>& cpCode, Completion completion);
  std::shared_ptr<QZCTrellisSessionManager> sessionManager() const { return sessionManager_; }

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
