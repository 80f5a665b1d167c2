#pragma once
// The module's usage-tracking set-up: configures the tracking client once per process (credentials,
// app version, channel, debug output) and sets the global property "cp_name" to the courier's company.
//
// The module's own tracking credentials are deployment values read from the settings file
// "tracking" (entry "module": "appKey", "appSecret"), never built into the code.
#include <optional>
#include <string>

#include "QZCUser/Skein/QZBaseSkein.h"
#include "os/foundation/Object.h"

class QZSimpleSkeinImp : public os::Object, public QZBaseSkein {
 public:
  // The configured object: the first call configures the tracking client with the module's
  // credentials, the gateway context's module version and the channel of the current profile
  // (created once, thread-safe).
  static QZSimpleSkeinImp& sharedInstance();

  // (Re)configures the tracking client: debug output on, app version, channel, request
  // authentication from the key and secret, and the global property "cp_name" = the profile's
  // company (removed when there is no profile or no company).
  void setWithAppKey(const std::optional<std::string>& appKey, const std::optional<std::string>& appSecret,
                     const std::optional<std::string>& version, const std::optional<std::string>& channel);

  // Switches the tracking client's real-time debug upload on, with the upload address and debug key
  // of the settings file "tracking" (entry "realTimeDebug").
  void initSKNDebugKey();

  // The courier signed out: later records carry nothing of his (no "cp_name", no channel of his
  // company), and the tracking journal, holding his records (his user id, his positions), goes.
  static void courierDidSignOut();

  // The next sharedInstance() configures afresh, as the first one of a process (tests).
  static void resetForTesting();

  QZSimpleSkeinImp();
};
