/*
 * Sends page views, page properties and control events to the default tracker of the shared
 * tracking client. Page appearance calls pass straight through, while hits are built here and
 * enriched with the courier's company, and control events also with his user id and position. The
 * profile is read afresh for each such hit, so a sign-in or sign-out shows in the next one. The
 * position comes from a replaceable provider function, guarded by a mutex.
 */
#include "QZCUser/Skein/QZSkein.h"

#include <mutex>

#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXDictionaryCategory.h"
#include "os/foundation/Format.h"

namespace {

// The control events' event id.
constexpr const char* kControlEventId = "2101";

// Mutex and provider are created on first use, so they are ready even for a call made while other
// statics are being initialised.
std::mutex& skeinProviderMutex() {
  static std::mutex m;
  return m;
}

// Callers must hold the mutex above while they touch the returned reference.
std::function<std::optional<QZSkein::Location>()>& locationProvider() {
  static std::function<std::optional<QZSkein::Location>()> provider;
  return provider;
}

os::analytics::Tracker& tracker() { return os::analytics::Analytics::sharedInstance().defaultTracker(); }

}  // namespace

void QZSkein::pageAppear(const os::analytics::Page& page) { tracker().pageAppear(page); }

void QZSkein::pageDisAppear(const os::analytics::Page& page) { tracker().pageDisappear(page); }

void QZSkein::updatePage(const os::analytics::Page& page, const std::string& pagaName) {
  tracker().updatePageName(page, pagaName);
}

void QZSkein::pageHit(const std::optional<std::string>& pageName, const std::string& key,
                      const std::optional<std::string>& value) {
  auto userInfo = QZCSessionFacts::sharedInstance().profile();
  os::analytics::PageHitBuilder builder;
  if (pageName) builder.setPageName(*pageName);
  // An absent value is sent as the text "null", so the property is present in each hit.
  builder.setProperty(key, value.value_or("null"));
  // The company is left out altogether when unknown, unlike the value above.
  if (userInfo && userInfo->company) builder.setProperty("cp_name", *userInfo->company);
  tracker().send(builder.build());
}

void QZSkein::eventHit(const std::string& label) { tracker().send(os::analytics::CustomHitBuilder(label).build()); }

void QZSkein::eventHit(const std::optional<std::string>& pageName, const std::optional<std::string>& controlName) {
  // The null value is not a dictionary, so the event goes out without extra properties.
  eventHit(pageName, controlName, os::Value());
}

void QZSkein::eventHit(const std::optional<std::string>& pageName, const std::optional<std::string>& controlName,
                       const os::Value& properties) {
  auto userInfo = QZCSessionFacts::sharedInstance().profile();
  std::optional<std::string> company = userInfo ? userInfo->company : std::nullopt;
  std::optional<std::string> userId = userInfo ? userInfo->qzUserId : std::nullopt;

  // Page "Home" and control "Scan" give the label "Home-Scan".
  std::string arg1 = os::format("%@-%@", pageName, controlName);
  std::string arg2 = os::format("cp_name=%@", company);
  if (properties.is_object()) {
    for (auto it = properties.begin(); it != properties.end(); ++it) {
      // The properties travel twice: joined into this readable text, as in "cp_name=A, count=3",
      // and as separate entries in the arguments below.
      arg2 += os::format(", %@=%@", it.key(), it.value());
    }
  }

  // Works on a copy, so the caller's dictionary stays as it was. Anything but a dictionary is
  // replaced by an empty one, which the entries below need.
  os::Value args = properties.is_object() ? properties : os::Value::object();
  qzx_setObject(args, company, std::string("cp_name"));
  qzx_setObject(args, userId, std::string("userId"));
  // Without a provider, or when it has no position, both coordinates are left out. Otherwise they
  // replace entries of the same names given by the caller.
  if (auto location = currentLocation()) {
    // The format writes six decimals, so 120.5 is sent as the text "120.500000".
    args["longitude"] = os::format("%f", location->longitude);
    args["latitude"] = os::format("%f", location->latitude);
  }
  tracker().send(os::analytics::EventIdCustomHitBuilder(kControlEventId, pageName, arg1, arg2, args).build());
}

std::optional<QZSkein::Location> QZSkein::currentLocation() {
  std::function<std::optional<Location>()> provider;
  {
    std::lock_guard lock(skeinProviderMutex());
    // The provider is copied under the lock and called after it is released. A slow provider then
    // blocks nobody, and one that calls setLocationProvider does not deadlock.
    provider = locationProvider();
  }
  if (provider) return provider();
  return std::nullopt;
}

void QZSkein::setLocationProvider(std::function<std::optional<Location>()> provider) {
  std::lock_guard lock(skeinProviderMutex());
  // An empty function switches positions off again; a call already running finishes with the
  // provider it copied.
  locationProvider() = std::move(provider);
}
