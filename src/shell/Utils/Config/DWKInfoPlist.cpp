/*
 * Answers questions about the app and the device from the main bundle's info values and the
 * system's device description, and joins them into version and user agent strings. Only the HTTP
 * user agent is kept after its first use; the other values are looked up on each call.
 */
#include "shell/Utils/Config/DWKInfoPlist.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "os/foundation/Bundle.h"
#include "os/foundation/Device.h"
#include "os/foundation/Format.h"

namespace {
// A missing key and a value that is not a string both give absent, so a build number stored as a
// number is not converted.
std::optional<std::string> infoText(const char* key) {
  const os::Value& v = os::Bundle::mainBundle().infoValue(key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}
}  // namespace

std::optional<std::string> DWKInfoPlist::getAppName() { return infoText("CFBundleDisplayName"); }
std::optional<std::string> DWKInfoPlist::getAppVersion() { return infoText("CFBundleShortVersionString"); }
std::optional<std::string> DWKInfoPlist::getAppBuildNumber() { return infoText("CFBundleVersion"); }
std::string DWKInfoPlist::getAppFullVersion() {
  // Version 1.2 with build 34 gives "1.2 (34)".
  return os::format("%@ (%@)", getAppVersion(), getAppBuildNumber());
}
std::optional<std::string> DWKInfoPlist::getAppUpdateVersion() { return getAppVersion(); }
std::optional<std::string> DWKInfoPlist::getAppBundleId() { return os::Bundle::mainBundle().bundleIdentifier(); }

std::string DWKInfoPlist::getUserAgent() {
  // The channel argument is an empty string, so the text ends in "Channel/".
  return os::format("KorvApp(ParDo/%@) %@/%@ Channel/%@", getAppVersion(), getAppBundleId(), getAppBuildNumber(),
                    std::string());
}

std::string DWKInfoPlist::getHttpUserAgent() {
  static std::once_flag once;
  static std::string agent;
  // Built by the first caller while others wait, then returned unchanged for the rest of the
  // process.
  std::call_once(once, [] {
    auto build = getAppBuildNumber();
    // With build 34 the text starts "ParDo/34"; without a build number the slash is left out as
    // well. The kernel's name and release follow when they can be read.
    agent = build ? "ParDo/" + *build : "ParDo";
    // No network framework bundle of its own on this platform: that part is left out.
    if (auto kernel = os::kernelIdentification()) agent += os::format(" %@/%@", kernel->systemName, kernel->release);
  });
  return agent;
}

// Maps the machine identifier to a readable name. An identifier not in the table is returned as it
// is, with a note on the standard error stream at every call, so callers must expect raw
// identifiers too.
std::string DWKInfoPlist::device() {
  static const std::map<std::string, std::string> names = {
      {"iPhone1,1", "iPhone1G"},    {"iPhone1,2", "iPhone3G"},    {"iPhone2,1", "iPhone3GS"},
      {"iPhone3,1", "iPhone4"},     {"iPhone3,2", "iPhone4"},     {"iPhone4,1", "iPhone4S"},
      {"iPhone5,2", "iPhone5"},     {"iPod1,1", "iPodTouch1G"},   {"iPod2,1", "iPodTouch2G"},
      {"iPod3,1", "iPodTouch3G"},   {"iPod4,1", "iPodTouch4G"},   {"iPad1,1", "iPad"},
      {"iPad2,1", "iPad2(WiFi)"},   {"iPad2,2", "iPad2(GSM)"},    {"iPad2,3", "iPad2(CDMA)"},
      {"i386", "Simulator"},        {"x86_64", "Simulator"}};
  std::string machine = os::deviceDescription().machine;
  auto it = names.find(machine);
  if (it != names.end()) return it->second;
  std::fprintf(stderr, "NOTE: Unknown device type: %s\n", machine.c_str());
  return machine;
}

std::string DWKInfoPlist::deviceName() { return os::deviceDescription().name; }
std::string DWKInfoPlist::osName() { return os::deviceDescription().systemName; }
std::string DWKInfoPlist::osVersion() { return os::deviceDescription().systemVersion; }
