#pragma once
// Whether the device has a network, and over which kind of link.
//
// This machine has no radio to watch, so the status is a simulated switch: it starts as reachable via
// Wi-Fi and changes only through setStatus (tests and the desktop run flip it). While the status is
// notReachable, HTTP requests fail at once with notConnectedToInternet, as they would on a device
// without a network.
//
// Observers are told of every change on the main queue, in a later turn of the main run loop, in the
// order they were added; each call carries the status that was set.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace os::net {

class Reachability {
 public:
  enum class Status { notReachable = 0, viaWWAN = 1, viaWiFi = 2 };
  using Observer = std::function<void(Status)>;
  using ObserverId = std::uint64_t;

  static Reachability& shared();

  Status status() const { return status_.load(); }
  bool isReachable() const { return status() != Status::notReachable; }
  bool isReachableViaWiFi() const { return status() == Status::viaWiFi; }
  bool isReachableViaWWAN() const { return status() == Status::viaWWAN; }

  // Simulation: sets the status; observers hear of it only when it changed. Thread-safe.
  void setStatus(Status status);

  // Returns an id for removeObserver. An observer removed before a pending call is not called.
  ObserverId addObserver(Observer observer);
  void removeObserver(ObserverId id);

  // "NotReachable", "ReachableViaWWAN", "ReachableViaWiFi".
  static std::string statusName(Status status);

  Reachability();

 private:
  std::atomic<Status> status_{Status::viaWiFi};
  mutable std::mutex mutex_;
  std::vector<std::pair<ObserverId, Observer>> observers_;
  ObserverId nextId_ = 1;
};

}  // namespace os::net
