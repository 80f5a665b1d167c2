#pragma once
// A real mosquitto broker on a free loopback port for push tests, and the mosquitto command-line
// clients around it.
//
//   testsupport::push::MosquittoBroker broker;               // Tls::trusted: TLS with the test CA
//   ASSERT_TRUE(broker.start());
//   testsupport::setEnv("COURIER_PUSH_BROKER", broker.endpoint());
//   testsupport::push::Subscriber sub(broker, "push/v1/#");  // mosquitto_sub, ready once subscribed
//   ASSERT_TRUE(sub.waitSubscribed());
//   broker.publish("push/v1/k/down/device/D/pardo/42", "{}");  // mosquitto_pub, QoS 1
//   ASSERT_TRUE(sub.waitForMessages(1));
//
// The broker is a child process of the test, killed by stop() or the destructor (and when the test
// process ends, even by a crash); restart() starts it again on the same port with what it had saved
// (persistence is on). Its log (every connection, subscription and message) is kept.
#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport::push {

// A child process whose standard output and error are collected.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess();  // kills it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits (bounded) until `text` has appeared `times` times in the output; false on time-out or exit.
  bool waitForOutput(const std::string& text, int times = 1, double timeout = 60);
  // Waits (bounded) for the process to end; its exit status, or -1 when it did not end.
  int waitForExit(double timeout = 60);
  void kill();  // SIGKILL, then reaps it
  void signal(int sig);
  std::string output() const;

 private:
  void readLoop(int fd);
  pid_t pid_ = -1;
  int status_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
  std::thread reader_;
};

class MosquittoBroker {
 public:
  enum class Tls { none, trusted, otherHost };  // otherHost: signed by the test CA for another name
  explicit MosquittoBroker(Tls tls = Tls::none);
  ~MosquittoBroker();
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  // Starts the broker and waits (bounded) until it accepts connections. The first start picks a free
  // port; later starts use the same one.
  bool start(double timeout = 60);
  // Before start: the broker admits only this login (anonymous clients are refused); the command-line
  // clients of clientOptions() use it.
  void requireLogin(std::string username, std::string password);
  void stop();  // kills it (no goodbye to the clients)
  bool restart(double timeout = 60) {
    stop();
    return start(timeout);
  }
  bool isRunning() const { return process_ != nullptr; }
  // SIGSTOP / SIGCONT: the broker keeps its connections open but answers nothing meanwhile.
  void freeze();
  void thaw();
  // The broker's process id, -1 when it is not running.
  pid_t pid() const { return process_ ? process_->pid() : -1; }

  int port() const { return port_; }
  std::string host() const { return tls_ == Tls::none ? "127.0.0.1" : "localhost"; }
  // "host:port", the form of COURIER_PUSH_BROKER.
  std::string endpoint() const { return host() + ":" + std::to_string(port_); }
  // The options that make a mosquitto command-line client reach this broker.
  std::string clientOptions() const;
  // The login of requireLogin(), which the test's own clients (Subscriber) use.
  const std::optional<std::pair<std::string, std::string>>& requiredLogin() const { return login_; }

  // Publishes with mosquitto_pub (an empty payload is sent as a zero-length message).
  bool publish(const std::string& topic, const std::string& payload, int qos = 1, bool retain = false);
  // The broker's log since the last start, and a bounded wait for a line in it.
  std::string log() const;
  bool waitForLog(const std::string& text, int times = 1, double timeout = 60);

 private:
  Tls tls_;
  int port_ = 0;
  std::filesystem::path dir_;
  std::unique_ptr<ChildProcess> process_;
  std::optional<std::pair<std::string, std::string>> login_;
};

struct Message {
  std::string topic;
  std::string payload;
  int qos = 0;
  bool retain = false;
};

// mosquitto_sub on a topic filter (QoS 1) for the life of the object.
class Subscriber {
 public:
  Subscriber(const MosquittoBroker& broker, const std::string& filter);
  bool waitSubscribed(double timeout = 60);
  // Waits (bounded) until at least `count` messages have arrived.
  bool waitForMessages(std::size_t count, double timeout = 60);
  std::vector<Message> messages() const;

 private:
  std::unique_ptr<ChildProcess> process_;
};

// A device's MQTT connection (libmosquitto, MQTT 3.1.1, QoS 1) under a fixed client id with a
// persistent session (clean session off), on any broker.
class SessionClient {
 public:
  // login: user name and password on the broker (none: anonymous).
  using Login = std::optional<std::pair<std::string, std::string>>;
  SessionClient(std::string host, int port, std::string clientId, Login login = std::nullopt);
  ~SessionClient();  // drops the connection without a goodbye, as a killed app does
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  // Connects and waits (bounded) for the broker's answer: whether it still had this client's session;
  // absent when it refused or did not answer.
  std::optional<bool> connect(double timeout = 60);
  bool subscribe(const std::string& filter, double timeout = 60);  // waits (bounded) for the SUBACK
  bool waitForMessages(std::size_t count, double timeout = 60);
  std::vector<Message> messages() const;

 private:
  struct Impl;
  static void runLoop(Impl* impl);  // the network loop, on the client's own thread
  std::unique_ptr<Impl> impl_;
};

// Publishes `count` QoS 1 messages on one connection (message(i) gives topic and payload of the
// i-th, from 1) and waits (bounded) until the broker has acknowledged every one.
bool publishBurst(const std::string& host, int port, int count,
                  const std::function<std::pair<std::string, std::string>(int)>& message, double timeout = 60,
                  const std::optional<std::pair<std::string, std::string>>& login = std::nullopt);

// A folder for a broker whose persistence writes a lot: in shared memory when the machine has it (a
// broker that saves on every change syncs its whole store to disk for each message), else fresh in
// the test's home. Removed by the caller.
std::filesystem::path fastDir(const std::string& name);

// A server-side publisher (libmosquitto): QoS 1 messages numbered 1, 2, 3... to `topicPrefix` + the
// number, one every `interval` seconds while it is connected, with a JSON payload
// {"messageType":10,"seq":N}. It reconnects by itself and sends again what the broker had not
// acknowledged; accepted() lists the numbers the broker acknowledged.
class Publisher {
 public:
  Publisher(const MosquittoBroker& broker, std::string topicPrefix, double interval = 0.25);
  ~Publisher();
  void stop();  // publishes no more
  std::vector<int> accepted() const;
  bool waitForAccepted(std::size_t count, double timeout = 60);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport::push
