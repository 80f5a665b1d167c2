/*
 * Schedules local notifications as timed performs on the main run loop and keeps the state of a
 * simulated push registration. add() stores an entry and arms its timer; when that runs, fire()
 * finds the entry by identifier, re-arms or erases it, then calls the delegate or records the
 * notification as delivered. The sim functions play the push centre and the user on the same Impl,
 * which they reach through SimAccess. One mutex guards that state and is not recursive, so it is
 * released before the delegate or the activity provider is called and before entering a function
 * that locks it again.
 */
#include "os/notify/NotificationManager.h"

#include <algorithm>
#include <optional>

#include "os/foundation/DateFormatter.h"
#include "os/foundation/RunLoop.h"
#include "os/notify/NotificationSim.h"

namespace os::notify {

// Must be owned by a shared_ptr, because weak_from_this() gives the queued closures their weak
// reference; a closure that runs after the Impl is gone does nothing.
struct NotificationManager::Impl : std::enable_shared_from_this<Impl> {
  // One notification waiting to fire. `token` is the run-loop target of its pending perform.
  struct Pending {
    LocalNotification notification;
    Date fireDate;
    std::uint64_t order = 0;
    bool listed = true;  // false for notifications presented now: they are never "scheduled"
    // The heap address stays the same when the vector moves its entries, so it can name the
    // perform for as long as the entry lives.
    std::shared_ptr<char> token = std::make_shared<char>();
  };

  mutable std::mutex mutex;
  std::weak_ptr<NotificationDelegate> delegate;
  UserNotificationSettings settings;
  unsigned grantedTypes = NotificationTypeBadge | NotificationTypeSound | NotificationTypeAlert;
  std::vector<Pending> pending;
  std::vector<LocalNotification> delivered;
  // Grows with every firing, and cancelling leaves it alone; reset() empties it.
  std::vector<LocalNotification> fired;
  std::uint64_t nextIdentifier = 1;
  std::uint64_t nextOrder = 1;
  long badge = 0;
  std::function<bool()> activeProvider;
  // Set while a request waits for its answer; a token or a failure clears it, so a second answer
  // to the same request is dropped.
  bool registrationPending = false;
  bool registered = false;
  unsigned remoteTypes = 0;  // asked for with the older registration form
  // Survives unregistering, so a later registration can be answered from it.
  std::optional<std::string> deviceToken;

  // Runs `call` with the delegate on the main queue, if the delegate is still alive then.
  void toDelegate(std::function<void(NotificationDelegate&)> call) {
    // The delegate is looked up when the closure runs, so one set after queueing still gets the
    // call. The local shared_ptr keeps it alive meanwhile, and the mutex is free again so the
    // delegate may use the manager.
    RunLoop::main().async([weak = weak_from_this(), call = std::move(call)] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<NotificationDelegate> d;
      {
        std::lock_guard lock(self->mutex);
        d = self->delegate.lock();
      }
      if (d) call(*d);
    });
  }

  // Puts a pending notification on the run loop (mutex held).
  void arm(const Pending& p) {
    // A past fire date gives a negative interval, which is raised to 0.
    double delay = std::max(0.0, p.fireDate.timeIntervalSince(Date::now()));
    RunLoop::main().after(
        delay, [weak = weak_from_this(), id = p.notification.identifier] {
          if (auto self = weak.lock()) self->fire(id);
        },
        p.token.get());
  }

  // One step of the repeat, counted from the given date and not from now. Minute and hour add
  // fixed seconds whatever the zone; longer intervals go through the calendar of the
  // notification's zone.
  static Date nextFireDate(const LocalNotification& n, Date from) {
    Calendar calendar(n.timeZone.value_or(""));
    switch (n.repeatInterval) {
      case RepeatInterval::Minute: return from.addingTimeInterval(60);
      case RepeatInterval::Hour: return from.addingTimeInterval(3600);
      case RepeatInterval::Day: return calendar.addingDays(from, 1);
      case RepeatInterval::Week: return calendar.addingDays(from, 7);
      case RepeatInterval::Month:
      case RepeatInterval::Year: {
        DateComponents c = calendar.components(from);
        if (n.repeatInterval == RepeatInterval::Month) {
          c.month += 1;
        } else {
          c.year += 1;
        }
        // When the calendar finds no date for the raised components, a month counts as 30 days and
        // a year as 365.
        return calendar.date(c).value_or(from.addingTimeInterval(n.repeatInterval == RepeatInterval::Month
                                                                      ? 30 * 86400.0
                                                                      : 365 * 86400.0));
      }
      case RepeatInterval::None: break;
    }
    return from;
  }

  // Runs on the main run loop. The entry is updated first, under the mutex; the copy n, which
  // still has the fire date that just came due, is handed out afterwards.
  void fire(std::uint64_t id) {
    LocalNotification n;
    std::function<bool()> isActive;
    {
      std::lock_guard lock(mutex);
      auto it = std::find_if(pending.begin(), pending.end(),
                             [id](const Pending& p) { return p.notification.identifier == id; });
      if (it == pending.end()) return;  // cancelled meanwhile
      n = it->notification;
      // A notification presented now fires once, even if it has a repeat interval.
      if (it->listed && n.repeatInterval != RepeatInterval::None) {
        // Comes again: the next fire date after now, keeping the rhythm of the first one.
        Date next = it->fireDate;
        Date now = Date::now();
        // Steps at least once and skips the dates already missed: a minute repeat due at second 0
        // and handled at second 150 goes through 60 and 120 to 180, and fires once for the whole
        // gap. The break ends the loop if a step makes no progress.
        do {
          Date after = nextFireDate(n, next);
          if (after <= next) break;
          next = after;
        } while (next <= now);
        it->fireDate = next;
        // The record is kept in step with the entry, so that scheduledLocalNotifications() reports
        // the coming date.
        it->notification.fireDate = next;
        // Armed before the delegate hears of this firing, so a cancel made from within that call
        // also stops the repeats.
        arm(*it);
      } else {
        pending.erase(it);
      }
      fired.push_back(n);
      isActive = activeProvider;
    }
    // With no provider the app counts as active. The delegate is called directly here, since this
    // already is a turn of the main run loop.
    if (!isActive || isActive()) {
      std::shared_ptr<NotificationDelegate> d;
      {
        std::lock_guard lock(mutex);
        d = delegate.lock();
      }
      if (d) d->didReceiveLocalNotification(n);
      return;
    }
    std::lock_guard lock(mutex);
    // Uses the settings in force at firing time. Before any registration their types are none, so
    // a notification fired while inactive shows up only in fired.
    if (settings.types & NotificationTypeAlert) delivered.push_back(n);
    if ((settings.types & NotificationTypeBadge) && n.applicationIconBadgeNumber != 0) {
      badge = n.applicationIconBadgeNumber;
    }
  }

  // Replaces any identifier the caller passed, so scheduling one record twice makes two
  // independent entries. Only the returned copy carries the new identifier; numbering starts at 1,
  // so an unscheduled record with 0 matches nothing.
  LocalNotification add(LocalNotification n, bool listed) {
    std::lock_guard lock(mutex);
    n.identifier = nextIdentifier++;
    Pending p;
    p.notification = n;
    p.fireDate = listed && n.fireDate ? *n.fireDate : Date::now();
    p.order = nextOrder++;
    p.listed = listed;
    // The perform holds the token's address, which stays valid when p is moved into the vector.
    // The mutex is still held, so fire() cannot look for the entry before it is stored.
    arm(p);
    pending.push_back(std::move(p));
    return n;
  }
};

NotificationManager& NotificationManager::shared() {
  static NotificationManager* instance = new NotificationManager();  // never destroyed
  return *instance;
}

NotificationManager::NotificationManager() : impl_(std::make_shared<Impl>()) {}

void NotificationManager::setDelegate(std::weak_ptr<NotificationDelegate> delegate) {
  std::lock_guard lock(impl_->mutex);
  impl_->delegate = std::move(delegate);
}

std::shared_ptr<NotificationDelegate> NotificationManager::delegate() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->delegate.lock();
}

void NotificationManager::registerUserNotificationSettings(const UserNotificationSettings& settings) {
  UserNotificationSettings granted = settings;
  {
    std::lock_guard lock(impl_->mutex);
    // Asking for badge, sound and alert (7) when the user grants badge and alert (5) leaves 5 in
    // force. The categories are taken over whole and replace the earlier ones.
    granted.types = settings.types & impl_->grantedTypes;
    impl_->settings = granted;
  }
  impl_->toDelegate([granted](NotificationDelegate& d) { d.didRegisterUserNotificationSettings(granted); });
}

UserNotificationSettings NotificationManager::currentUserNotificationSettings() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->settings;
}

LocalNotification NotificationManager::scheduleLocalNotification(LocalNotification notification) {
  return impl_->add(std::move(notification), true);
}

LocalNotification NotificationManager::presentLocalNotificationNow(LocalNotification notification) {
  return impl_->add(std::move(notification), false);
}

void NotificationManager::cancelLocalNotification(const LocalNotification& notification) {
  std::lock_guard lock(impl_->mutex);
  auto& pending = impl_->pending;
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->notification.identifier == notification.identifier) {
      // Must come before the erase, which may free the token that identifies the perform.
      RunLoop::main().cancelPerforms(it->token.get());
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(impl_->delivered,
                [&](const LocalNotification& n) { return n.identifier == notification.identifier; });
}

void NotificationManager::cancelAllLocalNotifications() {
  std::lock_guard lock(impl_->mutex);
  for (const auto& p : impl_->pending) RunLoop::main().cancelPerforms(p.token.get());
  impl_->pending.clear();
  impl_->delivered.clear();
}

std::vector<LocalNotification> NotificationManager::scheduledLocalNotifications() const {
  // Points into the pending list, which is why the mutex is held until the records have been
  // copied out.
  std::vector<const Impl::Pending*> listed;
  std::lock_guard lock(impl_->mutex);
  for (const auto& p : impl_->pending) {
    if (p.listed) listed.push_back(&p);
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Impl::Pending* a, const Impl::Pending* b) {
    if (a->fireDate != b->fireDate) return a->fireDate < b->fireDate;
    return a->order < b->order;
  });
  std::vector<LocalNotification> out;
  for (const auto* p : listed) out.push_back(p->notification);
  return out;
}

void NotificationManager::registerForRemoteNotifications() {
  std::optional<std::string> token;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->registered = false;
    impl_->registrationPending = true;
    token = impl_->deviceToken;
  }
  // Called after the mutex is released, because it locks it again. It finds registrationPending
  // set and so completes the registration at once.
  if (token) sim::deliverDeviceToken(*token);  // the push centre already knows this device
}

void NotificationManager::registerForRemoteNotificationTypes(unsigned types) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->remoteTypes = types & impl_->grantedTypes;
  }
  registerForRemoteNotifications();
}

unsigned NotificationManager::enabledRemoteNotificationTypes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->remoteTypes;
}

// Also withdraws a request still waiting: a token that arrives later is stored, but the delegate
// is not told.
void NotificationManager::unregisterForRemoteNotifications() {
  std::lock_guard lock(impl_->mutex);
  impl_->registered = false;
  impl_->registrationPending = false;
}

bool NotificationManager::isRegisteredForRemoteNotifications() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->registered;
}

long NotificationManager::applicationIconBadgeNumber() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->badge;
}

void NotificationManager::setApplicationIconBadgeNumber(long number) {
  std::lock_guard lock(impl_->mutex);
  impl_->badge = number;
}

void NotificationManager::setApplicationActiveProvider(std::function<bool()> provider) {
  std::lock_guard lock(impl_->mutex);
  impl_->activeProvider = std::move(provider);
}

// The provider is copied out and called without the mutex, so it may itself use the manager.
bool NotificationManager::isApplicationActive() const {
  std::function<bool()> provider;
  {
    std::lock_guard lock(impl_->mutex);
    provider = impl_->activeProvider;
  }
  return provider ? provider() : true;
}

void NotificationManager::reset() {
  // Locks the mutex itself, so it has to finish before the lock below is taken. The identifier and
  // order counters are not set back, so a record kept from before cannot match a later
  // notification.
  cancelAllLocalNotifications();
  std::lock_guard lock(impl_->mutex);
  Impl& i = *impl_;
  i.delegate.reset();
  i.settings = {};
  i.grantedTypes = NotificationTypeBadge | NotificationTypeSound | NotificationTypeAlert;
  i.fired.clear();
  i.badge = 0;
  i.activeProvider = nullptr;
  i.registrationPending = false;
  i.registered = false;
  i.remoteTypes = 0;
  i.deviceToken.reset();
}

// ---- simulation ----

struct SimAccess {
  using Impl = NotificationManager::Impl;
  static std::shared_ptr<Impl> impl() { return NotificationManager::shared().impl_; }
  // Takes a shown notification out of the list (mutex held); the stored copy when it was there.
  static std::optional<LocalNotification> takeDelivered(Impl& impl, const LocalNotification& n) {
    auto it = std::find_if(impl.delivered.begin(), impl.delivered.end(),
                           [&](const LocalNotification& d) { return d.identifier == n.identifier; });
    if (it == impl.delivered.end()) return std::nullopt;
    LocalNotification shown = *it;
    impl.delivered.erase(it);
    return shown;
  }
};

namespace sim {

// Stores the token even when nobody asked, for registerForRemoteNotifications() to pick up. The
// delegate hears it only if a request was waiting.
void deliverDeviceToken(const std::string& deviceToken) {
  auto impl = SimAccess::impl();
  {
    std::lock_guard lock(impl->mutex);
    impl->deviceToken = deviceToken;
    if (!impl->registrationPending) return;
    impl->registrationPending = false;
    impl->registered = true;
  }
  impl->toDelegate(
      [deviceToken](NotificationDelegate& d) { d.didRegisterForRemoteNotificationsWithDeviceToken(deviceToken); });
}

// Without a waiting request this does nothing, so an earlier successful registration stays as it
// is.
void failToRegister(const ErrorRef& error) {
  auto impl = SimAccess::impl();
  {
    std::lock_guard lock(impl->mutex);
    if (!impl->registrationPending) return;
    impl->registrationPending = false;
    impl->registered = false;
  }
  impl->toDelegate([error](NotificationDelegate& d) { d.didFailToRegisterForRemoteNotificationsWithError(error); });
}

void deliverRemoteNotification(const Value& payload) {
  auto impl = SimAccess::impl();
  const Value& badge = valueForKey(valueForKey(payload, "aps"), "badge");
  // A 0 is stored too and so clears the badge, whereas a local notification's 0 leaves it
  // unchanged.
  if (badge.is_number()) {
    std::lock_guard lock(impl->mutex);
    impl->badge = static_cast<long>(longLongValue(badge));
  }
  impl->toDelegate([payload](NotificationDelegate& d) { d.didReceiveRemoteNotification(payload); });
}

// Settings already in force keep their types; the new grant counts from the next registration.
void setGrantedTypes(unsigned types) {
  auto impl = SimAccess::impl();
  std::lock_guard lock(impl->mutex);
  impl->grantedTypes = types;
}

std::vector<LocalNotification> deliveredNotifications() {
  auto impl = SimAccess::impl();
  std::lock_guard lock(impl->mutex);
  return impl->delivered;
}

std::vector<LocalNotification> firedNotifications() {
  auto impl = SimAccess::impl();
  std::lock_guard lock(impl->mutex);
  return impl->fired;
}

// The late counterpart of the direct call in fire(). Taking the record out first means that
// opening it a second time returns false.
bool openNotification(const LocalNotification& notification) {
  auto impl = SimAccess::impl();
  std::optional<LocalNotification> shown;
  {
    std::lock_guard lock(impl->mutex);
    shown = SimAccess::takeDelivered(*impl, notification);
  }
  if (!shown) return false;
  impl->toDelegate([n = *shown](NotificationDelegate& d) { d.didReceiveLocalNotification(n); });
  return true;
}

bool performAction(const LocalNotification& notification, const std::string& actionIdentifier) {
  auto impl = SimAccess::impl();
  std::optional<LocalNotification> shown;
  {
    std::lock_guard lock(impl->mutex);
    auto it = std::find_if(impl->delivered.begin(), impl->delivered.end(),
                           [&](const LocalNotification& d) { return d.identifier == notification.identifier; });
    if (it == impl->delivered.end() || !it->category) return false;
    // Points into the settings, so it may be used only while the mutex is held.
    const NotificationCategory* category = impl->settings.category(*it->category);
    if (!category) return false;
    bool known = false;
    for (const auto& a : category->defaultActions) known = known || a.identifier == actionIdentifier;
    for (const auto& a : category->minimalActions) known = known || a.identifier == actionIdentifier;
    // Checked before anything is taken out, so a refused action leaves the notification shown. The
    // lock has been held since the search, so takeDelivered() must find the record and shown is
    // set.
    if (!known) return false;
    shown = SimAccess::takeDelivered(*impl, notification);
  }
  impl->toDelegate([n = *shown, actionIdentifier](NotificationDelegate& d) {
    d.handleActionWithIdentifier(actionIdentifier, n);
  });
  return true;
}

}  // namespace sim

}  // namespace os::notify
