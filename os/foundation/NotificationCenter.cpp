/*
 * Keeps observers as shared entries in one list guarded by a mutex, and matches posts against it
 * by name and sender identity. A post copies the matching entries under the lock and calls their
 * handlers after releasing it, so a handler can call back into the centre without deadlock.
 * Removal takes an entry off the list and also sets its `removed` flag, which a delivery already
 * under way reads before each call. Entries whose owners have died are dropped at the next add, or
 * after a post that meets one.
 */
#include "os/foundation/NotificationCenter.h"

#include <algorithm>

#include "os/foundation/Object.h"

namespace os {

// any_cast matches the exact stored type, so a shared_ptr to a class derived from Object, stored
// as such, falls through to the empty identity.
Identity Identity::of(const std::any& object) {
  if (!object.has_value()) return {};
  if (auto p = std::any_cast<std::shared_ptr<Object>>(&object)) return Identity(*p);
  if (auto p = std::any_cast<std::shared_ptr<const Object>>(&object)) return Identity(*p);
  if (auto p = std::any_cast<Object*>(&object)) return Identity(*p);
  if (auto p = std::any_cast<const Object*>(&object)) return Identity(*p);
  if (auto p = std::any_cast<std::shared_ptr<void>>(&object)) return Identity(p->get());
  if (auto p = std::any_cast<void*>(&object)) return Identity(*p);
  if (auto p = std::any_cast<const void*>(&object)) return Identity(*p);
  return {};
}

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter();  // never destroyed: observers may outlive statics
  return *center;
}

namespace {
// A block observer never has an owner to lock, so an empty `keep` means death only for weakly
// owned entries.
bool gone(const std::shared_ptr<void>& keep, bool weakOwner) { return weakOwner && !keep; }
}  // namespace

void NotificationCenter::add(std::shared_ptr<Entry> e) {
  // Forget observers whose targets have gone, so that a centre nobody posts to does not grow.
  removeWhere([](const Entry& x) { return x.weakOwner && x.owner.expired(); });
  // Taken only after removeWhere has returned, since that locks the same non-recursive mutex.
  std::lock_guard<std::mutex> l(mutex_);
  entries_.push_back(std::move(e));
}

void NotificationCenter::addObserver(std::weak_ptr<void> owner, Identity target, NotificationHandler handler,
                                     const std::string& name, Identity sender) {
  if (!handler || owner.expired()) return;
  auto e = std::make_shared<Entry>();
  e->owner = std::move(owner);
  e->target = target;
  e->name = name;
  e->sender = sender;
  e->handler = std::move(handler);
  add(std::move(e));
}

std::shared_ptr<ObserverToken> NotificationCenter::addObserverForName(const std::string& name, Identity sender,
                                                                      NotificationHandler block) {
  auto token = std::shared_ptr<ObserverToken>(new ObserverToken(name));
  if (!block) return token;
  auto e = std::make_shared<Entry>();
  e->weakOwner = false;
  // The entry shares the token, so the block stays registered even if the caller drops its copy,
  // and the address used as target cannot be reused meanwhile.
  e->token = token;
  e->target = Identity(token);
  e->name = name;
  e->sender = sender;
  e->handler = std::move(block);
  add(std::move(e));
  return token;
}

void NotificationCenter::removeWhere(const std::function<bool(const Entry&)>& match) {
  std::vector<std::shared_ptr<Entry>> dropped;  // destroyed outside the lock: a handler may own its target
  {
    std::lock_guard<std::mutex> l(mutex_);
    // The stable form keeps survivors in the order they were added, which is the delivery order.
    // `match` runs under the lock and must not call the centre.
    auto it = std::stable_partition(entries_.begin(), entries_.end(),
                                    [&](const std::shared_ptr<Entry>& e) { return !match(*e); });
    for (auto j = it; j != entries_.end(); ++j) {
      (*j)->removed = true;
      dropped.push_back(std::move(*j));
    }
    entries_.erase(it, entries_.end());
  }
}

void NotificationCenter::removeObserver(Identity target) {
  if (!target) return;
  removeWhere([&](const Entry& e) { return e.target == target; });
}

void NotificationCenter::removeObserver(Identity target, const std::string& name, Identity sender) {
  if (!target) return;
  removeWhere([&](const Entry& e) {
    // An empty name or sender matches anything here, but a given sender does not match entries
    // registered without one.
    return e.target == target && (name.empty() || e.name == name) && (!sender || e.sender == sender);
  });
}

void NotificationCenter::postNotificationName(const std::string& name, std::any object, Value userInfo) {
  // Must be worked out before the next line moves `object` away.
  Identity id = Identity::of(object);
  postNotification(Notification{name, std::move(object), std::move(userInfo), id});
}

void NotificationCenter::postNotification(const Notification& n) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard<std::mutex> l(mutex_);
    for (const auto& e : entries_) {
      if (e->removed.load()) continue;
      if (!e->name.empty() && e->name != n.name) continue;
      if (e->sender && e->sender != n.objectIdentity) continue;
      matching.push_back(e);
    }
  }
  bool prune = false;
  for (const auto& e : matching) {
    if (e->removed.load()) continue;  // removed by an earlier handler of this delivery
    std::shared_ptr<void> keep = e->owner.lock();  // the target stays alive while its handler runs
    if (gone(keep, e->weakOwner)) {
      prune = true;
      continue;
    }
    e->handler(n);
  }
  // Waits until the loop has ended and the lock is free, because removeWhere takes it again.
  if (prune) removeWhere([](const Entry& e) { return e.weakOwner && e.owner.expired(); });
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard<std::mutex> l(mutex_);
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](const std::shared_ptr<Entry>& e) {
    return !e->removed.load() && !(e->weakOwner && e->owner.expired());
  }));
}

}  // namespace os
