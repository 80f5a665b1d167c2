/*
 * Encrypts and decrypts whole buffers with OpenSSL's EVP interface. Both public functions go
 * through run(), which checks the sizes against the tables below, fetches the cipher by name and
 * does init, update and final in one go. A new algorithm needs an entry in cipherName(),
 * keyLength(), ivLength() and blockSize() alike.
 */
#include "os/security/Cipher.h"

#include "os/security/OpenSslSupport.h"

namespace os::security {

namespace {

const char* cipherName(CipherAlgorithm algorithm) {
  switch (algorithm) {
    case CipherAlgorithm::DES_CBC: return "DES-CBC";
    case CipherAlgorithm::TripleDES_ECB: return "DES-EDE3-ECB";
    case CipherAlgorithm::AES128_CBC: return "AES-128-CBC";
  }
  // Reached only by a value outside the enumeration.
  return nullptr;
}

std::optional<Bytes> run(CipherAlgorithm algorithm, bool encrypting, std::string_view key, std::string_view iv,
                         std::string_view input, CipherPadding padding) {
  // EVP reads the key and IV through bare pointers with no lengths, so their sizes must be right
  // before the call.
  if (key.size() != keyLength(algorithm) || iv.size() != ivLength(algorithm)) return std::nullopt;
  const std::size_t block = blockSize(algorithm);
  // Only PKCS7 encryption takes input of any length. With AES, 20 bytes can be encrypted that way,
  // but are refused for decryption or without padding.
  if ((padding == CipherPadding::None || !encrypting) && input.size() % block != 0) return std::nullopt;
  detail::ensureProviders();
  // Null when no loaded provider offers the cipher; in OpenSSL 3 single DES comes from the legacy
  // provider, so ensureProviders() has to run first.
  detail::CipherPtr cipher(EVP_CIPHER_fetch(nullptr, cipherName(algorithm), nullptr));
  detail::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) {
    detail::clearErrors();
    return std::nullopt;
  }
  auto keyBytes = reinterpret_cast<const unsigned char*>(key.data());
  auto ivBytes = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
  // Padding adds at most one block. For 20 bytes with AES the buffer is 36: update writes 16,
  // final another 16, and the resize below cuts it to 32.
  Bytes out(input.size() + block, '\0');
  int written = 0;
  int finalWritten = 0;
  // The chain stops at the first failure. Final appends after update's output and, when decrypting
  // with PKCS7, checks the padding; a failure drops everything already written to out.
  bool ok = EVP_CipherInit_ex2(ctx.get(), cipher.get(), keyBytes, ivBytes, encrypting ? 1 : 0, nullptr) &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), padding == CipherPadding::PKCS7 ? 1 : 0) &&
            EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                             reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) &&
            EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &finalWritten);
  if (!ok) {
    detail::clearErrors();
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(written + finalWritten));
  return out;
}

}  // namespace

std::size_t keyLength(CipherAlgorithm algorithm) {
  switch (algorithm) {
    case CipherAlgorithm::DES_CBC: return 8;
    case CipherAlgorithm::TripleDES_ECB: return 24;
    case CipherAlgorithm::AES128_CBC: return 16;
  }
  return 0;
}

std::size_t ivLength(CipherAlgorithm algorithm) {
  switch (algorithm) {
    case CipherAlgorithm::DES_CBC: return 8;
    case CipherAlgorithm::TripleDES_ECB: return 0;
    case CipherAlgorithm::AES128_CBC: return 16;
  }
  return 0;
}

std::size_t blockSize(CipherAlgorithm algorithm) {
  // Everything but AES gets 8, so a new algorithm with another block size must be added here.
  return algorithm == CipherAlgorithm::AES128_CBC ? 16 : 8;
}

std::optional<Bytes> encrypt(CipherAlgorithm algorithm, std::string_view key, std::string_view iv,
                             std::string_view plaintext, CipherPadding padding) {
  return run(algorithm, true, key, iv, plaintext, padding);
}

// Padding is the only check on the content: with None, a wrong key of the right length still gives
// a result.
std::optional<Bytes> decrypt(CipherAlgorithm algorithm, std::string_view key, std::string_view iv,
                             std::string_view ciphertext, CipherPadding padding) {
  return run(algorithm, false, key, iv, ciphertext, padding);
}

}  // namespace os::security
