/*
 * Computes message digests and HMACs with OpenSSL, either in one call or piece by piece. digest()
 * reuses a context per thread, while each Digest object owns its own, so several can be in
 * progress at once. digestFile() feeds a file through a Digest. A failure inside OpenSSL gives
 * empty bytes; an absent result is kept for a file that cannot be opened or read.
 */
#include "os/security/Digest.h"

#include <array>
#include <cstdio>

#include <openssl/hmac.h>

#include "os/security/OpenSslSupport.h"

namespace os::security {

using detail::messageDigest;

std::size_t digestLength(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::MD5: return 16;
    case DigestAlgorithm::SHA1: return 20;
    case DigestAlgorithm::SHA256: return 32;
    case DigestAlgorithm::SHA512: return 64;
  }
  return 0;
}

Bytes digest(DigestAlgorithm algorithm, std::string_view bytes) {
  // One context per thread, kept: making and freeing a context for each digest cost about as much as
  // digesting a signed request's text.
  thread_local detail::MdCtxPtr context{EVP_MD_CTX_new()};
  detail::ensureProviders();
  std::array<unsigned char, EVP_MAX_MD_SIZE> out;
  unsigned int n = 0;
  EVP_MD_CTX* ctx = context.get();
  // The init resets the kept context, so nothing from an earlier call, even a failed one, gets
  // into this digest. Empty input skips the update, since its pointer may be null, and still gets
  // a proper digest.
  if (!ctx || !EVP_DigestInit_ex(ctx, messageDigest(algorithm), nullptr) ||
      (!bytes.empty() && !EVP_DigestUpdate(ctx, bytes.data(), bytes.size())) || !EVP_DigestFinal_ex(ctx, out.data(), &n)) {
    detail::clearErrors();
    return {};
  }
  return Bytes(reinterpret_cast<const char*>(out.data()), n);
}

Bytes md5(std::string_view bytes) { return digest(DigestAlgorithm::MD5, bytes); }
Bytes sha1(std::string_view bytes) { return digest(DigestAlgorithm::SHA1, bytes); }
Bytes sha256(std::string_view bytes) { return digest(DigestAlgorithm::SHA256, bytes); }

std::string md5Hex(std::string_view bytes, HexCase letters) { return hexEncode(md5(bytes), letters); }

Bytes hmac(DigestAlgorithm algorithm, std::string_view key, std::string_view bytes) {
  detail::ensureProviders();
  std::array<unsigned char, EVP_MAX_MD_SIZE> out;
  unsigned int n = 0;
  // A null key pointer with length 0 is refused by HMAC(); an empty key must still work.
  static const unsigned char kNoKey = 0;
  const void* keyData = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
  if (!HMAC(messageDigest(algorithm), keyData, static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data(), &n)) {
    detail::clearErrors();
    return {};
  }
  return Bytes(reinterpret_cast<const char*>(out.data()), n);
}

Bytes hmacSha1(std::string_view key, std::string_view bytes) { return hmac(DigestAlgorithm::SHA1, key, bytes); }
Bytes hmacSha256(std::string_view key, std::string_view bytes) { return hmac(DigestAlgorithm::SHA256, key, bytes); }

// Defined here so that the header needs no OpenSSL types.
struct Digest::State {
  detail::MdCtxPtr ctx{EVP_MD_CTX_new()};
};

// Leaves the context initialized, so update() can follow at once.
Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm), state_(std::make_unique<State>()) {
  detail::ensureProviders();
  EVP_DigestInit_ex(state_->ctx.get(), messageDigest(algorithm_), nullptr);
}

// The destructor and moves are defaulted here, not in the header, because unique_ptr needs the
// complete State to delete it.
Digest::~Digest() = default;
// A moved-from Digest has no state, and finish() would dereference null; assign a new value to it
// before further use.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

Bytes Digest::finish() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out;
  unsigned int n = 0;
  Bytes result;
  if (EVP_DigestFinal_ex(state_->ctx.get(), out.data(), &n)) result.assign(reinterpret_cast<const char*>(out.data()), n);
  else detail::clearErrors();
  // Final closes the context, so it is initialized again with the same algorithm, after a failure
  // as well; without this a later update() would have no running digest to add to.
  EVP_DigestInit_ex(state_->ctx.get(), messageDigest(algorithm_), nullptr);
  return result;
}

std::optional<Bytes> digestFile(DigestAlgorithm algorithm, const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return std::nullopt;
  Digest d(algorithm);
  // A file of 10000 bytes arrives as 4096, 4096 and 1808; an empty one skips the loop and gives
  // the digest of no bytes.
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) d.update(std::string_view(buffer.data(), n));
  // fread returns 0 both at the end of the file and on an error. Only ferror tells them apart, and
  // it has to be asked before fclose; otherwise the digest of a partly read file would be
  // returned.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return d.finish();
}

}  // namespace os::security
