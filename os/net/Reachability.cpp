/*
 * Keeps a simulated network status and tells observers when it changes. setStatus() swaps the
 * status and notes the observers' ids under the mutex, then posts a block to the main run loop
 * that calls them.
 */
#include "os/net/Reachability.h"

#include "os/foundation/RunLoop.h"

namespace os::net {

Reachability::Reachability() = default;

Reachability& Reachability::shared() {
  // Never destroyed: singletons made before it (the push client of the session's manager) still
  // remove their observers while statics are destroyed at exit.
  static Reachability* instance = new Reachability;
  return *instance;
}

void Reachability::setStatus(Status status) {
  std::vector<ObserverId> ids;
  {
    std::lock_guard lock(mutex_);
    if (status_.exchange(status) == status) return;
    for (const auto& entry : observers_) ids.push_back(entry.first);
  }
  RunLoop::main().async([this, ids = std::move(ids), status] {
    for (ObserverId id : ids) {
      // Each id is looked up again, as its observer may have been removed since the change. The
      // copy is called after the lock is released, so an observer can add or remove observers
      // itself.
      Observer observer;
      {
        std::lock_guard lock(mutex_);
        for (const auto& entry : observers_) {
          if (entry.first == id) observer = entry.second;
        }
      }
      if (observer) observer(status);
    }
  });
}

Reachability::ObserverId Reachability::addObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  // Ids are not reused, so a pending call cannot reach a newer observer.
  ObserverId id = nextId_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void Reachability::removeObserver(ObserverId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

std::string Reachability::statusName(Status status) {
  switch (status) {
    case Status::notReachable: return "NotReachable";
    case Status::viaWWAN: return "ReachableViaWWAN";
    case Status::viaWiFi: return "ReachableViaWiFi";
  }
  return "NotReachable";
}

}  // namespace os::net
