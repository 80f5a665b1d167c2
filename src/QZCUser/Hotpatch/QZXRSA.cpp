/*
 * Turns PEM text into an RSA key and runs block operations with it. Each operation goes through
 * addPublicKey(), which strips the text to Base64, decodes it and has stripPublicKeyHeader() cut
 * out the inner key. A failure at any step comes back as an absent result.
 */
#include "QZCUser/Hotpatch/QZXRSA.h"

#include "os/security/Encoding.h"

namespace {

constexpr const char* kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr const char* kEnd = "-----END PUBLIC KEY-----";

}  // namespace

std::optional<os::security::RsaPublicKey> QZXRSA::addPublicKey(const std::string& pem) {
  std::string body = pem;
  auto begin = body.find(kBegin);
  auto end = body.find(kEnd);
  // Without both markers in order the whole text is taken as the Base64 body, so a bare key works
  // too.
  if (begin != std::string::npos && end != std::string::npos && end > begin) {
    begin += std::string(kBegin).size();
    body = body.substr(begin, end - begin);
  }
  std::string compact;
  for (char c : body) {
    if (c != '\r' && c != '\n' && c != '\t' && c != ' ') compact += c;
  }
  auto der = os::security::base64Decode(compact, os::Base64Decoding::IgnoreUnknown);
  if (!der) return std::nullopt;
  auto rsa = stripPublicKeyHeader(*der);
  if (!rsa) return std::nullopt;
  return os::security::RsaPublicKey::fromDER(*rsa);
}

std::optional<std::string> QZXRSA::stripPublicKeyHeader(const std::string& der) {
  static const unsigned char kRsaEncryption[15] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                   0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
  auto b = [&der](std::size_t i) { return static_cast<unsigned char>(der[i]); };
  if (der.size() < 2 || b(0) != 0x30) return std::nullopt;
  // A length byte above 0x80 says how many length bytes follow: 30 82 xx xx gives 2 + 2, so i is
  // 4.
  std::size_t i = b(1) <= 0x80 ? 2 : static_cast<std::size_t>(b(1) - 0x80) + 2;
  // Covers the 15 compared bytes, the tag and its first length byte.
  if (der.size() < i + 17) return std::nullopt;
  for (std::size_t k = 0; k < 15; ++k) {
    if (b(i + k) != kRsaEncryption[k]) return std::nullopt;
  }
  if (b(i + 15) != 0x03) return std::nullopt;
  unsigned char length = b(i + 16);
  // Same rule for the second length: 0x82 puts j at i + 19, a short length at i + 17.
  std::size_t j = length <= 0x80 ? i + 17 : i + 16 + static_cast<std::size_t>(length - 0x80) + 1;
  if (der.size() <= j + 1 || b(j) != 0x00) return std::nullopt;
  return der.substr(j + 1);
}

std::optional<std::string> QZXRSA::encryptData(const std::string& data, const std::string& pem) {
  auto key = addPublicKey(pem);
  if (!key) return std::nullopt;
  return key->encryptPKCS1(data);
}

std::optional<std::string> QZXRSA::encryptString(const std::string& text, const std::string& pem) {
  auto bytes = encryptData(text, pem);
  if (!bytes) return std::nullopt;
  return os::security::base64Encode(*bytes);
}

std::optional<std::string> QZXRSA::decryptData(const std::string& block, const std::string& pem) {
  auto key = addPublicKey(pem);
  // The minimum size applies to recovering signed data only; encryptData() accepts shorter keys.
  if (!key || key->bits() < kMinimumKeyBits) return std::nullopt;
  return key->recoverPKCS1Type1(block);
}

std::optional<std::string> QZXRSA::decryptString(const std::string& base64, const std::string& pem) {
  auto bytes = os::security::base64Decode(base64, os::Base64Decoding::IgnoreUnknown);
  if (!bytes) return std::nullopt;
  return decryptData(*bytes, pem);
}
