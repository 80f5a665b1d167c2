/*
 * Turns one-line text commands into changes to a simulated printer and its radio link, and carries
 * them over a Unix socket. sendControlCommand connects, writes a line and reads one line back. On
 * the other end, ControlServer's thread takes one connection at a time, gathers the line, posts
 * runControlCommand to the main run loop and waits for its answer through a promise. Nothing is
 * served until start() succeeds; stop(), which the destructor also calls, sets the flag that the
 * thread's loops watch.
 */
#include "os/simulator/printer/Control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <vector>

#include "os/bluetooth/Simulation.h"
#include "os/foundation/RunLoop.h"
#include "os/simulator/printer/Printer.h"

namespace os::simulator::printer {

namespace {

// The whole text must be a number: for "12x" stod uses 2 of 3 characters, so the answer is false.
// Empty text and values beyond a double's range make stod throw, which is false too. *out may be
// written even then, so it counts only after true.
bool number(const std::string& text, double* out) {
  try {
    size_t used = 0;
    *out = std::stod(text, &used);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

// The address of a socket file. A path longer than sun_path holds (a run folder deep in a build tree)
// is reached through its folder: the folder is opened and the address names the file under
// /proc/self/fd/N, which stays short whatever the folder's path. The folder stays open until bind or
// connect is done with the address.
class SocketAddress {
 public:
  explicit SocketAddress(const std::filesystem::path& path) {
    addr_.sun_family = AF_UNIX;
    std::string p = path.string();
    // sun_path must also hold the closing NUL: with Linux's 108 bytes, a path of 107 characters
    // fits directly and one of 108 goes through its folder.
    if (p.size() >= sizeof addr_.sun_path) {
      const std::string name = path.filename().string();
      std::filesystem::path folder = path.parent_path();
      if (folder.empty()) folder = ".";
      folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      // Returning here or below leaves ok_ false, which start() and sendControlCommand check
      // before they use the address. The name is empty when the path ends in a slash.
      if (folder_ < 0 || name.empty()) return;
      p = "/proc/self/fd/" + std::to_string(folder_) + "/" + name;
      if (p.size() >= sizeof addr_.sun_path) return;
    }
    std::memcpy(addr_.sun_path, p.c_str(), p.size() + 1);
    ok_ = true;
  }
  ~SocketAddress() {
    if (folder_ >= 0) ::close(folder_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool ok() const { return ok_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  // The path the address names (through the open folder when the path is long).
  const char* path() const { return addr_.sun_path; }
  socklen_t size() const { return sizeof addr_; }

 private:
  sockaddr_un addr_{};
  int folder_ = -1;
  bool ok_ = false;
};

// The faults of the status byte by their control words.
const std::pair<const char*, uint8_t> kFaults[] = {
    {"head-open", Printer::kHeadOpen}, {"jam", Printer::kPaperJam}, {"ribbon-out", Printer::kRibbonOut},
    {"pause", Printer::kPaused},       {"busy", Printer::kPrinting}, {"error", Printer::kError}};

uint8_t faultBit(const std::string& word) {
  for (const auto& [name, bit] : kFaults)
    if (word == name) return bit;
  return 0;
}

// Names follow the order of kFaults, not the order in which the faults were set: jam and pause
// together read "jam,pause".
std::string faultNames(uint8_t faults) {
  std::string names;
  for (const auto& [name, bit] : kFaults)
    if (faults & bit) names += (names.empty() ? "" : ",") + std::string(name);
  return names.empty() ? "none" : names;
}

}  // namespace

// The first word picks the branch and the rest are its arguments, split at white space. Each
// branch checks its arguments before it changes anything, so an "error" answer means that the
// printer and the radio were left as they were.
std::string runControlCommand(Printer& printer, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  const std::string arg = words.empty() ? std::string() : words[0];
  const bool one = words.size() == 1;
  // A known command with a value it does not take: what it takes, and what it was given instead.
  auto takes = [&](const std::string& what) {
    std::string given;
    for (const auto& word : words) given += (given.empty() ? "" : " ") + word;
    // "paper up" is answered "error paper takes out or in (not up)"; a bare "paper" gets no
    // bracket.
    return "error " + verb + " takes " + what + (given.empty() ? "" : " (not " + given + ")");
  };
  auto& radio = os::bluetooth::sim::Radio::shared();
  const std::string& id = printer.identifier();
  double value = 0;
  if (verb == "paper") {
    if (!one || (arg != "out" && arg != "in")) return takes("out or in");
    printer.setPaperOut(arg == "out");
  } else if (verb == "cover") {
    if (!one || (arg != "open" && arg != "closed")) return takes("open or closed");
    printer.setCoverOpen(arg == "open");
  } else if (verb == "fault") {
    // Words add to the faults already set and apply from left to right: "fault clear jam" leaves
    // only jam, "fault jam clear" leaves none. One unknown word rejects the whole line, because
    // setFaults comes after the check.
    uint8_t faults = printer.faults();
    bool known = !words.empty();
    for (const auto& word : words) {
      if (word == "clear") faults = 0;
      else if (auto bit = faultBit(word)) faults = static_cast<uint8_t>(faults | bit);
      else known = false;
    }
    if (!known) return "error fault needs head-open, jam, ribbon-out, pause, busy, error or clear";
    printer.setFaults(faults);
  } else if (verb == "rssi") {
    if (!one || !number(arg, &value) || value < -127 || value > 20) return takes("a number from -127 to 20");
    printer.setRSSI(static_cast<int>(value));
    radio.setRSSI(id, static_cast<int>(value));
  } else if (verb == "rate" || verb == "latency" || verb == "mtu") {
    if (!one || !number(arg, &value) || value < 0) {
      return takes(verb == "rate"      ? "bytes per second, 0 or more (0: no limit)"
                   : verb == "latency" ? "seconds, 0 or more"
                                       : "a number of bytes, at least 23");
    }
    // The figures are handed over together, so the present ones are read first and only the named
    // one is replaced; setting the rate must not reset the latency or the MTU.
    auto figures = radio.linkFigures(id);
    if (verb == "rate") figures.bytesPerSecond = value;
    if (verb == "latency") figures.acknowledgementLatency = value;
    if (verb == "mtu") {
      // Values from 0 up to 23 pass the shared check above and are refused here, before the
      // figures are stored.
      if (value < 23) return "error an ATT MTU is at least 23";
      figures.mtu = static_cast<size_t>(value);
    }
    radio.setLinkFigures(id, figures);
  } else if (verb == "drop") {
    if (!words.empty()) return takes("nothing (drop-after BYTES drops later)");
    radio.dropLink(id);
  } else if (verb == "drop-after") {
    if (!one || !number(arg, &value) || value < 0) return takes("a number of bytes, 0 or more");
    radio.dropLinkAfterBytes(id, static_cast<size_t>(value));
  } else if (verb == "power") {
    if (!one || (arg != "off" && arg != "on")) return takes("off or on");
    radio.setPoweredOn(arg == "on");
  } else if (verb == "status") {
    if (!words.empty()) return takes("nothing");
    std::ostringstream out;
    // Reads like "ok NAME ID link=up paper=in cover=closed faults=none labels=3 printed=1"; a
    // printer without a name leaves that place empty.
    out << "ok " << printer.description().name.value_or("") << " " << id
        << " link=" << (radio.isConnected(id) ? "up" : "down") << " paper=" << (printer.paperOut() ? "out" : "in")
        << " cover=" << (printer.coverOpen() ? "open" : "closed") << " faults=" << faultNames(printer.faults())
        << " labels=" << printer.labelsInFolder() << " printed=" << printer.labels().size();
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
  SocketAddress addr(path_);
  if (!addr.ok()) {
    if (error) *error = "cannot name a socket at " + path_.string();
    return false;
  }
  std::error_code ec;
  // bind fails on a path that already exists, so a socket file left behind by an earlier run is
  // removed first. A missing file is no error here.
  std::filesystem::remove(path_, ec);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Whoever may connect drives the printer: the socket is its user's alone (0600), whatever the umask.
  // It is made so between bind and listen, before any connection can be taken.
  if (fd_ < 0 || ::bind(fd_, addr.get(), addr.size()) != 0 || ::chmod(addr.path(), 0600) != 0 || ::listen(fd_, 8) != 0) {
    if (error) *error = "cannot listen on " + path_.string() + ": " + std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  return true;
}

void ControlServer::stop() {
  if (fd_ < 0) return;
  stopping_ = true;
  // The thread is joined before fd_ is closed, because serve() still polls and accepts on it; once
  // closed, the same number could be given to another file.
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

void ControlServer::serve() {
  using Clock = std::chrono::steady_clock;
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // A client has kReadLimit to send its line: one that never ends it neither holds up the commands
    // of others nor the end of the process (stop() is heard within a poll's 200 ms).
    std::string line;
    bool ended = false;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(kReadLimit);
    while (!ended && !stopping_ && line.size() < 256) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd c{client, POLLIN, 0};
      int ready = ::poll(&c, 1, static_cast<int>(std::min<long long>(left, 200)));
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      char buffer[256];
      ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) {
        ended = !line.empty();  // the client closed after its command without a line end
        break;
      }
      // Bytes after the first line end are dropped, since a connection carries one command. A line
      // still open once 256 bytes are gathered ends the loop with ended false and is answered with
      // an error.
      for (ssize_t i = 0; i < n && !ended; ++i) {
        if (buffer[i] == '\n') ended = true;
        else line += buffer[i];
      }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string reply;
    if (stopping_) {
      reply = "error the printer is going";
    } else if (!ended) {
      reply = "error no command line within " + std::to_string(static_cast<int>(kReadLimit.count())) + " s";
    } else {
      // The command runs where the printer lives; this thread waits for its answer, or for stop().
      auto answer = std::make_shared<std::promise<std::string>>();
      auto future = answer->get_future();
      // The queued task may run after this thread has stopped waiting, so it holds its own copy of
      // the line, a share of the promise and a weak pointer that does not keep the printer alive.
      std::weak_ptr<Printer> weak = printer_;
      os::RunLoop::main().async([weak, line, answer] {
        auto p = weak.lock();
        answer->set_value(p ? runControlCommand(*p, line) : std::string("error the printer is gone"));
      });
      // The main loop has 10 seconds to answer. The wait goes in steps of 200 ms so that a stop()
      // on the main thread, which joins this thread, does not deadlock with a command queued for
      // that same main thread.
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (!stopping_ && Clock::now() < until &&
             future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      }
      reply = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready
                  ? future.get()
                  : std::string("error the printer did not answer");
    }
    reply += "\n";
    (void)!::write(client, reply.data(), reply.size());
    ::close(client);
  }
}

std::string sendControlCommand(const std::filesystem::path& socketPath, const std::string& line) {
  SocketAddress addr(socketPath);
  if (!addr.ok()) return "error no printer listens on " + socketPath.string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, addr.get(), addr.size()) != 0) {
    if (fd >= 0) ::close(fd);
    return "error no printer listens on " + socketPath.string();
  }
  std::string out = line + "\n";
  (void)!::write(fd, out.data(), out.size());
  // Read byte by byte up to the line end, which is not kept, or until the server closes the
  // connection.
  std::string reply;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
  ::close(fd);
  return reply.empty() ? std::string("error no answer") : reply;
}

}  // namespace os::simulator::printer
