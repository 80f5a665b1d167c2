/*
 * Lets another process drive a simulated printer and its radio through a Unix socket, one command
 * line per connection. ControlServer's thread accepts a client, reads its line, queues
 * runControlCommand on the main run loop and waits for the answer to write back.
 * sendControlCommand is the client's end of the same exchange. Replies begin with ok or error.
 * stop(), which the destructor also calls, ends the thread and removes the socket file.
 */
#include "tools/printer/Control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <sstream>

#include "os/bluetooth/Simulation.h"
#include "os/foundation/RunLoop.h"
#include "tools/printer/Printer.h"

namespace printer {

namespace {

// The whole text must be a number: for "12x" std::stod uses 2 of 3 characters, so it is refused.
// Empty text makes stod throw and is refused too.
bool number(const std::string& text, double* out) {
  try {
    size_t used = 0;
    *out = std::stod(text, &used);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

// The path needs room for its closing zero byte: with Linux's 108-byte sun_path, 107 bytes fit and
// 108 do not.
sockaddr_un addressOf(const std::filesystem::path& path, bool* ok) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  *ok = p.size() < sizeof addr.sun_path;
  if (*ok) std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

}  // namespace

// A known verb with a bad or out-of-range argument falls through to the last branch, so "rssi 30"
// is answered as an unknown command.
std::string runControlCommand(Printer& printer, const std::string& line) {
  std::istringstream in(line);
  std::string verb, arg;
  in >> verb >> arg;
  auto& radio = os::bluetooth::sim::Radio::shared();
  const std::string& id = printer.identifier();
  double value = 0;
  if (verb == "paper" && (arg == "out" || arg == "in")) {
    printer.setPaperOut(arg == "out");
  } else if (verb == "cover" && (arg == "open" || arg == "closed")) {
    printer.setCoverOpen(arg == "open");
  } else if (verb == "rssi" && number(arg, &value) && value >= -127 && value <= 20) {
    printer.setRSSI(static_cast<int>(value));
    radio.setRSSI(id, static_cast<int>(value));
  } else if ((verb == "rate" || verb == "latency" || verb == "mtu") && number(arg, &value) && value >= 0) {
    // Starts from the link's current figures, so that setting one leaves the others as they were.
    auto figures = radio.linkFigures(id);
    if (verb == "rate") figures.bytesPerSecond = value;
    if (verb == "latency") figures.acknowledgementLatency = value;
    if (verb == "mtu") {
      if (value < 23) return "error an ATT MTU is at least 23";
      figures.mtu = static_cast<size_t>(value);
    }
    radio.setLinkFigures(id, figures);
  } else if (verb == "drop" && arg.empty()) {
    radio.dropLink(id);
  } else if (verb == "drop-after" && number(arg, &value) && value >= 0) {
    radio.dropLinkAfterBytes(id, static_cast<size_t>(value));
  } else if (verb == "power" && (arg == "off" || arg == "on")) {
    radio.setPoweredOn(arg == "on");
  } else if (verb == "status" && arg.empty()) {
    std::ostringstream out;
    out << "ok " << printer.description().name.value_or("") << " " << id
        << " link=" << (radio.isConnected(id) ? "up" : "down") << " paper=" << (printer.paperOut() ? "out" : "in")
        << " cover=" << (printer.coverOpen() ? "open" : "closed") << " labels=" << printer.labels().size();
    return out.str();
  } else {
    return "error unknown command: " + line;
  }
  return "ok";
}

ControlServer::ControlServer(std::shared_ptr<Printer> printer, std::filesystem::path socketPath)
    : printer_(std::move(printer)), path_(std::move(socketPath)) {}

ControlServer::~ControlServer() { stop(); }

bool ControlServer::start(std::string* error) {
  bool ok = false;
  sockaddr_un addr = addressOf(path_, &ok);
  if (!ok) {
    if (error) *error = "socket path too long: " + path_.string();
    return false;
  }
  std::error_code ec;
  // bind fails on a path that already exists, so a socket file left behind must go first.
  std::filesystem::remove(path_, ec);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) {
    if (error) *error = "cannot listen on " + path_.string() + ": " + std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  return true;
}

void ControlServer::stop() {
  // A negative fd_ means nothing is being served, after a failed start or an earlier stop.
  if (fd_ < 0) return;
  stopping_ = true;
  // Joined before the close, since serve() uses fd_ until its loop ends.
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

void ControlServer::serve() {
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    // The 200 ms limit brings the loop back to stopping_ when no client comes.
    if (::poll(&p, 1, 200) <= 0) continue;
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string line;
    char c = 0;
    while (line.size() < 256 && ::read(client, &c, 1) == 1 && c != '\n') line += c;
    // The command runs where the printer lives; this thread waits for its answer.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    // Held weakly so that a command still queued does not keep the printer alive.
    std::weak_ptr<Printer> weak = printer_;
    os::RunLoop::main().async([weak, line, answer] {
      auto p = weak.lock();
      answer->set_value(p ? runControlCommand(*p, line) : std::string("error the printer is gone"));
    });
    // After a time-out the queued task may still run and set the promise, which is why it shares
    // ownership of it.
    std::string reply = future.wait_for(std::chrono::seconds(10)) == std::future_status::ready
                            ? future.get()
                            : std::string("error the printer did not answer");
    reply += "\n";
    (void)!::write(client, reply.data(), reply.size());
    ::close(client);
  }
}

std::string sendControlCommand(const std::filesystem::path& socketPath, const std::string& line) {
  bool ok = false;
  sockaddr_un addr = addressOf(socketPath, &ok);
  if (!ok) return "error socket path too long";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return "error no printer listens on " + socketPath.string();
  }
  // The newline ends the server's read of a short command; without it both ends would wait on each
  // other.
  std::string out = line + "\n";
  (void)!::write(fd, out.data(), out.size());
  std::string reply;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
  ::close(fd);
  return reply.empty() ? std::string("error no answer") : reply;
}

}  // namespace printer
