#pragma once
// The native module "urlRoute" of script-rendered pages: openURL(url) opens the URL through the router
// (animated, not modal). While the session has an id, it is added as "session_code" to routes of the
// route map and to https addresses of the service's hosts; any other address is opened without it.
// Main thread.
#include <map>
#include <string>

#include "os/script/ScriptModule.h"

class QZCLumoURLRouteModule : public os::script::ScriptModule {
 public:
  std::map<std::string, Method> exportedMethods() override;
  // Returns whether the router opened the URL.
  bool openURL(const std::string& url);
  // The URL as it will be opened (with the session code where it belongs).
  static std::string urlWithSessionCode(const std::string& url);
};
