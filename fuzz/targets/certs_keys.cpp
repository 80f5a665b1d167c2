// Certificates, public keys and PKCS#12 files from outside.
// Links: os_security
#include "fuzz/FuzzTarget.h"
#include "os/security/Certificate.h"
#include "os/security/Pkcs12.h"
#include "os/security/RsaPublicKey.h"

// Gives the same bytes to each reader in turn; only a certificate that reads as DER is checked
// further, the other results are dropped.
FUZZ_TARGET(certs_keys) {
  using namespace os::security;
  if (auto c = Certificate::fromDER(input)) {
    auto der = c->der();
    // The view copies nothing, so der must stay alive until fromDER returns.
    auto again = Certificate::fromDER(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
    FUZZ_CHECK(again.has_value());
  }
  (void)Certificate::fromPEM(input);
  (void)Certificate::allFromPEM(input);
  (void)RsaPublicKey::fromDER(input);
  (void)RsaPublicKey::fromPEM(input);
  (void)importPKCS12(input, "courier");
}
