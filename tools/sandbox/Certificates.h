#pragma once
// The sandbox's own certificate authority and the gateway's server certificate, made on first start
// and kept in the state folder, and the key with which the sandbox signs payment authorisation
// requests.
#include <filesystem>
#include <optional>
#include <string>

namespace sandbox {

struct CertificateFiles {
  std::filesystem::path caCert, caKey, serverCert, serverKey;
};

// Makes what is missing in `dir`: a CA (EC P-256, ten years) and a server certificate for localhost
// and 127.0.0.1 signed by it (two years; made anew when less than a week is left or the CA changed).
// Keys are written with mode 0600. Absent with the reason in `error` on failure.
std::optional<CertificateFiles> ensureCertificates(const std::filesystem::path& dir, std::string* error);

// SHA256withRSA signature (base64) of `text` with the RSA key in `keyFile`, made (2048 bits, 0600) when
// missing. Absent on failure.
std::optional<std::string> signWithRsaKey(const std::filesystem::path& keyFile, const std::string& text);

}  // namespace sandbox
