/*
 * Starts one sandbox from a state folder and then carries out the server-side changes asked of it.
 * The start goes in order of need: database and orders, certificates, app secrets and control
 * token, then broker, gateway, object store and control service on their ports, then the sync
 * server's connection, and sandbox.json at the end. Later an order or message is stored first and
 * then published through the broker, once for each app key. For broker logins the state holds the
 * record: after a change the broker is handed the whole list again, read under the state's lock.
 */
#include "tools/sandbox/Sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "os/foundation/AppHome.h"
#include "os/foundation/Encoding.h"
#include "os/security/Digest.h"
#include "tools/sandbox/OrderLife.h"

namespace sandbox {

namespace fs = std::filesystem;

// The names signing-secrets.json and control.token are spelled out again in start, in the paths
// put into sandbox.json, so a name changed here has to change there too.
fs::path infoFile(const fs::path& stateDir) { return stateDir / "sandbox.json"; }
fs::path stateFile(const fs::path& stateDir) { return stateDir / "sandbox.db"; }
fs::path secretsFile(const fs::path& stateDir) { return stateDir / "signing-secrets.json"; }
fs::path tokenFile(const fs::path& stateDir) { return stateDir / "control.token"; }

namespace {

// Both the making and the checking of a phone's token go through this one function. A change of
// the fixed text ends every phone token already handed out.
std::string phoneControlMac(const std::string& controlToken, std::int64_t accountId) {
  return os::hexEncode(os::security::hmacSha256(controlToken, "courier-sandbox phone control " + std::to_string(accountId)));
}

}  // namespace

// Account 42 gives "phone-42-" and then the MAC in hex. Hex digits contain no dash, so the dash
// after the id separates the two parts without doubt when the token is read back.
std::string phoneControlToken(const std::string& controlToken, std::int64_t accountId) {
  return "phone-" + std::to_string(accountId) + "-" + phoneControlMac(controlToken, accountId);
}

// The account id is read out of the text, the MAC is computed anew for it and compared with the
// one presented. Until that comparison has passed, the id is only a claim.
std::optional<std::int64_t> phoneControlAccount(const std::string& controlToken, const std::string& presented) {
  constexpr std::string_view kPrefix = "phone-";
  // An empty control token is no key to check against, so nothing is accepted. A text shorter than
  // the prefix compares as different and is refused here too.
  if (controlToken.empty() || presented.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  auto dash = presented.find('-', kPrefix.size());
  // For "phone-42-ab" the dash is at 8 and the id is the 8 - 6 = 2 characters from 6, "42".
  // Without a second dash the id comes out empty and is refused below, so dash + 1 is only used
  // when there is a dash.
  std::string digits = presented.substr(kPrefix.size(), dash == std::string::npos ? 0 : dash - kPrefix.size());
  // Eighteen digits fit into 64 bits, so std::stoll cannot overflow and throw. A leading zero is
  // refused, which leaves each account a single spelling: "42" passes, "042" and "0" do not.
  if (digits.empty() || digits.size() > 18 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  std::int64_t account = std::stoll(digits);
  std::string expected = phoneControlMac(controlToken, account), mac = presented.substr(dash + 1);
  // The loop below indexes both strings by the length of one, so the lengths have to be equal
  // first.
  if (mac.size() != expected.size()) return std::nullopt;
  unsigned char differs = 0;
  // The differences are gathered over the whole length instead of stopping at the first, so the
  // time taken does not tell how many leading characters were right.
  for (std::size_t i = 0; i < mac.size(); ++i) differs |= static_cast<unsigned char>(mac[i] ^ expected[i]);
  if (differs != 0) return std::nullopt;
  return account;
}

// The temporary file lies beside the target, so the rename stays within one file system and
// replaces the old file in one step: a reader finds the whole old text or the whole new one. After
// a failure the old file is still there.
bool writeFileAtomically(const fs::path& file, const std::string& text, int mode) {
  fs::path tmp = file.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The mode given to open is narrowed by the umask and has no effect on a temporary file left
  // from before, so it is set again before any text goes in. A write of fewer bytes than asked
  // counts as failed, and fsync puts the text on disk before the rename makes it visible.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // The close stands on the left so that the descriptor is closed even when an earlier step has
  // failed.
  ok = (::close(fd) == 0) && ok;
  std::error_code ec;
  if (ok) fs::rename(tmp, file, ec);
  if (!ok || ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// The built-in keys are filled in first and replaced one by one, so the result has exactly three
// entries. A gateway.json that names a key for "1" only changes that one; an absent or empty
// appKey leaves the built-in key.
std::map<std::string, std::string> appKeysOf(const fs::path& resources) {
  std::map<std::string, std::string> keys = {{"0", "60718295"}, {"1", "85063027"}, {"2", "7302"}};
  if (auto text = os::AppHome::readFile(resources / "settings" / "gateway.json")) {
    os::Value settings = os::parseJSON(*text);
    const os::Value& envs = os::valueForKey(settings, "environments");
    for (const auto& env : {"0", "1", "2"}) {
      if (auto key = os::optionalString(os::valueForKey(envs, env), "appKey"); key && !key->empty()) keys[env] = *key;
    }
  }
  return keys;
}

namespace {

// The servers' roles whose ports a state folder keeps ("port.<role>"): the broker's two listeners (the
// devices' and the sandbox's own clients'), the gateway, the object store and the control calls.
constexpr const char* kPortRoles[] = {"mqtt", "mqtt-service", "gateway", "objectstore", "control"};

// 0 stands for no port kept yet; the callers test for more than 0.
int keptPort(SandboxState& state, const std::string& role) {
  return static_cast<int>(os::longLongValue(state.setting("port." + role).value_or("0")));
}

// The ports the other roles keep: a port found anew for one role is none of them, so that a server
// started early cannot take the port a later one keeps.
std::vector<int> portsKeptBesides(SandboxState& state, const std::string& role) {
  std::vector<int> out;
  for (const char* other : kPortRoles) {
    if (other != role && keptPort(state, other) > 0) out.push_back(keptPort(state, other));
  }
  return out;
}

// The kept port of a role when it is still free, else a free one; kept for the next start.
int choosePort(SandboxState& state, const std::string& role, int requested) {
  // A requested port goes before the kept one.
  int port = freeLoopbackPort(requested > 0 ? requested : keptPort(state, role), portsKeptBesides(state, role));
  // A requested port is taken as it is or not at all: when another comes back, the answer is 0 and
  // the kept port stays unchanged.
  if (requested > 0 && port != requested) return 0;
  // A requested port is kept too, so a later start that asks for none tries it first. It is stored
  // before the server has bound it; when the binding fails, the next attempt begins from this port
  // and moves on if it is taken.
  if (port > 0) state.setSetting("port." + role, std::to_string(port));
  return port;
}

}  // namespace

// Each server is stored in the object before it is started, so a return on failure destroys the
// object, and its destructor stops whatever runs by then.
std::unique_ptr<Sandbox> Sandbox::start(const ServeOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Sandbox> {
    if (error) *error = why;
    return nullptr;
  };
  // The constructor is private, out of reach of std::make_unique.
  std::unique_ptr<Sandbox> s(new Sandbox());
  s->options_ = options;
  const fs::path& dir = options.stateDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);

  std::string why;
  // The clock is stopped before the state is opened and the orders are made, so that what they
  // read of it is already the given time.
  if (options.clockAtMs) stopClockAt(*options.clockAtMs);
  s->state_ = SandboxState::open(stateFile(dir), &why);
  if (!s->state_) return fail(why);
  // The seed has to be stored before the fixture orders are made, since they follow it. Without
  // one, the seed of an earlier start stays in the settings.
  if (options.seed) s->state_->setSetting("orders.seed", *options.seed);
  ensureFixtureOrders(*s->state_);
  ensureOrderLifeTables(*s->state_);
  auto certificates = ensureCertificates(dir, &why);
  if (!certificates) return fail(why);
  std::vector<std::string> keys;
  auto appKeys = appKeysOf(options.resources);
  for (const auto& [env, key] : appKeys) keys.push_back(key);
  auto secrets = AppSecrets::ensure(secretsFile(dir), keys, &why);
  if (!secrets) return fail(why);
  s->secrets_ = *secrets;

  // The control token: random, readable by this user only, the same across restarts.
  auto token = os::AppHome::readFile(tokenFile(dir));
  // A token under 32 characters counts as none and is replaced. The phones' tokens are computed
  // from this one, so those handed out under the old token no longer match.
  if (!token || token->size() < 32) {
    token = randomHex(24);
    if (token->empty() || !writeFileAtomically(tokenFile(dir), *token, 0600)) {
      return fail("cannot write " + tokenFile(dir).string());
    }
  }
  s->controlToken_ = *token;

  // A port found free can be taken by someone else (the local end of an outgoing connection, say)
  // before the server binds it: a port that was not asked for is chosen again a few times.
  auto startOn = [&](const std::string& role, int requested, const std::function<bool(int)>& serve) {
    // A port asked for gets one attempt, any other up to five. The reason of the last failure is
    // left in why by the serve function, and the callers below report it from there.
    for (int attempt = 1;; ++attempt) {
      int port = choosePort(*s->state_, role, requested);
      if (!port) {
        why = "the requested " + role + " port is busy";
        return 0;
      }
      if (serve(port)) return port;
      if (requested > 0 || attempt == 5) return 0;
    }
  };
  // The broker's login of the sandbox itself: made once, kept with the state; each simulated phone gets
  // its own from app-settings, and devices theirs at module login.
  auto brokerLogin = [&](const std::string& username, const std::string& key) {
    auto password = s->state_->setting(key);
    if (!password || password->size() < 32) {
      password = randomHex(24);
      s->state_->setSetting(key, *password);
    }
    return BrokerLogin{username, *password};
  };
  // Made outside the attempts below, so each of them and the sync server use the same login.
  BrokerLogin service = brokerLogin("courier-sandbox", "broker.service.password");
  // One login every phone shared, which read everybody's texts, is no longer admitted.
  s->state_->database().exec("DELETE FROM settings WHERE key = 'broker.phone.password'");
  int mqttPort = startOn("mqtt", options.mqttPort, [&](int port) {
    // A further attempt replaces the broker of the one before, so its service port and grants have
    // to be set anew each time.
    s->broker_ = std::make_unique<Broker>(dir / "mosquitto", port, service);
    // The device port of this attempt is already kept as "mqtt", so it is among the ports the
    // second listener avoids.
    s->broker_->chooseServicePort(keptPort(*s->state_, "mqtt-service"), portsKeptBesides(*s->state_, "mqtt-service"));
    std::string grantError;
    // The grants of earlier runs are handed over before the broker starts, so that devices and
    // phones holding such a login are known from its first connection on.
    if (!s->broker_->setDeviceGrants(s->state_->deviceGrants(), &grantError) ||
        !s->broker_->setPhoneGrants(s->state_->phoneGrants(), &grantError)) {
      why = grantError;
      return false;
    }
    return s->broker_->start(&why);
  });
  if (!mqttPort) return fail(why);
  // The broker may have settled on another service port than the kept one, so the port it really
  // uses is stored after the start.
  s->state_->setSetting("port.mqtt-service", std::to_string(s->broker_->servicePort()));
  // The gateway, sync server and object store hold on to this log, so it is made before them; as
  // an earlier member of the class it is also destroyed after them.
  s->log_ = std::make_unique<RequestLog>(dir / "requests.log", options.echoRequests);
  int gatewayPort = startOn("gateway", options.gatewayPort, [&](int port) {
    s->gateway_ = std::make_unique<Gateway>(*s->state_, defaultApis(), s->secrets_, *s->log_, dir);
    // SMS reach the simulated phone of the mobile through the broker (docs/sandbox.md, SMS), whose
    // login reads the numbers bound to its account as they are when the text goes.
    Sandbox* sandbox = s.get();
    // The callbacks hold the plain pointer because the local s is gone once start returns, while
    // the object it owned stays at the same address.
    s->gateway_->setSmsSink([sandbox](const std::string& mobile, const std::string& text) {
      std::string error;
      // When the numbers cannot be read again the text is still published, to phones whose logins
      // the broker read earlier.
      if (!sandbox->refreshPhoneGrants(&error)) sandbox->log_->write("MQTT", "sms.phones", "not read again: " + error, 0);
      sandbox->broker_->publish(smsTopic(mobile), os::jsonText(os::Value{{"mobile", mobile}, {"text", text}}), &error);
    });
    s->gateway_->setPushLoginIssuer([sandbox](const std::string& app, const std::string& device, const std::string& userId) {
      return sandbox->issueDeviceLogin(app, device, userId);
    });
    s->gateway_->setPushLoginRevoker([sandbox](const std::string& userId, const std::string& newDevice) {
      sandbox->revokeCourierElsewhere(userId, newDevice);
    });
    return s->gateway_->start(*certificates, port, &why);
  });
  if (!gatewayPort) return fail(why);
  {
    std::vector<std::string> syncApps;
    for (const auto& [env, key] : appKeys) syncApps.push_back(key);
    // Only constructed here and started at the end. It connects to the service listener, not to
    // the devices' port.
    s->syncServer_ = std::make_unique<SyncServer>(*s->state_, s->broker_->servicePort(), service, *s->log_, syncApps);
    Sandbox* sandbox = s.get();
    // Set before the start, so that no sign-out can arrive without a handler.
    s->syncServer_->setSignedOutHandler([sandbox](const std::string& app, const std::string& device,
                                                  const std::string& userId, std::int64_t at) {
      sandbox->revokeSignedOutDevice(app, device, userId, at);
    });
  }
  int storePort = startOn("objectstore", 0, [&](int port) {
    s->objectStore_ = std::make_unique<ObjectStore>(*s->state_, dir, *s->log_);
    return s->objectStore_->start(*certificates, port, &why);
  });
  if (!storePort) return fail(why);
  // Control calls can come in from here on, and they reach the gateway, the broker and the sync
  // server, so these objects have to exist by now.
  int controlPort = startOn("control", 0, [&](int port) { return s->startControl(port, &why); });
  if (!controlPort) return fail(why);
  // The sync server's connection to the broker, like the control service's health call before it, is
  // made after every server listens: its local port (any free one) cannot be one a server keeps.
  if (!s->syncServer_->start(&why)) return fail(why);

  // The paths are made absolute so that a reader of sandbox.json with another working directory
  // finds the files.
  fs::path abs = fs::absolute(dir).lexically_normal();
  os::Value envKeys = os::Value::object();
  for (const auto& [env, key] : appKeys) envKeys[env] = key;
  // stop removes sandbox.json only when info_ is set. Left null until here, it keeps a start that
  // failed earlier from deleting a file it did not write.
  s->info_ = {{"pid", static_cast<long long>(::getpid())},
              {"state", abs.string()},
              {"gateway",
               {{"url", "https://localhost:" + std::to_string(gatewayPort) + kGatewayPaths[0]},
                {"host", "localhost"},
                {"port", gatewayPort}}},
              {"control",
               {{"url", "http://127.0.0.1:" + std::to_string(controlPort)}, {"tokenFile", (abs / "control.token").string()}}},
              {"mqtt", {{"host", "127.0.0.1"}, {"port", mqttPort}, {"tls", false}}},
              {"objectstore",
               {{"url", "https://localhost:" + std::to_string(storePort)},
                {"port", storePort},
                {"region", s->state_->setting("objectstore.region").value_or(kStoreRegion)},
                {"buckets", {{"log", kLogBucket}, {"verification", kVerificationBucket}}}}},
              {"caFile", (abs / "ca.pem").string()},
              {"signingSecretsFile", (abs / "signing-secrets.json").string()},
              {"requestLog", (abs / "requests.log").string()},
              {"appKeys", envKeys},
              {"resources", fs::absolute(options.resources).lexically_normal().string()}};
  if (!writeFileAtomically(infoFile(dir), s->info_.dump(2) + "\n")) return fail("cannot write " + infoFile(dir).string());
  return s;
}

// "latest" and "force" are set at every call, the other two only when given. After a forced
// version with a description, {"latest": "2.0"} alone takes the force back to "0" and leaves the
// old description.
bool applyVersion(SandboxState& state, const os::Value& body, std::string* error) {
  if (!body.is_object() || !body.contains("latest") || os::stringValue(body["latest"]).empty()) {
    if (error) *error = "\"latest\" is missing";
    return false;
  }
  // One lock spans all the settings, so another thread that takes it sees the old answer or the
  // new one, not a mix.
  auto lock = state.lock();
  state.setSetting("version.latest", os::stringValue(body["latest"]));
  state.setSetting("version.force", os::boolValue(body.value("force", os::Value(false))) ? "1" : "0");
  if (body.contains("description")) state.setSetting("version.description", os::stringValue(body["description"]));
  if (body.contains("url")) state.setSetting("version.url", os::stringValue(body["url"]));
  return true;
}

// The app key is part of the topic, so the same payload is published once for each key. Without a
// recipient the push goes to kValidAccountId.
std::optional<os::Value> Sandbox::createOrder(const OrderRequest& request, std::string* error) {
  os::Value group = createTaskGroup(*state_, request);
  std::string to = request.toUser.empty() ? std::to_string(kValidAccountId) : request.toUser;
  std::string payload = os::jsonText(newOrderPush(group));
  os::Value topics = os::Value::array();
  for (const auto& [key, entry] : secrets_.entries()) {
    std::string topic = userPushTopic(key, to, "pardo", group["task_group_id"].get<std::string>());
    // The first failure ends the call, though earlier keys may have had their push already.
    // Calling again makes another task group.
    if (!broker_->publish(topic, payload, error)) return std::nullopt;
    topics.push_back(topic);
  }
  // The payload is parsed back so that the answer shows it as an object, not as quoted text.
  return os::Value{{"group", group}, {"push", {{"topics", topics}, {"payload", os::parseJSON(payload)}}}};
}

std::optional<os::Value> Sandbox::changeOrder(const std::string& orderId, const OrderChange& change,
                                              std::string* error) {
  std::vector<int> pushes;
  std::vector<std::string> dataIds;
  OrderLife life;
  // pushes and dataIds are filled side by side: entry i of one belongs to entry i of the other. A
  // refused change ends here, before anything is published.
  if (!applyOrderChange(*state_, orderId, change, &pushes, &life, error, &dataIds)) return std::nullopt;
  os::Value topics = os::Value::array();
  // Without a courier nobody is told; the report still comes back, with an empty topic list.
  if (!life.courierId.empty()) {
    // Two pushes under three app keys give 2 × 3 = 6 topics. The loop ends with the shorter list,
    // so both indexes stay valid.
    for (size_t i = 0; i < pushes.size() && i < dataIds.size(); ++i) {
      std::string payload = os::jsonText(orderPush(pushes[i], life));
      for (const auto& [key, entry] : secrets_.entries()) {
        std::string topic = userPushTopic(key, life.courierId, "pardo", dataIds[i]);
        // The change has been applied by now and is not undone when a push fails.
        if (!broker_->publish(topic, payload, error)) return std::nullopt;
        topics.push_back(topic);
      }
    }
  }
  os::Value report = orderReport(*state_, life);
  report["push"] = {{"types", pushes}, {"dataIds", dataIds}, {"topics", topics}};
  return report;
}

std::optional<os::Value> Sandbox::postMessage(const std::string& userId, BoxMessage message, std::string* error) {
  if (!state_->courierByUserId(userId)) {
    if (error) *error = "no courier " + userId;
    return std::nullopt;
  }
  // A date of 0 means none was given. It is filled in before storing, so the message box and the
  // push carry the same time.
  if (message.date == 0) message.date = nowMillis();
  // The push needs the id that storing returns, for its content and its topic: id 12 gives
  // "msg12". An id of 0 means that nothing was stored.
  message.id = storeMessage(*state_, userId, message);
  if (message.id == 0) {
    if (error) *error = "cannot store the message";
    return std::nullopt;
  }
  os::Value push = messagePush(message);
  std::string payload = os::jsonText(push);
  os::Value topics = os::Value::array();
  for (const auto& [key, entry] : secrets_.entries()) {
    std::string topic = userPushTopic(key, userId, "pardo", "msg" + std::to_string(message.id));
    if (!broker_->publish(topic, payload, error)) return std::nullopt;
    topics.push_back(topic);
  }
  return os::Value{{"messageId", message.id}, {"push", {{"topics", topics}, {"payload", push}}}};
}

// The password leaves only in the returned login; the state gets its hash. A device that asks
// again therefore gets a new login in place of the old one.
std::optional<BrokerLogin> Sandbox::issueDeviceLogin(const std::string& app, const std::string& device,
                                                     const std::string& userId) {
  // The device id comes from a request: only a plain identifier becomes a login and a topic level.
  if (app.empty() || userId.empty() || !Broker::validDeviceIdentifier(device)) return std::nullopt;
  // Its user name is the session id the broker gives its connections.
  BrokerLogin login{Broker::deviceSessionId(app, device, userId), randomHex(16)};
  std::string error;
  // The grants are read and handed to the broker under the state's lock, so that a revocation on
  // another thread cannot hand it an older list after this one.
  auto lock = state_->lock();
  // Hashed before the stored grant is replaced, so a failure here leaves the courier's earlier
  // login as it was.
  std::string hash = Broker::passwordHash(login.password);
  if (hash.empty()) {
    error = "cannot hash its password";
  } else if (!state_->replaceDeviceGrant(DeviceGrant{login.username, hash, app, device, userId})) {
    error = "cannot store it";
  } else if (broker_->setDeviceGrants(state_->deviceGrants(), &error)) {
    return login;
  }
  // Each of the three failures above ends up here, with its reason in error.
  log_->write("MQTT", "push.login " + login.username, "not issued: " + error, 0);
  return std::nullopt;
}

std::optional<BrokerLogin> Sandbox::phoneLogin(std::int64_t accountId, std::string* error) {
  // Held from the look-up to the saving, so two calls at once for one account cannot make two
  // logins. refreshPhoneGrants takes it again on the same thread, so the lock has to allow that.
  auto lock = state_->lock();
  if (!state_->courierByAccount(accountId)) {
    if (error) *error = "no account " + std::to_string(accountId);
    return std::nullopt;
  }
  auto login = state_->phoneLogin(accountId);
  if (!login) {
    // Here the password is saved along with its hash, since later calls have to return the same
    // login.
    BrokerLogin made{phoneBrokerUser(accountId), randomHex(24)};
    std::string hash = Broker::passwordHash(made.password);
    if (made.password.empty() || hash.empty() || !state_->savePhoneLogin(accountId, made, hash)) {
      if (error) *error = "cannot make the phone's login";
      return std::nullopt;
    }
    login = made;
  }
  // Done for an existing login too, as the numbers bound to the account may have changed since it
  // was made.
  if (!refreshPhoneGrants(error)) return std::nullopt;
  return login;
}

// Reading the list and handing it over under one lock keeps a slower thread from putting an older
// list over a newer one.
bool Sandbox::refreshPhoneGrants(std::string* error) {
  auto lock = state_->lock();
  return broker_->setPhoneGrants(state_->phoneGrants(), error);
}

// The time guards a login made after the sign-out: with a sign-out received at 1000 and a new
// login at 1500, the new one stays even if this runs at 2000.
void Sandbox::revokeSignedOutDevice(const std::string& app, const std::string& device, const std::string& userId,
                                    std::int64_t receivedAt) {
  auto lock = state_->lock();
  auto gone = state_->removeDeviceGrant(app, device, userId, receivedAt);
  // With no grant removed the broker's list has not changed, so it is not made to read it again.
  if (!gone) return;
  std::string error;
  // The broker drops a connection whose login it no longer has as it reads its logins again.
  bool reloaded = broker_->setDeviceGrants(state_->deviceGrants(), &error);
  log_->write("MQTT", "push.login " + gone->username,
              reloaded ? "revoked (its courier signed out)" : "revoked, not yet read by the broker: " + error, 0);
}

void Sandbox::revokeCourierElsewhere(const std::string& userId, const std::string& newDevice) {
  auto lock = state_->lock();
  // The count is of grants removed; 0 means he had no login on another device, and the broker is
  // left alone.
  if (state_->removeCourierGrantsExcept(userId, newDevice) == 0) return;
  std::string error;
  bool reloaded = broker_->setDeviceGrants(state_->deviceGrants(), &error);
  log_->write("MQTT", "push.login " + userId,
              reloaded ? "revoked on his other devices (his device changed)" : "revoked, not yet read by the broker: " + error,
              0);
}

// The same broker object is used again and no other port is tried, unlike at the start, because
// sandbox.json already names the port. The other servers keep running meanwhile.
bool Sandbox::restartBroker(std::string* error) {
  broker_->stop();
  return broker_->start(error);
}

}  // namespace sandbox
