/*
 * Turns page views, custom events and tracker state into JSON records and appends them to a
 * journal on disk. Builders produce a hit, the tracker adds its global properties or page details,
 * and the shared client's record() stamps app-wide fields on it before handing it to the journal.
 * Tracker and client each guard their state with a mutex of their own. The tracker gives up its
 * lock before it calls record(), which takes the client's. Settings apply to records made after
 * them, so version, channel and authentication belong before the first hit.
 */
#include "os/analytics/Analytics.h"

#include <cstdio>

#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Device.h"

namespace os::analytics {

namespace {

// The text of a property value: texts as they are, numbers and booleans as the platform prints them.
std::optional<std::string> propertyText(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return stringValue(v);
  // Null, arrays and objects have no text form here, so addProperties leaves them out.
  return std::nullopt;
}

// Merges into what is already there: a later value replaces an earlier one under the same key,
// while a skipped value leaves the earlier one standing. Given {"a": "x", "b": null}, "a" becomes
// "x" and "b" is untouched.
void addProperties(Value& into, const Value& properties) {
  if (!properties.is_object()) return;
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    if (auto text = propertyText(it.value())) into[it.key()] = *text;
  }
}

}  // namespace

// ---- builders ----

PageHitBuilder& PageHitBuilder::setPageName(std::string pageName) {
  pageName_ = std::move(pageName);
  return *this;
}

PageHitBuilder& PageHitBuilder::setProperty(const std::string& key, const std::string& value) {
  properties_[key] = value;
  return *this;
}

PageHitBuilder& PageHitBuilder::setProperties(const Value& properties) {
  addProperties(properties_, properties);
  return *this;
}

// Copies the builder's state, so the builder can be changed and built again. Without a page name
// the "page" key is absent, not empty.
Hit PageHitBuilder::build() const {
  Hit hit = {{"event", "page_hit"}, {"properties", properties_}};
  if (pageName_) hit["page"] = *pageName_;
  return hit;
}

Hit CustomHitBuilder::build() const { return {{"event", "custom"}, {"label", label_}}; }

EventIdCustomHitBuilder::EventIdCustomHitBuilder(std::string eventId, std::optional<std::string> pageName,
                                                 std::optional<std::string> arg1, std::optional<std::string> arg2,
                                                 const Value& properties)
    : eventId_(std::move(eventId)), pageName_(std::move(pageName)), arg1_(std::move(arg1)), arg2_(std::move(arg2)) {
  addProperties(properties_, properties);
}

EventIdCustomHitBuilder& EventIdCustomHitBuilder::setProperty(const std::string& key, const std::string& value) {
  properties_[key] = value;
  return *this;
}

EventIdCustomHitBuilder& EventIdCustomHitBuilder::setProperties(const Value& properties) {
  addProperties(properties_, properties);
  return *this;
}

Hit EventIdCustomHitBuilder::build() const {
  Hit hit = {{"event", "event_id"}, {"eventId", eventId_}, {"properties", properties_}};
  if (pageName_) hit["page"] = *pageName_;
  if (arg1_) hit["arg1"] = *arg1_;
  if (arg2_) hit["arg2"] = *arg2_;
  return hit;
}

// ---- tracker ----

void Tracker::setGlobalProperty(const std::string& name, const std::optional<std::string>& value) {
  // No value removes the property; an empty text is a value and is kept.
  std::lock_guard lock(mutex_);
  if (value) {
    globals_[name] = *value;
  } else {
    globals_.erase(name);
  }
}

std::optional<std::string> Tracker::globalProperty(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = globals_.find(name);
  if (it == globals_.end()) return std::nullopt;
  // The conversion holds because setGlobalProperty stores nothing but texts in globals_.
  return it->get<std::string>();
}

Value Tracker::globalProperties() const {
  std::lock_guard lock(mutex_);
  return globals_;
}

void Tracker::pageAppear(const Page& page) {
  if (!page) return;
  Value rec;
  {
    std::lock_guard lock(mutex_);
    // Creates the entry on first sight, or finds the one updatePageName made earlier; a name given
    // before the page appears is therefore used here in place of the class name.
    PageState& state = pages_[page.identity()];
    state.className = page.className();
    state.appearedAt = Date::now().timeIntervalSince1970();
    rec = {{"event", "page_appear"}, {"page", state.name.value_or(state.className)}, {"pageClass", state.className},
           {"globalProperties", globals_}};
  }
  // Called after the block has released the tracker's lock, because record() runs the device
  // identifier provider, which is the caller's code.
  owner_->record(std::move(rec));
}

void Tracker::pageDisappear(const Page& page) {
  if (!page) return;
  Value rec;
  {
    std::lock_guard lock(mutex_);
    // A page with no entry is still recorded, under its class name and without a duration.
    auto it = pages_.find(page.identity());
    std::string name = page.className();
    rec = {{"event", "page_disappear"}, {"pageClass", page.className()}, {"globalProperties", globals_}};
    if (it != pages_.end()) {
      if (it->second.name) name = *it->second.name;
      // Seconds since the latest pageAppear: appeared at 100.0 and gone at 102.5 gives 2.5. An
      // entry made by updatePageName alone has no start time, so no duration is written.
      if (it->second.appearedAt) rec["duration"] = Date::now().timeIntervalSince1970() - *it->second.appearedAt;
      // The identity may be reused by another object once this one is gone: forget the page.
      pages_.erase(it);
    }
    // The name was copied out before the entry was erased. A name set by updatePageName is
    // forgotten with it, so the same page appearing again goes by its class name until renamed.
    rec["page"] = name;
  }
  owner_->record(std::move(rec));
}

void Tracker::updatePageName(const Page& page, const std::string& pageName) {
  if (!page) return;
  Value rec;
  {
    std::lock_guard lock(mutex_);
    // Keeps an existing appearance time, so renaming a visible page does not restart its duration.
    PageState& state = pages_[page.identity()];
    state.className = page.className();
    state.name = pageName;
    rec = {{"event", "page_name"}, {"page", pageName}, {"pageClass", state.className}, {"globalProperties", globals_}};
  }
  owner_->record(std::move(rec));
}

void Tracker::send(const Hit& hit) {
  // A hit without a text "event" is dropped silently.
  if (!hit.is_object() || !hit.contains("event") || !hit["event"].is_string()) return;
  Value rec = hit;
  // Replaces any "globalProperties" the hit brought along.
  rec["globalProperties"] = globalProperties();
  owner_->record(std::move(rec));
}

// ---- client ----

Analytics& Analytics::sharedInstance() {
  static Analytics* instance = new Analytics();  // never destroyed: records may arrive during exit
  return *instance;
}

Analytics::Analytics() : tracker_(this), journal_("os.analytics.journal", &Analytics::journalPath) {}

std::filesystem::path Analytics::journalPath() {
  return AppHome::libraryDirectory() / "Analytics" / "journal.jsonl";
}

void Analytics::turnOnDebug() {
  std::lock_guard lock(mutex_);
  debug_ = true;
}

void Analytics::turnOffDebug() {
  std::lock_guard lock(mutex_);
  debug_ = false;
}

bool Analytics::isDebugOn() const {
  std::lock_guard lock(mutex_);
  return debug_;
}

void Analytics::setAppVersion(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  appVersion_ = std::move(version);
}

std::optional<std::string> Analytics::appVersion() const {
  std::lock_guard lock(mutex_);
  return appVersion_;
}

void Analytics::setChannel(std::optional<std::string> channel) {
  std::lock_guard lock(mutex_);
  channel_ = std::move(channel);
}

std::optional<std::string> Analytics::channel() const {
  std::lock_guard lock(mutex_);
  return channel_;
}

void Analytics::setRequestAuthentication(const RequestAuthentication& authentication) {
  std::lock_guard lock(mutex_);
  authentication_ = authentication;
}

std::optional<std::string> Analytics::appKey() const {
  std::lock_guard lock(mutex_);
  if (!authentication_) return std::nullopt;
  return authentication_->appKey();
}

bool Analytics::hasAppSecret() const {
  std::lock_guard lock(mutex_);
  return authentication_ && authentication_->hasSecret();
}

bool Analytics::turnOnRealTimeDebug(const Value& properties) {
  const Value& url = valueForKey(properties, "debug_api_url");
  const Value& key = valueForKey(properties, "debug_key");
  // Both entries must be texts; otherwise the earlier setting stays as it was.
  if (!url.is_string() || !key.is_string()) return false;
  std::lock_guard lock(mutex_);
  realTimeDebug_ = {{"debug_api_url", url}, {"debug_key", key}};
  return true;
}

void Analytics::turnOffRealTimeDebug() {
  std::lock_guard lock(mutex_);
  // Null means off: record() adds "debugKey" only while this is an object.
  realTimeDebug_ = nullptr;
}

Value Analytics::realTimeDebug() const {
  std::lock_guard lock(mutex_);
  return realTimeDebug_;
}

void Analytics::setDeviceIdentifierProvider(std::function<std::string()> provider) {
  std::lock_guard lock(mutex_);
  deviceIdentifierProvider_ = std::move(provider);
}

std::string Analytics::deviceIdentifier() const {
  std::function<std::string()> provider;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the provider runs without the lock and may itself call the client's methods.
    provider = deviceIdentifierProvider_;
  }
  return provider ? provider() : os::device().identifierForVendor;
}

void Analytics::record(Value rec) {
  // Fetched before locking, since deviceIdentifier() takes the same mutex.
  std::string deviceId = deviceIdentifier();
  bool debug = false;
  {
    std::lock_guard lock(mutex_);
    // These stamps overwrite fields of the same name in the record; settings that are unset add no
    // field.
    if (appVersion_) rec["appVersion"] = *appVersion_;
    if (channel_) rec["channel"] = *channel_;
    if (authentication_) rec["appKey"] = authentication_->appKey();
    if (realTimeDebug_.is_object()) rec["debugKey"] = realTimeDebug_["debug_key"];
    debug = debug_;
  }
  if (!deviceId.empty()) rec["deviceId"] = deviceId;
  // Printed after all stamps, so the line shows the record as it goes to the journal.
  if (debug) std::fprintf(stderr, "[analytics] %s\n", jsonText(rec).c_str());
  journal_.append(std::move(rec));
}

std::vector<Value> Analytics::journalRecords() { return journal_.records(); }

void Analytics::flush() { journal_.flush(); }

void Analytics::eraseJournal() { journal_.erase(); }

void Analytics::reset() {
  // Flushes the journal but does not erase it; eraseJournal() does that.
  journal_.flush();
  {
    std::lock_guard lock(mutex_);
    debug_ = false;
    appVersion_.reset();
    channel_.reset();
    authentication_.reset();
    realTimeDebug_ = nullptr;
    deviceIdentifierProvider_ = nullptr;
  }
  // Taken after the client's lock is released, so the two are not held together. Pages on screen
  // are forgotten too: their pageDisappear will carry no duration.
  std::lock_guard lock(tracker_.mutex_);
  tracker_.globals_ = Value::object();
  tracker_.pages_.clear();
}

}  // namespace os::analytics
