#pragma once
// The shell's gateway signer: has the request-signing component sign the request's sorted parameter
// text for the app key. The component keeps the secret of the key; the shell never sees it.
// Called on the thread that builds the request (the main thread); keeps no state.
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisSignatureProtocol.h"
#include "os/foundation/Object.h"

class DWKWardelTrellisSignature : public os::Object, public QZCTrellisSignatureProtocol {
 public:
  // The component's sign of the sign text for the app key; absent (with a log line) when there is no
  // component or it gives nothing. The app secret is ignored.
  std::optional<std::string> signatureWithParameters(const os::Value& parameters,
                                                     const std::optional<std::string>& appKey,
                                                     const std::optional<std::string>& appSecret) override;
  // Every key followed by its value's text, keys in numeric-aware ascending order, no separators.
  static std::string array2SortedString(const os::Value& parameters);
};
