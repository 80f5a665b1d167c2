// The device's interface addresses through getifaddrs, and address texts through inet_ntop.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "os/foundation/Device.h"

namespace os {

// An absent result means getifaddrs failed, while an empty list means no IPv4 or IPv6 address was
// found. Addresses are raw bytes in network order, the form ipAddressText takes.
std::optional<std::vector<InterfaceAddress>> networkInterfaceAddresses() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::vector<InterfaceAddress> out;
  for (struct ifaddrs* it = list; it; it = it->ifa_next) {
    // getifaddrs may list an interface with a null address, so this test must come before
    // sa_family is read.
    if (!it->ifa_addr || !it->ifa_name) continue;
    InterfaceAddress a;
    a.interfaceName = it->ifa_name;
    if (it->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      a.family = AddressFamily::IPv4;
      a.address.assign(reinterpret_cast<const char*>(&sin->sin_addr), sizeof(sin->sin_addr));
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      a.family = AddressFamily::IPv6;
      a.address.assign(reinterpret_cast<const char*>(&sin6->sin6_addr), sizeof(sin6->sin6_addr));
    } else {
      continue;
    }
    out.push_back(std::move(a));
  }
  // The strings in `out` are copies, so the list can go.
  freeifaddrs(list);
  return out;
}

std::optional<std::string> ipAddressText(std::string_view bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  int family = bytes.size() == 4 ? AF_INET : bytes.size() == 16 ? AF_INET6 : 0;
  if (!family || !inet_ntop(family, bytes.data(), text, sizeof text)) return std::nullopt;
  return std::string(text);
}

}  // namespace os
