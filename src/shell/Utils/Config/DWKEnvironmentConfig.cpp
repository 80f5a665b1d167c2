/*
 * Reads and writes the chosen service environment in a user-defaults suite of its own, which both
 * accessors reach through one shared store.
 */
#include "shell/Utils/Config/DWKEnvironmentConfig.h"

os::UserDefaults& DWKEnvironmentConfig::environmentUserDefaults() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static os::UserDefaults* suite = new os::UserDefaults(kDWKEnvironmentSuiteName);
  return *suite;
}

long long DWKEnvironmentConfig::currentEnvironment() {
  return environmentUserDefaults().integerForKey(kAppEnvironmentKey);
}

void DWKEnvironmentConfig::setCurrentEnvironment(long long environment) {
  auto& suite = environmentUserDefaults();
  suite.setInteger(environment, kAppEnvironmentKey);
  suite.synchronize();
}
