#pragma once
// Cryptographically secure random numbers from the system's generator.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "os/security/Encoding.h"

namespace os::security {

// `count` random bytes; absent only when the generator fails.
std::optional<Bytes> randomBytes(std::size_t count);

// A number drawn uniformly from 0 ... upperBound - 1 (without the bias of a plain modulo);
// absent when upperBound is 0 or the generator fails.
std::optional<std::uint32_t> randomUniform(std::uint32_t upperBound);

}  // namespace os::security
