#pragma once
// Facts about the device the app runs on, as one description that tests and the desktop run can
// replace. The default describes the simulated phone: an iPhone 6s (hardware "iPhone8,1") with a
// 375 x 667 point screen at scale 2, running iOS 12.4.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct DeviceInfo {
  double screenWidth = 375;   // main screen bounds in points, portrait
  double screenHeight = 667;
  double scale = 2;           // pixels per point
  std::string systemName = "iOS";
  std::string systemVersion = "12.4";
  std::string name = "iPhone";         // the name the user gave the device
  std::string model = "iPhone";
  std::string localizedModel = "iPhone";
  std::string machine = "iPhone8,1";   // hardware identifier, as uname reports it on the phone
  // The identifier of this app on this device. Empty means: the one kept in the app home, made once
  // on first use and the same on every later run.
  std::string identifierForVendor;
};

// The current description, with identifierForVendor filled in.
DeviceInfo device();
// The description as set, without touching the app home: identifierForVendor stays empty unless a
// description with one was set. For the screen and system facts, which views read all the time.
DeviceInfo deviceDescription();
// Replaces the description (for example a smaller screen or another system version).
void setDevice(DeviceInfo info);
// Back to the simulated phone, and the kept identifier is read from the app home again.
void resetDevice();

// The identifier kept in the app home (Library/identifierForVendor): read when present and valid,
// otherwise made and written once.
std::string identifierForVendor();

// The running kernel's name and release as the kernel identification call gives them ("Linux",
// "6.1.0"); absent when the call fails.
struct KernelIdentification {
  std::string systemName;
  std::string release;
};
std::optional<KernelIdentification> kernelIdentification();

// A new random (version 4) UUID from the system's secure random source, as 36 upper-case
// characters: 8-4-4-4-12 hexadecimal digits with hyphens.
std::string makeUUIDString();
// Whether `text` is a UUID in that canonical form (either case).
bool isUUIDString(const std::string& text);

// One address of one network interface, as the system lists them.
enum class AddressFamily { IPv4, IPv6 };
struct InterfaceAddress {
  std::string interfaceName;  // "en0", "pdp_ip0", "lo", ...
  AddressFamily family = AddressFamily::IPv4;
  std::string address;        // the raw address: 4 bytes for IPv4, 16 for IPv6
};
// The IPv4 and IPv6 addresses of the device's network interfaces, in the system's order (other
// families are left out); absent when the system cannot list them.
std::optional<std::vector<InterfaceAddress>> networkInterfaceAddresses();
// The standard text of a raw address: dotted for 4 bytes, RFC 5952 text for 16; absent for any
// other length.
std::optional<std::string> ipAddressText(std::string_view bytes);

}  // namespace os
