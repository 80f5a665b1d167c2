#pragma once
// Lets the pieces of a reply (Reply::chunks) out one at a time, so that a test sees each piece arrive
// on its own however the machine schedules the threads: piece i is written only once the client has
// reported every byte before it, or once the test opens the gate. When the transfer ended first, the
// held pieces are dropped with the connection.
//
//   auto gate = testsupport::net::PieceGate::make();
//   reply.chunks = parts;
//   reply.beforeChunk = gate->afterReported(parts);
//   ... progress handler: gate->received(received); completion: gate->ended();
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport::net {

class PieceGate : public std::enable_shared_from_this<PieceGate> {
 public:
  static std::shared_ptr<PieceGate> make() { return std::make_shared<PieceGate>(); }

  // The client's latest figure of bytes received.
  void received(std::int64_t bytes) { change([&] { received_ = bytes; }); }
  // The transfer is over: pieces still held are not written.
  void ended() { change([&] { ended_ = true; }); }
  // Every piece may go.
  void open() { change([&] { open_ = true; }); }

  // For Reply::beforeChunk: each piece once the ones before it were reported.
  std::function<bool(std::size_t)> afterReported(const std::vector<std::string>& pieces) {
    return [self = shared_from_this(), pieces](std::size_t index) {
      std::int64_t before = 0;
      for (std::size_t i = 0; i < index && i < pieces.size(); ++i) before += static_cast<std::int64_t>(pieces[i].size());
      return self->waitFor([&] { return self->open_ || self->received_ >= before; });
    };
  }
  // For Reply::beforeChunk: every piece after the first once the gate is opened.
  std::function<bool(std::size_t)> untilOpened() {
    return [self = shared_from_this()](std::size_t) { return self->waitFor([&] { return self->open_; }); };
  }

 private:
  template <typename F>
  void change(F f) {
    {
      std::lock_guard lock(mutex_);
      f();
    }
    changed_.notify_all();
  }
  // True when `ready` came true before the transfer ended (bounded, for a test that went wrong).
  bool waitFor(const std::function<bool()>& ready) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ended_ || ready(); });
    return !ended_ && ready();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t received_ = 0;
  bool ended_ = false;
  bool open_ = false;
};

}  // namespace testsupport::net
