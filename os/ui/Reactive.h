#pragma once
// Small reactive bindings for screens and their view models: subjects, commands with an enabled state
// and execution signals, a button bound to a command, the text of a text field on each edit, and the
// latest values of two observations combined. Property observation itself is os::Observable
// (os/foundation/Observable.h): the current value at once, then every set, also when unchanged.
//
// Everything here runs on the main thread, synchronously, with no hidden threads or queues. A
// subscription lasts as long as its token; a binding to a view is kept with that view (associated
// object) and holds the command, never the view, so nothing here keeps a screen alive. Subscribers may
// end subscriptions (their own too) while they run.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "os/foundation/Observable.h"
#include "os/foundation/Value.h"

namespace os::ui {

class Button;
class TextField;
class View;

// A stream the owner sends values into; subscribers receive each value sent after they subscribed.
template <class T>
class Subject {
 public:
  using Subscriber = std::function<void(const T&)>;

  Subject() : state_(std::make_shared<State>()) {}

  // Calls every subscriber, in the order they subscribed.
  void send(const T& value) {
    auto entries = state_->entries;  // subscribers may come and go while they run
    for (const auto& e : entries) {
      if (e->live && e->subscriber) e->subscriber(value);
    }
  }

  [[nodiscard]] ObservationTokenRef subscribe(Subscriber subscriber) {
    auto entry = std::make_shared<Entry>(Entry{std::move(subscriber), true});
    state_->entries.push_back(entry);
    return std::make_shared<ObservationToken>([weak = std::weak_ptr<State>(state_), entry] {
      entry->live = false;
      if (auto s = weak.lock()) std::erase(s->entries, entry);
    });
  }

  size_t subscriberCount() const { return state_->entries.size(); }

 private:
  struct Entry {
    Subscriber subscriber;
    bool live;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
  };
  std::shared_ptr<State> state_;
};

// An action behind a button. Executing it sends the input into executionSignals (before the work, so
// a handler subscribed there does the work), then runs the action; the command counts as executing
// until the action calls its `done` (at once for work that ends at once, later for a request). While
// it executes, or while its enabling condition is false, it is disabled and execute() does nothing.
// `done` may be called once; later calls do nothing.
class Command : public std::enable_shared_from_this<Command> {
 public:
  using Done = std::function<void()>;
  using Action = std::function<void(const Value& input, Done done)>;

  // An action that ends at once; nullptr: nothing but the execution signal.
  static std::shared_ptr<Command> create(std::function<void(const Value& input)> action = nullptr);
  // An action that ends when it calls `done`.
  static std::shared_ptr<Command> createAsync(Action action);

  // Executes unless disabled; whether it executed.
  bool execute(const Value& input = Value());

  // The enabling condition (true unless set); the command is enabled when it holds and no execution runs.
  void setEnabledCondition(bool condition);
  bool enabledCondition() const { return condition_; }
  Observable<bool>& enabled() { return enabled_; }
  Observable<bool>& executing() { return executing_; }
  // Each input, when its execution starts.
  Subject<Value>& executionSignals() { return signals_; }

  explicit Command(Action action) : action_(std::move(action)) {}

 private:
  void update();
  Action action_;
  bool condition_ = true;
  Observable<bool> enabled_{true};
  Observable<bool> executing_{false};
  Subject<Value> signals_;
};
using CommandRef = std::shared_ptr<Command>;

// The button runs the command on touch up inside and is enabled exactly while the command is. A later
// command replaces the earlier one; nullptr unbinds (the button is enabled again).
void bindCommand(const std::shared_ptr<Button>& button, const CommandRef& command);
CommandRef boundCommand(const Button& button);

// The field's text now and after each edit (not after setText, which is no edit), as long as the token
// lives. The field is held weakly.
[[nodiscard]] ObservationTokenRef subscribeText(const std::shared_ptr<TextField>& field,
                                                std::function<void(const std::string& text)> subscriber);

// The latest values of two observations: the subscriber runs once at once and again on each set of either.
template <class A, class B>
[[nodiscard]] std::vector<ObservationTokenRef> combineLatest(Observable<A>& a, Observable<B>& b,
                                                             std::function<void(const A&, const B&)> subscriber) {
  auto latest = std::make_shared<std::pair<A, B>>(a.get(), b.get());
  auto ready = std::make_shared<bool>(false);
  std::vector<ObservationTokenRef> tokens;
  tokens.push_back(a.subscribe([latest, ready, subscriber](const A& v) {
    latest->first = v;
    if (*ready) subscriber(latest->first, latest->second);
  }));
  tokens.push_back(b.subscribe([latest, ready, subscriber](const B& v) {
    latest->second = v;
    if (*ready) subscriber(latest->first, latest->second);
  }));
  *ready = true;
  subscriber(latest->first, latest->second);
  return tokens;
}

// Keeps a token for as long as the view lives (the binding ends with the view).
void keepWithView(View& view, ObservationTokenRef token);

}  // namespace os::ui
