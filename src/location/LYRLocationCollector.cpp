/*
 * Turns location callbacks into items that wait in a cache until a caller drains them. Fixes,
 * failures and refused permissions all go through append, which shares cacheLock_ with
 * popLocations; triggerOn_ and updates_ are not under that lock. Stopping keeps the cached items
 * and the updates object, which the next start uses again.
 */
#include "location/LYRLocationCollector.h"

void LYRLocationCollector::append(LYRLocationItem item) {
  std::lock_guard lock(cacheLock_);
  locationsCached_.push_back(std::move(item));
}

void LYRLocationCollector::startCollectLocation() {
  if (triggerOn_) return;
  triggerOn_ = true;
  if (!updates_) {
    // The handlers reach the collector through the updates object it owns: it outlives neither.
    updates_ = os::location::LocationUpdates::create(
        {[this](const os::location::Location& fix) { append(LYRLocationItem::withLocation(fix)); },
         [this](const os::ErrorRef& error) {
           // A null error is still recorded, with code 0 and an empty message.
           append(LYRLocationItem::withError(error ? error->code() : 0,
                                             error ? error->localizedDescription().value_or("") : ""));
         },
         [this](os::location::AuthorizationStatus status) {
           if (status == os::location::AuthorizationStatus::restricted) append(LYRLocationItem::withAuthorizationStatus(1));
           if (status == os::location::AuthorizationStatus::denied) append(LYRLocationItem::withAuthorizationStatus(2));
         }});
  }
  updates_->start();
}

void LYRLocationCollector::stopCollectLocation() {
  if (!triggerOn_) return;
  triggerOn_ = false;
  if (updates_) updates_->stop();
}

std::vector<LYRLocationItem> LYRLocationCollector::popLocations() {
  std::lock_guard lock(cacheLock_);
  std::vector<LYRLocationItem> out;
  // Swapping under the lock takes the whole batch at once; an item appended afterwards waits for
  // the next pop.
  out.swap(locationsCached_);
  return out;
}

std::optional<os::location::Location> LYRLocationCollector::syncGetLocation() const {
  return os::location::LocationManager::lastKnownLocation();
}
