// The topic sync client's downstream envelopes and its topic store: whatever the broker hands the
// client for the signed-in courier. The first byte chooses the form:
//   0: the rest is the envelope's text as it arrives
//   1..4: the rest is JSON put as "data" into a well-formed reply of that response type for the bound
//         user and a followed topic (so that the fuzzer reaches the sequence, sync and uplink readers)
//   5: a command envelope whose "command_type" is the rest as JSON
// The client stays bound to its user, and the store's sequences stay texts it can read.
// Links: courier_sync
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"
#include "sync/KSYInterface.h"

namespace {

constexpr const char* kUser = "10001";
const std::vector<std::string> kTopics = {"trail_sdk_config", "trail_orderdispatch_up", "fuzz_topic"};

class Transport : public KSYLongConnectionProviderProtocol {
 public:
  void sendDataToRemote(const std::string& data,
                        std::function<void(const os::ErrorRef&, const os::Value&)> callBack) override {
    // What the client sends is its own JSON text.
    bool ok = false;
    (void)os::parseJSON(data, &ok);
    FUZZ_CHECK(ok);
    os::RunLoop::main().async([callBack] { callBack(nullptr, os::Value()); });
  }
};

class Observer : public KSYDelegate {
 public:
  void marloDataChanged(const os::Value& item) override { FUZZ_CHECK(!item.is_discarded()); }
  void marloReseted() override {}
  void marloUplinkSuccess(const os::Value&) override {}
  void marloUplinkFailed(const os::Value&) override {}
};

void setUp() {
  static bool done = [] {
    fuzz::privateHome();
    // Retries and timers run on a clock the target moves.
    os::useManualClock(os::Date(1797000000.0));
    static Transport transport;
    static auto observer = std::make_shared<Observer>();
    KSYInterface::initializedWithGroup("cpsdk_ios_60718295_v1", &transport);
    KSYInterface::initTopics(kTopics);
    KSYInterface::bindUserWithUserId(kUser);
    for (const auto& topic : kTopics) KSYInterface::observeTopic(topic, observer);
    os::RunLoop::main().drain();
    return true;
  }();
  (void)done;
}

}  // namespace

FUZZ_TARGET(sync_envelope) {
  setUp();
  if (input.empty()) return;
  unsigned form = static_cast<unsigned char>(input[0]) % 6;
  std::string rest(input.substr(1));
  std::string text;
  if (form == 0) {
    text = rest;
  } else if (form == 5) {
    text = os::jsonText({{"protocol", "ksy"}, {"version", "1.0"}, {"content", {{"command_type", os::parseJSON(rest)}}}});
  } else {
    os::Value content = {{"user_id", kUser}, {"data", os::parseJSON(rest)}, {"topic", kTopics[form % kTopics.size()]}};
    text = os::jsonText({{"protocol", "ksy"},
                         {"version", "1.0"},
                         {"content", {{"response_type", static_cast<int>(form)}, {"response_content", content}}}});
  }
  KSYInterface::receiveDataFromRemote(text);
  os::RunLoop::main().drain();
  os::RunLoop::main().advance(5);
  for (const auto& topic : kTopics) {
    KSYInterface::queryLocalTopicDataWithTopic(topic, [](const os::ErrorRef&, const std::optional<os::Value>&) {});
  }
  os::RunLoop::main().drain();
  // A reset command may unbind and bind again; the courier stays the same.
  auto user = KSYInterface::userId();
  FUZZ_CHECK(!user || *user == kUser);
}
