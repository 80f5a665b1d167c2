/*
 * Turns texts and bytes into digests, Base64, cipher texts and RSA results, and back where that is
 * possible. Encrypting methods shape the key, call os::security and encode the raw result as
 * Base64; decrypting methods run the other way and, where they return text, let utf8Text reject
 * bytes that are not UTF-8. A failure at any step ends the method with an absent result. No state
 * is kept between calls, and the two directions of a cipher agree only while they shape key, IV
 * and padding alike.
 */
#include "QZCUser/Crypt/QZCCrypt.h"

#include <algorithm>
#include <vector>

#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Encoding.h"
#include "os/foundation/Text.h"
#include "os/net/NetSettings.h"
#include "os/security/Certificate.h"
#include "os/security/Cipher.h"
#include "os/security/Digest.h"
#include "os/security/Pkcs12.h"
#include "os/security/Random.h"

namespace sec = os::security;

namespace {

// The system's certificate authorities (Debian's bundle).
constexpr const char* kSystemCABundle = "/etc/ssl/certs/ca-certificates.crt";
// A DES cipher text never exceeds this many bytes.
constexpr std::size_t kDESOutputLimit = 1024;

// The bytes of a text as a C text: up to the first zero byte.
std::string_view cText(std::string_view s) { return s.substr(0, s.find('\0')); }

// Bytes count as UTF-8 when a trip through UTF-16 gives them back unchanged. A byte 0xFF, for
// example, can never come back, because UTF-8 output does not contain it.
bool isUTF8(std::string_view bytes) { return os::text::fromUTF16(os::text::toUTF16(bytes)) == bytes; }

// Takes an optional so that a decoding or decryption result can be passed straight in; an absent
// one stays absent.
std::optional<std::string> utf8Text(const std::optional<QZCCrypt::Bytes>& bytes) {
  if (!bytes || !isUTF8(*bytes)) return std::nullopt;
  return *bytes;
}

// Key or IV text in a zero-filled 16-byte block.
std::string aesBlock(const std::string& text) {
  std::string block(16, '\0');
  // The replaced range and its replacement have the same length, so the block stays at 16 bytes:
  // "abc" leaves 13 zero bytes behind it, and a 20-byte text loses its last 4.
  block.replace(0, std::min<std::size_t>(16, text.size()), text.substr(0, 16));
  return block;
}

// The text is cut at its first zero byte before the length is checked, so a 20-byte key with a
// zero at index 4 counts as 4 bytes and is refused. Callers ask for 8 bytes for DES and 24 for
// triple DES.
std::optional<std::string> desKey(const std::string& key, std::size_t length) {
  std::string_view k = cText(key);
  if (k.size() < length) return std::nullopt;
  return std::string(k.substr(0, length));
}

// Reads both files anew on each call, so a changed extra CA file counts from the next call on. A
// file that cannot be read adds no anchors and stops nothing.
std::vector<sec::Certificate> trustAnchors() {
  std::vector<sec::Certificate> anchors;
  auto add = [&](const std::filesystem::path& file) {
    if (auto pem = os::AppHome::readFile(file)) {
      for (auto& cert : sec::Certificate::allFromPEM(*pem)) anchors.push_back(std::move(cert));
    }
  };
  add(kSystemCABundle);
  if (auto extra = os::net::extraCAFile()) add(*extra);
  return anchors;
}

}  // namespace

std::optional<std::string> QZCCrypt::encodeMD5WithString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Hashes the C text only: "ab", a zero byte and "cd" give the digest of "ab", where
  // encodeMD5WithData would hash all five bytes. An empty text still gets a digest here.
  return sec::md5Hex(cText(*text), sec::HexCase::Upper);
}

std::optional<std::string> QZCCrypt::encodeMD5WithData(const std::optional<Bytes>& data) {
  if (!data || data->empty()) return std::nullopt;
  return sec::md5Hex(*data, sec::HexCase::Upper);
}

std::string QZCCrypt::encodeBase64WithData(std::string_view data) { return os::base64Encode(data); }

std::optional<QZCCrypt::Bytes> QZCCrypt::decodeBase64WithStringToData(const std::optional<std::string>& text) {
  // White space and "=" are skipped wherever they stand; any other character outside the alphabet
  // makes the text malformed.
  if (!text) return std::nullopt;
  return os::base64Decode(*text, os::Base64Decoding::IgnoreWhitespaceAndPadding);
}

std::string QZCCrypt::encodeBase64WithString(const std::optional<std::string>& text) {
  if (!text || text->empty()) return "";
  return encodeBase64WithData(*text);
}

std::optional<std::string> QZCCrypt::decodeBase64WithStringToString(const std::optional<std::string>& text) {
  if (!text || text->empty()) return "";
  return utf8Text(decodeBase64WithStringToData(text));
}

QZCCrypt::Bytes QZCCrypt::getSHA1HashBytes(std::string_view data) { return sec::sha1(data); }

std::string QZCCrypt::encryptHmacSha1(const std::string& key, const std::string& text) {
  // The raw 20-byte hash is encoded, not its hex form, so the result has 28 characters.
  return encodeBase64WithData(sec::hmacSha1(cText(key), cText(text)));
}

std::optional<std::string> QZCCrypt::randomDesKey() {
  static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string key;
  for (int i = 0; i < 25; ++i) {
    // 62 is the number of letters and digits in kCharacters (26 + 26 + 10) and must change with
    // it; the array's closing zero byte at index 62 is never drawn. With 25 characters the key is
    // long enough for both desKey lengths.
    auto index = sec::randomUniform(62);
    if (!index) return std::nullopt;
    key += kCharacters[*index];
  }
  return key;
}

std::optional<std::string> QZCCrypt::encryptDES(const std::string& key, const std::string& text) {
  auto k = desKey(key, 8);
  if (!k) return std::nullopt;
  // PKCS#7 adds 1 to 8 bytes, so the cipher text's size is known beforehand: 1016 to 1023 bytes of
  // text give 1024 and pass, while 1024 bytes would give 1032 and are refused.
  if ((text.size() / 8 + 1) * 8 > kDESOutputLimit) return std::nullopt;
  auto out = sec::encrypt(sec::CipherAlgorithm::DES_CBC, *k, *k, text, sec::CipherPadding::PKCS7);
  if (!out) return std::nullopt;
  return encodeBase64WithData(*out);
}

std::optional<std::string> QZCCrypt::decryptDES(const std::string& key, const std::string& base64Text) {
  auto k = desKey(key, 8);
  auto data = decodeBase64WithStringToData(base64Text);
  // The limit applies to the decoded bytes, not to the longer Base64 text, and so matches the one
  // in encryptDES.
  if (!k || !data || data->size() > kDESOutputLimit) return std::nullopt;
  return utf8Text(sec::decrypt(sec::CipherAlgorithm::DES_CBC, *k, *k, *data, sec::CipherPadding::PKCS7));
}

std::optional<std::string> QZCCrypt::encryptTripleDES(const std::string& key, const std::string& text) {
  auto k = desKey(key, 24);
  if (!k) return std::nullopt;
  // The IV is empty because ECB mode uses none. Unlike encryptDES, this method sets no limit on
  // the text's length.
  auto out = sec::encrypt(sec::CipherAlgorithm::TripleDES_ECB, *k, "", text, sec::CipherPadding::PKCS7);
  if (!out) return std::nullopt;
  return encodeBase64WithData(*out);
}

std::optional<std::string> QZCCrypt::decryptTripleDES(const std::string& key, const std::string& base64Text) {
  auto k = desKey(key, 24);
  auto data = decodeBase64WithStringToData(base64Text);
  if (!k || !data) return std::nullopt;
  return utf8Text(sec::decrypt(sec::CipherAlgorithm::TripleDES_ECB, *k, "", *data, sec::CipherPadding::PKCS7));
}

std::optional<std::string> QZCCrypt::encryptAES128WithCBCNoPadding(const std::optional<std::string>& text,
                                                                   const std::optional<std::string>& key,
                                                                   const std::optional<std::string>& iv) {
  if (!text || text->empty() || !key || !iv) return std::nullopt;
  std::string padded = *text;
  // With cipher padding off, the input must fill whole blocks. 5 bytes get 11 spaces; 16 bytes get
  // another 16, since the remainder is 0, and become 32.
  padded.append(16 - padded.size() % 16, ' ');
  auto out = sec::encrypt(sec::CipherAlgorithm::AES128_CBC, aesBlock(*key), aesBlock(*iv), padded,
                          sec::CipherPadding::None);
  if (!out) return std::nullopt;
  return encodeBase64WithData(*out);
}

std::optional<QZCCrypt::Bytes> QZCCrypt::decryptAES128WithCBCNoPaddingData(const std::optional<Bytes>& data,
                                                                           const std::optional<std::string>& key,
                                                                           const std::optional<std::string>& iv) {
  if (!data || data->empty() || !key || !iv) return std::nullopt;
  return sec::decrypt(sec::CipherAlgorithm::AES128_CBC, aesBlock(*key), aesBlock(*iv), *data,
                      sec::CipherPadding::None);
}

std::optional<std::string> QZCCrypt::decryptAES128WithCBCNoPadding(const std::optional<std::string>& base64Text,
                                                                   const std::optional<std::string>& key,
                                                                   const std::optional<std::string>& iv) {
  // A malformed Base64 text needs no check here: it decodes to an absent value, which the data
  // method turns down, and utf8Text passes that on.
  return utf8Text(decryptAES128WithCBCNoPaddingData(decodeBase64WithStringToData(base64Text), key, iv));
}

std::optional<sec::RsaPublicKey> QZCCrypt::getRSASecKeyRef(std::string_view certificateData) {
  auto certificate = sec::Certificate::fromDER(certificateData);
  if (!certificate) return std::nullopt;
  // Only the certificate itself and the anchors are handed over, no intermediate certificates. The
  // key is taken from the evaluation after the trusted check, so a refused certificate yields a
  // log line and no key.
  sec::TrustEvaluation trust = sec::evaluateTrust(*certificate, trustAnchors());
  if (!trust.trusted) {
    QZLogWarn("certificate %@ is not trusted: %@", certificate->subjectSummary(), trust.reason);
    return std::nullopt;
  }
  return trust.publicKey;
}

std::optional<std::string> QZCCrypt::encryptRSAWithPKCS1(const std::string& text, std::string_view certificateData) {
  auto key = getRSASecKeyRef(certificateData);
  // PKCS#1 v1.5 takes at least 11 bytes of each block, so 12 is the smallest block that carries
  // any text. A 128-byte block carries 117, and a 200-byte text then needs two pieces. This check
  // precedes the one for empty text, so a bad certificate gives an absent result even when there
  // is nothing to encrypt.
  if (!key || key->blockSize() < 12) return std::nullopt;
  if (text.empty()) return "";
  auto out = key->encryptPKCS1Chunked(text);
  if (!out) return std::nullopt;
  return encodeBase64WithData(*out);
}

std::optional<std::string> QZCCrypt::rawSignRSAWithPKCS1SHA1(const std::string& text, std::string_view pkcs12Data,
                                                             const std::string& password) {
  auto identity = sec::importPKCS12(pkcs12Data, password);
  if (!identity) {
    qzx_consoleLog("私钥打开失败!!!");
    return std::nullopt;
  }
  // signDigest gets the finished SHA-1 digest, not the text, and the algorithm must name the hash
  // that made it. The whole text is hashed, zero bytes included.
  auto signature = identity->privateKey.signDigest(sec::DigestAlgorithm::SHA1, getSHA1HashBytes(text));
  if (!signature) return std::nullopt;
  return encodeBase64WithData(*signature);
}
