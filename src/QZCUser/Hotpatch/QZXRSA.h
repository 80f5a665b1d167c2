#pragma once
// Public-key RSA operations of the script patch check, over os/security. The key is given as PEM text
// at every use and parsed directly (nothing is kept between calls). Any thread.
#include <optional>
#include <string>

#include "os/security/RsaPublicKey.h"

class QZXRSA {
 public:
  // The key of PEM text (an X.509 SubjectPublicKeyInfo between the public-key marker lines; line
  // breaks, tabs and blanks ignored); absent for anything else.
  static std::optional<os::security::RsaPublicKey> addPublicKey(const std::string& pem);
  // The PKCS#1 RSAPublicKey inside DER SubjectPublicKeyInfo bytes of an rsaEncryption key; absent
  // for anything else. Long-form lengths are read.
  static std::optional<std::string> stripPublicKeyHeader(const std::string& der);
  // PKCS#1 v1.5 encryption of one block; absent when the key cannot be read or the input is longer
  // than the key's block less 11 bytes.
  static std::optional<std::string> encryptData(const std::string& data, const std::string& pem);
  // Base64 (no line breaks) of encryptData over the text's bytes.
  static std::optional<std::string> encryptString(const std::string& text, const std::string& pem);
  // What the private-key holder signed into one block with PKCS#1 v1.5 type-1 padding (00 01, at least
  // eight FF bytes, 00, the data). Any other block, or a key shorter than 1024 bits, gives absent.
  static std::optional<std::string> decryptData(const std::string& block, const std::string& pem);
  // decryptData over Base64 text (characters outside the alphabet skipped).
  static std::optional<std::string> decryptString(const std::string& base64, const std::string& pem);

  static constexpr int kMinimumKeyBits = 1024;
};
