#pragma once
// A private key (as imported with an identity) and the signatures made with it.
#include <memory>
#include <optional>
#include <string_view>

#include "os/security/Digest.h"
#include "os/security/Encoding.h"

struct evp_pkey_st;  // the library's key object, opaque here

namespace os::security {

class PrivateKey {
 public:
  // Takes over a key handle of the library. For the security area.
  explicit PrivateKey(std::shared_ptr<evp_pkey_st> key);

  bool isRSA() const;
  int bits() const;

  // Signature over a digest computed by the caller (it must have digestLength(algorithm) bytes).
  // RSA keys sign with PKCS#1 v1.5 padding: the digest wrapped in its DigestInfo, type-1 padded,
  // transformed with the private key. Absent when the digest length is wrong or signing fails.
  std::optional<Bytes> signDigest(DigestAlgorithm algorithm, std::string_view digest) const;
  // The same over the digest of `message`.
  std::optional<Bytes> sign(DigestAlgorithm algorithm, std::string_view message) const;

  const std::shared_ptr<evp_pkey_st>& handle() const { return key_; }

 private:
  std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace os::security
