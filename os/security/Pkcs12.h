#pragma once
// PKCS#12 import: a passphrase-protected file holding a private key and its certificate.
#include <optional>
#include <string_view>
#include <vector>

#include "os/foundation/Error.h"
#include "os/security/Certificate.h"
#include "os/security/PrivateKey.h"
#include "os/security/SecurityError.h"

namespace os::security {

// A private key with the certificate that belongs to it.
struct Identity {
  PrivateKey privateKey;
  Certificate certificate;
  std::vector<Certificate> otherCertificates;  // further certificates in the file (the chain), if any
};

// The first identity of a PKCS#12 file, decrypted with `passphrase` (old files made with the
// legacy ciphers included). On failure the result is absent and `error`, when given, is set:
// kSecurityErrorAuthFailed for a wrong passphrase, kSecurityErrorDecode for bytes that are not a
// PKCS#12 file or a file without a key and its certificate.
std::optional<Identity> importPKCS12(std::string_view data, std::string_view passphrase,
                                     os::ErrorRef* error = nullptr);

}  // namespace os::security
