#include "tools/sandbox/SyncServer.h"

#include "tools/sandbox/Broker.h"

#include <unistd.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <string_view>

#include "os/foundation/Text.h"
#include "tools/sandbox/Gateway.h"
#include "tools/sandbox/Orders.h"

namespace sandbox {

using os::storage::Statement;

namespace {

void ensureSchema(SandboxState& state) {
  state.databaseHandle()->exec(
      "CREATE TABLE IF NOT EXISTS sync_requests (request_id TEXT PRIMARY KEY, received INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS sync_follows (user_id TEXT NOT NULL, topic TEXT NOT NULL, PRIMARY KEY (user_id, topic));"
      "CREATE TABLE IF NOT EXISTS sync_changes (user_id TEXT NOT NULL, topic TEXT NOT NULL, sequence INTEGER NOT NULL, "
      "  uuid TEXT NOT NULL, method INTEGER NOT NULL, data TEXT, PRIMARY KEY (user_id, topic, sequence));"
      "CREATE TABLE IF NOT EXISTS sync_uplinks (id INTEGER PRIMARY KEY AUTOINCREMENT, device TEXT NOT NULL, "
      "  user_id TEXT NOT NULL, topic TEXT NOT NULL, local_id INTEGER NOT NULL, method INTEGER NOT NULL, data TEXT NOT NULL, "
      "  received INTEGER NOT NULL, UNIQUE (device, user_id, topic, local_id));"
      "CREATE TABLE IF NOT EXISTS sync_trail (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, "
      "  device TEXT NOT NULL, lat REAL, lon REAL, record TEXT NOT NULL, received INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS push_bindings (app TEXT NOT NULL, device TEXT NOT NULL, user_id TEXT NOT NULL, "
      "  bound INTEGER NOT NULL, PRIMARY KEY (app, device, user_id));");
  // A trail record is stored once per device: the same record again (a phone that sends it again
  // under a new request id) is the same point. A state folder made before this index held duplicates
  // keeps them and goes on without the index.
  state.databaseHandle()->exec(
      "CREATE UNIQUE INDEX IF NOT EXISTS sync_trail_once ON sync_trail (user_id, device, record);");
}

std::string decodeLevel(const std::string& level) { return os::text::percentDecode(level).value_or(level); }

// What the broker wrote on a device state record (docs/sandbox.md, "Push broker logins"): the login it
// marked it with (absent on the sandbox's own records) and whether it bears the records' seal. The
// first of each counts.
struct SyncRecordMark {
  std::optional<std::string> login;
  bool sealed = false;
};

SyncRecordMark recordMarkOf(const mosquitto_property* properties, const std::string& seal) {
  char* name = nullptr;
  char* value = nullptr;
  SyncRecordMark mark;
  std::optional<std::string> sealSeen;
  for (auto* p = mosquitto_property_read_string_pair(properties, MQTT_PROP_USER_PROPERTY, &name, &value, false); p;
       p = mosquitto_property_read_string_pair(p, MQTT_PROP_USER_PROPERTY, &name, &value, true)) {
    if (name && value && std::string_view(name) == "login" && !mark.login) mark.login = std::string(value);
    if (name && value && std::string_view(name) == "seal" && !sealSeen) sealSeen = std::string(value);
    std::free(name);
    std::free(value);
    name = value = nullptr;
  }
  mark.sealed = sealSeen && !seal.empty() && *sealSeen == seal;
  return mark;
}

std::string recordText(const os::Value& v, const char* key) {
  const os::Value& x = os::valueForKey(v, key);
  return x.is_string() ? x.get<std::string>() : (x.is_number() ? os::stringValue(x) : std::string());
}

std::optional<double> number(const os::Value& v, const char* key) {
  const os::Value& x = os::valueForKey(v, key);
  if (x.is_number()) return x.get<double>();
  if (x.is_string()) {
    char* end = nullptr;
    double d = std::strtod(x.get<std::string>().c_str(), &end);
    if (end && !*end && !x.get<std::string>().empty()) return d;
  }
  return std::nullopt;
}

os::Value response(const std::string& userId, int type, const os::Value& data, const std::optional<std::string>& topic) {
  os::Value content = {{"user_id", userId}, {"data", data}};
  if (topic) content["topic"] = *topic;
  return {{"protocol", "ksy"}, {"version", "1.0"}, {"content", {{"response_type", type}, {"response_content", content}}}};
}

}  // namespace

std::int64_t syncSequence(SandboxState& state, const std::string& userId, const std::string& topic) {
  auto lock = state.lock();
  ensureSchema(state);
  auto s = state.databaseHandle()->prepare("SELECT MAX(sequence) FROM sync_changes WHERE user_id = ? AND topic = ?");
  s->bind(1, userId);
  s->bind(2, topic);
  return s->step() == Statement::Result::Row && !s->isNull(0) ? s->int64(0) : 0;
}

std::vector<std::string> syncFollowedTopics(SandboxState& state, const std::string& userId) {
  auto lock = state.lock();
  ensureSchema(state);
  std::vector<std::string> out;
  auto s = state.databaseHandle()->prepare("SELECT topic FROM sync_follows WHERE user_id = ? ORDER BY topic");
  s->bind(1, userId);
  while (s->step() == Statement::Result::Row) out.push_back(s->text(0));
  return out;
}

std::vector<TrailPoint> trailPoints(SandboxState& state, const std::string& userId) {
  auto lock = state.lock();
  ensureSchema(state);
  std::vector<TrailPoint> out;
  auto s = state.databaseHandle()->prepare(
      "SELECT user_id, device, lat, lon, received, record FROM sync_trail WHERE user_id = ? ORDER BY id");
  s->bind(1, userId);
  while (s->step() == Statement::Result::Row) {
    TrailPoint p{s->text(0), s->text(1), std::nullopt, std::nullopt, s->int64(4), s->text(5)};
    if (!s->isNull(2)) p.latitude = s->float64(2);
    if (!s->isNull(3)) p.longitude = s->float64(3);
    out.push_back(p);
  }
  return out;
}

std::vector<os::Value> uplinkedRecords(SandboxState& state, const std::string& userId) {
  auto lock = state.lock();
  ensureSchema(state);
  std::vector<os::Value> out;
  auto s = state.databaseHandle()->prepare(
      "SELECT id, device, topic, local_id, method, data FROM sync_uplinks WHERE user_id = ? ORDER BY id");
  s->bind(1, userId);
  while (s->step() == Statement::Result::Row) {
    out.push_back({{"uuid", std::to_string(s->int64(0))},
                   {"device", s->text(1)},
                   {"topic", s->text(2)},
                   {"local_id", s->int64(3)},
                   {"method", s->int64(4)},
                   {"data", s->text(5)}});
  }
  return out;
}

os::Value syncTopicData(SandboxState& state, const std::string& userId, const std::string& topic) {
  auto lock = state.lock();
  ensureSchema(state);
  os::Value out = os::Value::object();
  auto s = state.databaseHandle()->prepare(
      "SELECT uuid, method, data FROM sync_changes WHERE user_id = ? AND topic = ? ORDER BY sequence");
  s->bind(1, userId);
  s->bind(2, topic);
  while (s->step() == Statement::Result::Row) {
    if (s->int64(1) == 3) {
      out.erase(s->text(0));
    } else {
      out[s->text(0)] = os::parseJSON(s->text(2));
    }
  }
  return out;
}

SyncServer::SyncServer(SandboxState& state, int brokerPort, BrokerLogin login, RequestLog& log,
                       std::vector<std::string> appKeys)
    : state_(state),
      port_(brokerPort),
      login_(std::move(login)),
      seal_(Broker::recordSeal(login_)),
      log_(log),
      appKeys_(std::move(appKeys)) {
  auto lock = state_.lock();
  // A state folder made when a device held one binding keeps its rows in the table keyed per courier.
  auto db = state_.databaseHandle();
  auto old = db->prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'push_bindings'");
  if (old && old->step() == Statement::Result::Row && old->text(0).find("PRIMARY KEY (app, device))") != std::string::npos) {
    old.reset();
    db->transaction([&] {
      return db->exec("ALTER TABLE push_bindings RENAME TO push_bindings_per_device;") &&
             db->exec("CREATE TABLE push_bindings (app TEXT NOT NULL, device TEXT NOT NULL, user_id TEXT NOT NULL, "
                      "  bound INTEGER NOT NULL, PRIMARY KEY (app, device, user_id));") &&
             db->exec("INSERT INTO push_bindings SELECT app, device, user_id, bound FROM push_bindings_per_device;") &&
             db->exec("DROP TABLE push_bindings_per_device;");
    });
  }
  ensureSchema(state_);
}

SyncServer::~SyncServer() { stop(); }

bool SyncServer::start(std::string* error) {
  static bool once = [] {
    mosquitto_lib_init();
    return true;
  }();
  (void)once;
  // One stable id and a persistent session: the broker keeps the subscription and queues what comes
  // while the server is away.
  client_ = mosquitto_new("courier-sandbox-sync", false, this);
  if (!client_) {
    if (error) *error = "cannot make the sync server's MQTT client";
    return false;
  }
  // MQTT 5: the broker marks each device state record with the login that wrote it, as a user property.
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_username_pw_set(client_, login_.username.c_str(), login_.password.c_str());
  mosquitto_reconnect_delay_set(client_, 1, 2, false);
  mosquitto_connect_callback_set(client_, [](mosquitto* m, void* obj, int rc) {
    auto* self = static_cast<SyncServer*>(obj);
    {
      std::lock_guard lock(self->mutex_);
      self->connected_ = rc == 0;
    }
    if (rc == 0) {
      mosquitto_subscribe(m, nullptr, "push/v1/+/up/marlo/#", 1);
      // Which device bound which courier (retained records: all of them at once on subscribing).
      mosquitto_subscribe(m, nullptr, "push/v1/+/state/+/user", 1);
    }
  });
  mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* obj, int) {
    auto* self = static_cast<SyncServer*>(obj);
    std::lock_guard lock(self->mutex_);
    self->connected_ = false;
  });
  mosquitto_message_v5_callback_set(client_, [](mosquitto*, void* obj, const mosquitto_message* message,
                                                 const mosquitto_property* properties) {
    auto* self = static_cast<SyncServer*>(obj);
    std::string payload(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    auto levels = os::text::split(message->topic, "/");
    if (levels.size() == 6 && levels[3] == "state" && levels[5] == "user") {
      // A record without the seal did not come through the devices' listener as a record (a last will)
      // nor from the sandbox itself: whatever mark it bears, it speaks for nobody.
      SyncRecordMark mark = recordMarkOf(properties, self->seal_);
      if (!mark.sealed) {
        self->log_.write("MQTT", "push.bind " + decodeLevel(levels[4]), "refused (the record does not bear the broker's seal)", 0);
        return;
      }
      self->handleBinding(message->topic, payload, message->retain, nowMillis(), mark.login);
    } else {
      self->handle(message->topic, payload);
    }
  });
  // With MQTT 5 a session ends with its connection unless the connection asks for more: this one never
  // expires (the library sends the same with each reconnection).
  mosquitto_property* connectProperties = nullptr;
  mosquitto_property_add_int32(&connectProperties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, UINT32_MAX);
  int rc = mosquitto_connect_bind_v5(client_, "127.0.0.1", port_, 20, nullptr, connectProperties);
  mosquitto_property_free_all(&connectProperties);
  if (rc != MOSQ_ERR_SUCCESS || mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    if (error) *error = "the sync server cannot reach the broker on port " + std::to_string(port_);
    mosquitto_destroy(client_);
    client_ = nullptr;
    return false;
  }
  return true;
}

void SyncServer::stop() {
  if (!client_) return;
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
  client_ = nullptr;
}

bool SyncServer::isConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

bool SyncServer::publish(const std::string& topic, const os::Value& envelope) {
  if (!client_) return false;
  std::string payload = os::jsonText(envelope);
  return mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false) ==
         MOSQ_ERR_SUCCESS;
}

os::Value SyncServer::sequencesOf(const std::string& userId, const std::vector<std::string>& topics) {
  os::Value out = os::Value::array();
  // Only topics with data: a topic without a change has nothing to sync, and announcing it as "0"
  // would only make a phone ask about it.
  for (const auto& t : topics) {
    std::int64_t sequence = syncSequence(state_, userId, t);
    if (sequence > 0) out.push_back({{"topic", t}, {"sequence", std::to_string(sequence)}});
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> SyncServer::handle(const std::string& topic, const std::string& payload) {
  auto started = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, std::string>> replies;
  auto logLine = [&](const std::string& what, const std::string& verdict) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log_.write("MQTT", what, verdict, ms);
  };
  auto levels = os::text::split(topic, "/");
  if (levels.size() != 8 || levels[0] != "push" || levels[1] != "v1" || levels[3] != "up" || levels[4] != "marlo") {
    logLine("marlo", "dropped (not an upstream topic of marlo)");
    return replies;
  }
  std::string app = decodeLevel(levels[2]), device = decodeLevel(levels[5]), user = decodeLevel(levels[6]);
  std::string requestId = levels[7];
  bool ok = false;
  os::Value envelope = os::parseJSON(payload, &ok);
  const os::Value& content = os::valueForKey(envelope, "content");
  const os::Value& parameter = os::valueForKey(content, "request_parameter");
  long long type = os::longLongValue(os::valueForKey(content, "request_type"));
  std::string what = "marlo.request." + std::to_string(type);
  std::string why;
  if (!ok || !envelope.is_object()) why = "not JSON";
  else if (recordText(envelope, "protocol") != "ksy") why = "protocol is not ksy";
  else if (!os::valueForKey(envelope, "version").is_string() || recordText(envelope, "version") != "1.0") why = "version is not \"1.0\"";
  else if (recordText(parameter, "group") != "cpsdk_ios_" + app + "_v1") why = "group is not this app's";
  else if (user.empty() || recordText(parameter, "user_id") != user) why = "user_id is not the upstream topic's user";
  if (!why.empty()) {
    logLine(what, "dropped (" + why + ")");
    return replies;
  }

  auto lock = state_.lock();
  auto db = state_.databaseHandle();
  // Each request once: QoS 1 may hand a message over again after a restart.
  auto seen = db->prepare("INSERT OR IGNORE INTO sync_requests (request_id, received) VALUES (?, ?)");
  seen->bind(1, requestId);
  seen->bind(2, nowMillis());
  seen->execute();
  if (db->changes() == 0) {
    logLine(what, "dropped (request " + requestId + " handled before)");
    return replies;
  }
  const os::Value& data = os::valueForKey(parameter, "data");
  std::string downTopic = userPushTopic(app, user, "marlo", randomHex(8));
  auto topicsOf = [](const os::Value& list) {
    std::vector<std::string> out;
    if (list.is_array()) {
      for (const auto& e : list) {
        std::string t = recordText(e, "topic");
        if (!t.empty()) out.push_back(t);
      }
    }
    return out;
  };
  os::Value answer;
  switch (type) {
    case 1: {  // initialise: follow, answer the sequences
      auto topics = topicsOf(data);
      for (const auto& t : topics) {
        auto s = db->prepare("INSERT OR IGNORE INTO sync_follows (user_id, topic) VALUES (?, ?)");
        s->bind(1, user);
        s->bind(2, t);
        s->execute();
      }
      answer = response(user, 1, sequencesOf(user, topics), std::nullopt);
      break;
    }
    case 3: {  // sequences of every followed topic and of those asked about
      auto topics = syncFollowedTopics(state_, user);
      for (const auto& t : topicsOf(data)) {
        if (std::find(topics.begin(), topics.end(), t) == topics.end()) topics.push_back(t);
      }
      answer = response(user, 1, sequencesOf(user, topics), std::nullopt);
      break;
    }
    case 2: {  // sync: the children after the sequence the phone holds
      os::Value items = os::Value::array();
      if (data.is_array()) {
        for (const auto& e : data) {
          std::string t = recordText(e, "topic");
          if (t.empty()) continue;
          long long after = os::longLongValue(os::valueForKey(e, "sequence"));
          auto s = db->prepare(
              "SELECT sequence, uuid, method, data FROM sync_changes WHERE user_id = ? AND topic = ? AND sequence > ? "
              "ORDER BY sequence");
          s->bind(1, user);
          s->bind(2, t);
          s->bind(3, static_cast<std::int64_t>(after));
          os::Value children = os::Value::array();
          std::int64_t last = after;
          while (s->step() == Statement::Result::Row) {
            last = s->int64(0);
            children.push_back({{"uuid", s->text(1)}, {"method", s->int64(2)}, {"data", s->isNull(3) ? "" : s->text(3)}});
          }
          if (!children.empty()) items.push_back({{"topic", t}, {"sequence", std::to_string(last)}, {"childList", children}});
        }
      }
      answer = response(user, 2, items, std::nullopt);
      break;
    }
    case 4: {  // uplink: stored once per (device, user, topic, local id)
      std::string t = recordText(parameter, "topic");
      os::Value results = os::Value::array();
      if (data.is_array()) {
        for (const auto& item : data) {
          long long localId = os::longLongValue(os::valueForKey(item, "local_id"));
          long long method = os::longLongValue(os::valueForKey(item, "method"));
          bool parsed = false;
          os::Value record = os::parseJSON(recordText(item, "data"), &parsed);
          bool good = !t.empty() && localId > 0 && method >= 1 && method <= 3 && parsed && record.is_object();
          std::string uuid;
          if (good) {
            auto s = db->prepare(
                "INSERT OR IGNORE INTO sync_uplinks (device, user_id, topic, local_id, method, data, received) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)");
            s->bind(1, device);
            s->bind(2, user);
            s->bind(3, t);
            s->bind(4, static_cast<std::int64_t>(localId));
            s->bind(5, static_cast<std::int64_t>(method));
            s->bind(6, recordText(item, "data"));
            s->bind(7, nowMillis());
            s->execute();
            auto q = db->prepare("SELECT id FROM sync_uplinks WHERE device = ? AND user_id = ? AND topic = ? AND local_id = ?");
            q->bind(1, device);
            q->bind(2, user);
            q->bind(3, t);
            q->bind(4, static_cast<std::int64_t>(localId));
            if (q->step() == Statement::Result::Row) uuid = std::to_string(q->int64(0));
          }
          results.push_back({{"local_id", localId}, {"uuid", uuid}, {"result", {{"is_success", good && !uuid.empty()}}}});
        }
      }
      answer = response(user, 3, results, t);
      break;
    }
    case 5: {  // direct upload: the location topic's records become trail points
      std::string t = recordText(parameter, "topic");
      if (t == kLocationTopic) {
        os::Value records = data.is_array() ? data : os::Value::array({data});
        for (const auto& r : records) {
          if (!r.is_object()) continue;
          auto s = db->prepare(
              "INSERT OR IGNORE INTO sync_trail (user_id, device, lat, lon, record, received) VALUES (?, ?, ?, ?, ?, ?)");
          s->bind(1, user);
          s->bind(2, device);
          auto lat = number(r, "lat"), lon = number(r, "lon");
          lat ? s->bind(3, *lat) : s->bind(3, nullptr);
          lon ? s->bind(4, *lon) : s->bind(4, nullptr);
          s->bind(5, os::jsonText(r));
          s->bind(6, nowMillis());
          s->execute();
        }
      }
      break;
    }
    case 6: {  // uninitialise: unfollow
      for (const auto& t : topicsOf(data)) {
        auto s = db->prepare("DELETE FROM sync_follows WHERE user_id = ? AND topic = ?");
        s->bind(1, user);
        s->bind(2, t);
        s->execute();
      }
      break;
    }
    default:
      logLine(what, "dropped (unknown request type)");
      return replies;
  }
  if (!answer.is_null()) {
    publish(downTopic, answer);
    replies.emplace_back(downTopic, os::jsonText(answer));
  }
  logLine(what, "ok");
  return replies;
}

namespace {

// Ends the broker's persistent session of a client id: a connection under that id with a clean session
// makes the broker discard what the old session held (its subscriptions and its queue). Bounded.
bool cleanSession(int port, const BrokerLogin& login, const std::string& clientId) {
  mosquitto* client = mosquitto_new(clientId.c_str(), true, nullptr);
  if (!client) return false;
  mosquitto_username_pw_set(client, login.username.c_str(), login.password.c_str());
  struct Ack {
    int rc = -1;
  } ack;
  mosquitto_user_data_set(client, &ack);
  mosquitto_connect_callback_set(client, [](mosquitto*, void* obj, int rc) { static_cast<Ack*>(obj)->rc = rc; });
  bool ok = false;
  if (mosquitto_connect(client, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ack.rc < 0 && std::chrono::steady_clock::now() < deadline) {
      if (mosquitto_loop(client, 100, 1) != MOSQ_ERR_SUCCESS) break;
    }
    ok = ack.rc == 0;
    mosquitto_disconnect(client);
    mosquitto_loop(client, 100, 1);
  }
  mosquitto_destroy(client);
  return ok;
}

}  // namespace

std::optional<std::string> SyncServer::courierOfDeviceLogin(const std::string& app, const std::string& device,
                                                            const std::string& login) {
  // A device login is named `<app>-<device>-<courier>` (Broker::deviceSessionId), each part as the
  // broker's files hold it: the courier is what follows this device's prefix, if the name is that
  // courier's exactly.
  const std::string prefix = Broker::deviceSessionId(app, device, "");
  if (login.size() <= prefix.size() || login.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  auto courier = os::text::percentDecode(login.substr(prefix.size()));
  if (!courier || courier->empty() || Broker::deviceSessionId(app, device, *courier) != login) return std::nullopt;
  return courier;
}

void SyncServer::handleBinding(const std::string& topic, const std::string& payload, bool retained,
                               std::int64_t receivedAt, const std::optional<std::string>& writerLogin) {
  if (receivedAt == 0) receivedAt = nowMillis();
  auto levels = os::text::split(topic, "/");
  if (levels.size() != 6) return;
  std::string app = decodeLevel(levels[2]), device = decodeLevel(levels[4]);
  bool ok = false;
  os::Value record = payload.empty() ? os::Value() : os::parseJSON(payload, &ok);
  std::string user = ok ? recordText(record, "userId") : std::string();
  auto refuse = [&](const std::string& why) { log_.write("MQTT", "push.bind " + device, "refused (" + why + ")", 0); };
  // Whose record it is: the courier whose login the broker marked it with. The sandbox's own clients
  // write unmarked ones, which speak for the device's current login.
  std::optional<std::string> writer;
  if (writerLogin) {
    writer = courierOfDeviceLogin(app, device, *writerLogin);
    if (!writer) return refuse("the login " + *writerLogin + " is not one of this device's");
  }
  if (!user.empty()) {
    // A record binds only the courier who wrote it, over his own login.
    if (writer && *writer != user) return refuse("the record names " + user + ", but " + *writer + "'s login wrote it");
    if (!writer) {
      auto current = state_.deviceGrantUser(app, device);
      if (!current) return refuse("the record names " + user + ", but the device has no login");
      if (*current != user) return refuse("the record names " + user + ", but the device's current login is " + *current + "'s");
    }
  }
  if (user.empty()) {
    // The log-out of the courier whose login wrote it, and of nobody else: another courier's proofs,
    // binding and login on this device are his own and stay. An unmarked one is the log-out of the
    // device's current login when it came (one issued since, a sign-in after it, is not his).
    if (!writer) {
      auto current = state_.currentDeviceGrant(app, device, receivedAt);
      if (!current) return;
      writer = current->userId;
    }
    {
      auto lock = state_.lock();
      ensureSchema(state_);
      auto s = state_.databaseHandle()->prepare("DELETE FROM push_bindings WHERE app = ? AND device = ? AND user_id = ?");
      s->bind(1, app);
      s->bind(2, device);
      s->bind(3, *writer);
      s->execute();
      // His log-out on this device: the sign-in proofs of his account end with it.
      if (state_.databaseHandle()->changes() > 0) {
        if (auto courier = state_.courierByUserId(*writer)) {
          state_.endLoginProofs(courier->accountId);
          // And his access tokens, which would open new sessions for whoever kept a copy of one.
          if (int revoked = state_.revokeTokens(courier->accountId, receivedAt); revoked > 0) {
            log_.write("MQTT", "tokens of " + *writer, "revoked (its courier signed out)", 0);
          }
        }
      }
      // And so do his module sessions there: a copy of one kept by whoever held the phone is refused.
      if (int ended = state_.endSessions(*writer, device, receivedAt); ended > 0) {
        log_.write("MQTT", "sessions of " + *writer + " on " + device, "ended (its courier signed out)", 0);
      }
    }
    // The app sends nothing else at its log-out: his broker login on the device ends with it (one issued
    // after the record came stays).
    if (signedOut_) signedOut_(app, device, *writer, receivedAt);
    return;
  }
  std::vector<std::string> stale;
  {
    auto lock = state_.lock();
    ensureSchema(state_);
    auto db = state_.databaseHandle();
    auto before = db->prepare("SELECT 1 FROM push_bindings WHERE app = ? AND device = ? AND user_id = ?");
    before->bind(1, app);
    before->bind(2, device);
    before->bind(3, user);
    bool again = before->step() == Statement::Result::Row;
    auto s = db->prepare("INSERT OR REPLACE INTO push_bindings (app, device, user_id, bound) VALUES (?, ?, ?, ?)");
    s->bind(1, app);
    s->bind(2, device);
    s->bind(3, user);
    s->bind(4, nowMillis());
    s->execute();
    // A courier who signs in on a device (its first bind of him there; the same record again after a
    // reconnect is no sign-in) leaves his other devices' sessions behind: each would queue every
    // message for him, without end, and the broker writes its whole store at every change.
    if (retained || again) return;
    auto others = db->prepare("SELECT device FROM push_bindings WHERE app = ? AND user_id = ? AND device != ?");
    others->bind(1, app);
    others->bind(2, user);
    others->bind(3, device);
    while (others->step() == Statement::Result::Row) stale.push_back(others->text(0));
  }
  for (const auto& other : stale) {
    // The broker names a device's session after its login (Broker::deviceSessionId): his own there only.
    std::string clientId = Broker::deviceSessionId(app, other, user);
    bool cleaned = cleanSession(port_, login_, clientId);
    log_.write("MQTT", "push.session " + clientId, cleaned ? "cleaned (its courier signed in on another device)" : "not cleaned", 0);
  }
}

std::optional<std::int64_t> SyncServer::put(const std::string& userId, const std::string& topic, const std::string& uuid,
                                            const std::optional<std::string>& data, std::string* error) {
  if (userId.empty() || topic.empty() || uuid.empty()) {
    if (error) *error = "user, topic and uuid must not be empty";
    return std::nullopt;
  }
  if (data) {
    bool ok = false;
    os::parseJSON(*data, &ok);
    if (!ok) {
      if (error) *error = "the data is not JSON";
      return std::nullopt;
    }
  }
  std::int64_t sequence = 0;
  {
    auto lock = state_.lock();
    os::Value current = syncTopicData(state_, userId, topic);
    int method = !data ? 3 : (current.contains(uuid) ? 2 : 1);
    sequence = syncSequence(state_, userId, topic) + 1;
    auto s = state_.databaseHandle()->prepare(
        "INSERT INTO sync_changes (user_id, topic, sequence, uuid, method, data) VALUES (?, ?, ?, ?, ?, ?)");
    s->bind(1, userId);
    s->bind(2, topic);
    s->bind(3, sequence);
    s->bind(4, uuid);
    s->bind(5, static_cast<std::int64_t>(method));
    data ? s->bind(6, *data) : s->bind(6, nullptr);
    if (!s->execute()) {
      if (error) *error = "the change could not be stored";
      return std::nullopt;
    }
  }
  // The new sequence is announced; the phone then asks for what it lacks.
  os::Value announce = response(userId, 1, os::Value::array({{{"topic", topic}, {"sequence", std::to_string(sequence)}}}),
                                std::nullopt);
  for (const auto& app : appKeys_) publish(userPushTopic(app, userId, "marlo", randomHex(8)), announce);
  return sequence;
}

bool SyncServer::command(const std::string& userId, int commandType, std::string* error) {
  os::Value envelope = {{"protocol", "ksy"}, {"version", "1.0"}, {"content", {{"command_type", commandType}}}};
  bool ok = true;
  for (const auto& app : appKeys_) ok = publish(userPushTopic(app, userId, "marlo", randomHex(8)), envelope) && ok;
  if (!ok && error) *error = "the command could not be published";
  return ok;
}

}  // namespace sandbox
