#pragma once
// Page and event tracking for the screens: page appear and disappear, naming a page, page hits and
// control events. Every record is enriched from the current state (the courier's company, user id
// and, when known, position) at the moment of the call, so records sent before login carry no
// company and no user id.
// Threads: main thread only; the location provider runs on the main thread inside the recording call.
#include <functional>
#include <optional>
#include <string>

#include "os/analytics/Analytics.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

class QZSkein : public os::Object {
 public:
  struct Location {
    double latitude = 0;
    double longitude = 0;
  };

  // A page object is normally a screen (a pointer to it, raw or shared).
  static void pageAppear(const os::analytics::Page& page);
  static void pageDisAppear(const os::analytics::Page& page);
  static void updatePage(const os::analytics::Page& page, const std::string& pagaName);

  // A page hit: the key set to the value ("null" when absent) and "cp_name" set to the company.
  static void pageHit(const std::optional<std::string>& pageName, const std::string& key,
                      const std::optional<std::string>& value);
  // A custom record with that event label and nothing else.
  static void eventHit(const std::string& label);
  // A control event (event id "2101") of a page and a control.
  static void eventHit(const std::optional<std::string>& pageName, const std::optional<std::string>& controlName);
  // The same with extra properties (a dictionary of texts, or absent).
  static void eventHit(const std::optional<std::string>& pageName, const std::optional<std::string>& controlName,
                       const os::Value& properties);

  // The last known position of the provider; absent when none is known or no provider is set.
  static std::optional<Location> currentLocation();
  // Where currentLocation reads the position: the session service sets the location reporter's
  // last fix when it starts the reporter, and empties it at a sign-out. An empty provider means no
  // position.
  static void setLocationProvider(std::function<std::optional<Location>()> provider);
};
