#pragma once
// The analytics channel of the shell: configures the usage-tracking client through the module's
// tracking set-up with the shell's tracking credentials (settings file "tracking", entry "shell"),
// the app version and the channel. Main thread.
#include <optional>
#include <string>

inline constexpr const char* kDWKLaunchChannel = "201200";

class DWKMultiChannelManager {
 public:
  static void setSKNChannel(const std::string& channel);
  // "Apple App Store_<company code>" ("(null)" for an absent code): the channel after a login.
  static std::string loginChannel(const std::optional<std::string>& cpCode);
};
