#pragma once
// Asks the service for the phone numbers behind a set of waybill numbers. Blocks run on the main queue.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"

class QZCPhoneService : public os::Object {
 public:
  static constexpr const char* kMobilesAPI = "vendrel.ordercenter.dispatch.mobiles.get";
  // The parsed number map (null when the reply has none or it does not parse).
  using Success = std::function<void(const os::Value& mobileMap)>;
  using Failure = std::function<void(const os::ErrorRef& error)>;

  QZCPhoneService();
  // "mailno_list" = the numbers joined with commas.
  os::net::HttpTaskRef requestPhoneNumberWithMailNumbers(const std::vector<std::string>& mailNumbers, Success success,
                                                         Failure failure);

 private:
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
};
