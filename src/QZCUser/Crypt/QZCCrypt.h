#pragma once
// Digests, Base64, a keyed hash, symmetric ciphers and RSA operations over texts and bytes.
// Results that are bytes come back as Base64 text unless said otherwise; texts are UTF-8; hex
// digests are upper-case. Bytes are held in std::string. Every failure gives an absent result,
// never part of the bytes.
//
// Some modes are legacy (single DES with the key as IV, 3DES in ECB mode, AES with space padding):
// peers rely on them, so they stay as they are.
#include <optional>
#include <string>
#include <string_view>

#include "os/security/RsaPublicKey.h"

class QZCCrypt {
 public:
  using Bytes = std::string;

  // ---- digests and Base64 ----

  // 32 upper-case hex digits of the MD5 of the text's bytes (up to a first zero byte); absent for
  // an absent text.
  static std::optional<std::string> encodeMD5WithString(const std::optional<std::string>& text);
  // 32 upper-case hex digits of the MD5 of the bytes; absent for empty or absent bytes.
  static std::optional<std::string> encodeMD5WithData(const std::optional<Bytes>& data);
  // Standard Base64 with "=" padding and no line breaks; "" for no bytes.
  static std::string encodeBase64WithData(std::string_view data);
  // Decodes Base64, skipping white space and every "=" wherever they stand. Absent for an absent
  // text, for a character outside the alphabet, and when a single character is left over at the end.
  static std::optional<Bytes> decodeBase64WithStringToData(const std::optional<std::string>& text);
  // Base64 of the text's bytes; "" for an empty or absent text.
  static std::string encodeBase64WithString(const std::optional<std::string>& text);
  // The decoded bytes as UTF-8 text; "" for an empty or absent text; absent when the text does not
  // decode or the bytes are not UTF-8.
  static std::optional<std::string> decodeBase64WithStringToString(const std::optional<std::string>& text);
  // The 20-byte SHA-1 digest of the bytes.
  static Bytes getSHA1HashBytes(std::string_view data);

  // ---- keyed hash and random key ----

  // Base64 of the HMAC-SHA1 of `text` keyed with `key` (each up to a first zero byte).
  static std::string encryptHmacSha1(const std::string& key, const std::string& text);
  // 25 characters drawn uniformly and independently from a-z, A-Z and 0-9 by the secure random
  // source; absent only when the source fails.
  static std::optional<std::string> randomDesKey();

  // ---- symmetric ciphers ----

  // Single DES, CBC, PKCS#7 padding; key and IV are the first 8 bytes of the key text (up to a first
  // zero byte), which must have at least 8. At most 1024 bytes of cipher text: a text of 1024 bytes
  // or more gives nothing.
  static std::optional<std::string> encryptDES(const std::string& key, const std::string& text);
  static std::optional<std::string> decryptDES(const std::string& key, const std::string& base64Text);
  // Triple DES, ECB, PKCS#7 padding; the key is the first 24 bytes of the key text (up to a first zero
  // byte), which must have at least 24.
  static std::optional<std::string> encryptTripleDES(const std::string& key, const std::string& text);
  static std::optional<std::string> decryptTripleDES(const std::string& key, const std::string& base64Text);
  // AES-128, CBC, no cipher padding. Key and IV are the texts' bytes in a zero-filled 16-byte block
  // (bytes beyond 16 are not used). The text is padded with 1 to 16 spaces to a multiple of 16
  // before encryption; decryption leaves the spaces in place. Empty or absent input gives nothing.
  static std::optional<std::string> encryptAES128WithCBCNoPadding(const std::optional<std::string>& text,
                                                                  const std::optional<std::string>& key,
                                                                  const std::optional<std::string>& iv);
  static std::optional<Bytes> decryptAES128WithCBCNoPaddingData(const std::optional<Bytes>& data,
                                                                const std::optional<std::string>& key,
                                                                const std::optional<std::string>& iv);
  static std::optional<std::string> decryptAES128WithCBCNoPadding(const std::optional<std::string>& base64Text,
                                                                  const std::optional<std::string>& key,
                                                                  const std::optional<std::string>& iv);

  // ---- RSA ----

  // The public key of a DER certificate, when the certificate is trusted under the basic X.509 policy
  // by the system's authorities or the extra CA of the network settings; absent otherwise.
  static std::optional<os::security::RsaPublicKey> getRSASecKeyRef(std::string_view certificateData);
  // Base64 of the text's bytes encrypted with the certificate's key, PKCS#1 v1.5, in pieces of
  // (block size - 11) bytes. "" for an empty text; absent when the key is missing or too small (a
  // block under 12 bytes) or any piece fails.
  static std::optional<std::string> encryptRSAWithPKCS1(const std::string& text, std::string_view certificateData);
  // Base64 of the PKCS#1 v1.5 SHA-1 signature of the text's bytes by the first identity of the
  // PKCS#12 data. Absent, after the console line "私钥打开失败!!!", when the data cannot be opened.
  static std::optional<std::string> rawSignRSAWithPKCS1SHA1(const std::string& text, std::string_view pkcs12Data,
                                                            const std::string& password);
};
