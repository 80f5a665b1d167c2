#include "os/push/PushClient.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "os/foundation/Device.h"
#include "os/foundation/Value.h"
#include "os/net/Reachability.h"
#include "os/push/MqttConnection.h"
#include "os/push/PushTopics.h"

namespace os::push {

namespace {

std::mutex gDeliveryObserverMutex;
DeliveryObserver gDeliveryObserver;
std::function<void()> gSettledObserver;  // under gDeliveryObserverMutex

void observeSettled() {
  std::function<void()> observer;
  {
    std::lock_guard lock(gDeliveryObserverMutex);
    observer = gSettledObserver;
  }
  if (observer) observer();
}

void observeDelivery(const std::string& serviceId, const std::string& dataId) {
  DeliveryObserver observer;
  {
    std::lock_guard lock(gDeliveryObserverMutex);
    observer = gDeliveryObserver;
  }
  if (observer) observer(serviceId, dataId);
}

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using Calls = std::vector<std::function<void()>>;
constexpr std::size_t kRememberedDataIds = 4096;  // per service
constexpr int kMaxKeepAlive = 20;  // seconds: a dead link is noticed within about twice this
constexpr int kMinKeepAlive = 5;   // the MQTT library refuses less

TimePoint later(TimePoint from, double seconds) {
  return from + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

void runCalls(Calls& calls) {
  for (auto& call : calls) call();
  calls.clear();
}

// COURIER_PUSH_BROKER="host:port" or "[v6]:port".
bool parseBrokerOverride(const std::string& text, std::string& host, int& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  long p = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || p <= 0 || p > 65535 || host.empty()) return false;
  port = static_cast<int>(p);
  return true;
}

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::shared_ptr<PushClient>>& registry() {
  static std::map<std::string, std::shared_ptr<PushClient>> clients;
  return clients;
}

}  // namespace

// The operation queue and the state machine: wanted state, operations waiting for the broker's
// acknowledgement, connection attempts and back-off, deliveries. The MQTT transport under it is
// detail::MqttConnection, used on the client's own thread only.
struct PushClient::Impl {
  enum class Kind { bindApp, unbindApp, bindUser, unbindUser, bindService, unbindService, send };
  struct Op {
    Kind kind = Kind::bindApp;
    std::string name;                         // the user id or service id
    std::optional<std::string> previousUser;  // bindUser: the user it replaced
    std::string userId, requestId;            // send
    Bytes payload;                            // send
    Completion completion;
    TimePoint deadline;
    ErrorRef failure;  // set when the operation is refused before it reaches the broker
    bool issued = false;
    std::set<int> mids;  // packets still waiting for the broker's acknowledgement
  };
  using Event = detail::MqttEvent;
  enum class Conn { down, connecting, up };
  enum class Issue { done, noConnection, failed };

  Impl(std::string host, DeviceInfo device)
      : host(std::move(host)), deviceId(device.identifierForVendor), device(std::move(device)) {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~Impl() {
    if (reachabilityObserver) os::net::Reachability::shared().removeObserver(reachabilityObserver);
    destroyConnection();
    if (wakeFd >= 0) ::close(wakeFd);
  }

  const std::string host;
  const std::string deviceId;
  const DeviceInfo device;

  // Shared with the callers' threads, under `mutex`.
  mutable std::mutex mutex;
  bool appBound = false;
  std::optional<Bytes> token;
  std::optional<std::string> user;
  std::map<std::string, DeliveryHandler> services;
  std::list<Op> ops;
  bool wantStarted = false;
  bool stopRequested = false;
  bool exiting = false;
  bool customHost = false;
  std::string lastError;
  TimePoint nextAttempt{};
  std::atomic<bool> connected{false};
  std::atomic<std::uint64_t> wakeUps{0};  // waits of the client's thread that ended
  ConnectionHandler connectionHandler;
  bool networkChanged = false;  // reachability changed: reconnect at once, back-off from the start
  std::optional<BrokerLogin> login;  // the service's login for this device, else the app key's
  bool loginChanged = false;         // reconnect with the new login at once
  bool everConnected = false;   // a connection was up since start(): the next one comes back after a loss
  // Data ids delivered lately per service: QoS 1 may bring a push twice.
  std::map<std::string, std::pair<std::set<std::string>, std::deque<std::string>>> recentDataIds;
  // Deliveries that came before the binds that take them, oldest first. The broker hands over what
  // a resumed session queued as soon as the connection is accepted, and the library acknowledges
  // each message as it reads it: the broker forgets them, so they wait here for the app's binds.
  struct Held {
    topics::Downstream downstream;
    std::string topic;
    Bytes payload;
  };
  std::deque<Held> held;
  std::size_t heldBytes = 0;
  std::set<std::pair<std::string, std::string>> heldDataIds;  // (service, data id) of `held`
  // What was bound since the client was made: a delivery for a service or user topic that was bound
  // and then unbound is not wanted any more, while one for a bind still to come waits for it.
  std::set<std::string> servicesBoundOnce;
  bool userBoundOnce = false;
  std::uint64_t wantedGeneration = 0;  // changes with every change of the wanted state
  std::uint64_t heldCheckedAt = 0;     // the generation `held` was last looked through at
  os::net::Reachability::ObserverId reachabilityObserver = 0;

  // Owned by the client's thread (`connState` mirrors `conn` for the other threads).
  std::unique_ptr<detail::MqttConnection> link;  // the transport, while connecting or up
  Conn conn = Conn::down;
  std::atomic<int> connState{0};
  TimePoint connectDeadline{};
  int failures = 0;
  std::set<std::string> brokerFilters;  // what the broker's session holds for us, as far as we know
  std::string appKey;        // of the current connection
  std::optional<Aisle> aisle;
  int wakeFd = -1;
  std::thread thread;

  // ---- any thread ----

  void wake() {
    uint64_t one = 1;
    if (wakeFd >= 0) {
      [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }
  }

  // The one way in for an operation: under the lock, `apply` changes the wanted state (or sets
  // op.failure when the arguments are refused); the operation is queued and the thread woken.
  void enqueue(Kind kind, std::string name, Completion completion, const std::function<void(Op&)>& apply) {
    {
      std::lock_guard lock(mutex);
      Op op;
      op.kind = kind;
      op.name = std::move(name);
      op.completion = std::move(completion);
      if (apply) apply(op);
      ++wantedGeneration;
      op.deadline = later(SteadyClock::now(), timing().operationTimeout);
      ops.push_back(std::move(op));
    }
    wake();
  }

  // Reachability changed (main queue): the link the connection used may be gone; start again now.
  void onNetworkChange() {
    {
      std::lock_guard lock(mutex);
      networkChanged = true;
      nextAttempt = SteadyClock::now();
    }
    wake();
  }

  void shutdown() {
    {
      std::lock_guard lock(mutex);
      exiting = true;
    }
    wake();
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // released from one of its own callbacks: it ends after this turn
    } else {
      thread.join();
    }
  }

  // ---- the client's thread ----

  void run() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);  // a write to a closed socket fails instead

    while (true) {
      drainWake();
      Calls calls;
      bool exit = false, close = false;
      {
        std::lock_guard lock(mutex);
        if (exiting || stopRequested) {
          exit = exiting;
          close = true;
          stopRequested = false;
          failAllLocked(makePushError(ErrorCode::stopped, "The push client was stopped"), calls);
        }
      }
      if (close) closeDeliberately();
      if (exit) {
        runCalls(calls);
        break;
      }

      bool changed, newLogin;
      {
        std::lock_guard lock(mutex);
        changed = networkChanged;
        networkChanged = false;
        newLogin = loginChanged;
        loginChanged = false;
      }
      if (newLogin) {
        if (conn != Conn::down) {
          link->sayGoodbye();
          connectionFailed("the broker login changed", calls);
        }
        std::lock_guard lock(mutex);
        dropUnbindingsOfFormerLoginLocked(calls);
        failures = 0;
        nextAttempt = SteadyClock::now();
      }
      if (changed) {
        failures = 0;
        if (conn != Conn::down) connectionFailed("the device's network changed", calls);
        std::lock_guard lock(mutex);
        failures = 0;
        nextAttempt = SteadyClock::now();
      }
      auto now = SteadyClock::now();
      if (conn == Conn::connecting && now >= connectDeadline) {
        connectionFailed("the broker did not answer within the connect time-out", calls);
      }
      bool attempt;
      {
        std::lock_guard lock(mutex);
        attempt = wantStarted && conn == Conn::down && now >= nextAttempt;
      }
      if (attempt) attemptConnection(calls);
      {
        std::lock_guard lock(mutex);
        completeRefusedLocked(calls);
        releaseHeldLocked(calls);
        if (conn == Conn::up) issueLocked(calls);
        expireLocked(SteadyClock::now(), calls);
      }
      runCalls(calls);
      waitAndService(calls);
      runCalls(calls);
    }
  }

  void drainWake() {
    uint64_t value;
    while (::read(wakeFd, &value, sizeof value) > 0) {
    }
  }

  // Whether the client is at work now (its thread, or a caller's): started on a network that is up,
  // and connecting, or due to try at once, or with an operation that awaits the broker. A client
  // waiting out a back-off, or left without network, is not.
  bool busy() const {
    std::lock_guard lock(mutex);
    if (!wantStarted || stopRequested || !os::net::Reachability::shared().isReachable()) return false;
    auto state = static_cast<Conn>(connState.load());
    if (state == Conn::connecting) return true;
    if (state == Conn::down) return nextAttempt <= SteadyClock::now() || networkChanged || loginChanged;
    return !ops.empty() || networkChanged || loginChanged;
  }

  // Waits for the socket, a wake-up or the next due time, then lets the library do its work.
  void waitAndService(Calls& calls) {
    // Going to sleep: whoever waits for the clients to settle hears of it.
    if (!busy()) observeSettled();
    auto now = SteadyClock::now();
    std::optional<TimePoint> due;
    auto consider = [&due](TimePoint t) {
      if (!due || t < *due) due = t;
    };
    {
      std::lock_guard lock(mutex);
      if (conn == Conn::down && wantStarted) consider(nextAttempt);
      for (const auto& op : ops) consider(op.deadline);
    }
    if (conn == Conn::connecting) consider(connectDeadline);
    if (conn == Conn::up && link) {
      // The library's keep-alive: nothing else is due while the connection is idle.
      if (int ms = link->keepAliveWaitMs(); ms >= 0) consider(now + std::chrono::milliseconds(ms));
    }
    int timeoutMs = -1;
    if (due) {
      auto ms = std::chrono::duration<double, std::milli>(*due - now).count();
      timeoutMs = static_cast<int>(std::clamp(std::ceil(ms), 0.0, 60000.0));
    }

    std::optional<std::string> failure;
    std::vector<Event> events;
    if (link) {
      failure = link->service(wakeFd, timeoutMs, conn == Conn::connecting, events);
    } else {
      pollfd wake{wakeFd, POLLIN, 0};
      ::poll(&wake, 1, timeoutMs);
    }
    wakeUps.fetch_add(1, std::memory_order_relaxed);
    processEvents(events, calls, failure);
    if (failure && conn != Conn::down) connectionFailed(*failure, calls);
  }

  // ---- connection ----

  void attemptConnection(Calls& calls) {
    auto config = configuration();
    auto t = timing();
    if (!os::net::Reachability::shared().isReachable()) {
      // Nothing to try until the network comes back (which wakes this thread).
      std::lock_guard lock(mutex);
      lastError = "the device has no network";
      nextAttempt = TimePoint::max();
      return;
    }
    if (config.appKey.empty()) {
      startFailed(makePushError(ErrorCode::notConfigured, "No app key is configured for the push client"), calls);
      return;
    }
    std::string address, reason;
    int port = 0;
    bool tls = false;
    std::optional<Aisle> used;
    if (const char* broker = std::getenv("COURIER_PUSH_BROKER"); broker && *broker) {
      if (!parseBrokerOverride(broker, address, port)) {
        startFailed(makePushError(ErrorCode::noEndpoint, "COURIER_PUSH_BROKER is not host:port", broker), calls);
        return;
      }
      const char* useTls = std::getenv("COURIER_PUSH_TLS");
      tls = useTls && std::string(useTls) == "1";
    } else {
      auto provider = config.routingPolicyProvider.lock();
      if (!provider) {
        startFailed(makePushError(ErrorCode::noEndpoint, "No routing-policy provider names a broker for " + host),
                    calls);
        return;
      }
      auto lookup = provider->canonicalNameForHost(host).value_or(host);
      auto scheme = provider->schemeForHost(lookup);
      auto policy = provider->policyForHost(lookup, scheme.value_or(""), false, false);
      if (!policy || policy->aisles.empty() || policy->aisles.front().address.empty()) {
        startFailed(makePushError(ErrorCode::noEndpoint, "No routing policy for " + host), calls);
        return;
      }
      used = policy->aisles.front();
      address = used->address;
      tls = used->encrypted;
      port = used->port > 0 ? used->port : (tls ? 8883 : 1883);
    }

    appKey = config.appKey;
    aisle = used;
    detail::MqttEndpoint endpoint;
    endpoint.address = address;
    endpoint.port = port;
    endpoint.tls = tls;
    endpoint.clientId = topics::encodeLevel(appKey) + ":" + deviceId;
    {
      std::lock_guard lock(mutex);
      if (login) {
        endpoint.username = login->username;
        endpoint.password = login->password;
      } else {
        endpoint.username = appKey;
        if (config.appSecret && !config.appSecret->empty()) endpoint.password = config.appSecret;
      }
    }
    endpoint.keepAlive = std::clamp(t.keepAlive, kMinKeepAlive, kMaxKeepAlive);
    conn = Conn::connecting;
    connState.store(static_cast<int>(conn));
    connectDeadline = later(SteadyClock::now(), t.connectTimeout);
    std::string failure;
    link = detail::MqttConnection::open(endpoint, failure);
    if (!link) connectionFailed(failure, calls);
  }

  // A start that cannot even try: every pending operation learns why; the client tries again later.
  void startFailed(ErrorRef error, Calls& calls) {
    std::lock_guard lock(mutex);
    lastError = error->localizedDescription().value_or("");
    failAllLocked(error, calls);
    scheduleRetryLocked();
  }

  // Back-off: the delay doubles after each failure up to the cap, and each wait is drawn between
  // half of it and all of it, so that devices that lost one broker do not come back in step.
  void scheduleRetryLocked() {
    auto t = timing();
    ++failures;
    double delay = std::min(t.reconnectDelay * std::pow(2.0, std::min(failures - 1, 20)),
                            std::max(t.reconnectDelayMax, t.reconnectDelay));
    static thread_local std::mt19937 random{std::random_device{}()};
    double jittered = std::uniform_real_distribution<double>(delay / 2, delay)(random);
    nextAttempt = later(SteadyClock::now(), jittered);
  }

  void destroyConnection() {
    link.reset();
    conn = Conn::down;
    connState.store(static_cast<int>(conn));
    connected = false;
  }

  // stop() or the client going away: no reconnect follows.
  void closeDeliberately() {
    if (!link) return;
    link->sayGoodbye();
    destroyConnection();
    failures = 0;
  }

  void connectionFailed(const std::string& reason, Calls& calls) {
    if (conn == Conn::down) return;
    bool wasUp = conn == Conn::up;
    destroyConnection();
    std::lock_guard lock(mutex);
    lastError = reason;
    for (auto& op : ops) {
      op.issued = false;  // sent again on the next connection
      op.mids.clear();
    }
    scheduleRetryLocked();
    reportAisle(false, calls);
    if (wasUp) reportConnectionLocked(ConnectionEvent{false, false, false, reason}, calls);
  }

  void reportConnectionLocked(ConnectionEvent event, Calls& calls) {
    if (!connectionHandler) return;
    calls.push_back([handler = connectionHandler, event = std::move(event)] { handler(event); });
  }

  void markConnected() {
    conn = Conn::up;
    connState.store(static_cast<int>(conn));
    connected = true;
    failures = 0;
  }

  void reportAisle(bool usable, Calls& calls) {
    if (!aisle) return;
    auto provider = configuration().routingPolicyProvider.lock();
    if (!provider) return;
    calls.push_back([provider, host = host, a = *aisle, usable] { provider->aisleStatusChanged(host, a, usable); });
  }

  // `failure`: why the library's loop gave up, which says more than its disconnect callback.
  void processEvents(std::vector<Event>& batch, Calls& calls, const std::optional<std::string>& failure) {
    for (auto& e : batch) {
      switch (e.type) {
        case Event::connect:
          if (conn != Conn::connecting) break;
          if (e.rc == 0) {
            markConnected();
            std::lock_guard lock(mutex);
            lastError.clear();
            if (!e.sessionPresent) brokerFilters.clear();
            synchroniseLocked();
            reportAisle(true, calls);
            reportConnectionLocked(ConnectionEvent{true, everConnected, e.sessionPresent, {}}, calls);
            everConnected = true;
          } else {
            connectionFailed(detail::MqttConnection::refusalReason(e.rc), calls);
            // 4 (bad user name or password) and 5 (not authorised) say the login will not do: asking
            // again with it only repeats the refusal, so the client waits for another one.
            if (e.rc == 4 || e.rc == 5) {
              std::lock_guard lock(mutex);
              nextAttempt = TimePoint::max();
              endUnbindingsOfRefusedLoginLocked(calls);
            }
          }
          break;
        case Event::disconnect:
          if (conn != Conn::down) {
            connectionFailed(link->lossReason(e.rc, failure), calls);
          }
          break;
        case Event::publish:
        case Event::unsubscribe:
        case Event::subscribe: {
          std::lock_guard lock(mutex);
          acknowledgeLocked(e.mid, e.refused, calls);
          break;
        }
        case Event::message: {
          std::lock_guard lock(mutex);
          deliverLocked(e, calls);
          break;
        }
      }
      if (conn == Conn::down) break;  // the rest belonged to the connection that just ended
    }
  }

  // ---- operations (this thread, `mutex` held) ----

  static std::function<void()> completing(const Op& op, ErrorRef error) {
    return [completion = op.completion, error = std::move(error)] {
      if (completion) completion(error);
    };
  }

  void failAllLocked(const ErrorRef& error, Calls& calls) {
    for (auto& op : ops) calls.push_back(completing(op, op.failure ? op.failure : error));
    ops.clear();
  }

  void completeRefusedLocked(Calls& calls) {
    for (auto it = ops.begin(); it != ops.end();) {
      if (it->failure) {
        calls.push_back(completing(*it, it->failure));
        it = ops.erase(it);
      } else {
        ++it;
      }
    }
  }

  void expireLocked(TimePoint now, Calls& calls) {
    for (auto it = ops.begin(); it != ops.end();) {
      if (it->deadline <= now) {
        std::string reason = conn == Conn::up ? "no acknowledgement from the broker" : lastError;
        if (reason.empty()) reason = "not connected to the broker";
        calls.push_back(completing(*it, makePushError(ErrorCode::timedOut, "The push operation timed out", reason)));
        it = ops.erase(it);
      } else {
        ++it;
      }
    }
  }

  void acknowledgeLocked(int mid, bool refused, Calls& calls) {
    for (auto it = ops.begin(); it != ops.end(); ++it) {
      if (!it->issued || !it->mids.count(mid)) continue;
      if (refused) {
        calls.push_back(completing(*it, makePushError(ErrorCode::rejected, "The push broker refused the subscription")));
        ops.erase(it);
        return;
      }
      it->mids.erase(mid);
      if (it->mids.empty()) {
        calls.push_back(completing(*it, nullptr));
        ops.erase(it);
      }
      return;
    }
  }

  // The broker takes a record for the login of the connection it came over. An unbinding not yet
  // confirmed when the login changes (the courier signed out, the link dropped before the broker's
  // acknowledgement, and the next courier signed in) would go out again under the new login: its
  // emptied record would sign the new courier out. It ends here, unsent, and says so.
  void dropUnbindingsOfFormerLoginLocked(Calls& calls) {
    endUnbindingsLocked(ErrorCode::loginReplaced, "The broker login changed before the unbinding was confirmed", calls);
  }

  // A login the broker refuses carries nothing more. An unbinding still waiting for it (the courier
  // signed out, the service revoked the login and the broker dropped the link before acknowledging
  // the emptied record) can never be confirmed under the login it speaks for, and the binding it
  // would end ended with that login: it ends here rather than waiting for a login that may only come
  // with the next courier. Every other operation waits for a login the broker takes.
  void endUnbindingsOfRefusedLoginLocked(Calls& calls) {
    endUnbindingsLocked(ErrorCode::loginRefused, "The broker refused the login before the unbinding was confirmed",
                        calls);
  }

  // Ends every pending user unbinding with `code`, naming its user under the error's reason.
  void endUnbindingsLocked(ErrorCode code, const std::string& message, Calls& calls) {
    for (auto it = ops.begin(); it != ops.end();) {
      if (it->kind != Kind::unbindUser || it->failure) {
        ++it;
        continue;
      }
      calls.push_back(completing(*it, makePushError(code, message, it->name)));
      it = ops.erase(it);
    }
  }

  void issueLocked(Calls& calls) {
    for (auto it = ops.begin(); it != ops.end();) {
      if (it->issued) {
        ++it;
        continue;
      }
      std::string failure;
      Issue result = issueOneLocked(*it, failure);
      if (result == Issue::noConnection) {
        it->mids.clear();
        return;  // the connection is going; everything is sent again on the next one
      }
      if (result == Issue::failed) {
        calls.push_back(completing(*it, makePushError(ErrorCode::transport, "The push request was refused", failure)));
        it = ops.erase(it);
        continue;
      }
      it->issued = true;
      if (it->mids.empty()) {  // nothing to tell the broker any more
        calls.push_back(completing(*it, nullptr));
        it = ops.erase(it);
        continue;
      }
      ++it;
    }
  }

  detail::MqttResult publish(const std::string& topic, const Bytes& payload, bool retain, int& mid,
                             std::string& failure) {
    return link->publish(topic, payload, retain, mid, failure);
  }

  detail::MqttResult subscribe(const std::vector<std::string>& filters, int& mid, std::string& failure) {
    brokerFilters.insert(filters.begin(), filters.end());
    return link->subscribe(filters, mid, failure);
  }

  detail::MqttResult unsubscribe(const std::vector<std::string>& filters, int& mid, std::string& failure) {
    for (const auto& f : filters) brokerFilters.erase(f);
    return link->unsubscribe(filters, mid, failure);
  }

  std::vector<std::string> filtersOfService(const std::string& serviceId, const std::optional<std::string>& forUser) const {
    std::vector<std::string> filters{topics::deviceFilter(appKey, deviceId, serviceId)};
    if (forUser) filters.push_back(topics::userFilter(appKey, *forUser, serviceId));
    return filters;
  }

  std::vector<std::string> userFilters(const std::string& userId) const {
    std::vector<std::string> filters;
    for (const auto& [serviceId, handler] : services) filters.push_back(topics::userFilter(appKey, userId, serviceId));
    return filters;
  }

  Bytes appRecord() const {
    if (!appBound) return {};
    Value record = Value::object();
    record["appKey"] = appKey;
    record["deviceId"] = deviceId;
    record["token"] = token ? Value(topics::hex(*token)) : Value(nullptr);
    auto env = configuration().environment;
    record["environment"] = env ? Value(*env) : Value(nullptr);
    record["system"] = device.systemName + " " + device.systemVersion;
    record["model"] = device.machine;
    return record.dump();
  }

  Bytes userRecord() const {
    if (!user) return {};
    Value record = Value::object();
    record["userId"] = *user;
    record["deviceId"] = deviceId;
    return record.dump();
  }

  // Sends what the operation asks for, as the wanted state is now (a later operation may have
  // changed it while this one waited for a connection). The packets' ids go into op.mids.
  Issue issueOneLocked(Op& op, std::string& failure) {
    int mid = 0;
    // Records the packet of a request to the transport (its id is in `mid`).
    auto step = [&](detail::MqttResult result) {
      switch (result) {
        case detail::MqttResult::ok:
          op.mids.insert(mid);
          return Issue::done;
        case detail::MqttResult::connectionGone: return Issue::noConnection;
        case detail::MqttResult::refused: return Issue::failed;
      }
      return Issue::failed;
    };
    Issue r = Issue::done;
    switch (op.kind) {
      case Kind::bindApp:
      case Kind::unbindApp:
        return step(publish(topics::appState(appKey, deviceId), appRecord(), true, mid, failure));
      case Kind::bindUser:
        r = step(publish(topics::userState(appKey, deviceId), userRecord(), true, mid, failure));
        if (r != Issue::done) return r;
        if (op.previousUser && *op.previousUser != op.name && !services.empty()) {
          r = step(unsubscribe(userFilters(*op.previousUser), mid, failure));
          if (r != Issue::done) return r;
        }
        if (user == op.name && !services.empty()) return step(subscribe(userFilters(op.name), mid, failure));
        return Issue::done;
      case Kind::unbindUser:
        r = step(publish(topics::userState(appKey, deviceId), userRecord(), true, mid, failure));
        if (r != Issue::done) return r;
        if (user != op.name && !services.empty()) return step(unsubscribe(userFilters(op.name), mid, failure));
        return Issue::done;
      case Kind::bindService:
        if (!services.count(op.name)) return Issue::done;
        return step(subscribe(filtersOfService(op.name, user), mid, failure));
      case Kind::unbindService:
        if (services.count(op.name)) return Issue::done;
        return step(unsubscribe(filtersOfService(op.name, user), mid, failure));
      case Kind::send:
        return step(publish(topics::upstream(appKey, op.name, deviceId, op.userId, op.requestId), op.payload, false, mid, failure));
    }
    return Issue::done;
  }

  // A new connection starts with nothing subscribed: the wanted state is sent again.
  // Records that a pending operation is about to send anyway are left to it.
  void synchroniseLocked() {
    int mid = 0;
    std::string ignored;  // a refused re-send shows as the operation's time-out
    auto pending = [this](std::initializer_list<Kind> kinds) {
      return std::any_of(ops.begin(), ops.end(), [&](const Op& op) {
        return !op.failure && std::find(kinds.begin(), kinds.end(), op.kind) != kinds.end();
      });
    };
    if (appBound && !pending({Kind::bindApp, Kind::unbindApp})) {
      publish(topics::appState(appKey, deviceId), appRecord(), true, mid, ignored);
    }
    if (user && !pending({Kind::bindUser, Kind::unbindUser})) {
      publish(topics::userState(appKey, deviceId), userRecord(), true, mid, ignored);
    }
    std::vector<std::string> filters;
    for (const auto& [serviceId, handler] : services) {
      for (auto& f : filtersOfService(serviceId, user)) filters.push_back(std::move(f));
    }
    // A resumed session still holds what was unbound while the device was away.
    std::vector<std::string> stale;
    for (const auto& f : brokerFilters) {
      if (std::find(filters.begin(), filters.end(), f) == filters.end()) stale.push_back(f);
    }
    if (!stale.empty()) unsubscribe(stale, mid, ignored);
    if (!filters.empty()) subscribe(filters, mid, ignored);
    for (auto& op : ops) {
      op.issued = false;
      op.mids.clear();
    }
  }

  enum class Fate { deliver, hold, drop };

  // What becomes of a delivery under the wanted state as it is now.
  Fate fateLocked(const topics::Downstream& d) const {
    auto found = services.find(d.serviceId);
    bool serviceBound = found != services.end();
    if (serviceBound && !found->second) return Fate::drop;  // bound without a handler: nobody listens
    if (!serviceBound && servicesBoundOnce.count(d.serviceId)) return Fate::drop;
    if (d.toUser) {
      if (user ? *user != d.recipient : userBoundOnce) return Fate::drop;
      if (!user) return Fate::hold;
    } else if (d.recipient != deviceId) {
      return Fate::drop;
    }
    return serviceBound ? Fate::deliver : Fate::hold;
  }

  void deliverLocked(const Event& e, Calls& calls) {
    if (e.retain) return;  // a retained message is an old one, not a delivery
    auto d = topics::parseDownstream(e.topic, appKey);
    if (!d) return;
    releaseHeldLocked(calls);  // what waited goes first
    switch (fateLocked(*d)) {
      case Fate::drop:
        if (d->dataId) calls.push_back([service = d->serviceId, id = *d->dataId] { observeDelivery(service, id); });
        return;
      case Fate::hold: holdLocked(std::move(*d), e.topic, e.payload); return;
      case Fate::deliver: handOverLocked(*d, e.topic, e.payload, calls); return;
    }
  }

  void handOverLocked(const topics::Downstream& d, const std::string& topic, const Bytes& payload, Calls& calls) {
    auto handler = services.at(d.serviceId);
    if (!d.dataId) {
      calls.push_back([handler, topic] {
        handler(makePushError(ErrorCode::malformedDelivery, "The delivery's data id cannot be read", topic),
                std::nullopt);
      });
      return;
    }
    if (!d.dataId->empty() && !firstDeliveryLocked(d.serviceId, *d.dataId)) return;
    calls.push_back([handler, delivery = Delivery{*d.dataId, payload}, service = d.serviceId] {
      handler(nullptr, delivery);
      observeDelivery(service, delivery.dataId);
    });
  }

  void holdLocked(topics::Downstream d, const std::string& topic, const Bytes& payload) {
    if (d.dataId && !d.dataId->empty()) {
      auto id = std::make_pair(d.serviceId, *d.dataId);
      if (heldDataIds.count(id)) return;  // QoS 1 brought it twice
      auto recent = recentDataIds.find(d.serviceId);
      if (recent != recentDataIds.end() && recent->second.first.count(*d.dataId)) return;
      heldDataIds.insert(std::move(id));
    }
    heldBytes += topic.size() + payload.size();
    held.push_back(Held{std::move(d), topic, payload});
    auto bounds = limits();
    while (!held.empty() && (held.size() > bounds.heldDeliveries || heldBytes > bounds.heldBytes)) dropOldestHeldLocked();
  }

  void dropOldestHeldLocked() {
    forgetHeldLocked(held.front());
    held.pop_front();
  }

  void forgetHeldLocked(const Held& h) {
    if (h.downstream.dataId) heldDataIds.erase({h.downstream.serviceId, *h.downstream.dataId});
    heldBytes -= h.topic.size() + h.payload.size();
  }

  // Hands over, in the order they came, the held deliveries that the wanted state now takes, and
  // forgets those it no longer wants. Looks only when the wanted state changed since the last look.
  void releaseHeldLocked(Calls& calls) {
    if (held.empty() || heldCheckedAt == wantedGeneration) return;
    heldCheckedAt = wantedGeneration;
    std::deque<Held> waiting;
    for (auto& h : held) {
      Fate fate = fateLocked(h.downstream);
      if (fate == Fate::hold) {
        waiting.push_back(std::move(h));
        continue;
      }
      forgetHeldLocked(h);
      if (fate == Fate::deliver) handOverLocked(h.downstream, h.topic, h.payload, calls);
    }
    held.swap(waiting);
  }

  // False for a data id this service delivered lately (QoS 1 may deliver a message again).
  bool firstDeliveryLocked(const std::string& serviceId, const std::string& dataId) {
    auto& [seen, order] = recentDataIds[serviceId];
    if (!seen.insert(dataId).second) return false;
    order.push_back(dataId);
    if (order.size() > kRememberedDataIds) {
      seen.erase(order.front());
      order.pop_front();
    }
    return true;
  }
};

// ---- PushClient ----

std::shared_ptr<PushClient> PushClient::clientForHost(const std::string& host) {
  std::lock_guard lock(registryMutex());
  auto& client = registry()[host];
  if (!client) client = std::make_shared<PushClient>(Private{}, host);
  return client;
}

PushClient::PushClient(Private, const std::string& host) : impl_(std::make_shared<Impl>(host, os::device())) {
  impl_->reachabilityObserver = os::net::Reachability::shared().addObserver(
      [weak = std::weak_ptr<Impl>(impl_)](os::net::Reachability::Status) {
        if (auto impl = weak.lock()) impl->onNetworkChange();
      });
  impl_->thread = std::thread([impl = impl_] { impl->run(); });
}

PushClient::~PushClient() { impl_->shutdown(); }

const std::string& PushClient::host() const { return impl_->host; }

void PushClient::setCustomHostEnabled(bool enabled) {
  std::lock_guard lock(impl_->mutex);
  impl_->customHost = enabled;
}

bool PushClient::customHostEnabled() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->customHost;
}

void PushClient::start() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->wantStarted) return;
    impl_->wantStarted = true;
    impl_->nextAttempt = SteadyClock::now();
  }
  impl_->wake();
}

void PushClient::setBrokerLogin(std::optional<BrokerLogin> login) {
  {
    std::lock_guard lock(impl_->mutex);
    if (login == impl_->login) return;
    impl_->login = std::move(login);
    impl_->loginChanged = true;
  }
  impl_->wake();
}

void PushClient::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->wantStarted = false;
    impl_->stopRequested = true;
  }
  impl_->wake();
}

bool PushClient::isConnected() const { return impl_->connected; }

std::string PushClient::lastConnectionError() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastError;
}

std::string PushClient::clientIdentifier() const {
  return topics::encodeLevel(configuration().appKey) + ":" + impl_->deviceId;
}

const std::string& PushClient::deviceIdentifier() const { return impl_->deviceId; }

void PushClient::bindApp(std::optional<Bytes> token, Completion completion) {
  impl_->enqueue(Impl::Kind::bindApp, {}, std::move(completion), [&](Impl::Op&) {
    impl_->appBound = true;
    impl_->token = std::move(token);
  });
}

void PushClient::unbindApp(Completion completion) {
  impl_->enqueue(Impl::Kind::unbindApp, {}, std::move(completion), [&](Impl::Op&) { impl_->appBound = false; });
}

void PushClient::bindUser(const std::string& userId, Completion completion) {
  impl_->enqueue(Impl::Kind::bindUser, userId, std::move(completion), [&](Impl::Op& op) {
    if (userId.empty()) {
      op.failure = makePushError(ErrorCode::invalidArgument, "The user id must not be empty");
      return;
    }
    op.previousUser = impl_->user;
    impl_->user = userId;
    impl_->userBoundOnce = true;
  });
}

void PushClient::unbindUser(const std::string& userId, Completion completion) {
  impl_->enqueue(Impl::Kind::unbindUser, userId, std::move(completion), [&](Impl::Op& op) {
    if (userId.empty()) {
      op.failure = makePushError(ErrorCode::invalidArgument, "The user id must not be empty");
    } else if (impl_->user != userId) {
      op.failure = makePushError(ErrorCode::notBound, "The user is not the bound one", userId);
    } else {
      impl_->user.reset();
    }
  });
}

void PushClient::bindService(const std::string& serviceId, Completion completion, DeliveryHandler deliveries) {
  impl_->enqueue(Impl::Kind::bindService, serviceId, std::move(completion), [&](Impl::Op& op) {
    if (serviceId.empty()) {
      op.failure = makePushError(ErrorCode::invalidArgument, "The service id must not be empty");
      return;
    }
    impl_->services[serviceId] = std::move(deliveries);
    impl_->servicesBoundOnce.insert(serviceId);
  });
}

void PushClient::unbindService(const std::string& serviceId, Completion completion) {
  impl_->enqueue(Impl::Kind::unbindService, serviceId, std::move(completion), [&](Impl::Op& op) {
    if (serviceId.empty()) {
      op.failure = makePushError(ErrorCode::invalidArgument, "The service id must not be empty");
      return;
    }
    impl_->services.erase(serviceId);
  });
}

std::string PushClient::send(const Bytes& data, const std::string& serviceId, const std::optional<std::string>& userId,
                             Completion completion) {
  std::string requestId = os::makeUUIDString();
  impl_->enqueue(Impl::Kind::send, serviceId, std::move(completion), [&](Impl::Op& op) {
    op.userId = userId.value_or("");
    op.requestId = requestId;
    op.payload = data;
    if (serviceId.empty()) op.failure = makePushError(ErrorCode::invalidArgument, "The service id must not be empty");
  });
  return requestId;
}

std::uint64_t PushClient::wakeUps() const { return impl_->wakeUps.load(std::memory_order_relaxed); }

void PushClient::setConnectionHandler(ConnectionHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->connectionHandler = std::move(handler);
}

void resetForTesting() {
  std::map<std::string, std::shared_ptr<PushClient>> clients;
  {
    std::lock_guard lock(registryMutex());
    clients.swap(registry());
  }
  clients.clear();  // outside the lock: a client's last callbacks may ask for a client
  configure({});
  setTiming({});
  setLimits({});
}

bool clientsBusy() {
  std::vector<std::shared_ptr<PushClient>> clients;
  {
    std::lock_guard lock(registryMutex());
    for (const auto& [host, client] : registry()) clients.push_back(client);
  }
  for (const auto& client : clients) {
    if (client->impl_->busy()) return true;
  }
  return false;
}

void setSettledObserver(std::function<void()> observer) {
  std::lock_guard lock(gDeliveryObserverMutex);
  gSettledObserver = std::move(observer);
}

void setDeliveryObserver(DeliveryObserver observer) {
  std::lock_guard lock(gDeliveryObserverMutex);
  gDeliveryObserver = std::move(observer);
}

}  // namespace os::push
