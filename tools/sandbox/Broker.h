#pragma once
// The push channel's broker: mosquitto as a child process on a loopback port, with persistence on and
// saved on every change (so the app's persistent sessions keep their queued messages across
// reconnects, broker restarts and broker crashes), and a publisher that delivers the server side's
// pushes to it.
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace sandbox {

class Broker {
 public:
  // The most messages the broker queues for one device while it is away (docs/push-protocol.md).
  static constexpr int kMaxQueuedMessages = 20000;

  // dir: the broker's folder (configuration, persistence file, log); port: the loopback port.
  Broker(std::filesystem::path dir, int port);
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

  // Publishes one message with QoS 1, not retained, and waits (bounded) for the broker's PUBACK.
  bool publish(const std::string& topic, const std::string& payload, std::string* error, double timeout = 5) const;
  // The same, retained (as a device publishes its state records).
  bool publishRetained(const std::string& topic, const std::string& payload, std::string* error,
                       double timeout = 5) const;

 private:
  bool publishMessage(const std::string& topic, const std::string& payload, bool retain, std::string* error,
                      double timeout) const;
  void readLoop(int fd);

  std::filesystem::path dir_;
  int port_;
  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
};

// A loopback TCP port that nothing listens on now (0 when none could be found); `preferred` first.
int freeLoopbackPort(int preferred = 0);

}  // namespace sandbox
