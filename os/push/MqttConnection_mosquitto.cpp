#include "os/push/MqttConnection.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/x509.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <optional>
#include <system_error>

#include "os/net/NetSettings.h"

namespace os::push::detail {

namespace {

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string systemErrorText(int err) { return std::error_code(err, std::system_category()).message(); }

// Library answers that mean the connection is unusable rather than the request being wrong.
bool connectionGone(int rc) { return rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO; }

// The clock the library keeps its keep-alive times on (whole seconds of it): the boot-time clock
// where there is one, else the monotonic clock.
double libraryClock() {
  timespec ts{};
#ifdef CLOCK_BOOTTIME
  if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
#endif
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}
long long librarySeconds() { return static_cast<long long>(std::floor(libraryClock())); }

}  // namespace

struct MqttConnection::Impl {
  mosquitto* mosq = nullptr;
  bool up = false;
  int keepAlive = 0;
  std::string libraryError;  // the library's last error-level log line of this connection
  std::vector<MqttEvent>* sink = nullptr;  // where callbacks record, during service()
  std::vector<MqttEvent> early;            // recorded outside service() (none expected)
  // When the library last sent and received, as far as this side saw (whole seconds of
  // libraryClock, never later than the library's own times): its ping is due keepAlive seconds after
  // the earlier of the two. `pingSeenDue` is the second of the first loop run at or past that time:
  // the library pings in that run or, when its second turned just after ours, in the run a second
  // later; after that run both times are taken as that second.
  long long lastOut = 0;
  long long lastIn = 0;
  std::optional<long long> pingSeenDue;

  ~Impl() {
    if (mosq) mosquitto_destroy(mosq);
  }

  void record(MqttEvent e) {
    if (e.type == MqttEvent::connect && e.rc == 0) up = true;
    if (e.type == MqttEvent::disconnect) up = false;
    (sink ? *sink : early).push_back(std::move(e));
  }

  std::string describe(int rc, int err) const {
    std::string text = rc == MOSQ_ERR_ERRNO ? systemErrorText(err) : std::string(mosquitto_strerror(rc));
    if (rc == MOSQ_ERR_KEEPALIVE) {
      text = "no answer from the broker within the keep-alive (" + std::to_string(keepAlive) +
             " s): the connection is taken as lost";
    }
    if (!libraryError.empty()) text += " (" + libraryError + ")";
    return text;
  }

  // A packet handed to the library is written at once (or, when the socket is full, later: then
  // the time taken here is the earlier one, which keeps the ping in time).
  MqttResult sent(int rc, long long at, std::string& failure) {
    if (rc == MOSQ_ERR_SUCCESS) lastOut = std::max(lastOut, at);
    return result(rc, failure);
  }

  MqttResult result(int rc, std::string& failure) const {
    if (rc == MOSQ_ERR_SUCCESS) return MqttResult::ok;
    if (connectionGone(rc)) return MqttResult::connectionGone;
    failure = mosquitto_strerror(rc);
    return MqttResult::refused;
  }

  static Impl& self(void* obj) { return *static_cast<Impl*>(obj); }
  static void onConnect(mosquitto*, void* obj, int rc, int flags) {
    MqttEvent e;
    e.type = MqttEvent::connect;
    e.rc = rc;
    e.sessionPresent = (flags & 1) != 0;
    self(obj).record(std::move(e));
  }
  static void onDisconnect(mosquitto*, void* obj, int rc) {
    MqttEvent e;
    e.type = MqttEvent::disconnect;
    e.rc = rc;
    self(obj).record(std::move(e));
  }
  static void onPublish(mosquitto*, void* obj, int mid) {
    MqttEvent e;
    e.type = MqttEvent::publish;
    e.mid = mid;
    self(obj).record(std::move(e));
  }
  static void onSubscribe(mosquitto*, void* obj, int mid, int count, const int* granted) {
    MqttEvent e;
    e.type = MqttEvent::subscribe;
    e.mid = mid;
    for (int i = 0; i < count; ++i) e.refused = e.refused || granted[i] > 2;  // 0x80: failure
    self(obj).record(std::move(e));
  }
  static void onUnsubscribe(mosquitto*, void* obj, int mid) {
    MqttEvent e;
    e.type = MqttEvent::unsubscribe;
    e.mid = mid;
    self(obj).record(std::move(e));
  }
  static void onMessage(mosquitto*, void* obj, const mosquitto_message* message) {
    MqttEvent e;
    e.type = MqttEvent::message;
    e.topic = message->topic ? message->topic : "";
    if (message->payload && message->payloadlen > 0) {
      e.payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    }
    e.retain = message->retain;
    self(obj).record(std::move(e));
  }
  static void onLog(mosquitto*, void* obj, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text) self(obj).libraryError = text;
  }
};

MqttConnection::MqttConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MqttConnection::~MqttConnection() = default;

std::unique_ptr<MqttConnection> MqttConnection::open(const MqttEndpoint& endpoint, std::string& failure) {
  initLibrary();
  auto impl = std::make_unique<Impl>();
  // A persistent session: the broker keeps our subscriptions and queues what arrives for them while
  // the device is away, and hands it over when the same client id connects again.
  impl->mosq = mosquitto_new(endpoint.clientId.c_str(), false, impl.get());
  if (!impl->mosq) {
    failure = "the MQTT client could not be made";
    return nullptr;
  }
  mosquitto* mosq = impl->mosq;
  mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_username_pw_set(mosq, endpoint.username.c_str(), endpoint.password ? endpoint.password->c_str() : nullptr);
  mosquitto_connect_with_flags_callback_set(mosq, &Impl::onConnect);
  mosquitto_disconnect_callback_set(mosq, &Impl::onDisconnect);
  mosquitto_publish_callback_set(mosq, &Impl::onPublish);
  mosquitto_subscribe_callback_set(mosq, &Impl::onSubscribe);
  mosquitto_unsubscribe_callback_set(mosq, &Impl::onUnsubscribe);
  mosquitto_message_callback_set(mosq, &Impl::onMessage);
  mosquitto_log_callback_set(mosq, &Impl::onLog);
  if (endpoint.tls) {
    // The system's authorities plus the network layer's extra CA file; the broker's name is checked.
    auto extra = os::net::extraCAFile();
    mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    int rc = mosquitto_tls_set(mosq, extra ? extra->c_str() : nullptr, extra ? nullptr : X509_get_default_cert_dir(),
                               nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(mosq, false);
    if (rc != MOSQ_ERR_SUCCESS) {
      failure = "the trusted CA file cannot be used: " + (extra ? extra->string() : std::string("-"));
      return nullptr;
    }
  }
  impl->keepAlive = endpoint.keepAlive;
  impl->lastOut = impl->lastIn = librarySeconds();
  int rc = mosquitto_connect_async(mosq, endpoint.address.c_str(), endpoint.port, endpoint.keepAlive);
  int err = errno;
  if (rc != MOSQ_ERR_SUCCESS) {
    failure = impl->describe(rc, err);
    return nullptr;
  }
  return std::unique_ptr<MqttConnection>(new MqttConnection(std::move(impl)));
}

void MqttConnection::sayGoodbye() {
  if (!impl_->up) return;
  mosquitto_disconnect(impl_->mosq);
  mosquitto_loop(impl_->mosq, 0, 1);  // hand the DISCONNECT to the socket
}

std::optional<std::string> MqttConnection::service(int wakeFd, int timeoutMs, bool connecting,
                                                   std::vector<MqttEvent>& events) {
  mosquitto* mosq = impl_->mosq;
  impl_->sink = &events;
  for (auto& e : impl_->early) events.push_back(std::move(e));
  impl_->early.clear();
  int rc = MOSQ_ERR_SUCCESS;
  if (connecting) {
    // The library's own wait knows the states of a connection being made (TCP, TLS handshake);
    // nothing from other threads needs this thread before the connection is up.
    rc = mosquitto_loop(mosq, std::min(timeoutMs < 0 ? 50 : timeoutMs, 50), 1);
  } else {
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {mosquitto_socket(mosq), POLLIN, 0}};
    if (mosquitto_want_write(mosq)) fds[1].events = static_cast<short>(fds[1].events | POLLOUT);
    ::poll(fds, 2, timeoutMs);
    auto firstEvent = events.size();
    long long now = librarySeconds();
    rc = mosquitto_loop(mosq, 0, 1);
    if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) impl_->lastIn = now;
    if (fds[1].revents & POLLOUT) impl_->lastOut = now;
    for (auto i = firstEvent; i < events.size(); ++i) {
      if (events[i].type == MqttEvent::message) impl_->lastOut = now;  // its acknowledgement went out
    }
    if (impl_->keepAlive > 0) {
      long long due = std::min(impl_->lastOut, impl_->lastIn) + impl_->keepAlive;
      if (impl_->pingSeenDue && now >= *impl_->pingSeenDue + 1) {
        impl_->lastOut = std::max(impl_->lastOut, *impl_->pingSeenDue);
        impl_->lastIn = std::max(impl_->lastIn, *impl_->pingSeenDue);
        impl_->pingSeenDue.reset();
      } else if (!impl_->pingSeenDue && now >= due) {
        impl_->pingSeenDue = now;
      }
    }
  }
  int err = errno;
  impl_->sink = nullptr;
  if (rc == MOSQ_ERR_SUCCESS) return std::nullopt;
  return impl_->describe(rc, err);
}

int MqttConnection::keepAliveWaitMs() const {
  if (!impl_->up || impl_->keepAlive <= 0) return -1;
  long long at = impl_->pingSeenDue ? *impl_->pingSeenDue + 1
                                    : std::min(impl_->lastOut, impl_->lastIn) + impl_->keepAlive;
  double ms = (static_cast<double>(at) - libraryClock()) * 1000 + 5;  // just past the library's second
  return static_cast<int>(std::clamp(std::ceil(ms), 0.0, 3600000.0));
}

MqttResult MqttConnection::publish(const std::string& topic, const std::string& payload, bool retain, int& mid,
                                   std::string& failure) {
  long long sent = librarySeconds();
  int rc = payload.size() > static_cast<std::size_t>(MQTT_MAX_PAYLOAD)
               ? MOSQ_ERR_PAYLOAD_SIZE
               : mosquitto_publish(impl_->mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.empty() ? nullptr : payload.data(), 1, retain);
  return impl_->sent(rc, sent, failure);
}

MqttResult MqttConnection::subscribe(const std::vector<std::string>& filters, int& mid, std::string& failure) {
  long long sent = librarySeconds();
  std::vector<char*> list;
  for (const auto& f : filters) list.push_back(const_cast<char*>(f.c_str()));
  return impl_->sent(
      mosquitto_subscribe_multiple(impl_->mosq, &mid, static_cast<int>(list.size()), list.data(), 1, 0, nullptr),
      sent, failure);
}

MqttResult MqttConnection::unsubscribe(const std::vector<std::string>& filters, int& mid, std::string& failure) {
  long long sent = librarySeconds();
  std::vector<char*> list;
  for (const auto& f : filters) list.push_back(const_cast<char*>(f.c_str()));
  return impl_->sent(
      mosquitto_unsubscribe_multiple(impl_->mosq, &mid, static_cast<int>(list.size()), list.data(), nullptr), sent,
      failure);
}

std::string MqttConnection::lossReason(int cause, const std::optional<std::string>& loopFailure) const {
  // The library names a keep-alive loss only in its disconnect callback.
  if (loopFailure && cause != MOSQ_ERR_KEEPALIVE) return *loopFailure;
  return impl_->describe(cause == 0 ? MOSQ_ERR_CONN_LOST : cause, 0);
}

std::string MqttConnection::refusalReason(int connackCode) {
  return std::string("the broker refused the connection: ") + mosquitto_connack_string(connackCode);
}

}  // namespace os::push::detail
