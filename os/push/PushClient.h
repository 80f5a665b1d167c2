#pragma once
// The long-connection push client: one MQTT connection per host to the push broker, over which the
// app registers itself, binds a user and service ids, receives deliveries per service id and sends
// bytes upstream. The topic layout is documented in docs/push-protocol.md.
//
// Every operation changes the wanted state at once and returns; the client applies the wanted state
// whenever it is connected, and again after each reconnect. It reconnects by itself after a short
// back-off with jitter (capped at a few seconds; see Timing), and at once when the device's
// reachability changes. The session is persistent: the broker queues deliveries for the device while
// it is away, and a delivery that QoS 1 brings twice (same service and data id) is passed on once.
// Deliveries that come before the binds that take them (a resumed session's queue arrives as soon as
// the connection is accepted, before the app has bound its user and services again) wait in the
// client, in order and within Limits, and are passed on once those binds are made; what a bind made
// meanwhile no longer wants (another user's, an unbound service's) is dropped.
// A completion reports the broker's acknowledgement, or an error when there is none within
// Timing::operationTimeout: an operation that timed out is not undone, the client still applies it
// on the next connection.
//
// Threads: operations may be called from any thread. Completions and delivery handlers run on the
// client's own thread (never the caller's, never the main thread), one at a time, in the order the
// broker's answers came. Each completion is called exactly once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/foundation/Error.h"
#include "os/push/PushConfiguration.h"
#include "os/push/PushError.h"

namespace os::push {

using Bytes = std::string;
using Completion = std::function<void(os::ErrorRef error)>;  // null error = success
struct Delivery {
  std::string dataId;
  Bytes resultData;
};
// Either an error or a delivery.
using DeliveryHandler = std::function<void(os::ErrorRef error, std::optional<Delivery> delivery)>;

// The connection came up or went down.
struct ConnectionEvent {
  bool connected = false;
  // connected: a connection had been up before since start(), so this one comes back after a loss
  // (pushes of the meantime arrive now if the broker kept the session; the app may reload anyway).
  bool restored = false;
  bool sessionResumed = false;  // connected: the broker still had this device's session
  std::string reason;           // lost: why
};
using ConnectionHandler = std::function<void(const ConnectionEvent& event)>;

// Called on a client's thread once a delivery with a data id was taken: handed to its service's handler
// (after the handler returned) or dropped as the wanted state no longer takes it (another user's, an
// unbound service's). How a driver of the simulated phone waits for a push it had the service send,
// without polling. Any thread; null removes it.
using DeliveryObserver = std::function<void(const std::string& serviceId, const std::string& dataId)>;
void setDeliveryObserver(DeliveryObserver observer);
// Whether any client is at work now: started on a network that is up, and connecting, due to try at
// once, or with an operation the broker has not acknowledged (one waiting out a back-off is not).
// With `observer` set, it is called on a client's thread each time that client goes to sleep with
// nothing at work: how a driver of the simulated phone waits for the push connection to settle.
// Any thread.
bool clientsBusy();
void setSettledObserver(std::function<void()> observer);

// A login on the broker that the service issued to this device.
struct BrokerLogin {
  std::string username;
  std::string password;
  bool operator==(const BrokerLogin&) const = default;
};

class PushClient {
 public:
  // The client of `host`, made on first use; the same object for the same host afterwards.
  static std::shared_ptr<PushClient> clientForHost(const std::string& host);

  ~PushClient();  // stops; pending completions get ErrorCode::stopped
  PushClient(const PushClient&) = delete;
  PushClient& operator=(const PushClient&) = delete;

  const std::string& host() const;
  // Stored and reported; where the client connects is settled as PushConfiguration.h says.
  void setCustomHostEnabled(bool enabled);
  bool customHostEnabled() const;

  void start();  // connects (asynchronously) and keeps reconnecting
  // Disconnects and stays so until the next start(). Pending operations fail with `stopped`; the
  // wanted state is kept and applied again after a start.
  void stop();
  bool isConnected() const;
  // The broker login to connect with instead of the app key and secret (absent: those again). A
  // change takes effect at once: a connection made, or being made, with the other login is dropped
  // and made again. A broker that refuses a login (bad user name or password, not authorised) is not
  // asked again with it: the client waits for another login, a stop() and start(), or a change of
  // network.
  void setBrokerLogin(std::optional<BrokerLogin> login);
  // Told of each connection that comes up and each that is lost (client's thread). One handler.
  void setConnectionHandler(ConnectionHandler handler);
  // Why the last connection attempt failed or the last connection was lost; empty after a success.
  std::string lastConnectionError() const;
  // The MQTT client id: the percent-encoded app key, ":" and the device's identifier.
  std::string clientIdentifier() const;
  const std::string& deviceIdentifier() const;
  // How many times the client's thread has woken so far (its connection's traffic, a request from
  // another thread, a due time: the keep-alive's ping, a retry, a time-out). An idle connection wakes
  // it only for the ping. Any thread.
  std::uint64_t wakeUps() const;

  // Registers the app on this device, with the remote-notification token when there is one.
  void bindApp(std::optional<Bytes> token, Completion completion);
  // Binds the user (replacing another bound one) and subscribes its topics of every bound service.
  void bindUser(const std::string& userId, Completion completion);
  // Unbinds the user when it is the bound one (else ErrorCode::notBound). Its record speaks for the
  // broker login it goes under: one the broker has not confirmed when setBrokerLogin changes the login
  // is not sent under the new one and ends with ErrorCode::loginReplaced; one not confirmed when the
  // broker then refuses that login (revoked at the sign-out) ends with ErrorCode::loginRefused: the
  // binding ended with the login.
  void unbindUser(const std::string& userId, Completion completion);
  void unbindApp(Completion completion);
  // Subscribes the service's topics of this device and of the bound user. `deliveries` receives
  // every delivery for the service until it is unbound (binding again replaces the handler).
  void bindService(const std::string& serviceId, Completion completion, DeliveryHandler deliveries);
  void unbindService(const std::string& serviceId, Completion completion);
  // Sends `data` to the service, naming the user (none when absent or empty). Returns a request
  // identifier, which is also the last level of the upstream topic.
  std::string send(const Bytes& data, const std::string& serviceId, const std::optional<std::string>& userId,
                   Completion completion);

  struct Impl;

 private:
  friend bool clientsBusy();
  struct Private {};

 public:
  PushClient(Private, const std::string& host);

 private:
  std::shared_ptr<Impl> impl_;
};

// Test support / sandbox: drop all clients and the configuration (between tests); timing and limits
// back to their defaults. A client still held elsewhere keeps running until released.
void resetForTesting();

}  // namespace os::push
