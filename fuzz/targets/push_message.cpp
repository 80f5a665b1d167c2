// Pushed order messages and the push topics they arrive on.
// Links: courier_session
#include <string>

#include "QZCUser/Push/QZCTarnNotificationHandler.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"
#include "os/push/PushTopics.h"

FUZZ_TARGET(push_message) {
  static auto handler = std::make_shared<QZCTarnNotificationHandler>();
  handler->onReceiveData(std::string(input), "fuzz");
  (void)QZCTarnNotificationHandler::messageTypeOf(os::parseJSON(input));
  // The first line as a topic, the rest as the app key.
  auto cut = input.find('\n');
  std::string topic(input.substr(0, cut));
  std::string key = cut == std::string_view::npos ? "23456789" : std::string(input.substr(cut + 1));
  (void)os::push::topics::parseDownstream(topic, key);
  (void)os::push::topics::decodeLevel(topic);
  os::RunLoop::main().drain();
}
