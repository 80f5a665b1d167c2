#pragma once
// Deployment values (gateway hosts, push centre, tracking credentials) kept in JSON settings files
// instead of the code: <bundle>/settings/<name>.json, or <dir>/<name>.json when the environment
// variable COURIER_SETTINGS_DIR names a folder that holds one (how the local sandbox and tests point the
// app at loopback services).
#include <string>

#include "os/foundation/Value.h"

class QZCDeploymentSettings {
 public:
  // The settings object of that name (each file read once); an empty object when there is none or
  // it is not JSON.
  static os::Value named(const std::string& name);
};
