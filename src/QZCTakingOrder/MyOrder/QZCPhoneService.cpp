/*
 * Sends a list of waybill numbers as one parameter and unpacks the number map from the reply,
 * which needs a second JSON parse.
 */
#include "QZCTakingOrder/MyOrder/QZCPhoneService.h"

QZCPhoneService::QZCPhoneService() : sessionManager_(QZCTrellisSessionManager::manager()) {}

os::net::HttpTaskRef QZCPhoneService::requestPhoneNumberWithMailNumbers(const std::vector<std::string>& mailNumbers,
                                                                        Success success, Failure failure) {
  std::string joined;
  for (const auto& number : mailNumbers) joined += number + ",";
  // Drops the trailing comma: "A" and "B" build "A,B," and go out as "A,B". An empty list sends an
  // empty string.
  if (!joined.empty()) joined.pop_back();
  return sessionManager_->GETWithAPI(
      kMobilesAPI, os::Value{{"mailno_list", joined}},
      [success](const os::Value& data) {
        // The map travels as JSON text inside the reply.
        const os::Value& text = os::valueForKey(data, "mobile_map");
        // Stays null unless the text parses, and success is still called with that null.
        os::Value map;
        if (text.is_string()) {
          bool ok = false;
          map = os::parseJSON(text.get<std::string>(), &ok);
          if (!ok) map = os::Value();
        }
        if (success) success(map);
      },
      [failure](const os::ErrorRef& error) {
        if (failure) failure(error);
      });
}
