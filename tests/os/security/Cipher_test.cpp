/*
 * Compares encrypt and decrypt with openssl enc for DES-CBC, Triple DES in ECB mode and
 * AES-128-CBC. One table of keys and IVs drives most tests, and the expected bytes come from
 * openssl as hex rather than from stored vectors. Wrong key or IV lengths, partial blocks and bad
 * padding must come back as an empty optional.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/security/Cipher.h"
#include "tests/os/security/SecurityTestSupport.h"

using namespace os::security;
using sectest::quoted;
using sectest::shHex;
using sectest::tempFile;

namespace {

// One cipher under both its names, with a key and IV of exactly the length it takes; an empty iv
// marks the ECB mode, which has none.
struct Spec {
  CipherAlgorithm algorithm;
  const char* opensslName;
  std::string key;
  std::string iv;
};

// The AES IV gives its size because it holds a zero byte, where a plain C string would stop. The
// 16 bytes are the 15 written ones and the literal's closing zero.
const Spec kSpecs[] = {
    {CipherAlgorithm::DES_CBC, "des-cbc", "8bytekey", "initvect"},
    {CipherAlgorithm::TripleDES_ECB, "des-ede3", "a 24-byte triple DES key", ""},
    {CipherAlgorithm::AES128_CBC, "aes-128-cbc", "sixteen byte key", std::string("iv\x00\x01\x02\xff-sixteen!", 16)},
};

// Hex of what `openssl enc` makes of the bytes with the same key and IV.
std::string opensslEncrypt(const Spec& s, const std::string& plaintext, bool pad = true) {
  // -K passes the raw key, so openssl derives nothing from a passphrase and writes no salt header
  // before the ciphertext.
  std::string command = std::string("openssl enc -") + s.opensslName + " -K " + hexEncode(s.key);
  if (!s.iv.empty()) command += " -iv " + hexEncode(s.iv);
  if (!pad) command += " -nopad";
  // Single DES sits in OpenSSL's legacy provider. Naming a provider stops the default one from
  // loading by itself, so both are named.
  command += " -provider legacy -provider default -in " + quoted(tempFile(plaintext));
  return shHex(command);
}

// Repeats the alphabet: a length of 28 gives A to Z and then AB.
std::string textOfLength(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + i % 26));
  return s;
}

}  // namespace

TEST(Cipher, EncryptsAsOpensslDoesAndDecryptsBackForEveryLength) {
  for (const auto& s : kSpecs) {
    ASSERT_EQ(s.key.size(), keyLength(s.algorithm));
    ASSERT_EQ(s.iv.size(), ivLength(s.algorithm));
    // These lengths straddle the 8-byte and 16-byte block edges. Padding adds at least one byte,
    // so 16 bytes become 24 under DES and 32 under AES, and empty input becomes one block.
    for (std::size_t n : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 100u}) {
      std::string plaintext = textOfLength(n);
      auto encrypted = encrypt(s.algorithm, s.key, s.iv, plaintext);
      ASSERT_TRUE(encrypted) << s.opensslName << " " << n;
      EXPECT_EQ(hexEncode(*encrypted), opensslEncrypt(s, plaintext)) << s.opensslName << " " << n;
      // For length 0 this demands an empty string, which is not the same as an empty optional.
      EXPECT_EQ(decrypt(s.algorithm, s.key, s.iv, *encrypted), plaintext) << s.opensslName << " " << n;
    }
  }
}

TEST(Cipher, DecryptsWhatOpensslEncrypted) {
  std::string plaintext = "取件码 123456, binary \x01\x02";
  for (const auto& s : kSpecs) {
    auto ciphertext = hexDecode(opensslEncrypt(s, plaintext));
    ASSERT_TRUE(ciphertext);
    EXPECT_EQ(decrypt(s.algorithm, s.key, s.iv, *ciphertext), plaintext) << s.opensslName;
  }
}

TEST(Cipher, WithoutPaddingWholeBlocksMatchOpensslAndOtherLengthsGiveNothing) {
  for (const auto& s : kSpecs) {
    std::size_t block = blockSize(s.algorithm);
    std::string plaintext = textOfLength(2 * block);
    auto encrypted = encrypt(s.algorithm, s.key, s.iv, plaintext, CipherPadding::None);
    ASSERT_TRUE(encrypted) << s.opensslName;
    EXPECT_EQ(encrypted->size(), 2 * block);
    EXPECT_EQ(hexEncode(*encrypted), opensslEncrypt(s, plaintext, false)) << s.opensslName;
    EXPECT_EQ(decrypt(s.algorithm, s.key, s.iv, *encrypted, CipherPadding::None), plaintext);
    // With padding off, a partial block has nothing to fill it and must be refused, not cut or
    // zero-filled.
    EXPECT_EQ(encrypt(s.algorithm, s.key, s.iv, textOfLength(block + 1), CipherPadding::None), std::nullopt);
    EXPECT_EQ(decrypt(s.algorithm, s.key, s.iv, encrypted->substr(1), CipherPadding::None), std::nullopt);
  }
}

TEST(Cipher, WrongKeyOrIvLengthGivesNothing) {
  struct Case {
    CipherAlgorithm algorithm;
    std::string key;
    std::string iv;
  };
  // Each row breaks one length and keeps the other valid. An IV given to the ECB cipher is
  // refused, not ignored.
  const Case cases[] = {
      {CipherAlgorithm::DES_CBC, "7bytes!", "initvect"},
      {CipherAlgorithm::DES_CBC, "9bytes!!!", "initvect"},
      {CipherAlgorithm::DES_CBC, "8bytekey", "short"},
      {CipherAlgorithm::DES_CBC, "8bytekey", ""},
      {CipherAlgorithm::TripleDES_ECB, "only 23 bytes of key...", ""},
      {CipherAlgorithm::TripleDES_ECB, "a 24-byte triple DES key", "anything"},
      {CipherAlgorithm::AES128_CBC, "fifteen byte ke", "sixteen byte iv!"},
      {CipherAlgorithm::AES128_CBC, "a 32-byte key is AES-256 not 128", "sixteen byte iv!"},
      {CipherAlgorithm::AES128_CBC, "sixteen byte key", "iv too short"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encrypt(c.algorithm, c.key, c.iv, "some text"), std::nullopt) << c.key << " / " << c.iv;
    // Sixteen bytes are whole blocks for both block sizes, so the ciphertext length is not the
    // reason for refusal.
    EXPECT_EQ(decrypt(c.algorithm, c.key, c.iv, std::string(16, 'x')), std::nullopt) << c.key << " / " << c.iv;
  }
}

TEST(Cipher, BadPaddingOrTruncatedCiphertextGivesNothing) {
  for (const auto& s : kSpecs) {
    std::size_t block = blockSize(s.algorithm);
    // Last plaintext byte 0 or larger than the block: never valid PKCS#7 padding.
    for (char last : {'\x00', static_cast<char>(block + 1)}) {
      std::string plaintext = textOfLength(block - 1) + last;
      // Encrypting without padding keeps the bad tail as it is; decrypting with the default
      // padding then has to notice it.
      auto ciphertext = encrypt(s.algorithm, s.key, s.iv, plaintext, CipherPadding::None);
      ASSERT_TRUE(ciphertext);
      EXPECT_EQ(decrypt(s.algorithm, s.key, s.iv, *ciphertext), std::nullopt) << s.opensslName;
    }
    // Padding bytes that disagree with each other (…03 03 02).
    std::string plaintext = textOfLength(block - 3) + "\x03\x03\x02";
    // The last byte claims two padding bytes of value 2, but the one before it is 3. Looking at
    // the last byte alone would accept this.
    auto ciphertext = encrypt(s.algorithm, s.key, s.iv, plaintext, CipherPadding::None);
    ASSERT_TRUE(ciphertext);
    EXPECT_EQ(decrypt(s.algorithm, s.key, s.iv, *ciphertext), std::nullopt) << s.opensslName;

    auto good = encrypt(s.algorithm, s.key, s.iv, "hello");
    ASSERT_TRUE(good);
    EXPECT_EQ(decrypt(s.algorithm, s.key, s.iv, good->substr(0, good->size() - 1)), std::nullopt);
    // Padded ciphertext is at least one block long, so empty input cannot stand for an empty
    // plaintext.
    EXPECT_EQ(decrypt(s.algorithm, s.key, s.iv, ""), std::nullopt);
  }
}
