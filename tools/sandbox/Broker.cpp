#include "tools/sandbox/Broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "os/foundation/AppHome.h"
#include "os/foundation/Encoding.h"
#include "os/security/Digest.h"
#include "os/security/Random.h"
#include "tools/sandbox/Sandbox.h"
#include "tools/sandbox/Orders.h"

namespace sandbox {

namespace fs = std::filesystem;

int freeLoopbackPort(int preferred, const std::vector<int>& avoid) {
  auto tryBind = [](int port) -> int {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // As the servers bind: connections of a previous run in TIME_WAIT do not make the port busy.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      socklen_t len = sizeof addr;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) bound = ntohs(addr.sin_port);
    }
    ::close(fd);
    return bound;
  };
  if (preferred > 0 && tryBind(preferred) == preferred) return preferred;
  // A port below the kernel's range for outgoing connections: a server stopped for a while (a test's
  // outage) takes its port back, which any client's connection could have taken from that range in
  // the meantime. Drawn at random, so that sandboxes starting at once rarely try the same one.
  int ephemeralLow = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> ephemeralLow;
  constexpr int kLowestPort = 10000;
  if (ephemeralLow - kLowestPort >= 1000) {
    for (int attempt = 0; attempt < 64; ++attempt) {
      auto draw = os::security::randomUniform(static_cast<std::uint32_t>(ephemeralLow - kLowestPort));
      if (!draw) break;
      int port = kLowestPort + static_cast<int>(*draw);
      if (std::find(avoid.begin(), avoid.end(), port) != avoid.end()) continue;
      if (tryBind(port) == port) return port;
    }
  }
  // The kernel hands out any free port, a stopped server's kept one too: a few tries find another.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int port = tryBind(0);
    if (port <= 0 || std::find(avoid.begin(), avoid.end(), port) == avoid.end()) return port;
  }
  return 0;
}

namespace {

std::string userName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return "root";
}

}  // namespace

std::string phoneBrokerUser(std::int64_t accountId) { return std::string(kPhoneBrokerUser) + "-" + std::to_string(accountId); }

Broker::Broker(fs::path dir, int port, BrokerLogin service)
    : dir_(std::move(dir)),
      port_(port),
      service_(std::move(service)),
      servicePasswordLine_(service_.username + ":" + passwordHash(service_.password) + "\n") {}

std::string Broker::deviceSessionId(const std::string& app, const std::string& device, const std::string& userId) {
  return percentEncodeTopicLevel(app) + "-" + device + "-" + percentEncodeTopicLevel(userId);
}

std::string Broker::recordSeal(const BrokerLogin& service) {
  return os::hexEncode(os::security::hmacSha256(service.password, "device-state-record-seal:" + service.username));
}

bool Broker::isStateRecordTopic(const std::string& topic) {
  bool matches = false;
  return mosquitto_topic_matches_sub("push/v1/+/state/+/+", topic.c_str(), &matches) == MOSQ_ERR_SUCCESS && matches;
}

std::string Broker::passwordHash(const std::string& password) {
  auto salt = os::security::randomBytes(12);
  if (!salt) return {};
  auto hash = os::security::digest(os::security::DigestAlgorithm::SHA512, password + *salt);
  if (hash.empty()) return {};
  return "$6$" + os::base64Encode(*salt) + "$" + os::base64Encode(hash);
}

bool Broker::validDeviceIdentifier(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool Broker::writeLoginFilesLocked(std::string* error) const {
  // Names and topic levels come from logins the sandbox checked; every variable level is encoded
  // anyway, so no value can add a line or a wildcard to these files.
  // The service's port admits the service login alone; the devices' port every other login.
  std::string servicePasswords = servicePasswordLine_;
  std::string serviceAcl = "# Written by courier-sandbox at each start.\nuser " + service_.username + "\ntopic readwrite #\n";
  std::string passwords;
  std::string acl = "# Written by courier-sandbox at each start, each module login and each log-out.\n";
  for (const auto& p : phones_) {
    // A simulated phone reads the texts of its own numbers, as a network delivers a text to its number
    // alone: another courier's phone never reads his codes.
    if (p.username != phoneBrokerUser(p.accountId)) continue;
    passwords += p.username + ":" + p.passwordHash + "\n";
    acl += "user " + p.username + "\n";
    for (const auto& number : p.numbers) {
      if (!number.empty() && number.size() <= 20 && number.find_first_not_of("0123456789") == std::string::npos) {
        acl += "topic read sandbox/sms/" + number + "\n";
      }
    }
    acl += "\n";
  }
  for (const auto& g : grants_) {
    // The user name is the device's session id on the broker: only the device's own, and never one of
    // the names the sandbox's clients and the phones go by.
    if (!validDeviceIdentifier(g.device) || g.username != deviceSessionId(g.app, g.device, g.userId) ||
        g.username.rfind(service_.username, 0) == 0 || g.username.rfind(kPhoneBrokerUser, 0) == 0) {
      continue;
    }
    std::string app = percentEncodeTopicLevel(g.app), device = g.device, user = percentEncodeTopicLevel(g.userId);
    std::string base = "push/v1/" + app + "/";
    passwords += g.username + ":" + g.passwordHash + "\n";
    acl += "user " + g.username + "\n";
    // The device's state records (its bound user, emptied at a log-out): each of its logins writes them,
    // and the broker marks each record with the login that wrote it (BrokerLoginMark.c), so that the
    // server knows whose it is whichever couriers name the device id.
    acl += "topic write " + base + "state/" + device + "/app\n";
    acl += "topic write " + base + "state/" + device + "/user\n";
    acl += "topic read " + base + "down/device/" + device + "/#\n";
    acl += "topic read " + base + "down/user/" + user + "/#\n";
    acl += "topic write " + base + "up/+/" + device + "/" + user + "/+\n\n";
  }
  os::AppHome::createDirectory(dir_);  // 0700: the broker's logins, store and log are the sandbox's alone
  if (!writeFileAtomically(dir_ / "passwords", passwords, 0600) || !writeFileAtomically(dir_ / "access", acl, 0600) ||
      !writeFileAtomically(dir_ / "service-passwords", servicePasswords, 0600) ||
      !writeFileAtomically(dir_ / "service-access", serviceAcl, 0600)) {
    if (error) *error = "cannot write the broker's logins in " + dir_.string();
    return false;
  }
  return true;
}

bool Broker::setDeviceGrants(std::vector<DeviceGrant> grants, std::string* error, double timeout) {
  std::lock_guard grantsLock(grantsMutex_);
  grants_ = std::move(grants);
  return applyLoginsLocked(error, timeout);
}

bool Broker::setPhoneGrants(std::vector<PhoneGrant> grants, std::string* error, double timeout) {
  std::lock_guard grantsLock(grantsMutex_);
  if (grants == phones_) return true;
  phones_ = std::move(grants);
  return applyLoginsLocked(error, timeout);
}

bool Broker::applyLoginsLocked(std::string* error, double timeout) {
  if (!writeLoginFilesLocked(error)) return false;
  if (pid_ <= 0) return true;
  // SIGHUP makes mosquitto read both files again; it says so in its log before it does, on the one
  // thread that also takes connections, so a device that connects after the line gets the new logins.
  std::unique_lock lock(mutex_);
  int before = reloads_;
  if (::kill(pid_, SIGHUP) != 0) {
    if (error) *error = "cannot signal the broker";
    return false;
  }
  bool reloaded = changed_.wait_for(lock, std::chrono::duration<double>(timeout),
                                    [&] { return ended_ || reloads_ > before; });
  if (!reloaded || ended_) {
    if (error) *error = "the broker did not read its logins again";
    return false;
  }
  return true;
}

Broker::~Broker() { stop(); }

bool Broker::start(std::string* error, double timeout) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    stop();
    return false;
  };
  os::AppHome::createDirectory(dir_);
  {
    std::lock_guard grantsLock(grantsMutex_);
    if (!writeLoginFilesLocked(error)) return fail(error ? *error : "cannot write the broker's logins");
  }
  const fs::path loginMark = COURIER_BROKER_LOGIN_MARK;
  if (!fs::exists(loginMark)) {
    return fail("the broker's plugin is missing: " + loginMark.string() + " (build courier_broker_login_mark)");
  }
  if (servicePort_ <= 0) servicePort_ = freeLoopbackPort(keptServicePort_, avoidPorts_);
  if (servicePort_ <= 0 || servicePort_ == port_) return fail("no loopback port is free for the broker's service listener");
  fs::path conf = dir_ / "mosquitto.conf";
  {
    // Only the sandbox's user reads it: it holds the records' seal.
    std::ostringstream out;
    out << "# Written by courier-sandbox on every start.\n"
        // Each listener has its own logins: the service login is not admitted where devices connect.
        << "per_listener_settings true\n"
        // Started by root, mosquitto would switch to its own user, who cannot write this folder.
        << "user " << userName() << "\n"
        // The devices' port: only logins the sandbox issued, each reaching only its own topics, and each
        // connection's session named after its login whatever id it sends, so that no login can take
        // over another device's session or one of the service's.
        << "listener " << port_ << " 127.0.0.1\n"
        << "use_username_as_clientid true\n"
        << "allow_anonymous false\n"
        << "password_file " << (dir_ / "passwords").string() << "\n"
        << "acl_file " << (dir_ / "access").string() << "\n"
        // Each state record a device writes is marked with its login (MQTT 5 user property "login") and
        // sealed ("seal"), so that the sandbox can tell it from one the client dressed up itself.
        << "plugin " << loginMark.string() << "\n"
        << "plugin_opt_seal " << recordSeal(service_) << "\n"
        // The sandbox's own clients, with ids of their choosing.
        << "listener " << servicePort_ << " 127.0.0.1\n"
        << "allow_anonymous false\n"
        << "password_file " << (dir_ / "service-passwords").string() << "\n"
        << "acl_file " << (dir_ / "service-access").string() << "\n"
        << "persistence true\n"
        << "persistence_location " << (dir_ / "").string() << "\n"
        // Saved on every change (a session made, a subscription, a message queued for a device
        // that is away), so a broker that crashes loses none of them.
        << "autosave_on_changes true\n"
        << "autosave_interval 1\n"
        // A device away for a while may miss many pushes: its queue keeps them all up to this.
        << "max_queued_messages " << kMaxQueuedMessages << "\n"
        << "log_dest stderr\n"
        << "log_dest file " << (dir_ / "mosquitto.log").string() << "\n"
        << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\nlog_type subscribe\n"
        << "connection_messages true\n";
    if (!writeFileAtomically(conf, out.str(), 0600)) return fail("cannot write " + conf.string());
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("pipe failed");
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // The broker goes with the sandbox, even when the sandbox is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Whatever the broker writes (its store of sessions and queued pushes, its log of connections) is
    // the sandbox's user's alone.
    ::umask(077);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    const char* argv[] = {"mosquitto", "-c", conf.c_str(), nullptr};
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return fail("fork failed");
  }
  pid_ = pid;
  {
    std::lock_guard lock(mutex_);
    output_.clear();
    ended_ = false;
  }
  reader_ = std::thread([this, fd = fds[0]] { readLoop(fd); });
  std::unique_lock lock(mutex_);
  bool ready = changed_.wait_for(lock, std::chrono::duration<double>(timeout), [this] {
    return ended_ || output_.find(" running") != std::string::npos;
  });
  bool running = ready && !ended_;
  std::string out = output_;
  lock.unlock();
  if (!running) return fail("mosquitto did not start on port " + std::to_string(port_) + ": " + out);
  return true;
}

void Broker::readLoop(int fd) {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    // Only the start-up lines are needed; the log file keeps the rest.
    if (output_.size() < 65536) output_.append(buf, static_cast<std::size_t>(n));
    partialLine_.append(buf, static_cast<std::size_t>(n));
    for (std::size_t end; (end = partialLine_.find('\n')) != std::string::npos;) {
      if (std::string_view(partialLine_).substr(0, end).ends_with("Reloading config.")) ++reloads_;
      partialLine_.erase(0, end + 1);
    }
    if (partialLine_.size() > 65536) partialLine_.clear();  // no line is that long
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void Broker::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Bounded wait for the exit through a process descriptor; SIGKILL when it does not come.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    bool ended = false;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ended = ::poll(&p, 1, 5000) == 1;
      ::close(pidfd);
    }
    if (!ended) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
}

namespace {

struct PublishWait {
  std::mutex mutex;
  std::condition_variable changed;
  int connected = -1;  // CONNACK result
  int mid = -1;
  bool acknowledged = false;
};

void libraryInit() {
  static bool once = [] {
    mosquitto_lib_init();
    return true;
  }();
  (void)once;
}

}  // namespace

bool Broker::publish(const std::string& topic, const std::string& payload, std::string* error, double timeout) const {
  return publishMessage(topic, payload, false, error, timeout);
}

bool Broker::publishRetained(const std::string& topic, const std::string& payload, std::string* error,
                             double timeout) const {
  return publishMessage(topic, payload, true, error, timeout);
}

bool Broker::publishMessage(const std::string& topic, const std::string& payload, bool retain, std::string* error,
                            double timeout) const {
  libraryInit();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  PublishWait wait;
  std::string id = "courier-sandbox-" + std::to_string(::getpid()) + "-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  mosquitto* client = mosquitto_new(id.c_str(), true, &wait);
  if (!client) return fail("cannot make an MQTT client");
  // MQTT 5: a state record of the sandbox's own carries the seal (a user property).
  mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_username_pw_set(client, service_.username.c_str(), service_.password.c_str());
  mosquitto_connect_callback_set(client, [](mosquitto*, void* obj, int rc) {
    auto* w = static_cast<PublishWait*>(obj);
    std::lock_guard lock(w->mutex);
    w->connected = rc;
    w->changed.notify_all();
  });
  mosquitto_publish_callback_set(client, [](mosquitto*, void* obj, int mid) {
    auto* w = static_cast<PublishWait*>(obj);
    std::lock_guard lock(w->mutex);
    if (mid == w->mid) w->acknowledged = true;
    w->changed.notify_all();
  });
  bool ok = false;
  std::string why;
  if (mosquitto_connect(client, "127.0.0.1", servicePort_, 30) != MOSQ_ERR_SUCCESS) {
    why = "cannot connect to the broker on port " + std::to_string(servicePort_);
  } else if (mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS) {
    why = "cannot start the MQTT loop";
  } else {
    std::unique_lock lock(wait.mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(timeout));
    if (!wait.changed.wait_until(lock, deadline, [&] { return wait.connected >= 0; }) || wait.connected != 0) {
      why = "the broker refused the connection";
    } else {
      int mid = 0;
      // The mid is recorded under the lock, so an early PUBACK cannot be missed.
      mosquitto_property* properties = nullptr;
      if (isStateRecordTopic(topic)) {
        mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "seal", recordSeal(service_).c_str());
      }
      int rc = mosquitto_publish_v5(client, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                    retain, properties);
      mosquitto_property_free_all(&properties);
      wait.mid = mid;
      if (rc != MOSQ_ERR_SUCCESS) {
        why = std::string("publish failed: ") + mosquitto_strerror(rc);
      } else if (!wait.changed.wait_until(lock, deadline, [&] { return wait.acknowledged; })) {
        why = "the broker did not acknowledge the message";
      } else {
        ok = true;
      }
    }
    lock.unlock();
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
  }
  mosquitto_destroy(client);
  return ok || fail(why);
}

}  // namespace sandbox
