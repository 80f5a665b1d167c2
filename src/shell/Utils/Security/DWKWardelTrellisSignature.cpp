/*
 * Signs in two steps: the parameters become one sorted text, which the security component then
 * signs. Both failure paths log and return nullopt, so a caller never receives an empty signature.
 */
#include "shell/Utils/Security/DWKWardelTrellisSignature.h"

#include "QZCUser/TRELLIS/QZCTrellisSignature.h"
#include "base/QZXLog.h"
#include "os/security/RequestSigner.h"

std::string DWKWardelTrellisSignature::array2SortedString(const os::Value& parameters) {
  // The module's sign text without a secret around it is exactly this text.
  return QZCTrellisSignature::signedText(parameters, "");
}

std::optional<std::string> DWKWardelTrellisSignature::signatureWithParameters(
    const os::Value& parameters, const std::optional<std::string>& appKey, const std::optional<std::string>&) {
  auto component = os::security::RequestSigner::shared();
  if (!component) {
    QZLogWarn("没有发现安全黑匣子");
    return std::nullopt;
  }
  // An absent app key reaches the component as an empty text.
  auto sign = component->sign(appKey.value_or(""), array2SortedString(parameters));
  if (!sign || sign->empty()) {
    QZLogError("Wardel TRELLIS 签名失败！");
    return std::nullopt;
  }
  return sign;
}
