#pragma once
#include <optional>
#include <string>

#include "os/foundation/Value.h"

// Signs the complete parameter dictionary of a gateway request (common parameters, "method" and the
// caller's parameters, without "sign"). Absent: no "sign" is sent.
class QZCTrellisSignatureProtocol {
 public:
  virtual ~QZCTrellisSignatureProtocol() = default;
  virtual std::optional<std::string> signatureWithParameters(const os::Value& parameters,
                                                             const std::optional<std::string>& appKey,
                                                             const std::optional<std::string>& appSecret) = 0;
};
