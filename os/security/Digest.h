#pragma once
// Message digests and keyed hashes (HMAC).
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/security/Encoding.h"

namespace os::security {

enum class DigestAlgorithm { MD5, SHA1, SHA256, SHA512 };

// Length in bytes of the algorithm's digest: 16, 20, 32, 64.
std::size_t digestLength(DigestAlgorithm algorithm);

// The digest of the bytes.
Bytes digest(DigestAlgorithm algorithm, std::string_view bytes);
Bytes md5(std::string_view bytes);
Bytes sha1(std::string_view bytes);
Bytes sha256(std::string_view bytes);
// 32 hexadecimal digits of the MD5 of the bytes.
std::string md5Hex(std::string_view bytes, HexCase letters = HexCase::Lower);

// HMAC of the bytes keyed with `key` (any length, empty included).
Bytes hmac(DigestAlgorithm algorithm, std::string_view key, std::string_view bytes);
Bytes hmacSha1(std::string_view key, std::string_view bytes);
Bytes hmacSha256(std::string_view key, std::string_view bytes);

// A digest computed piece by piece, for input that is not held in memory at once.
// finish() returns the digest and starts over, so the object can hash the next input.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void update(std::string_view bytes);
  Bytes finish();

 private:
  struct State;
  DigestAlgorithm algorithm_;
  std::unique_ptr<State> state_;
};

// The digest of a file's bytes, read in small pieces; absent when the file cannot be read.
std::optional<Bytes> digestFile(DigestAlgorithm algorithm, const std::filesystem::path& file);

}  // namespace os::security
