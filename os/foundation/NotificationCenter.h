#pragma once
// Notifications: named broadcasts with an object and user information, delivered synchronously on
// the posting thread to every matching observer in the order the observers were added.
//
// Observers are held weakly: an observer whose target is gone is skipped and forgotten, never
// called. Handlers may post, add and remove observers; an observer removed during a delivery is
// not called for the rest of it, and one added during a delivery first hears the next post.
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "os/foundation/Value.h"

namespace os {

// The identity of an object (its most-derived address), used to match senders and targets.
class Identity {
 public:
  Identity() = default;
  Identity(std::nullptr_t) {}
  template <class T>
  Identity(T* p) : p_(address(p)) {}
  template <class T>
  Identity(const std::shared_ptr<T>& p) : p_(address(p.get())) {}
  template <class T>
  Identity(const std::weak_ptr<T>& p) : p_(address(p.lock().get())) {}

  // The identity of a value held in a std::any: pointers and shared pointers to os::Object (and
  // void) have one; any other content has none.
  static Identity of(const std::any& object);

  const void* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const Identity&) const = default;

 private:
  template <class T>
  static const void* address(T* p) {
    if (!p) return nullptr;
    if constexpr (std::is_polymorphic_v<T>) {
      return dynamic_cast<const void*>(p);
    } else {
      return static_cast<const void*>(p);
    }
  }
  const void* p_ = nullptr;
};

struct Notification {
  std::string name;
  std::any object;           // the sender or subject, as posted
  Value userInfo;            // absent (null) when none was given
  Identity objectIdentity;   // identity of `object` when it is a pointer

  // The object as T (for example std::shared_ptr<QZOrder>); nullptr-like / empty when it is not.
  template <class T>
  T objectAs() const {
    if (const T* p = std::any_cast<T>(&object)) return *p;
    return T{};
  }
};

using NotificationHandler = std::function<void(const Notification&)>;

// What a block observer's registration returns. Pass it to removeObserver to end the observation.
class ObserverToken {
 public:
  const std::string& name() const { return name_; }

 private:
  friend class NotificationCenter;
  explicit ObserverToken(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();
  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Target observers. `handler` runs with the target while the target lives. An empty `name`
  // hears every name; a `sender` hears only notifications whose object has that identity.
  //   center.addObserver(screen, &Screen::orderListChanged, "orderListChange");
  template <class T>
  void addObserver(const std::shared_ptr<T>& target,
                   std::type_identity_t<std::function<void(T&, const Notification&)>> handler,
                   const std::string& name = {}, Identity sender = {});
  template <class T>
  void addObserver(const std::shared_ptr<T>& target, void (T::*method)(const Notification&),
                   const std::string& name = {}, Identity sender = {}) {
    addObserver<T>(target, std::function<void(T&, const Notification&)>(method), name, sender);
  }
  // The general form: `handler` runs while `owner` lives; `target` is what removeObserver takes.
  void addObserver(std::weak_ptr<void> owner, Identity target, NotificationHandler handler,
                   const std::string& name = {}, Identity sender = {});

  // Block observers. The centre keeps the block until the token is removed.
  std::shared_ptr<ObserverToken> addObserverForName(const std::string& name, Identity sender,
                                                    NotificationHandler block);

  // Removes every observation of `target` (a target, or a token), or only those for `name` (and
  // `sender` when given).
  void removeObserver(Identity target);
  void removeObserver(Identity target, const std::string& name, Identity sender = {});

  void postNotification(const Notification& notification);
  void postNotificationName(const std::string& name, std::any object = {}, Value userInfo = nullptr);
  // Posts with an object whose identity the sender filters can match.
  template <class T>
  void postNotificationName(const std::string& name, const std::shared_ptr<T>& object,
                            Value userInfo = nullptr) {
    postNotification(Notification{name, std::any(object), std::move(userInfo), Identity(object)});
  }
  template <class T>
    requires std::is_class_v<T>
  void postNotificationName(const std::string& name, T* object, Value userInfo = nullptr) {
    postNotification(Notification{name, std::any(object), std::move(userInfo), Identity(object)});
  }

  // Number of live observations (for tests and diagnostics).
  size_t observerCount() const;

 private:
  struct Entry {
    std::weak_ptr<void> owner;
    bool weakOwner = true;               // false: block observers, kept until removed
    std::shared_ptr<ObserverToken> token;
    Identity target;
    std::string name;
    Identity sender;
    NotificationHandler handler;
    std::atomic<bool> removed{false};
  };
  void add(std::shared_ptr<Entry> e);
  void removeWhere(const std::function<bool(const Entry&)>& match);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

template <class T>
void NotificationCenter::addObserver(const std::shared_ptr<T>& target,
                                     std::type_identity_t<std::function<void(T&, const Notification&)>> handler,
                                     const std::string& name, Identity sender) {
  if (!target || !handler) return;
  std::weak_ptr<T> weak = target;
  addObserver(
      std::weak_ptr<void>(std::shared_ptr<void>(target)), Identity(target),
      [weak, handler = std::move(handler)](const Notification& n) {
        if (auto self = weak.lock()) handler(*self, n);
      },
      name, sender);
}

}  // namespace os
