#pragma once
// The module's own gateway signer: an MD5 over the app secret, every parameter in numeric-aware key
// order, and the app secret again.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisSignatureProtocol.h"
#include "os/foundation/Object.h"

class QZCTrellisSignature : public os::Object, public QZCTrellisSignatureProtocol {
 public:
  // Absent when the secret is absent or empty.
  std::optional<std::string> signatureWithParameters(const os::Value& parameters,
                                                     const std::optional<std::string>& appKey,
                                                     const std::optional<std::string>& appSecret) override;

  // The text that is digested (secret, key1, value1, ..., secret); exposed for checking.
  static std::string signedText(const os::Value& parameters, const std::string& appSecret);
  // Compact JSON bytes of a dictionary or array; absent for anything else.
  static std::optional<std::string> toJSONData(const os::Value& value);
  static std::optional<std::string> toJSONString(const os::Value& value);
  // MD5 of the text's UTF-8 bytes as 32 upper-case hex digits.
  static std::string md5(const std::string& text);
  // Key order of the sign: texts compared character by character, runs of digits by value (a9 < a10).
  static bool numericLess(const std::string& a, const std::string& b);
};
