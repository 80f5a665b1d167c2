#pragma once
// Symmetric ciphers. Every operation yields the whole result or nothing: a wrong key or IV length,
// input that does not fit the padding, or bad padding on decryption gives absent, never part of
// the bytes.
#include <cstddef>
#include <optional>
#include <string_view>

#include "os/security/Encoding.h"

namespace os::security {

enum class CipherAlgorithm {
  DES_CBC,        // single DES, 8-byte key, 8-byte IV (a legacy cipher; kept for the peers that use it)
  TripleDES_ECB,  // three-key triple DES (EDE), 24-byte key, no IV
  AES128_CBC,     // AES with a 16-byte key, 16-byte IV
};

enum class CipherPadding {
  PKCS7,  // 1 to block-size bytes, each holding the count; removed and checked on decryption
  None,   // input must be a whole number of blocks
};

std::size_t keyLength(CipherAlgorithm algorithm);
std::size_t ivLength(CipherAlgorithm algorithm);  // 0 for ECB
std::size_t blockSize(CipherAlgorithm algorithm);

// The key and IV must have exactly keyLength() and ivLength() bytes (an ECB cipher takes an empty IV).
std::optional<Bytes> encrypt(CipherAlgorithm algorithm, std::string_view key, std::string_view iv,
                             std::string_view plaintext, CipherPadding padding = CipherPadding::PKCS7);
std::optional<Bytes> decrypt(CipherAlgorithm algorithm, std::string_view key, std::string_view iv,
                             std::string_view ciphertext, CipherPadding padding = CipherPadding::PKCS7);

}  // namespace os::security
