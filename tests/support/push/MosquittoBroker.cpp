/*
 * Runs a real mosquitto process for push tests and sends traffic through it, with mosquitto's
 * command-line tools or with libmosquitto. A reader thread collects a child process's output, and
 * waits search that text; the broker's readiness and a Subscriber's messages are both found this
 * way. The broker keeps its folder, port and login when stopped, so a restart finds the saved
 * sessions. The libmosquitto clients guard their state with a mutex: callbacks on a network thread
 * change it, notify a condition variable and wake the main loop. Teardown ends those threads
 * before the state is freed.
 */
#include "tests/support/push/MosquittoBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <chrono>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "os/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/LoopbackServer.h"

namespace {
// What this support's threads change may be what a test waits for on the main loop
// (RunLoop::waitUntil), which wakes only on posted work: an empty task wakes it.
void wakeWaitersOfTheBroker() { os::RunLoop::main().async([] {}); }
}  // namespace

namespace testsupport::push {

namespace {

// Closes the quoted string, adds an escaped quote and opens it again, because a single-quoted
// shell string cannot contain a single quote: it's becomes 'it'\''s'. An empty text becomes '',
// which is still one argument.
std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The deadline is on the steady clock, so a change of the system time neither shortens nor
// prolongs a wait. The cast turns fractional seconds into clock ticks: 0.25 becomes 250 ms.
std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Matches do not overlap, as the search goes on behind the last hit: "aa" is found twice in
// "aaaa". The needle must not be empty, or the search would not advance.
int countOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

// Makes one blocking connection attempt and closes it at once; no MQTT is spoken, so this shows
// that the listener is up and nothing more.
bool acceptsConnections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Turns two digits into one byte: "7b7d" gives "{}". An odd last digit is dropped and an empty
// string stays empty; std::stoi throws on a pair that does not start with a hex digit.
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace

// ---- ChildProcess ----

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  int fds[2];
  // Both ends close on exec; the dup2 copies made in the child do not carry that flag, so the
  // program keeps just its standard output and error on the pipe. If this fails, pid_ stays -1 and
  // started() is false.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // The pointers refer to the strings in argv, which live until the constructor returns. The array
  // is built before the fork because allocating memory in the child is not async-signal-safe.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    // The child ends with the test process, even when that one crashes or is killed: no broker is
    // left behind. (Checked after the call: the parent may already be gone.)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end is closed by now; left open, it would keep the reader from ever seeing
  // the end of the output.
  if (pid < 0) {
    ::close(fds[0]);
    return;
  }
  pid_ = pid;
  reader_ = std::thread([this, fd = fds[0]] { readLoop(fd); });
}

// After waitForExit() has reaped the process, kill() returns early without joining, so the reader
// is joined here as well; destroying a joinable std::thread would terminate the test.
ChildProcess::~ChildProcess() {
  kill();
  if (reader_.joinable()) reader_.join();
}

// Runs on reader_ until the write ends of the pipe are closed. The blocking read is done without
// the lock, so output() and the waits can go on while the child is silent.
void ChildProcess::readLoop(int fd) {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the output; an error other than an interrupted read ends the loop too.
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    output_.append(buf, static_cast<std::size_t>(n));
    changed_.notify_all();
    wakeWaitersOfTheBroker();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  // Set after the last bytes were appended, so whoever sees ended_ also sees the complete output.
  ended_ = true;
  changed_.notify_all();
  wakeWaitersOfTheBroker();
}

// Counts over the whole output since the process began, so text that came before the call counts
// too. The end of the output also stops the wait; the second count then tells whether the text
// made it in time: with times 2, one hit and an exit give false at once rather than at the
// time-out.
bool ChildProcess::waitForOutput(const std::string& text, int times, double timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_until(lock, deadlineAfter(timeout), [&] { return countOf(output_, text) >= times || ended_; }) &&
         countOf(output_, text) >= times;
}

// A time-out gives -1 and leaves pid_ alone, so the call can be repeated or the process killed.
// Once reaped, later calls return the stored status. A process ended by a signal has no exit code
// and gives -1 as well.
int ChildProcess::waitForExit(double timeout) {
  if (pid_ <= 0) return status_;
  {
    std::unique_lock lock(mutex_);
    // The output pipe closes when the process ends (its children aside).
    if (!changed_.wait_until(lock, deadlineAfter(timeout), [&] { return ended_; })) return -1;
  }
  int status = 0;
  if (::waitpid(pid_, &status, 0) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The system may reuse the number of a reaped process; forgetting it keeps later signals from
  // hitting a stranger.
  pid_ = -1;
  return status_;
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // The join lets the reader take in what was still in the pipe, so output() is final when kill()
  // returns.
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::signal(int sig) {
  // The check matters: to the system call, a pid of -1 means every process the caller may signal.
  if (pid_ > 0) ::kill(pid_, sig);
}

std::string ChildProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

// ---- MosquittoBroker ----

MosquittoBroker::MosquittoBroker(Tls tls) : tls_(tls) {}

MosquittoBroker::~MosquittoBroker() { stop(); }

bool MosquittoBroker::start(double timeout) {
  // While a process is held, a further call changes nothing; settings made since then wait for a
  // stop and a new start.
  if (process_) return true;
  // The folder is made once and kept, because the saved sessions in it are what a restarted broker
  // loads.
  if (dir_.empty()) dir_ = freshDir("mosquitto");
  std::string tlsLines;
  if (tls_ != Tls::none) {
    const auto& certs = testsupport::net::testCertificates();
    if (certs.caCert.empty()) return false;
    // The second pair comes from the same CA but names another host, so a client that checks host
    // names has something to refuse.
    auto cert = tls_ == Tls::trusted ? certs.serverCert : certs.otherHostCert;
    auto key = tls_ == Tls::trusted ? certs.serverKey : certs.otherHostKey;
    tlsLines = "cafile " + certs.caCert.string() + "\ncertfile " + cert.string() + "\nkeyfile " + key.string() + "\n";
  }
  std::string loginLines = "allow_anonymous true\n";
  if (login_) {
    // mosquitto's own tool writes the hashed password file.
    auto file = dir_ / "passwords";
    // Starts as a failure, so the login counts as set up when the tool has reported 0.
    int status = -1;
    run("mosquitto_passwd -b -c " + shellQuote(file.string()) + " " + shellQuote(login_->first) + " " +
            shellQuote(login_->second) + " 2>&1",
        &status);
    if (status != 0) return false;
    loginLines = "allow_anonymous false\npassword_file " + file.string() + "\n";
  }
  // The first start may try three free ports. A later one has a single try on the known port,
  // since clients were already given that endpoint.
  bool firstStart = port_ == 0;
  for (int attempt = 0; attempt < (firstStart ? 3 : 1); ++attempt) {
    if (firstStart) port_ = testsupport::net::unusedPort();
    std::ostringstream conf;
    // Persistence on, saved at every change: a broker that is killed and started again still holds
    // the sessions of its clients and what it accepted for them, as the sandbox's broker does.
    conf << "persistence true\npersistence_location " << (dir_ / "").string() << "\n"
         << "autosave_interval 1\nautosave_on_changes true\n"
         << "log_dest stderr\nlog_type all\nconnection_messages true\n"
         // As root the broker would change to its own user, who cannot read this test's files.
         << (::geteuid() == 0 ? "user root\n" : "")
         << "listener " << port_ << " 127.0.0.1\n"
         << loginLines << tlsLines;
    auto path = dir_ / "mosquitto.conf";
    writeFile(path, conf.str());
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/sbin/mosquitto", "-c", path.string()});
    // The log line shows that the broker finished starting, and the connection shows that the port
    // answers. If the process exits early, the wait ends at once instead of using up the time-out.
    if (process_->started() && process_->waitForOutput(" running", 1, timeout) && acceptsConnections(port_)) {
      return true;
    }
    process_.reset();  // for example the port was taken meanwhile: try another one
  }
  return false;
}

// Only stored here; start() writes the password file and the configuration from it.
void MosquittoBroker::requireLogin(std::string username, std::string password) {
  login_ = std::make_pair(std::move(username), std::move(password));
}

// Destroying the ChildProcess kills and reaps the broker, and its log goes with it. Port, folder
// and login stay for the next start.
void MosquittoBroker::stop() { process_.reset(); }

// A frozen broker can still be stopped, as SIGKILL also ends a suspended process.
void MosquittoBroker::freeze() {
  if (process_) process_->signal(SIGSTOP);
}

void MosquittoBroker::thaw() {
  if (process_) process_->signal(SIGCONT);
}

// The result is pasted into a shell command line, hence the quoting of path, user name and
// password.
std::string MosquittoBroker::clientOptions() const {
  std::string options = "-h " + host() + " -p " + std::to_string(port_);
  if (tls_ != Tls::none) options += " --cafile " + shellQuote(testsupport::net::testCertificates().caCert.string());
  if (login_) options += " -u " + shellQuote(login_->first) + " -P " + shellQuote(login_->second);
  return options;
}

// The payload travels in a file, so its bytes need no quoting and are not limited by the length of
// a command line. start() must have run before a payload is sent, since it sets the folder. True
// means that mosquitto_pub exited with 0.
bool MosquittoBroker::publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
  // Shared by the brokers of this test process, so each payload gets a file name of its own.
  static int counter = 0;
  std::string body;
  if (payload.empty()) {
    body = "-n";
  } else {
    auto file = dir_ / ("payload-" + std::to_string(++counter));
    writeFile(file, payload);
    body = "-f " + shellQuote(file.string());
  }
  int status = -1;
  auto out = run("mosquitto_pub " + clientOptions() + " -q " + std::to_string(qos) + (retain ? " -r" : "") + " -t " +
                     shellQuote(topic) + " " + body + " 2>&1",
                 &status);
  return status == 0;
}

std::string MosquittoBroker::log() const { return process_ ? process_->output() : std::string(); }

// False at once when no broker is held; a stop and start begin a new log, so earlier lines no
// longer count.
bool MosquittoBroker::waitForLog(const std::string& text, int times, double timeout) {
  return process_ && process_->waitForOutput(text, times, timeout);
}

// ---- Subscriber ----

Subscriber::Subscriber(const MosquittoBroker& broker, const std::string& filter) {
  // Line-buffered: its output is a pipe, and each line is read as it comes.
  std::vector<std::string> argv{"stdbuf", "-oL", "mosquitto_sub", "-d", "-h", broker.host(), "-p", std::to_string(broker.port())};
  // A host other than the plain loopback address means TLS, as host() gives "localhost" for it.
  if (broker.host() != "127.0.0.1") {
    argv.push_back("--cafile");
    argv.push_back(testsupport::net::testCertificates().caCert.string());
  }
  // These arguments go straight to exec without a shell, so they must not be quoted.
  if (const auto& login = broker.requiredLogin()) {
    for (std::string a : {"-u", login->first.c_str(), "-P", login->second.c_str()}) argv.push_back(a);
  }
  for (std::string a : {"-q", "1", "-t"}) argv.push_back(a);
  argv.push_back(filter);
  argv.push_back("-F");
  // QoS, retain flag, topic and payload in hex, one line per message. Hex keeps line breaks and
  // binary bytes in a payload from splitting the line.
  argv.push_back("MSG %q %r %t %x");
  process_ = std::make_unique<ChildProcess>(std::move(argv));
}

// Relies on the -d option, which makes mosquitto_sub print the packets it receives.
bool Subscriber::waitSubscribed(double timeout) { return process_->waitForOutput("received SUBACK", 1, timeout); }

// The leading line break ties the match to the start of a line, so "MSG " inside a debug line is
// not counted. It also needs a line before the first message, which the debug output of connecting
// supplies.
bool Subscriber::waitForMessages(std::size_t count, double timeout) {
  return process_->waitForOutput("\nMSG ", static_cast<int>(count), timeout);
}

// Parses the output afresh on each call. "MSG 1 0 a/b 7b7d" gives QoS 1, not retained, topic a/b
// and payload "{}"; with an empty payload the hex field is missing and the payload stays empty.
// Debug lines are skipped.
std::vector<Message> Subscriber::messages() const {
  std::vector<Message> out;
  std::istringstream lines(process_->output());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("MSG ", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    Message m;
    std::string retain, hex;
    fields >> m.qos >> retain >> m.topic >> hex;
    m.retain = retain == "1";
    m.payload = unhex(hex);
    out.push_back(std::move(m));
  }
  return out;
}

// ---- Publisher ----

struct Publisher::Impl {
  // Guards the fields below that the pacer, the callbacks and the test's threads share; mosq is
  // set once, in the constructor.
  std::mutex mutex;
  std::condition_variable changed;
  mosquitto* mosq = nullptr;
  std::map<int, int> pending;  // packet id -> sequence number
  // Sequence numbers in the order of their acknowledgements; accepted() sorts its copy.
  std::vector<int> accepted;
  bool connected = false;
  bool stop = false;
  std::thread pacer;
};

Publisher::Publisher(const MosquittoBroker& broker, std::string topicPrefix, double interval)
    : impl_(std::make_unique<Impl>()) {
  static std::once_flag once;
  // The library's global set-up has to come before its other calls; the flag keeps further
  // publishers from repeating it here.
  std::call_once(once, [] { mosquitto_lib_init(); });
  auto* impl = impl_.get();
  // No client id and a clean session: the broker keeps nothing for this client between
  // connections, and resending is left to the library's own queue. impl comes back as obj in the
  // callbacks.
  impl->mosq = mosquitto_new(nullptr, true, impl);
  // For QoS 1 the library calls this when the PUBACK has come, not when the message was sent. The
  // packet id is then forgotten, because ids are used again.
  mosquitto_publish_callback_set(impl->mosq, [](mosquitto*, void* obj, int mid) {
    auto* self = static_cast<Impl*>(obj);
    std::lock_guard lock(self->mutex);
    auto it = self->pending.find(mid);
    if (it == self->pending.end()) return;
    self->accepted.push_back(it->second);
    self->pending.erase(it);
    self->changed.notify_all();
    wakeWaitersOfTheBroker();
  });
  mosquitto_connect_callback_set(impl->mosq, [](mosquitto*, void* obj, int rc) {
    auto* self = static_cast<Impl*>(obj);
    std::lock_guard lock(self->mutex);
    self->connected = rc == 0;
  });
  mosquitto_disconnect_callback_set(impl->mosq, [](mosquitto*, void* obj, int) {
    auto* self = static_cast<Impl*>(obj);
    std::lock_guard lock(self->mutex);
    self->connected = false;
  });
  // Waits a constant second between attempts, with no growing back-off.
  mosquitto_reconnect_delay_set(impl->mosq, 1, 1, false);
  // Does not wait for the broker; the network thread started next completes the connection, and
  // the connect callback then lets the pacer publish.
  mosquitto_connect_async(impl->mosq, broker.host().c_str(), broker.port(), 5);
  mosquitto_loop_start(impl->mosq);
  impl->pacer = std::thread([impl, prefix = std::move(topicPrefix), interval] {
    for (int n = 1;;) {
      {
        std::unique_lock lock(impl->mutex);
        // The publisher's own pace, not a wait for something to happen.
        if (impl->changed.wait_for(lock, std::chrono::duration<double>(interval), [impl] { return impl->stop; })) return;
        // Like a server, it publishes while connected; what it had in flight goes again first.
        if (!impl->connected) continue;
      }
      // Taken after the connection check, so time spent offline uses up no numbers.
      int seq = n++;
      std::string number = std::to_string(seq);
      std::string payload = "{\"messageType\":10,\"seq\":" + number + "}";
      int mid = 0;
      // Held across the publish and the entry in pending: the acknowledgement may arrive on the
      // network thread before mosquitto_publish returns, and its callback must find the packet id.
      std::lock_guard lock(impl->mutex);
      if (mosquitto_publish(impl->mosq, &mid, (prefix + number).c_str(), static_cast<int>(payload.size()),
                            payload.data(), 1, false) == MOSQ_ERR_SUCCESS) {
        impl->pending[mid] = seq;
      }
    }
  });
}

Publisher::~Publisher() {
  {
    // Released before the join, because the pacer needs the mutex to wake up and see stop.
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
    impl_->changed.notify_all();
    wakeWaitersOfTheBroker();
  }
  impl_->pacer.join();
  // The disconnect asked for ends the network thread by itself (its waits wake for it); cancelling the
  // thread instead could leave the library's lock held by a thread that no longer exists.
  mosquitto_disconnect(impl_->mosq);
  // Without force this waits for the network thread to end, so no callback can touch impl_ once
  // the client is destroyed.
  mosquitto_loop_stop(impl_->mosq, false);
  mosquitto_destroy(impl_->mosq);
}

// Ends the pacer but not the connection, so messages in flight can still be acknowledged and show
// up in accepted().
void Publisher::stop() {
  std::lock_guard lock(impl_->mutex);
  impl_->stop = true;
  impl_->changed.notify_all();
  wakeWaitersOfTheBroker();
}

std::vector<int> Publisher::accepted() const {
  std::lock_guard lock(impl_->mutex);
  auto out = impl_->accepted;
  std::sort(out.begin(), out.end());
  return out;
}

bool Publisher::waitForAccepted(std::size_t count, double timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeout),
                                 [&] { return impl_->accepted.size() >= count; });
}

}  // namespace testsupport::push

namespace testsupport::push {

// ---- SessionClient ----

struct SessionClient::Impl {
  std::mutex mutex;
  std::condition_variable changed;
  mosquitto* mosq = nullptr;
  // -1 until the broker has answered; 0 is acceptance and a higher value a refusal.
  int connack = -1;
  bool sessionPresent = false;
  int subscribeMid = -1;
  bool subscribed = false;
  std::vector<Message> messages;
  std::string host, clientId;
  int port = 0;
  // The network loop runs on a thread of the client's own that ends by itself when told to, so that it
  // holds none of the library's locks when the client is destroyed (the library's own thread is stopped
  // by cancellation, wherever it is).
  std::thread loop;
  bool stopping = false;
};

void SessionClient::runLoop(Impl* impl) {
  while (true) {
    {
      std::lock_guard lock(impl->mutex);
      if (impl->stopping) return;
    }
    // Waits up to 100 ms for network traffic, which bounds how long the check of stopping can be
    // put off on a quiet link.
    if (mosquitto_loop(impl->mosq, 100, 1) == MOSQ_ERR_SUCCESS) continue;
    // The link failed or was refused: it is tried again a second later, as the library's own loop does.
    {
      std::unique_lock lock(impl->mutex);
      // True means that stopping was set during the pause; a notification for another reason does
      // not cut the second short.
      if (impl->changed.wait_for(lock, std::chrono::seconds(1), [&] { return impl->stopping; })) return;
    }
    mosquitto_reconnect(impl->mosq);
  }
}

SessionClient::SessionClient(std::string host, int port, std::string clientId, Login login)
    : impl_(std::make_unique<Impl>()) {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
  impl_->host = std::move(host);
  impl_->port = port;
  impl_->clientId = std::move(clientId);
  auto* impl = impl_.get();
  // The false turns clean session off: under this fixed id the broker keeps subscriptions and
  // undelivered QoS 1 messages while the client is away.
  impl->mosq = mosquitto_new(impl->clientId.c_str(), false, impl);
  mosquitto_int_option(impl->mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_threaded_set(impl->mosq, true);  // its loop runs on a thread of ours, its calls on others
  if (login) mosquitto_username_pw_set(impl->mosq, login->first.c_str(), login->second.c_str());
  mosquitto_connect_with_flags_callback_set(impl->mosq, [](mosquitto*, void* obj, int rc, int flags) {
    auto* self = static_cast<Impl*>(obj);
    std::lock_guard lock(self->mutex);
    self->connack = rc;
    // The lowest bit of the CONNACK flags is MQTT's "session present".
    self->sessionPresent = (flags & 1) != 0;
    self->changed.notify_all();
    wakeWaitersOfTheBroker();
  });
  mosquitto_subscribe_callback_set(impl->mosq, [](mosquitto*, void* obj, int mid, int, const int*) {
    auto* self = static_cast<Impl*>(obj);
    std::lock_guard lock(self->mutex);
    // Compares packet ids, so a late SUBACK for an earlier subscribe() does not complete the
    // current one.
    if (mid == self->subscribeMid) self->subscribed = true;
    self->changed.notify_all();
    wakeWaitersOfTheBroker();
  });
  // The library frees the message after the callback, so topic and payload are copied. The payload
  // is taken by its length, since it may contain zero bytes.
  mosquitto_message_callback_set(impl->mosq, [](mosquitto*, void* obj, const mosquitto_message* m) {
    auto* self = static_cast<Impl*>(obj);
    Message message;
    message.topic = m->topic ? m->topic : "";
    if (m->payload && m->payloadlen > 0) {
      message.payload.assign(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    }
    message.qos = m->qos;
    message.retain = m->retain;
    std::lock_guard lock(self->mutex);
    self->messages.push_back(std::move(message));
    self->changed.notify_all();
    wakeWaitersOfTheBroker();
  });
}

SessionClient::~SessionClient() {
  // No DISCONNECT: the loop ends by itself (within its 0.1 s wait), then the client is destroyed, which
  // closes the socket as a killed app's link ends.
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  wakeWaitersOfTheBroker();
  // The loop thread uses both mosq and impl_, so it must be gone before either is. It does not
  // exist if connect() was not called.
  if (impl_->loop.joinable()) impl_->loop.join();
  mosquitto_destroy(impl_->mosq);
}

std::optional<bool> SessionClient::connect(double timeout) {
  if (mosquitto_connect_async(impl_->mosq, impl_->host.c_str(), impl_->port, 30) != MOSQ_ERR_SUCCESS) return std::nullopt;
  // Started after the connection was asked for, as the loop needs a link to work on; a repeated
  // connect() keeps the running thread.
  if (!impl_->loop.joinable()) impl_->loop = std::thread(runLoop, impl_.get());
  std::unique_lock lock(impl_->mutex);
  if (!impl_->changed.wait_until(lock, deadlineAfter(timeout), [&] { return impl_->connack >= 0; })) return std::nullopt;
  if (impl_->connack != 0) return std::nullopt;
  return impl_->sessionPresent;
}

bool SessionClient::subscribe(const std::string& filter, double timeout) {
  std::unique_lock lock(impl_->mutex);
  impl_->subscribed = false;
  // The mid is recorded under the lock, so an early SUBACK cannot be missed.
  if (mosquitto_subscribe(impl_->mosq, &impl_->subscribeMid, filter.c_str(), 1) != MOSQ_ERR_SUCCESS) return false;
  return impl_->changed.wait_until(lock, deadlineAfter(timeout), [&] { return impl_->subscribed; });
}

// Counts what has arrived since the client was created, not since this call.
bool SessionClient::waitForMessages(std::size_t count, double timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_until(lock, deadlineAfter(timeout), [&] { return impl_->messages.size() >= count; });
}

std::vector<Message> SessionClient::messages() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->messages;
}

// ---- publishBurst ----

namespace {
struct Burst {
  std::mutex mutex;
  std::condition_variable changed;
  int connack = -1;
  // Packet ids sent but not yet acknowledged; the burst is complete when this is empty.
  std::set<int> pending;
};
}  // namespace

bool publishBurst(const std::string& host, int port, int count,
                  const std::function<std::pair<std::string, std::string>(int)>& message, double timeout,
                  const std::optional<std::pair<std::string, std::string>>& login) {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
  // Lives on this stack frame while the network thread uses it, so the function may not return
  // before that thread has ended.
  Burst burst;
  mosquitto* mosq = mosquitto_new(nullptr, true, &burst);
  if (!mosq) return false;
  if (login) mosquitto_username_pw_set(mosq, login->first.c_str(), login->second.c_str());
  mosquitto_max_inflight_messages_set(mosq, 0);  // no limit: the whole burst goes at once
  mosquitto_connect_callback_set(mosq, [](mosquitto*, void* obj, int rc) {
    auto* b = static_cast<Burst*>(obj);
    std::lock_guard lock(b->mutex);
    b->connack = rc;
    b->changed.notify_all();
    wakeWaitersOfTheBroker();
  });
  mosquitto_publish_callback_set(mosq, [](mosquitto*, void* obj, int mid) {
    auto* b = static_cast<Burst*>(obj);
    std::lock_guard lock(b->mutex);
    b->pending.erase(mid);
    b->changed.notify_all();
    wakeWaitersOfTheBroker();
  });
  // One deadline covers both the connection and the acknowledgements: with 60 s, a connection that
  // takes 10 leaves 50 for the rest.
  auto deadline = deadlineAfter(timeout);
  bool ok = mosquitto_connect_async(mosq, host.c_str(), port, 30) == MOSQ_ERR_SUCCESS &&
            mosquitto_loop_start(mosq) == MOSQ_ERR_SUCCESS;
  if (ok) {
    std::unique_lock lock(burst.mutex);
    ok = burst.changed.wait_until(lock, deadline, [&] { return burst.connack >= 0; }) && burst.connack == 0;
    // Stops at the first message the library does not take. With a count of 0 nothing is pending,
    // and a successful connection is enough for true.
    for (int i = 1; ok && i <= count; ++i) {
      auto [topic, payload] = message(i);
      int mid = 0;
      // Under the lock: the acknowledgement is handled after the packet id is recorded.
      ok = mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false) ==
           MOSQ_ERR_SUCCESS;
      burst.pending.insert(mid);
    }
    ok = ok && burst.changed.wait_until(lock, deadline, [&] { return burst.pending.empty(); });
  }
  // Reached on failure too. The lock's scope has ended, so callbacks still waiting for it can
  // finish and the network thread can stop before burst goes away.
  mosquitto_disconnect(mosq);
  mosquitto_loop_stop(mosq, false);
  mosquitto_destroy(mosq);
  return ok;
}

std::filesystem::path fastDir(const std::string& name) {
  std::error_code ec;
  std::filesystem::path shm("/dev/shm");
  // The error_code form reports a missing /dev/shm as false instead of throwing.
  if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) {
    std::string tmpl = (shm / ("courier-test-" + name + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place with a unique ending and creates the folder, so parallel
    // tests with the same name do not collide. If it fails, the ordinary test folder below is
    // used.
    if (::mkdtemp(tmpl.data())) return tmpl;
  }
  return freshDir(name);
}

}  // namespace testsupport::push
