#include "os/security/Pkcs12.h"

#include <string>

#include "os/security/OpenSslSupport.h"

namespace os::security {

namespace {

std::optional<Identity> fail(os::ErrorRef* error, long long code, const std::string& message) {
  detail::clearErrors();
  if (error) *error = os::makeError(kSecurityErrorDomain, code, message);
  return std::nullopt;
}

}  // namespace

std::optional<Identity> importPKCS12(std::string_view data, std::string_view passphrase, os::ErrorRef* error) {
  detail::ensureProviders();
  if (error) *error = nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  detail::Pkcs12Ptr p12(data.empty() ? nullptr : d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())));
  if (!p12) return fail(error, kSecurityErrorDecode, "not a PKCS#12 file");

  // An empty passphrase may have been applied as no password or as the empty text; try both as the
  // library's own parser does. Any other passphrase is used as given.
  std::string pass(passphrase);
  const char* chosen = pass.c_str();
  if (PKCS12_mac_present(p12.get())) {
    if (PKCS12_verify_mac(p12.get(), chosen, static_cast<int>(pass.size()))) {
      // the passphrase as given
    } else if (pass.empty() && PKCS12_verify_mac(p12.get(), nullptr, 0)) {
      chosen = nullptr;
    } else {
      return fail(error, kSecurityErrorAuthFailed, "wrong passphrase");
    }
  }

  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  if (!PKCS12_parse(p12.get(), chosen, &key, &cert, &ca)) {
    // Without a MAC the passphrase is first tested here, when the contents are decrypted.
    return fail(error, PKCS12_mac_present(p12.get()) ? kSecurityErrorDecode : kSecurityErrorAuthFailed,
                "cannot read the PKCS#12 contents");
  }
  auto ownedKey = detail::adoptKey(key);
  auto ownedCert = detail::adoptCertificate(cert);
  detail::X509StackPtr others(ca);
  if (!ownedKey || !ownedCert) return fail(error, kSecurityErrorDecode, "no private key with its certificate");

  Identity identity{PrivateKey(ownedKey), Certificate(ownedCert), {}};
  if (others) {
    while (sk_X509_num(others.get()) > 0) {
      identity.otherCertificates.emplace_back(detail::adoptCertificate(sk_X509_shift(others.get())));
    }
  }
  detail::clearErrors();
  return identity;
}

}  // namespace os::security
