#pragma once
// X.509 certificates and trust evaluation. A certificate's public key is handed out only by a
// trust evaluation that passed: an untrusted certificate yields no key.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/security/Encoding.h"
#include "os/security/RsaPublicKey.h"

struct x509_st;  // the library's certificate object, opaque here

namespace os::security {

class Certificate {
 public:
  // One DER-encoded certificate (no trailing bytes); absent for anything else.
  static std::optional<Certificate> fromDER(std::string_view der);
  // The first certificate in PEM text; absent when there is none.
  static std::optional<Certificate> fromPEM(std::string_view pem);
  // Every certificate in PEM text, in order.
  static std::vector<Certificate> allFromPEM(std::string_view pem);

  // Takes over a certificate handle of the library. For the security area.
  explicit Certificate(std::shared_ptr<x509_st> cert);

  Bytes der() const;
  // The subject's common name, or the whole subject on one line when it has none.
  std::string subjectSummary() const;

  bool operator==(const Certificate& other) const { return der() == other.der(); }

  const std::shared_ptr<x509_st>& handle() const { return cert_; }

 private:
  std::shared_ptr<x509_st> cert_;
};

// The verdict of a trust evaluation.
struct TrustEvaluation {
  bool trusted = false;
  // Why the certificate is not trusted ("ok" when it is), in the library's words; for logs.
  std::string reason;
  // The certificate's public key: present only when trusted and the key is an RSA key.
  std::optional<RsaPublicKey> publicKey;
};

// Evaluates `leaf` with the basic X.509 policy (chain of signatures, validity dates, CA
// constraints; no host name or purpose) against exactly the given anchors: the system's roots are
// not consulted. Any anchor counts as a trust point, whether self-signed or not; `intermediates`
// may supply the certificates between the leaf and an anchor. Dates are checked at `at`, or at the
// system's current time when absent.
TrustEvaluation evaluateTrust(const Certificate& leaf, const std::vector<Certificate>& anchors,
                              const std::vector<Certificate>& intermediates = {},
                              std::optional<os::Date> at = std::nullopt);

}  // namespace os::security
