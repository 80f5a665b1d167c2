#pragma once
// Application facts read from the bundle and the device, on demand (only the HTTP user agent is built
// once per process).
#include <optional>
#include <string>

class DWKInfoPlist {
 public:
  static std::optional<std::string> getAppName();         // "CFBundleDisplayName"
  static std::optional<std::string> getAppVersion();      // "CFBundleShortVersionString"
  static std::optional<std::string> getAppBuildNumber();  // "CFBundleVersion"
  static std::string getAppFullVersion();                 // "<version> (<build>)"
  static std::optional<std::string> getAppUpdateVersion();
  static std::optional<std::string> getAppBundleId();
  // "KorvApp(ParDo/<version>) <bundle id>/<build> Channel/".
  static std::string getUserAgent();
  // "ParDo/<build>" and the kernel's " <name>/<release>"; the same text for the life of the process.
  static std::string getHttpUserAgent();
  // Marketing name of the device model; an unknown identifier comes back unchanged (with a note).
  static std::string device();
  static std::string deviceName();
  static std::string osName();
  static std::string osVersion();
};
