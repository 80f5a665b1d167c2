#include "os/security/OpenSslSupport.h"

#include <mutex>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace os::security::detail {

bool ensureProviders() {
  static std::once_flag once;
  static bool legacy = false;
  std::call_once(once, [] {
    // Handles are kept for the life of the process: unloading would pull algorithms from under
    // keys and contexts other threads may hold.
    static OSSL_PROVIDER* legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    (void)defaultProvider;
    legacy = legacyProvider != nullptr;
    ERR_clear_error();
  });
  return legacy;
}

std::shared_ptr<EVP_PKEY> adoptKey(EVP_PKEY* key) {
  if (!key) return nullptr;
  return std::shared_ptr<EVP_PKEY>(key, [](EVP_PKEY* k) { EVP_PKEY_free(k); });
}

std::shared_ptr<X509> adoptCertificate(X509* cert) {
  if (!cert) return nullptr;
  return std::shared_ptr<X509>(cert, [](X509* c) { X509_free(c); });
}

BioPtr memoryBio(std::string_view bytes) {
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::string bioContents(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  if (n <= 0 || !data) return {};
  return std::string(data, static_cast<std::size_t>(n));
}

void clearErrors() { ERR_clear_error(); }

namespace {
// A digest fetched from the providers once and kept for the life of the process: one given as
// EVP_md5() and the like is looked up in the providers again at every use (a lock and a table search
// for every request signed). When the fetch fails, the built-in one.
const EVP_MD* fetchedDigest(const char* name, const EVP_MD* builtIn) {
  ensureProviders();
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md) return md;
  ERR_clear_error();
  return builtIn;
}
}  // namespace

const EVP_MD* messageDigest(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::MD5: {
      static const EVP_MD* md = fetchedDigest("MD5", EVP_md5());
      return md;
    }
    case DigestAlgorithm::SHA1: {
      static const EVP_MD* md = fetchedDigest("SHA1", EVP_sha1());
      return md;
    }
    case DigestAlgorithm::SHA256: {
      static const EVP_MD* md = fetchedDigest("SHA256", EVP_sha256());
      return md;
    }
    case DigestAlgorithm::SHA512: {
      static const EVP_MD* md = fetchedDigest("SHA512", EVP_sha512());
      return md;
    }
  }
  return nullptr;
}

}  // namespace os::security::detail
