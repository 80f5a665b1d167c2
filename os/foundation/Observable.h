#pragma once
// A property that tells its subscribers of every value set, on the main queue.
//
//   os::Observable<std::string> stateColor("grey");
//   auto sub = stateColor.subscribe([label](const std::string& c) { label->setText(c); });
//   stateColor.set("orange");           // the subscriber runs, also when the value is unchanged
//
// A new subscriber receives the current value at once (before subscribe returns), then every later set.
// A set on the main thread calls the subscribers right away, in the order they subscribed; a set from
// another thread is carried to the main queue and applied there. A subscription ends when its token is
// dropped or cancelled; a subscriber may end subscriptions (its own too) while it runs.
//
// The value and the subscriber list are touched on the main thread only.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "os/foundation/RunLoop.h"

namespace os {

class ObservationToken {
 public:
  explicit ObservationToken(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~ObservationToken() { cancel(); }
  ObservationToken(const ObservationToken&) = delete;
  ObservationToken& operator=(const ObservationToken&) = delete;
  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }

 private:
  std::function<void()> cancel_;
};
using ObservationTokenRef = std::shared_ptr<ObservationToken>;

template <class T>
class Observable {
 public:
  using Subscriber = std::function<void(const T&)>;

  explicit Observable(T initial = T{}) : state_(std::make_shared<State>()) { state_->value = std::move(initial); }

  const T& get() const { return state_->value; }

  void set(T value) {
    if (!RunLoop::isMainThread()) {
      RunLoop::main().async([weak = std::weak_ptr<State>(state_), v = std::move(value)]() mutable {
        if (auto s = weak.lock()) apply(*s, std::move(v));
      });
      return;
    }
    apply(*state_, std::move(value));
  }

  [[nodiscard]] ObservationTokenRef subscribe(Subscriber subscriber) {
    auto entry = std::make_shared<Entry>(Entry{std::move(subscriber), true});
    state_->entries.push_back(entry);
    entry->call(state_->value);
    return std::make_shared<ObservationToken>([weak = std::weak_ptr<State>(state_), entry] {
      entry->live = false;
      auto s = weak.lock();
      if (!s) return;
      std::erase(s->entries, entry);
    });
  }

  size_t subscriberCount() const { return state_->entries.size(); }

 private:
  struct Entry {
    Subscriber subscriber;
    bool live;
    void call(const T& v) const {
      if (live && subscriber) subscriber(v);
    }
  };
  struct State {
    T value;
    std::vector<std::shared_ptr<Entry>> entries;
  };
  static void apply(State& s, T value) {
    s.value = std::move(value);
    auto entries = s.entries;  // subscribers may come and go while they run
    for (const auto& e : entries) e->call(s.value);
  }
  std::shared_ptr<State> state_;
};

}  // namespace os
