#pragma once
// The usage-tracking client: what pages the user sees and what he touches, recorded with the app's
// version, channel and tracking key.
//
//   auto& a = os::analytics::Analytics::sharedInstance();
//   a.setAppVersion("1.2.0");
//   a.setChannel("201200");
//   a.setRequestAuthentication(os::analytics::RequestAuthentication("60718295", secretFromSettings));
//   a.defaultTracker().setGlobalProperty("cp_name", "Acme");
//   a.defaultTracker().pageAppear(screen);
//   a.defaultTracker().send(os::analytics::CustomHitBuilder("refresh").build());
//
// Every record goes to the journal <home>/Library/Analytics/journal.jsonl, one JSON object a line:
//   "event"        "page_appear", "page_disappear", "page_name", "page_hit", "custom" or "event_id"
//   "page"         the page name (page records, page hits, event-id hits)
//   "pageClass"    the class name of the page object (page records)
//   "duration"     seconds the page was in view (page_disappear)
//   "label"        the event label (custom hits)
//   "eventId", "arg1", "arg2"   event-id hits
//   "properties"   the record's own properties (a dictionary of texts)
//   "globalProperties"  the default tracker's global properties at the time
//   "appKey", "appVersion", "channel", "deviceId"   when set
//   "debugKey"     while real-time debugging is on
//   "time"         seconds since 1970
// The app secret is kept in memory only: it never reaches the journal or any output.
// All operations are thread-safe.
#include <concepts>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/analytics/Journal.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

namespace os::analytics {

// The identity of a page (normally a screen object) and its class name. A page's name, set with
// updatePageName, belongs to that identity until the page disappears.
class Page {
 public:
  Page() = default;
  Page(const void* identity, std::string className) : identity_(identity), className_(std::move(className)) {}
  template <class T>
    requires std::derived_from<T, os::Object>
  Page(const T* object)  // NOLINT: implicit, so a screen passes itself
      : identity_(object ? dynamic_cast<const void*>(object) : nullptr),
        className_(object ? object->className() : std::string()) {}
  template <class T>
    requires std::derived_from<T, os::Object>
  Page(const std::shared_ptr<T>& object) : Page(static_cast<const T*>(object.get())) {}  // NOLINT

  const void* identity() const { return identity_; }
  const std::string& className() const { return className_; }
  explicit operator bool() const { return identity_ != nullptr; }

 private:
  const void* identity_ = nullptr;
  std::string className_;
};

// The credentials the client authenticates its requests with: an app key and its secret.
class RequestAuthentication {
 public:
  RequestAuthentication(std::string appKey, std::string appSecret)
      : appKey_(std::move(appKey)), appSecret_(std::move(appSecret)) {}
  const std::string& appKey() const { return appKey_; }
  bool hasSecret() const { return !appSecret_.empty(); }

 private:
  friend class Analytics;
  std::string appKey_;
  std::string appSecret_;  // for signing uploads; never printed, journaled or logged
};

// A built record, ready for Tracker::send: a dictionary with at least "event".
using Hit = Value;

// A page hit: a page name and properties.
class PageHitBuilder {
 public:
  PageHitBuilder& setPageName(std::string pageName);
  PageHitBuilder& setProperty(const std::string& key, const std::string& value);
  // Adds every text entry of a dictionary (numbers are taken as their text); other values are skipped.
  PageHitBuilder& setProperties(const Value& properties);
  Hit build() const;

 private:
  std::optional<std::string> pageName_;
  Value properties_ = Value::object();
};

// A custom hit: an event label and nothing else.
class CustomHitBuilder {
 public:
  explicit CustomHitBuilder(std::string eventLabel) : label_(std::move(eventLabel)) {}
  Hit build() const;

 private:
  std::string label_;
};

// A custom hit named by an event id, on a page, with two free texts and properties.
class EventIdCustomHitBuilder {
 public:
  EventIdCustomHitBuilder(std::string eventId, std::optional<std::string> pageName,
                          std::optional<std::string> arg1 = std::nullopt,
                          std::optional<std::string> arg2 = std::nullopt, const Value& properties = nullptr);
  EventIdCustomHitBuilder& setProperty(const std::string& key, const std::string& value);
  EventIdCustomHitBuilder& setProperties(const Value& properties);
  Hit build() const;

 private:
  std::string eventId_;
  std::optional<std::string> pageName_, arg1_, arg2_;
  Value properties_ = Value::object();
};

class Analytics;

// A tracker: global properties that travel with each of its records, the page life cycle, and
// sending built records.
class Tracker {
 public:
  // Sets a property carried by every later record; an absent value removes it.
  void setGlobalProperty(const std::string& name, const std::optional<std::string>& value);
  std::optional<std::string> globalProperty(const std::string& name) const;
  Value globalProperties() const;

  // The page came into view / left it. A page that disappears without having appeared is recorded
  // with no duration.
  void pageAppear(const Page& page);
  void pageDisappear(const Page& page);
  // Names the page (by its identity); records carry that name instead of the class name.
  void updatePageName(const Page& page, const std::string& pageName);

  // Records a built record. Records that are not dictionaries with an "event" are dropped.
  void send(const Hit& hit);

 private:
  friend class Analytics;
  explicit Tracker(Analytics* owner) : owner_(owner) {}
  struct PageState {
    std::string className;
    std::optional<std::string> name;
    std::optional<double> appearedAt;
  };
  Analytics* owner_;
  mutable std::mutex mutex_;
  Value globals_ = Value::object();
  std::map<const void*, PageState> pages_;
};

class Analytics {
 public:
  // The process-wide client (created on first use, thread-safe, never destroyed).
  static Analytics& sharedInstance();

  // Debug output: every record is also printed to standard error.
  void turnOnDebug();
  void turnOffDebug();
  bool isDebugOn() const;

  void setAppVersion(std::optional<std::string> version);
  std::optional<std::string> appVersion() const;
  void setChannel(std::optional<std::string> channel);
  std::optional<std::string> channel() const;
  void setRequestAuthentication(const RequestAuthentication& authentication);
  // The app key of the current authentication; absent before one is set.
  std::optional<std::string> appKey() const;
  bool hasAppSecret() const;

  Tracker& defaultTracker() { return tracker_; }

  // Real-time debugging: records are marked for the debug upload named by the dictionary's
  // "debug_api_url" and "debug_key" (both texts). False, and nothing changes, when either is missing.
  bool turnOnRealTimeDebug(const Value& properties);
  void turnOffRealTimeDebug();
  // The dictionary in force, absent while real-time debugging is off.
  Value realTimeDebug() const;

  // Where the device identifier of the records comes from; an empty provider restores the
  // platform's identifierForVendor.
  void setDeviceIdentifierProvider(std::function<std::string()> provider);
  std::string deviceIdentifier() const;

  // The journal of this client and what it holds (after writing everything pending).
  static std::filesystem::path journalPath();
  std::vector<Value> journalRecords();
  void flush();
  // Removes the journal with every record written or queued so far (its user has gone); later
  // records start a new one. The caller does not wait.
  void eraseJournal();

  // Back to the state of a new client (tests); the journal file is left as it is.
  void reset();

 private:
  friend class Tracker;
  Analytics();
  void record(Value record);

  mutable std::mutex mutex_;
  bool debug_ = false;
  std::optional<std::string> appVersion_, channel_;
  std::optional<RequestAuthentication> authentication_;
  Value realTimeDebug_;
  std::function<std::string()> deviceIdentifierProvider_;
  Tracker tracker_;
  Journal journal_;
};

}  // namespace os::analytics
