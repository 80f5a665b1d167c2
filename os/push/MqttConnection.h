#pragma once
// Internal to os/push: one MQTT 3.1.1 connection to a broker (the transport under the push client).
// PushClient.cpp holds the operation queue and the state machine; it owns a connection while it is
// being made or is up, and uses it on the client's own thread only. The backend is named by the file
// that implements it (MqttConnection_mosquitto.cpp). Nothing outside os/push includes this header.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace os::push::detail {

struct MqttEndpoint {
  std::string address;
  int port = 0;
  bool tls = false;  // verified against the system's authorities and the network layer's extra CA
  std::string clientId;
  std::string username;
  std::optional<std::string> password;
  int keepAlive = 20;  // seconds
};

// What the broker did, in the order it happened.
struct MqttEvent {
  enum Type { connect, disconnect, publish, subscribe, unsubscribe, message } type = connect;
  int rc = 0;               // connect: the CONNACK code (0 accepted); disconnect: the library's cause
  int mid = 0;              // publish/subscribe/unsubscribe: the packet acknowledged
  bool refused = false;     // subscribe: the broker refused a filter
  bool sessionPresent = false;  // connect: the broker still had this client's session
  std::string topic;        // message
  std::string payload;      // message
  bool retain = false;      // message
};

enum class MqttResult {
  ok,              // handed to the connection; `mid` names the packet
  connectionGone,  // the connection is going: nothing was sent
  refused,         // the request itself is wrong (too large, malformed topic); `failure` says why
};

class MqttConnection {
 public:
  // Starts connecting (persistent session, QoS 1 throughout). Null with `failure` set when the
  // attempt cannot even be made.
  static std::unique_ptr<MqttConnection> open(const MqttEndpoint& endpoint, std::string& failure);
  ~MqttConnection();  // drops the connection without a goodbye
  MqttConnection(const MqttConnection&) = delete;
  MqttConnection& operator=(const MqttConnection&) = delete;

  // Sends DISCONNECT (when up) before the connection is dropped.
  void sayGoodbye();
  // While connecting: the library's own short wait. Up: waits up to `timeoutMs` for the socket or
  // `wakeFd`. Then lets the library work, appending what happened to `events`. Returns why the
  // connection broke, when it did.
  std::optional<std::string> service(int wakeFd, int timeoutMs, bool connecting, std::vector<MqttEvent>& events);
  // Up: milliseconds until the library must run again to keep the connection alive (its ping is due
  // a keep-alive after the earlier of the last packet sent and the last received); -1 otherwise.
  int keepAliveWaitMs() const;

  MqttResult publish(const std::string& topic, const std::string& payload, bool retain, int& mid,
                     std::string& failure);
  MqttResult subscribe(const std::vector<std::string>& filters, int& mid, std::string& failure);
  MqttResult unsubscribe(const std::vector<std::string>& filters, int& mid, std::string& failure);

  // Why the connection ended, from a disconnect event's cause (a keep-alive loss is named as such)
  // and what the loop reported.
  std::string lossReason(int cause, const std::optional<std::string>& loopFailure) const;
  static std::string refusalReason(int connackCode);

  struct Impl;

 private:
  explicit MqttConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace os::push::detail
