/*
 * Signs with a shared private key handle. A message is hashed first and then takes the same path
 * as a digest supplied by the caller, so both give absent for the same failures.
 */
#include "os/security/PrivateKey.h"

#include <openssl/rsa.h>

#include "os/security/OpenSslSupport.h"

namespace os::security {

PrivateKey::PrivateKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}

bool PrivateKey::isRSA() const { return key_ && EVP_PKEY_get_base_id(key_.get()) == EVP_PKEY_RSA; }

// A null handle counts as zero bits, and isRSA is false for it.
int PrivateKey::bits() const { return key_ ? EVP_PKEY_get_bits(key_.get()) : 0; }

std::optional<Bytes> PrivateKey::signDigest(DigestAlgorithm algorithm, std::string_view digest) const {
  if (!key_ || digest.size() != digestLength(algorithm)) return std::nullopt;
  detail::ensureProviders();
  detail::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
  const auto* in = reinterpret_cast<const unsigned char*>(digest.data());
  std::size_t length = 0;
  // The padding is set for RSA keys only, since other key types reject that setting. The sign call
  // without a buffer only asks for the largest signature size.
  bool ok = ctx && EVP_PKEY_sign_init(ctx.get()) > 0 &&
            (!isRSA() || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0) &&
            EVP_PKEY_CTX_set_signature_md(ctx.get(), detail::messageDigest(algorithm)) > 0 &&
            EVP_PKEY_sign(ctx.get(), nullptr, &length, in, digest.size()) > 0;
  Bytes out;
  if (ok) {
    out.resize(length);
    ok = EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, digest.size()) > 0;
    // The second call stores the real length, which can be below that maximum, as with DER-encoded
    // ECDSA signatures.
    out.resize(length);
  }
  detail::clearErrors();
  if (!ok) return std::nullopt;
  return out;
}

std::optional<Bytes> PrivateKey::sign(DigestAlgorithm algorithm, std::string_view message) const {
  return signDigest(algorithm, os::security::digest(algorithm, message));
}

}  // namespace os::security
