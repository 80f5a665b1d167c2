#pragma once
// The server side of the "ksy" topic-sync protocol: an MQTT 5 client of the sandbox's broker with its
// own persistent session (QoS 1, clean start off and a session that never expires: what the app sends
// while the server or the broker is restarting is handed over when they are back). It receives every
// upstream envelope of service "marlo" (push/v1/{app}/up/marlo/{device}/{user}/{request}), handles each
// request id once, and answers on push/v1/{app}/down/user/{user}/marlo/{message id}.
//
// An envelope is dropped (and logged) unless "protocol" is "ksy", "version" "1.0", "group"
// "cpsdk_ios_{app}_v1" and "user_id" the upstream topic's user. State is in the sandbox's SQLite
// database: followed topics per user, a change log per (user, topic) whose integer sequence only
// grows, uplinked records stored once per (device, user, topic, local_id), and trail points (the
// direct uploads of the location topic).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"
#include "tools/sandbox/SandboxState.h"

struct mosquitto;

namespace sandbox {

class RequestLog;

inline constexpr const char* kLocationTopic = "trail_orderdispatch_up";

struct TrailPoint {
  std::string userId, device;
  std::optional<double> latitude, longitude;
  std::int64_t received = 0;  // ms since 1970
  std::string record;         // the record as uploaded (JSON)
};

class SyncServer {
 public:
  // brokerPort: the broker's service port; login: the sandbox's own login on the broker.
  SyncServer(SandboxState& state, int brokerPort, BrokerLogin login, RequestLog& log, std::vector<std::string> appKeys);
  ~SyncServer();

  // Connects (the client keeps reconnecting on its own while the broker is away).
  bool start(std::string* error);
  void stop();
  bool isConnected() const;

  // Handles one upstream message (what the MQTT callback does); the replies it published.
  std::vector<std::pair<std::string, std::string>> handle(const std::string& topic, const std::string& payload);

  // A device's bound-user record (push/v1/{app}/state/{device}/user; empty: unbound). Several couriers'
  // logins may write one device's records (a shared phone, or a courier who named another's device id),
  // so the broker marks each with the login that wrote it (`writerLogin`, "<app>-<device>-<courier>"): the
  // record speaks for that courier. A record naming another courier is refused (logged: whose login
  // wrote it), and an emptied one is that courier's log-out on the device, and nobody else's. An unmarked
  // record (the sandbox's own clients write those) speaks for the device's current login. Records from
  // the broker reach here only when they bear its seal (Broker::recordSeal); others are refused and
  // logged ("push.bind <device> refused (the record does not bear the broker's seal)"). Bindings are
  // kept per app, device and courier. The first bind of a courier on a device (not one repeated after a
  // reconnect, nor a retained one) ends the broker's persistent sessions of his other devices, so that
  // none of them queues his messages without end; each is logged ("MQTT push.session <client id>
  // cleaned ..."). A log-out ends the courier's sign-in proofs and his binding there, and the signed-out
  // handler hears of it (`receivedAt`, ms since 1970, when it arrived; 0: now).
  void handleBinding(const std::string& topic, const std::string& payload, bool retained, std::int64_t receivedAt = 0,
                     const std::optional<std::string>& writerLogin = std::nullopt);
  using SignedOutHandler = std::function<void(const std::string& app, const std::string& device, const std::string& userId,
                                              std::int64_t receivedAt)>;
  // Set before start; called on the client's thread.
  void setSignedOutHandler(SignedOutHandler handler) { signedOut_ = std::move(handler); }

  // A change to the user's topic: the next sequence; the new sequence is announced to the user.
  // `data` absent: a delete. Absent with the reason when the data is not JSON.
  std::optional<std::int64_t> put(const std::string& userId, const std::string& topic, const std::string& uuid,
                                  const std::optional<std::string>& data, std::string* error);
  // Sends the command (1 restart, 2 reset) to the user.
  bool command(const std::string& userId, int commandType, std::string* error);

 private:
  // The courier of a login of the device (absent: not one of its logins).
  static std::optional<std::string> courierOfDeviceLogin(const std::string& app, const std::string& device,
                                                         const std::string& login);
  bool publish(const std::string& topic, const os::Value& envelope);
  os::Value sequencesOf(const std::string& userId, const std::vector<std::string>& topics);

  SandboxState& state_;
  int port_;
  BrokerLogin login_;
  std::string seal_;  // Broker::recordSeal of login_
  RequestLog& log_;
  std::vector<std::string> appKeys_;
  SignedOutHandler signedOut_;
  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  bool connected_ = false;
};

// The change log's current sequence of a user's topic (0 when it has none).
std::int64_t syncSequence(SandboxState& state, const std::string& userId, const std::string& topic);
std::vector<std::string> syncFollowedTopics(SandboxState& state, const std::string& userId);
std::vector<TrailPoint> trailPoints(SandboxState& state, const std::string& userId);
// Uplinked records of a user: {"uuid", "device", "topic", "local_id", "method", "data"} in arrival order.
std::vector<os::Value> uplinkedRecords(SandboxState& state, const std::string& userId);
// The state of a user's topic after the change log: uuid -> data.
os::Value syncTopicData(SandboxState& state, const std::string& userId, const std::string& topic);

}  // namespace sandbox
