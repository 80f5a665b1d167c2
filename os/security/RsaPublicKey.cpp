/*
 * Decodes RSA public keys from DER or PEM and runs the public-key operations on them. Both
 * decoders go through one path that demands a single complete key structure and rebuilds the key
 * from its public encoding. Padded encryption and the raw transform share one helper and differ in
 * the padding mode; recovery of signed data is the raw transform followed by a strict padding
 * check.
 */
#include "os/security/RsaPublicKey.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "os/security/OpenSslSupport.h"

namespace os::security {

namespace {

// Keeps only RSA keys (not RSA-PSS or other types) and only their public half.
std::optional<RsaPublicKey> publicPart(EVP_PKEY* decoded) {
  // Ownership is taken before any check, so every return below frees the decoded key.
  auto owned = detail::adoptKey(decoded);
  if (!owned || EVP_PKEY_get_base_id(owned.get()) != EVP_PKEY_RSA) return std::nullopt;
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(owned.get(), &der);
  if (n <= 0) return std::nullopt;
  // d2i_PUBKEY advances the pointer it is given, so a copy is passed and `der` still points at the
  // start of the buffer for OPENSSL_free.
  const unsigned char* p = der;
  auto key = detail::adoptKey(d2i_PUBKEY(nullptr, &p, n));
  OPENSSL_free(der);
  if (!key) return std::nullopt;
  return RsaPublicKey(key);
}

// `decode` moves `p` past the bytes it consumed, which shows whether the key filled the whole
// input.
template <class Decode>
std::optional<RsaPublicKey> decodeWhole(std::string_view der, Decode decode) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const auto* end = p + der.size();
  EVP_PKEY* key = decode(&p, static_cast<long>(der.size()));
  if (key && p != end) {  // trailing bytes: not one key structure
    EVP_PKEY_free(key);
    return std::nullopt;
  }
  return publicPart(key);
}

std::optional<Bytes> encryptWith(EVP_PKEY* key, int padding, std::string_view input) {
  detail::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  std::size_t outLength = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  // The encrypt call with a null output only reports the space needed; the second one does the
  // work.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLength, in, input.size()) <= 0) {
    return std::nullopt;
  }
  Bytes out(outLength, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength, in, input.size()) <= 0) {
    return std::nullopt;
  }
  out.resize(outLength);
  return out;
}

}  // namespace

std::optional<RsaPublicKey> RsaPublicKey::fromDER(std::string_view der) {
  if (der.empty()) return std::nullopt;
  detail::ensureProviders();
  auto key = decodeWhole(der, [](const unsigned char** p, long n) { return d2i_PUBKEY(nullptr, p, n); });
  // The PKCS#1 form is tried only after the first attempt gave no key. The errors that attempt
  // queued are cleared below.
  if (!key) key = decodeWhole(der, [](const unsigned char** p, long n) { return d2i_PublicKey(EVP_PKEY_RSA, nullptr, p, n); });
  detail::clearErrors();
  return key;
}

std::optional<RsaPublicKey> RsaPublicKey::fromPEM(std::string_view pem) {
  detail::ensureProviders();
  auto bio = detail::memoryBio(pem);
  std::optional<RsaPublicKey> key;
  // The first block labelled as a public key decides; blocks of other kinds before it are passed over.
  for (;;) {
    // The pointers start as null for each block because PEM_read_bio allocates new buffers every
    // time, and these are freed before the next round.
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (!bio || PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
    std::string label(name);
    // This view points into `data`, so decoding has to finish before the buffers are freed.
    std::string_view der(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    bool isKey = label == PEM_STRING_PUBLIC || label == PEM_STRING_RSA_PUBLIC;
    if (label == PEM_STRING_PUBLIC) {
      key = decodeWhole(der, [](const unsigned char** p, long n) { return d2i_PUBKEY(nullptr, p, n); });
    } else if (label == PEM_STRING_RSA_PUBLIC) {
      key = decodeWhole(der, [](const unsigned char** p, long n) { return d2i_PublicKey(EVP_PKEY_RSA, nullptr, p, n); });
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    // A block with a matching label ends the search even when its contents did not decode, and the
    // result is then absent.
    if (isKey) break;
  }
  detail::clearErrors();
  return key;
}

RsaPublicKey::RsaPublicKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}

int RsaPublicKey::bits() const { return EVP_PKEY_get_bits(key_.get()); }

std::size_t RsaPublicKey::blockSize() const {
  int n = EVP_PKEY_get_size(key_.get());
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

Bytes RsaPublicKey::der() const {
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(key_.get(), &der);
  if (n <= 0) return {};
  Bytes out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return out;
}

std::optional<Bytes> RsaPublicKey::encryptPKCS1(std::string_view plaintext) const {
  const std::size_t block = blockSize();
  // The padding takes at least 11 bytes, so a 128-byte block holds up to 117. Testing for 12 first
  // keeps the unsigned subtraction from wrapping.
  if (block < 12 || plaintext.size() > block - 11) return std::nullopt;
  auto out = encryptWith(key_.get(), RSA_PKCS1_PADDING, plaintext);
  detail::clearErrors();
  return out;
}

std::optional<Bytes> RsaPublicKey::encryptPKCS1Chunked(std::string_view plaintext) const {
  const std::size_t block = blockSize();
  if (block < 12) return std::nullopt;
  const std::size_t piece = block - 11;
  Bytes out;
  // With a 1024-bit key, 300 bytes are cut into 117, 117 and 66, giving three blocks of 128, or
  // 384 bytes. substr shortens the last piece by itself.
  for (std::size_t at = 0; at < plaintext.size(); at += piece) {
    auto encrypted = encryptPKCS1(plaintext.substr(at, piece));
    if (!encrypted) return std::nullopt;
    out += *encrypted;
  }
  return out;
}

std::optional<Bytes> RsaPublicKey::rawPublicTransform(std::string_view block) const {
  // Without padding the input must fill the block exactly, so a shorter value needs leading zero
  // bytes from the caller.
  if (block.empty() || block.size() != blockSize()) return std::nullopt;
  auto out = encryptWith(key_.get(), RSA_NO_PADDING, block);
  detail::clearErrors();
  if (out && out->size() != block.size()) return std::nullopt;
  return out;
}

std::optional<Bytes> RsaPublicKey::recoverPKCS1Type1(std::string_view signature) const {
  auto block = rawPublicTransform(signature);
  if (!block) return std::nullopt;
  return removePKCS1Type1Padding(*block);
}

std::optional<Bytes> removePKCS1Type1Padding(std::string_view block) {
  if (block.size() < 11 || block[0] != '\x00' || block[1] != '\x01') return std::nullopt;
  // In a 128-byte block with 32 data bytes, 93 FF bytes follow the first two. The scan stops at
  // index 95, and the data starts at 96.
  std::size_t i = 2;
  while (i < block.size() && block[i] == '\xFF') ++i;
  // The end test comes first so that block[i] is not read past the block. A separator in the last
  // position is accepted and gives empty data.
  if (i == block.size() || block[i] != '\x00' || i - 2 < 8) return std::nullopt;
  return Bytes(block.substr(i + 1));
}

}  // namespace os::security
