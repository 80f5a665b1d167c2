#include "os/security/Random.h"

#include <openssl/rand.h>

#include "os/security/OpenSslSupport.h"

namespace os::security {

std::optional<Bytes> randomBytes(std::size_t count) {
  detail::ensureProviders();
  Bytes out(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    detail::clearErrors();
    return std::nullopt;
  }
  return out;
}

std::optional<std::uint32_t> randomUniform(std::uint32_t upperBound) {
  if (upperBound == 0) return std::nullopt;
  // Draws below `limit` are accepted: limit is the largest multiple of upperBound within 2^32,
  // so every residue is equally likely.
  const std::uint64_t range = std::uint64_t{1} << 32;
  const std::uint64_t limit = range - range % upperBound;
  for (;;) {
    auto bytes = randomBytes(4);
    if (!bytes) return std::nullopt;
    std::uint32_t v = 0;
    for (unsigned char b : *bytes) v = (v << 8) | b;
    if (v < limit) return static_cast<std::uint32_t>(v % upperBound);
  }
}

}  // namespace os::security
