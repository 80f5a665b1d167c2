/*
 * Answers questions about the app bundle, the hardware and the network by asking the os layer on
 * each call, and joins the answers into one JSON text. Two replaceable providers, one for
 * interface addresses and one for network information, are process-wide state behind a single
 * mutex. Readers copy a provider under that lock and call the copy after releasing it. The Wi-Fi,
 * cellular and combined address getters go through interfaceAddresses(), SSID() and BSSID()
 * through deviceSSIDInfo(). Absent values stay nullopt until jsonString() turns them into text.
 */
#include "base/QZXDevice.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "base/QZXLog.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/Device.h"
#include "os/foundation/Text.h"

namespace {

// Guards both providers below. All three are function-local statics, built on first use, so a
// provider can be set even from another file's static initialiser.
std::mutex& deviceProviderMutex() {
  static std::mutex m;
  return m;
}
QZXDevice::InterfaceAddressProvider& interfaceProvider() {
  static QZXDevice::InterfaceAddressProvider p;
  return p;
}
QZXDevice::NetworkInfoProvider& networkInfoProvider() {
  static QZXDevice::NetworkInfoProvider p;
  return p;
}

// A value that is not a string counts as absent, so clientDescription() prints it as "(null)"
// instead of failing on the type.
std::optional<std::string> bundleText(const char* key) {
  const os::Value v = os::Bundle::mainBundle().infoValue(key);
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

struct MachineNameEntry {
  const char* identifier;
  const char* name;
};

// Compared exactly, in this order.
constexpr MachineNameEntry kMachineNames[] = {
    {"iPhone1,1", "iPhone 2G"},      {"iPhone1,2", "iPhone 3G"},      {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},       {"iPhone3,2", "iPhone 4"},       {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4s"},      {"iPhone5,1", "iPhone 5"},       {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5c"},      {"iPhone5,4", "iPhone 5c"},      {"iPhone6,1", "iPhone 5s"},
    {"iPhone6,2", "iPhone 5s"},      {"iPhone7,1", "iPhone 6 Plus"},  {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},      {"iPhone8,2", "iPhone 6s Plus"}, {"iPhone8,4", "iPhone SE"},
    {"iPod1,1", "iPod Touch 1G"},    {"iPod2,1", "iPod Touch 2G"},    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},    {"iPod5,1", "iPod Touch 5G"},    {"iPad1,1", "iPad 1G"},
    {"iPad2,1", "iPad 2"},           {"iPad2,2", "iPad 2"},           {"iPad2,3", "iPad 2"},
    {"iPad2,4", "iPad 2"},           {"iPad2,5", "iPad Mini 1G"},     {"iPad2,6", "iPad Mini 1G"},
    {"iPad2,7", "iPad Mini 1G"},     {"iPad3,1", "iPad 3"},           {"iPad3,2", "iPad 3"},
    {"iPad3,3", "iPad 3"},           {"iPad3,4", "iPad 4"},           {"iPad3,5", "iPad 4"},
    {"iPad3,6", "iPad 4"},           {"iPad4,1", "iPad Air"},         {"iPad4,2", "iPad Air"},
    {"iPad4,3", "iPad Air"},         {"iPad4,4", "iPad Mini 2G"},     {"iPad4,5", "iPad Mini 2G"},
    {"iPad4,6", "iPad Mini 2G"},     {"i386", "iPhone Simulator 32-bit"},
    {"x86_64", "iPhone Simulator 64-bit"},
};

// A value of the client description: a JSON string, escaped; "(null)" stands for an absent value.
std::string jsonString(const std::optional<std::string>& value) {
  // Writes compact output and leaves non-ASCII characters as they are. The replace handler
  // substitutes a character for invalid UTF-8, where the strict one would throw on, say, a badly
  // encoded device name.
  return os::Value(value.value_or("(null)")).dump(-1, ' ', false, os::Value::error_handler_t::replace);
}

}  // namespace

QZXDevice& QZXDevice::sharedInstance() {
  // The object is never deleted, so the reference stays valid even while other statics are
  // destroyed at exit.
  static QZXDevice* shared = new QZXDevice();
  return *shared;
}

void QZXDevice::setInterfaceAddressProvider(InterfaceAddressProvider provider) {
  std::lock_guard<std::mutex> lock(deviceProviderMutex());
  interfaceProvider() = std::move(provider);
}

void QZXDevice::setNetworkInfoProvider(NetworkInfoProvider provider) {
  std::lock_guard<std::mutex> lock(deviceProviderMutex());
  networkInfoProvider() = std::move(provider);
}

std::optional<std::vector<QZXInterfaceAddress>> QZXDevice::systemInterfaceAddresses() {
  return os::networkInterfaceAddresses();
}

std::optional<std::string> QZXDevice::packageName() const { return bundleText("CFBundleIdentifier"); }
std::optional<std::string> QZXDevice::appName() const { return bundleText("CFBundleDisplayName"); }
std::optional<std::string> QZXDevice::appVersion() const { return bundleText("CFBundleShortVersionString"); }

std::string QZXDevice::machineName() const { return machineName(os::deviceDescription().machine); }

std::string QZXDevice::machineName(const std::string& identifier) {
  for (const auto& entry : kMachineNames) {
    if (identifier == entry.identifier) return entry.name;
  }
  // clientDescription() comes through here too, so on unknown hardware each call of it logs this
  // line again.
  QZXConsoleLog("NOTE: Unknown device type: %@", identifier);
  return identifier;
}

std::optional<os::Value> QZXDevice::deviceSSIDInfo() const {
  // The copy is called outside the lock. The mutex is not recursive, so a provider that called a
  // setter while it was held would deadlock, and a slow provider would block other threads.
  NetworkInfoProvider provider;
  {
    std::lock_guard<std::mutex> lock(deviceProviderMutex());
    provider = networkInfoProvider();
  }
  if (!provider) return std::nullopt;
  for (const os::Value& info : provider()) {
    // Returned by value, because the provider's list is gone once the function returns.
    if (info.is_object() && !info.empty()) return info;
  }
  return std::nullopt;
}

// Each call queries the provider again. A caller that needs both values from the same moment can
// read them from one deviceSSIDInfo() result.
std::optional<std::string> QZXDevice::SSID() const {
  auto info = deviceSSIDInfo();
  if (!info) return std::nullopt;
  return os::optionalString(*info, "SSID");
}

std::optional<std::string> QZXDevice::BSSID() const {
  auto info = deviceSSIDInfo();
  if (!info) return std::nullopt;
  return os::optionalString(*info, "BSSID");
}

std::optional<std::string> QZXDevice::formatIPv6Address(std::string_view bytes) {
  // os::ipAddressText also formats 4-byte IPv4 addresses, so the length is checked here to keep
  // those from passing as IPv6.
  if (bytes.size() != 16) return std::nullopt;
  return os::ipAddressText(bytes);
}

QZXDevice::Addresses QZXDevice::interfaceAddresses() {
  InterfaceAddressProvider provider;
  {
    std::lock_guard<std::mutex> lock(deviceProviderMutex());
    provider = interfaceProvider();
  }
  auto list = provider ? provider() : systemInterfaceAddresses();
  Addresses out;
  if (!list) return out;
  for (const QZXInterfaceAddress& a : *list) {
    std::optional<std::string> text;
    if (a.family == os::AddressFamily::IPv4 && a.address.size() == 4) {
      text = os::ipAddressText(a.address);
    } else if (a.family == os::AddressFamily::IPv6) {
      text = formatIPv6Address(a.address);
    }
    // An entry of another family or a wrong length has no text and is skipped, leaving an address
    // found earlier in place. Qualifying entries do overwrite: if en0 lists an IPv4 address and
    // then a global IPv6 one, wifi ends as the IPv6 text.
    if (!text) continue;
    // Uppercasing first makes the prefix test independent of the letter case the formatter uses.
    if (os::text::hasPrefix(os::text::uppercase(*text), "FE80")) continue;  // link-local
    if (a.interfaceName == "en0") out.wifi = text;
    if (a.interfaceName == "pdp_ip0") out.cellular = text;
  }
  return out;
}

std::optional<std::string> QZXDevice::deviceIPAdress() const {
  // One snapshot serves both fields, so the choice is made within a single listing.
  Addresses a = interfaceAddresses();
  return a.wifi ? a.wifi : a.cellular;
}

std::optional<std::string> QZXDevice::deviceWiFiIPAdress() const { return interfaceAddresses().wifi; }

std::optional<std::string> QZXDevice::deviceCellularIPAdress() const { return interfaceAddresses().cellular; }

std::string QZXDevice::clientDescription(const std::optional<std::string>& sdkVersion) const {
  const os::DeviceInfo device = os::deviceDescription();
  return "{\"clientType\":\"ios\", \"appName\":" + jsonString(appName()) +
         ", \"appVersion\":" + jsonString(appVersion()) + ", \"packageName\":" + jsonString(packageName()) +
         ", \"sdkVersion\":" + jsonString(sdkVersion) + ", \"deviceName\":" + jsonString(device.name) +
         ", \"deviceModel\":" + jsonString(machineName()) + ", \"OSName\":" + jsonString(device.systemName) +
         ",\"OSVersion\":" + jsonString(device.systemVersion) + "}";
}
