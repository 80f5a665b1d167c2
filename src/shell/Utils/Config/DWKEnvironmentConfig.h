#pragma once
// Which of the three service environments this installation talks to (0 online, 1 pre-release,
// 2 daily): a signed integer under "kAppEnvironmentKey" in the shell's own user-defaults suite. Read
// once per launch; a change takes effect at the next launch.
#include "os/foundation/UserDefaults.h"

inline constexpr const char* kAppEnvironmentKey = "kAppEnvironmentKey";
inline constexpr const char* kDWKEnvironmentSuiteName = "com.courier.pardo.environment";

class DWKEnvironmentConfig {
 public:
  // The suite store (created once, thread-safe).
  static os::UserDefaults& environmentUserDefaults();
  // The stored index; 0 when absent.
  static long long currentEnvironment();
  // Stores the index and flushes the suite to disk at once.
  static void setCurrentEnvironment(long long environment);
};
