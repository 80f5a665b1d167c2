#pragma once
// Facts about the app bundle, the device and its networks, and the client description text the
// gateway context hands out as its user agent. Nothing is cached: every read asks the system again.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Device.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

// One address of one network interface, as the system lists them.
using QZXInterfaceAddress = os::InterfaceAddress;

class QZXDevice : public os::Object {
 public:
  // The interface addresses in the system's order; absent when the system cannot list them.
  using InterfaceAddressProvider = std::function<std::optional<std::vector<QZXInterfaceAddress>>()>;
  // The current network information (a dictionary with "SSID", "BSSID", ...) of each supported
  // network interface, in order; an absent or empty entry for an interface without one.
  using NetworkInfoProvider = std::function<std::vector<os::Value>()>;

  // The shared instance, created once on first use (thread-safe).
  static QZXDevice& sharedInstance();

  // The system's interface list unless replaced; an empty provider restores it.
  static void setInterfaceAddressProvider(InterfaceAddressProvider provider);
  // This platform has no captive-network service: by default no interface has network information.
  // An empty provider restores that.
  static void setNetworkInfoProvider(NetworkInfoProvider provider);
  // The system's interface addresses (os::networkInterfaceAddresses).
  static std::optional<std::vector<QZXInterfaceAddress>> systemInterfaceAddresses();

  // Bundle facts: "CFBundleIdentifier", "CFBundleDisplayName", "CFBundleShortVersionString".
  std::optional<std::string> packageName() const;
  std::optional<std::string> appName() const;
  std::optional<std::string> appVersion() const;
  // The marketing name of the hardware identifier ("iPhone8,4" -> "iPhone SE"); an identifier the
  // table does not know is returned as it is, after one console line "NOTE: Unknown device type: %@".
  std::string machineName() const;
  static std::string machineName(const std::string& identifier);

  // The network information of the first interface that has any; absent when none has.
  std::optional<os::Value> deviceSSIDInfo() const;
  std::optional<std::string> SSID() const;
  std::optional<std::string> BSSID() const;

  // The Wi-Fi address when there is one, else the cellular address.
  std::optional<std::string> deviceIPAdress() const;
  // The address of "en0" / "pdp_ip0": IPv4 dotted or IPv6 text, link-local ("fe80...") skipped, the
  // last qualifying address in the system's order.
  std::optional<std::string> deviceWiFiIPAdress() const;
  std::optional<std::string> wifiIPAddress() const { return deviceWiFiIPAdress(); }
  std::optional<std::string> deviceCellularIPAdress() const;
  std::optional<std::string> cellularIPAddress() const { return deviceCellularIPAdress(); }
  // The standard text of a 16-byte IPv6 address; absent when it cannot be formatted.
  static std::optional<std::string> formatIPv6Address(std::string_view bytes);

  // The client description: {"clientType":"ios", "appName":..., "appVersion":..., "packageName":...,
  // "sdkVersion":..., "deviceName":..., "deviceModel":..., "OSName":...,"OSVersion":...} with a blank
  // after every comma but the last. Each value is written as a JSON string (escaped), so a device
  // name with a quote cannot change the structure; an absent value is written as "(null)".
  std::string clientDescription(const std::optional<std::string>& sdkVersion) const;

 private:
  QZXDevice() = default;
  struct Addresses {
    std::optional<std::string> wifi;
    std::optional<std::string> cellular;
  };
  static Addresses interfaceAddresses();
};
