#pragma once
// The whole sandbox service of one state folder: state, certificates, app secrets, the broker, the
// gateway and the control calls. `courier-sandbox serve` runs one until SIGTERM/SIGINT; tests run one in
// their own process.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/foundation/Value.h"
#include "tools/sandbox/Account.h"
#include "tools/sandbox/Broker.h"
#include "tools/sandbox/Gateway.h"
#include "tools/sandbox/OrderLife.h"
#include "tools/sandbox/ObjectStore.h"
#include "tools/sandbox/Orders.h"
#include "tools/sandbox/SandboxState.h"
#include "tools/sandbox/SyncServer.h"

namespace httplib {
class Server;
}

namespace sandbox {

struct ServeOptions {
  std::filesystem::path stateDir;
  int gatewayPort = 0;  // 0: the kept one, else a free one
  int mqttPort = 0;
  std::filesystem::path resources;  // the app bundle whose settings/gateway.json names app keys
  bool echoRequests = true;         // request lines also on standard error
  // A road played again meets the same world (docs/roads.md): the clock stands still here (ms since
  // 1970) and moves only when told; the made-up orders follow this seed.
  std::optional<std::int64_t> clockAtMs;
  std::optional<std::string> seed;
};

// Environment index → app key: environments."N".appKey of the bundle's settings/gateway.json where
// present, else the built-in keys of environments 0, 1 and 2.
std::map<std::string, std::string> appKeysOf(const std::filesystem::path& resources);

class Sandbox {
 public:
  // Starts everything; writes sandbox.json once ready. nullptr with the reason in `error`.
  static std::unique_ptr<Sandbox> start(const ServeOptions& options, std::string* error);
  ~Sandbox();  // stops
  // Stops the gateway, the control calls and the broker, and removes sandbox.json.
  void stop();

  // The content of sandbox.json.
  const os::Value& info() const { return info_; }
  SandboxState& state() { return *state_; }
  Broker& broker() { return *broker_; }
  Gateway& gateway() { return *gateway_; }
  ObjectStore& objectStore() { return *objectStore_; }
  SyncServer& syncServer() { return *syncServer_; }
  // A new broker login for the courier on the device, reaching only the device's and the courier's
  // topics; it replaces the courier's logins (on this device and his others) and becomes the device's
  // current login. Other couriers' logins on the device stay. None for a device id that is not a plain
  // identifier, or when the broker cannot take it.
  std::optional<BrokerLogin> issueDeviceLogin(const std::string& app, const std::string& device,
                                              const std::string& userId);
  // The simulated phone's broker login for the account (`app-settings --account`): made at the first ask
  // and the same afterwards; it reads only the SMS of the account's own phone and of the number bound to
  // the account. None, with the reason, for an account the sandbox does not know or when the broker
  // cannot take it.
  std::optional<BrokerLogin> phoneLogin(std::int64_t accountId, std::string* error);
  // Has the broker read the phones' logins again when a number bound to their accounts changed since.
  bool refreshPhoneGrants(std::string* error);
  // The courier `userId` signed out on a device (its bound-user record was emptied over his login): his
  // login there, when issued before `receivedAt` (ms since 1970), ends, and the broker drops its
  // connection.
  void revokeSignedOutDevice(const std::string& app, const std::string& device, const std::string& userId,
                             std::int64_t receivedAt);
  // The courier's device changed to `newDevice`: his logins on every other device end.
  void revokeCourierElsewhere(const std::string& userId, const std::string& newDevice);
  // Stops and starts the broker again on its port (its persistent sessions and queues survive).
  bool restartBroker(std::string* error);
  const AppSecrets& secrets() const { return secrets_; }

  // Creates a task group and publishes its new-order push under every accepted app key; the group and
  // the topics, or absent with the reason in `error` (the group stays stored).
  std::optional<os::Value> createOrder(const OrderRequest& request, std::string* error);
  // Changes a grabbed order on the server side and publishes the matching pushes (17 cancelled, 18 paid,
  // 19 changed) to the courier who holds it; the order's report, or absent with the reason in `error`.
  std::optional<os::Value> changeOrder(const std::string& orderId, const OrderChange& change, std::string* error);
  // Stores a message in the courier's message box, then publishes its push (message type 1001) under
  // every accepted app key; the message and the topics, or absent with the reason (the message stays).
  std::optional<os::Value> postMessage(const std::string& userId, BoxMessage message, std::string* error);

 private:
  Sandbox();  // (with the destructor, where the control service's server type is complete)
  bool startControl(int port, std::string* error);

  ServeOptions options_;
  std::unique_ptr<SandboxState> state_;
  AppSecrets secrets_;
  std::unique_ptr<RequestLog> log_;
  std::unique_ptr<Broker> broker_;
  std::unique_ptr<Gateway> gateway_;
  std::unique_ptr<ObjectStore> objectStore_;
  std::unique_ptr<SyncServer> syncServer_;
  std::unique_ptr<httplib::Server> control_;
  std::thread controlThread_;
  std::string controlToken_;
  os::Value info_;
  bool stopped_ = false;
};

// What the version check answers from now on: {"latest", "force", "description", "url"}.
bool applyVersion(SandboxState& state, const os::Value& body, std::string* error);

// Files of a state folder.
std::filesystem::path infoFile(const std::filesystem::path& stateDir);     // sandbox.json
std::filesystem::path stateFile(const std::filesystem::path& stateDir);    // sandbox.db
std::filesystem::path secretsFile(const std::filesystem::path& stateDir);  // signing-secrets.json
std::filesystem::path tokenFile(const std::filesystem::path& stateDir);    // control.token

// The control token of one account's simulated phone, which `app-settings --account` writes to the phone's
// folder in place of the sandbox's own: "phone-<account id>-<HMAC-SHA256 of the account keyed with the
// control token, hex>", the same at every call, so none is kept. It opens only what the phone's step
// scripts ask for it: releasing the requests held for its own courier, moving the sandbox's clock, and
// its own account's phone login; never another account's login, nor any other control call.
std::string phoneControlToken(const std::string& controlToken, std::int64_t accountId);
// The account whose phone control token `presented` is (checked against the control token in constant
// time); absent for any other text.
std::optional<std::int64_t> phoneControlAccount(const std::string& controlToken, const std::string& presented);

// Writes a file atomically (temporary file, then rename) with the mode: by default readable by the
// sandbox's user only, as everything of a state folder holds secrets or couriers' data.
bool writeFileAtomically(const std::filesystem::path& file, const std::string& text, int mode = 0600);

}  // namespace sandbox
