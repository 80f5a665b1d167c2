#pragma once
// The telephony call centre: tells the app about the phone's calls (an incoming call ringing, a
// call being dialled, connected, ended). A call centre reports every call event that happens while
// it lives and has a handler; events before that are not replayed.
//
//   auto center = std::make_shared<os::telephony::CallCenter>();
//   center->setCallEventHandler([weak](const os::telephony::Call& call) {   // a platform queue
//     if (call.callState == os::telephony::CallState::incoming)
//       os::RunLoop::main().async([weak] { ... });
//   });
//
// The phone line itself is not on this machine: the system side is a simulation driven through
// os::telephony::sim (tests and the desktop simulator inject calls there).
//
// Threads: the handler runs on the platform's serial telephony queue, never on the main thread;
// events reach every centre in the order they happened. The centre's own operations are thread-safe.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/foundation/Object.h"

namespace os::telephony {

enum class CallState { dialing, incoming, connected, disconnected };

// The platform's names of the states ("CTCallStateIncoming", ...).
const char* callStateName(CallState state);

struct Call {
  std::string callID;  // unique per call
  CallState callState = CallState::incoming;
  bool operator==(const Call&) const = default;
};

class CallCenter : public os::Object {
 public:
  using CallEventHandler = std::function<void(const Call& call)>;

  CallCenter();
  ~CallCenter() override;

  // Replaces the handler; an empty one stops the reports. Runs on the telephony queue.
  void setCallEventHandler(CallEventHandler handler);
  // The calls in progress now (not yet disconnected), oldest first.
  std::vector<Call> currentCalls() const;

 private:
  friend struct CallCenterRegistry;
  mutable std::mutex mutex_;
  CallEventHandler handler_;
  void deliver(const Call& call);
};

// The simulated phone line.
namespace sim {
// Another phone rings this one: a new incoming call; returns its id.
std::string incomingCall();
// The user dials out: a new dialling call; returns its id.
std::string dialCall();
// The call is answered (connected) / ends (disconnected and no longer current). Unknown ids are ignored.
void connectCall(const std::string& callID);
void disconnectCall(const std::string& callID);
// Any event, for calls the helpers above do not cover.
void injectCallEvent(const Call& call);
// Waits until every event injected so far has been handed to the handlers.
void waitForDelivery();
// Ends every call without events and forgets them (between tests).
void reset();
}  // namespace sim

}  // namespace os::telephony
