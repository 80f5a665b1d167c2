/*
 * Carries simulated call events from the sim functions to the registered call centres. An event
 * first updates the registry's list of current calls under its mutex, then goes onto one
 * process-wide queue, where a block gathers the live centres and runs their handlers. A centre
 * joins the registry in setCallEventHandler, and the registry holds it only weakly. Neither the
 * registry's mutex nor the centre's own is held while a handler runs, so a handler may call back
 * into both.
 */
#include "os/telephony/CallCenter.h"

#include <algorithm>
#include <atomic>

#include "os/foundation/RunLoop.h"

namespace os::telephony {

const char* callStateName(CallState state) {
  switch (state) {
    case CallState::dialing: return "CTCallStateDialing";
    case CallState::incoming: return "CTCallStateIncoming";
    case CallState::connected: return "CTCallStateConnected";
    case CallState::disconnected: return "CTCallStateDisconnected";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

// The system side: the live centres, the calls in progress and the queue events are delivered on.
struct CallCenterRegistry {
  std::mutex mutex;
  std::vector<std::weak_ptr<CallCenter>> centers;
  std::vector<Call> calls;
  std::atomic<unsigned long> nextId{1};

  static CallCenterRegistry& shared() {
    static auto* r = new CallCenterRegistry();  // lives for the process: the queue may still deliver at exit
    return *r;
  }
  static Queue& queue() {
    static auto* q = new Queue("os.telephony.callcenter");
    return *q;
  }

  // Appends a new id, so the list stays oldest first, changes the state of a known one in place,
  // and erases it on disconnect. A disconnect for an unknown id leaves the list alone but is still
  // delivered.
  void event(const Call& call) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.callID == call.callID; });
      if (call.callState == CallState::disconnected) {
        if (it != calls.end()) calls.erase(it);
      } else if (it != calls.end()) {
        it->callState = call.callState;
      } else {
        calls.push_back(call);
      }
    }
    queue().async([this, call] {
      // Outlives the locked block below, so these references are dropped with the mutex free: if
      // one is the last, ~CallCenter runs here and takes that same mutex.
      std::vector<std::shared_ptr<CallCenter>> targets;
      {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& w : centers)
          if (auto c = w.lock()) targets.push_back(c);
      }
      for (auto& c : targets) c->deliver(call);
    });
  }
};

CallCenter::CallCenter() = default;

CallCenter::~CallCenter() {
  auto& r = CallCenterRegistry::shared();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.centers.erase(std::remove_if(r.centers.begin(), r.centers.end(),
                                 [this](const std::weak_ptr<CallCenter>& w) {
                                   auto c = w.lock();
                                   return !c || c.get() == this;
                                 }),
                  r.centers.end());
}

void CallCenter::setCallEventHandler(CallEventHandler handler) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
  }
  auto& r = CallCenterRegistry::shared();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Needs a shared_ptr that already owns the centre, so this cannot be done in the constructor.
  auto self = std::static_pointer_cast<CallCenter>(shared_from_this());
  for (auto& w : r.centers)
    if (w.lock() == self) return;
  r.centers.push_back(self);
}

std::vector<Call> CallCenter::currentCalls() const {
  auto& r = CallCenterRegistry::shared();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.calls;
}

void CallCenter::deliver(const Call& call) {
  CallEventHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy lets the handler replace itself while it runs, without waiting on mutex_.
    handler = handler_;
  }
  if (handler) handler(call);
}

namespace sim {

namespace {
std::string newCall(CallState state) {
  auto& r = CallCenterRegistry::shared();
  Call call{"call-" + std::to_string(r.nextId++), state};
  r.event(call);
  return call.callID;
}

void change(const std::string& id, CallState state) {
  auto& r = CallCenterRegistry::shared();
  {
    // Released before event(), which locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(r.mutex);
    if (std::none_of(r.calls.begin(), r.calls.end(), [&](const Call& c) { return c.callID == id; })) return;
  }
  r.event({id, state});
}
}  // namespace

std::string incomingCall() { return newCall(CallState::incoming); }
std::string dialCall() { return newCall(CallState::dialing); }
void connectCall(const std::string& callID) { change(callID, CallState::connected); }
void disconnectCall(const std::string& callID) { change(callID, CallState::disconnected); }
void injectCallEvent(const Call& call) { CallCenterRegistry::shared().event(call); }
void waitForDelivery() { CallCenterRegistry::queue().barrier(); }

// Waits before locking, because a pending delivery needs the same mutex. nextId keeps counting, so
// ids are not reused after a reset.
void reset() {
  waitForDelivery();
  auto& r = CallCenterRegistry::shared();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.calls.clear();
}

}  // namespace sim

}  // namespace os::telephony
