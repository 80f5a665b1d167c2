#pragma once
// The push channel's broker: mosquitto as a child process on a loopback port, with persistence on and
// saved on every change (so the app's persistent sessions keep their queued messages across
// reconnects, broker restarts and broker crashes), and a publisher that delivers the server side's
// pushes to it.
//
// Nobody connects without a login (docs/sandbox.md, "Push broker logins"): the sandbox's own clients
// use the service login (every topic), each simulated phone its own SMS login (the texts of its own
// numbers only), and each
// device the login its courier's module login issued, which reaches only that device's and that
// courier's topics and writes the device's state records, each of which the broker marks with the login
// that wrote it (a plugin of its own, BrokerLoginMark.c).
//
// Two listeners. The devices' port (`port()`, the one the app is given) admits the device logins and
// the phones', and ties each connection's client id to its login (the broker takes the user name as
// the client id): a login can hold only its own device's session, never another device's nor one of
// the service's. The service's port (`servicePort()`) admits only the service login, whose clients
// choose their ids (the sync server's session, publishers, ending a device's session).
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/sandbox/SandboxState.h"

namespace sandbox {

// The simulated phones' user names on the broker begin so: "sandbox-phone-<account id>", one login per
// account a phone is set up for, reading the SMS topics of that account's numbers only.
inline constexpr const char* kPhoneBrokerUser = "sandbox-phone";
std::string phoneBrokerUser(std::int64_t accountId);

class Broker {
 public:
  // The most messages the broker queues for one device while it is away (docs/push-protocol.md).
  static constexpr int kMaxQueuedMessages = 20000;

  // dir: the broker's folder (configuration, persistence file, log, logins); port: the loopback port;
  // service: the sandbox's own login.
  Broker(std::filesystem::path dir, int port, BrokerLogin service);
  ~Broker();  // stops
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Starts mosquitto and waits (bounded) until it listens. False with the reason in `error`.
  bool start(std::string* error, double timeout = 10);
  // SIGTERM, then (after a bounded wait) SIGKILL; reaps the process.
  void stop();
  bool isRunning() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  // The port of the sandbox's own clients (chosen at the first start, kept for restarts).
  int servicePort() const { return servicePort_; }
  // How the first start chooses the service port: `kept` (an earlier run's) when it is free, else a free
  // one that is none of `avoid` (the ports the sandbox's other servers keep). Before start().
  void chooseServicePort(int kept, std::vector<int> avoid) {
    keptServicePort_ = kept;
    avoidPorts_ = std::move(avoid);
  }
  // The session (client) id the broker gives a device login's connections: its user name. One per app,
  // device and courier, so two couriers on one phone hold a login and a session each.
  static std::string deviceSessionId(const std::string& app, const std::string& device, const std::string& userId);

  const BrokerLogin& serviceLogin() const { return service_; }
  // The seal the broker puts beside its login mark on every device state record it takes from a device
  // login, and that the sandbox's own state records carry: derived from the service login's password,
  // which no device knows, and never sent to a device (devices cannot read state records). A record
  // without it (a last will, published by the broker with what the client put on it) speaks for nobody.
  static std::string recordSeal(const BrokerLogin& service);
  // Whether `topic` is a device state record (push/v1/{app}/state/{device}/app or .../user).
  static bool isStateRecordTopic(const std::string& topic);
  // Replaces the device logins the broker admits. A running broker reads them again before this
  // returns (bounded); false with the reason otherwise. Any thread.
  bool setDeviceGrants(std::vector<DeviceGrant> grants, std::string* error, double timeout = 5);
  // Replaces the simulated phones' logins the same way; nothing is read again when they are the ones
  // held already. Any thread.
  bool setPhoneGrants(std::vector<PhoneGrant> grants, std::string* error, double timeout = 5);
  // mosquitto's password-file form of `password`: salted SHA-512 ("$6$salt$hash", both base64).
  static std::string passwordHash(const std::string& password);
  // Whether `text` may be a device identifier in a login: letters, digits and '-' (1 to 64).
  static bool validDeviceIdentifier(const std::string& text);

  // Publishes one message with QoS 1, not retained, and waits (bounded) for the broker's PUBACK.
  bool publish(const std::string& topic, const std::string& payload, std::string* error, double timeout = 5) const;
  // The same, retained (as a device publishes its state records).
  bool publishRetained(const std::string& topic, const std::string& payload, std::string* error,
                       double timeout = 5) const;

 private:
  bool publishMessage(const std::string& topic, const std::string& payload, bool retain, std::string* error,
                      double timeout) const;
  void readLoop(int fd);
  // Writes the password and access files from the logins held (under grantsMutex_).
  bool writeLoginFilesLocked(std::string* error) const;
  // Writes the login files and has a running broker read them again (under grantsMutex_).
  bool applyLoginsLocked(std::string* error, double timeout);

  std::filesystem::path dir_;
  int port_;
  int servicePort_ = 0;
  int keptServicePort_ = 0;
  std::vector<int> avoidPorts_;
  BrokerLogin service_;
  std::string servicePasswordLine_;  // hashed once
  std::mutex grantsMutex_;
  std::vector<DeviceGrant> grants_;
  std::vector<PhoneGrant> phones_;
  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  std::string partialLine_;
  int reloads_ = 0;  // "Reloading config." lines the broker wrote
  bool ended_ = false;
};

// A loopback TCP port that nothing listens on now (0 when none could be found); `preferred` first.
// A port found anew is none of `avoid` (ports other servers of the sandbox keep while they are stopped),
// and lies below the kernel's range for outgoing connections where the system allows it.
int freeLoopbackPort(int preferred = 0, const std::vector<int>& avoid = {});

}  // namespace sandbox
