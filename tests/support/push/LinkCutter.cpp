/*
 * Sits between an MQTT client and a broker on the loopback interface and can break their
 * connection at one exact moment. One thread polls all sockets and relays whole packets both ways.
 * Once armed, it notes the id of a client's empty PUBLISH to a topic ending in "/user", and when
 * the broker acknowledges that id, it drops the acknowledgement and closes both sides. The broker
 * has then accepted the message while the client cannot know it. From then on new connections are
 * closed at once until letThrough() is called. The mutex guards the flags and the counter that the
 * test shares with the thread.
 */
#include "tests/support/push/LinkCutter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <optional>
#include <vector>

namespace testsupport::push {

struct LinkCutter::Link {
  int client = -1;
  int broker = -1;
  std::string fromClient, fromBroker;  // bytes read, not yet a whole packet
  std::optional<int> unbindingId;      // packet id of the emptied user record to cut at
};

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The length of the whole MQTT packet at the start of `buffer`, or 0 while it is incomplete.
std::size_t packetLength(const std::string& buffer, std::size_t& headerLength) {
  std::size_t remaining = 0;
  int shift = 0;
  // The length field has one to four bytes with seven bits each, lowest first, and a set high bit
  // means that another follows. The bytes C1 02 give 65 + 2 * 128 = 321; with a header of 3 bytes
  // the packet is 324 long.
  for (std::size_t i = 1; i < buffer.size() && i <= 4; ++i) {
    auto byte = static_cast<unsigned char>(buffer[i]);
    remaining |= static_cast<std::size_t>(byte & 0x7f) << shift;
    shift += 7;
    if (!(byte & 0x80)) {
      headerLength = i + 1;
      return buffer.size() >= headerLength + remaining ? headerLength + remaining : 0;
    }
  }
  return 0;
}

// Reads two bytes, high one first: 01 02 gives 258. Returns -1 when the packet is too short, which
// matches no real id. The same layout serves for the topic length.
int packetId(const std::string& packet, std::size_t at) {
  if (packet.size() < at + 2) return -1;
  return (static_cast<unsigned char>(packet[at]) << 8) | static_cast<unsigned char>(packet[at + 1]);
}

}  // namespace

LinkCutter::LinkCutter(int brokerPort) : brokerPort_(brokerPort) {}

LinkCutter::~LinkCutter() { stop(); }

bool LinkCutter::start() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname() then tells which port clients have to use.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  // The thread blocks in poll() without a time limit, so stop() needs a descriptor of its own to
  // wake it.
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
  return true;
}

void LinkCutter::stop() {
  // Makes the call harmless when start() failed or the thread was already joined, as in the
  // destructor after an explicit stop().
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    exiting_ = true;
  }
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  // The descriptors are closed only after the join, because the thread polls them until it leaves
  // its loop.
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

void LinkCutter::armUnbindingCut() {
  std::lock_guard lock(mutex_);
  // Stays set until a cut is made, which clears it, so each call arms one cut.
  armed_ = true;
}

void LinkCutter::letThrough() {
  std::lock_guard lock(mutex_);
  closedGate_ = false;
}

int LinkCutter::cuts() const {
  std::lock_guard lock(mutex_);
  return cuts_;
}

// Passes on the whole packets read from one side; false when the link is to end (closed, or cut).
bool LinkCutter::relay(Link& link, bool fromClient) {
  int in = fromClient ? link.client : link.broker;
  int out = fromClient ? link.broker : link.client;
  std::string& buffer = fromClient ? link.fromClient : link.fromBroker;
  char chunk[16384];
  ssize_t n = ::recv(in, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  std::size_t header = 0;
  // One read may hold several packets or part of one. Whole packets are taken off the front, and a
  // remainder stays in the link's buffer for the next read.
  while (std::size_t length = packetLength(buffer, header)) {
    std::string packet = buffer.substr(0, length);
    buffer.erase(0, length);
    auto type = static_cast<unsigned char>(packet[0]) >> 4;
    int qos = (static_cast<unsigned char>(packet[0]) >> 1) & 3;
    // The high four bits of the first byte are the packet type and bits 1 and 2 the QoS: 0x32 is a
    // PUBLISH with QoS 1. QoS 0 carries no packet id and gets no acknowledgement to cut at.
    if (fromClient && type == 3 && qos > 0) {
      // PUBLISH: topic, packet id, payload.
      std::size_t topicLength = static_cast<std::size_t>(packetId(packet, header));
      std::size_t idAt = header + 2 + topicLength;
      if (packet.size() >= idAt + 2) {
        std::string topic = packet.substr(header + 2, topicLength);
        // Nothing after the id means an empty payload. With a 2-byte header and the topic
        // "a/user", the id is at 2 + 2 + 6 = 10, so a packet of 12 bytes is empty.
        bool emptied = packet.size() == idAt + 2;
        std::lock_guard lock(mutex_);
        if (armed_ && emptied && topic.size() >= 5 && topic.compare(topic.size() - 5, 5, "/user") == 0) {
          link.unbindingId = packetId(packet, idAt);
        }
      }
    }
    // Type 4 is PUBACK, whose id comes right after the header. Packets ahead of it in the same
    // read have already been passed on.
    if (!fromClient && type == 4 && link.unbindingId && packetId(packet, header) == *link.unbindingId) {
      std::lock_guard lock(mutex_);
      armed_ = false;
      closedGate_ = true;
      ++cuts_;
      return false;  // the acknowledgement never reaches the client
    }
    if (!writeAll(out, packet.data(), packet.size())) return false;
  }
  return true;
}

void LinkCutter::run() {
  std::list<Link> links;
  auto end = [](Link& link) {
    ::close(link.client);
    ::close(link.broker);
  };
  while (true) {
    // Rebuilt for every poll: entries 0 and 1 are the wake and listening sockets, and link k has
    // its client at 2 + 2k and its broker at 3 + 2k.
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (auto& link : links) {
      fds.push_back({link.client, POLLIN, 0});
      fds.push_back({link.broker, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    {
      std::lock_guard lock(mutex_);
      if (exiting_) break;
    }
    const std::size_t polled = links.size();  // a link accepted below waits for the next poll
    if (fds[1].revents & POLLIN) {
      int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      bool closedGate;
      {
        std::lock_guard lock(mutex_);
        closedGate = closedGate_;
      }
      // While the gate is closed, a connection is accepted and closed straight away, so the client
      // sees it end instead of waiting in the backlog.
      if (client >= 0 && closedGate) {
        ::close(client);
      } else if (client >= 0) {
        int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(brokerPort_));
        if (broker >= 0 && ::connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
          links.push_back(Link{client, broker, {}, {}, {}});
        } else {
          if (broker >= 0) ::close(broker);
          ::close(client);
        }
      }
    }
    std::size_t i = 2;
    auto it = links.begin();
    for (std::size_t k = 0; k < polled; ++k, i += 2) {
      bool ok = true;
      // Hang-ups and errors also go to relay(), where recv() first delivers data still waiting and
      // then reports the end.
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ok = relay(*it, true);
      if (ok && fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) ok = relay(*it, false);
      if (ok) {
        ++it;
      } else {
        end(*it);
        // erase() returns the next link while i still advances, which keeps the iterator in step
        // with the polled entries.
        it = links.erase(it);
      }
    }
  }
  for (auto& link : links) end(link);
}

}  // namespace testsupport::push
