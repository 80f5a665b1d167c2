#pragma once
// How an HTTP client judges a server's certificate.
//
// The certificate chain and the host name are always verified, against the system's trusted
// authorities plus the extra CA file of the settings (see NetSettings.h). The app may ask to accept
// any certificate: the request is stored and reported back, but it never turns verification off.
namespace os::net {

struct SecurityPolicy {
  // What the caller asked for. Reported as set; has no effect on verification.
  bool allowInvalidCertificates = false;

  // Verification that actually applies: always on.
  static constexpr bool validatesCertificateChain() { return true; }
  static constexpr bool validatesDomainName() { return true; }

  bool operator==(const SecurityPolicy&) const = default;
};

}  // namespace os::net
