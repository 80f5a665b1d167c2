#pragma once
// RSA public keys and the operations made with them: PKCS#1 v1.5 encryption, the raw public-key
// transform, and recovering what a holder of the private key signed (type-1 padding).
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "os/security/Encoding.h"

struct evp_pkey_st;  // the library's key object, opaque here

namespace os::security {

class RsaPublicKey {
 public:
  // DER bytes of either an X.509 SubjectPublicKeyInfo or a PKCS#1 RSAPublicKey; absent for anything
  // else, keys of other types included.
  static std::optional<RsaPublicKey> fromDER(std::string_view der);
  // PEM text of either form ("PUBLIC KEY" or "RSA PUBLIC KEY"); absent for anything else.
  static std::optional<RsaPublicKey> fromPEM(std::string_view pem);

  // Takes over a key handle of the library; only the public half is used. For the security area.
  explicit RsaPublicKey(std::shared_ptr<evp_pkey_st> key);

  int bits() const;
  // Bytes of the modulus: the size of every block the key produces (128 for 1024 bits).
  std::size_t blockSize() const;
  // The key as DER SubjectPublicKeyInfo.
  Bytes der() const;

  // One block: PKCS#1 v1.5 (type 2) encryption of at most blockSize() - 11 bytes; absent when the
  // input is longer or the operation fails.
  std::optional<Bytes> encryptPKCS1(std::string_view plaintext) const;
  // Any length: the input cut into pieces of blockSize() - 11 bytes (the last may be shorter), each
  // encrypted as above, the blocks concatenated in order. No bytes give no bytes; a failed piece
  // gives absent.
  std::optional<Bytes> encryptPKCS1Chunked(std::string_view plaintext) const;

  // The raw public-key operation (block ^ e mod n, no padding) on exactly blockSize() bytes whose
  // value is below the modulus; the result is blockSize() bytes, leading zero bytes included.
  std::optional<Bytes> rawPublicTransform(std::string_view block) const;
  // What the private-key holder signed into `signature` with PKCS#1 v1.5 type-1 padding (the raw
  // transform followed by removePKCS1Type1Padding); absent when the padding is not exactly right.
  std::optional<Bytes> recoverPKCS1Type1(std::string_view signature) const;

  const std::shared_ptr<evp_pkey_st>& handle() const { return key_; }

 private:
  std::shared_ptr<evp_pkey_st> key_;
};

// The data inside a PKCS#1 v1.5 type-1 block 00 01 FF...FF 00 <data>: at least 8 FF bytes, nothing
// but FF before the zero separator, and at least 11 bytes in all. Anything else gives absent.
std::optional<Bytes> removePKCS1Type1Padding(std::string_view block);

}  // namespace os::security
