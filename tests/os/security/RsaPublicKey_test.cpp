/*
 * Checks RSA public keys: loading, PKCS#1 v1.5 encryption, and recovering data from a signature
 * block. The openssl tool holds the private side, decrypting what the library encrypts and signing
 * what the library recovers. The raw transform is tested by itself and through recoverPKCS1Type1,
 * and the padding removal has its own table of hand-built blocks. The sizes used follow from the
 * 1024-bit test key: blocks of 128 bytes, with room for 117 bytes of data.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/security/Digest.h"
#include "os/security/RsaPublicKey.h"
#include "tests/os/security/SecurityTestSupport.h"

using namespace os::security;
using sectest::pkiFile;
using sectest::pkiPath;
using sectest::quoted;
using sectest::sh;
using sectest::shHex;
using sectest::tempFile;

namespace {

// leaf-pub.pem must load, because the expectation does not stop the test before the dereference.
RsaPublicKey leafKey() {
  auto key = RsaPublicKey::fromPEM(pkiFile("leaf-pub.pem"));
  EXPECT_TRUE(key);
  return *key;
}

// What the leaf's private key makes of the ciphertext (openssl pkeyutl, PKCS#1 v1.5).
std::string opensslDecrypt(const std::string& ciphertext) {
  return sh("openssl pkeyutl -decrypt -inkey " + pkiPath("leaf.key") + " -in " + quoted(tempFile(ciphertext)));
}

// A PKCS#1 v1.5 type-1 block over `data` made with the leaf's private key, as a patch signer makes it.
std::string opensslSign(const std::string& data, const std::string& keyFile = "leaf.key") {
  return sh("openssl pkeyutl -sign -inkey " + pkiPath(keyFile) + " -in " + quoted(tempFile(data)));
}

}  // namespace

TEST(RsaPublicKey, LoadsEveryEncodingOfTheSameKey) {
  std::string spki = pkiFile("leaf-pub.der");
  for (const char* name : {"leaf-pub.pem", "leaf-rsapub.pem"}) {
    auto key = RsaPublicKey::fromPEM(pkiFile(name));
    ASSERT_TRUE(key) << name;
    EXPECT_EQ(key->bits(), 1024);
    EXPECT_EQ(key->blockSize(), 128u);
    // der() gives the same bytes whichever encoding was read, so keys can be compared by it.
    EXPECT_EQ(key->der(), spki) << name;
  }
  for (const char* name : {"leaf-pub.der", "leaf-rsapub.der"}) {
    auto key = RsaPublicKey::fromDER(pkiFile(name));
    ASSERT_TRUE(key) << name;
    EXPECT_EQ(key->der(), spki) << name;
  }
  // PEM text with CRLF line ends and text around it still reads.
  std::string pem = pkiFile("leaf-pub.pem");
  std::string crlf;
  for (char c : pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto key = RsaPublicKey::fromPEM("comment line\r\n" + crlf + "trailer");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->der(), spki);
}

TEST(RsaPublicKey, RefusesWhatIsNotAnRsaPublicKey) {
  std::string spki = pkiFile("leaf-pub.der");
  // An EC key has the same "PUBLIC KEY" header as an RSA one, so the refusal has to come from the
  // key type inside.
  std::string ecPub = sh("openssl x509 -in " + pkiPath("ec.pem") + " -pubkey -noout");
  EXPECT_EQ(RsaPublicKey::fromDER(""), std::nullopt);
  EXPECT_EQ(RsaPublicKey::fromDER("garbage"), std::nullopt);
  EXPECT_EQ(RsaPublicKey::fromDER(spki + "x"), std::nullopt);          // trailing byte
  EXPECT_EQ(RsaPublicKey::fromDER(spki.substr(0, 100)), std::nullopt);  // cut short
  EXPECT_EQ(RsaPublicKey::fromDER(pkiFile("leaf.der")), std::nullopt);  // a certificate
  EXPECT_EQ(RsaPublicKey::fromPEM(pkiFile("leaf.pem")), std::nullopt);
  EXPECT_EQ(RsaPublicKey::fromPEM(pkiFile("leaf.key")), std::nullopt);  // a private key
  EXPECT_EQ(RsaPublicKey::fromPEM(ecPub), std::nullopt);
  // Header and base64 are valid here, but AAAA decodes to three zero bytes, which are no key.
  EXPECT_EQ(RsaPublicKey::fromPEM("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"), std::nullopt);
}

TEST(RsaPublicKey, EncryptsOneBlockThatThePrivateKeyHolderDecrypts) {
  RsaPublicKey key = leafKey();
  std::string text = "骑手 session 8f3a";
  auto a = key.encryptPKCS1(text);
  auto b = key.encryptPKCS1(text);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 128u);
  // Equal ciphertexts would show that a text was sent twice.
  EXPECT_NE(*a, *b);  // random padding
  EXPECT_EQ(opensslDecrypt(*a), text);
  EXPECT_EQ(opensslDecrypt(*b), text);

  // PKCS#1 v1.5 takes at least 11 bytes of the block: two leading bytes, eight of padding and a
  // separator. That leaves 128 - 11 = 117 for data, and one byte more is refused.
  std::string longest(117, 'x');
  auto full = key.encryptPKCS1(longest);
  ASSERT_TRUE(full);
  EXPECT_EQ(opensslDecrypt(*full), longest);
  EXPECT_EQ(key.encryptPKCS1(longest + "x"), std::nullopt);
}

TEST(RsaPublicKey, ChunkedEncryptionCutsInputIntoPiecesOfBlockSizeLess11) {
  RsaPublicKey key = leafKey();
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char>('a' + i % 26));
  auto encrypted = key.encryptPKCS1Chunked(text);
  ASSERT_TRUE(encrypted);
  ASSERT_EQ(encrypted->size(), 3u * 128u);  // 117 + 117 + 66
  // Each block decrypts by itself, so the receiver can cut the ciphertext every 128 bytes and join
  // the pieces.
  EXPECT_EQ(opensslDecrypt(encrypted->substr(0, 128)), text.substr(0, 117));
  EXPECT_EQ(opensslDecrypt(encrypted->substr(128, 128)), text.substr(117, 117));
  EXPECT_EQ(opensslDecrypt(encrypted->substr(256, 128)), text.substr(234));

  // 234 is exactly two pieces, and no empty third block may follow.
  auto exact = key.encryptPKCS1Chunked(text.substr(0, 234));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 2u * 128u);
  // No input means no blocks; this is an empty success, not a failure.
  EXPECT_EQ(key.encryptPKCS1Chunked(""), std::string());
}

TEST(RsaPublicKey, RawTransformMatchesOpensslVerifyRecoverWithoutPadding) {
  RsaPublicKey key = leafKey();
  std::string md5Text = md5Hex("{\"main.js\":\"0123\"}");
  // Without a digest option pkeyutl pads the given bytes as they are, so the 32 hex characters
  // come back with no hash identifier before them.
  std::string signature = opensslSign(md5Text);
  ASSERT_EQ(signature.size(), 128u);

  auto raw = key.rawPublicTransform(signature);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 128u);
  // The block holds 00 01, then 93 bytes of FF, a zero and the 32 characters of text: 2 + 93 + 1 +
  // 32 = 128.
  EXPECT_EQ(hexEncode(*raw), shHex("openssl pkeyutl -verifyrecover -pubin -inkey " + pkiPath("leaf-pub.pem") +
                                   " -pkeyopt rsa_padding_mode:none -in " + quoted(tempFile(signature))));
  // As a number the result begins with a zero byte. If that were dropped, the block would be 127
  // bytes long and the padding check would fail.
  EXPECT_EQ(raw->substr(0, 2), std::string("\x00\x01", 2));  // full width, leading zero kept

  auto recovered = key.recoverPKCS1Type1(signature);
  ASSERT_TRUE(recovered);
  EXPECT_EQ(*recovered, md5Text);
  EXPECT_EQ(*recovered, sh("openssl pkeyutl -verifyrecover -pubin -inkey " + pkiPath("leaf-pub.pem") + " -in " +
                           quoted(tempFile(signature))));
}

TEST(RsaPublicKey, RawTransformRefusesBlocksOfTheWrongSizeOrValue) {
  RsaPublicKey key = leafKey();
  std::string signature = opensslSign("abc");
  // One byte short, one byte long and empty: the input has to be exactly 128 bytes and is neither
  // padded nor cut.
  EXPECT_EQ(key.rawPublicTransform(signature.substr(1)), std::nullopt);
  EXPECT_EQ(key.rawPublicTransform(signature + "x"), std::nullopt);
  EXPECT_EQ(key.rawPublicTransform(""), std::nullopt);
  EXPECT_EQ(key.rawPublicTransform(std::string(128, '\xFF')), std::nullopt);  // above the modulus
}

TEST(RsaPublicKey, SignatureOfAnotherKeyRecoversNothing) {
  RsaPublicKey key = leafKey();
  std::string foreign = opensslSign("abc", "self.key");  // another 1024-bit key
  ASSERT_EQ(foreign.size(), 128u);
  // Depending on the two random moduli the foreign value may even lie above this key's modulus (then
  // the raw transform refuses it); either way no padding is recovered.
  EXPECT_EQ(key.recoverPKCS1Type1(foreign), std::nullopt);
}

TEST(PKCS1Type1Padding, StrictRemovalTable) {
  // Builds head, a run of ffs bytes of FF, and tail, so a row can vary one part of the block at a
  // time.
  auto block = [](const std::string& head, std::size_t ffs, const std::string& tail) {
    return head + std::string(ffs, '\xFF') + tail;
  };
  // The length is given because a C string would end at the zero and leave z empty. Keeping it
  // apart from the data also matters: in "\x00data" the letters d and a would be read as part of
  // the hex escape.
  const std::string z("\x00", 1);
  const std::string start("\x00\x01", 2);
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> expected;
  };
  // The shortest accepted run is eight FF, and the first zero after the run ends the padding, so
  // later zeros belong to the data. "too short" has no byte left for the separator, while "empty
  // data" has the separator and nothing after it, which is a valid empty result. The "other byte
  // in run" row has ten bytes before its separator, so counting them without checking their value
  // would accept it.
  const Case cases[] = {
      {"eight FF", block(start, 8, z + "data"), "data"},
      {"long run", block(start, 100, z + "abc"), "abc"},
      {"empty data", block(start, 9, z), ""},
      {"data with zero", block(start, 8, z + "a" + z + "b"), "a" + z + "b"},
      {"seven FF", block(start, 7, z + "data"), std::nullopt},
      {"no leading zero", block("\x01", 10, z + "data"), std::nullopt},
      {"block type 2", block(std::string("\x00\x02", 2), 10, z + "data"), std::nullopt},
      {"block type 0", block(std::string("\x00\x00", 2), 10, z + "data"), std::nullopt},
      {"other byte in run", block(start, 5, "\xFE" + std::string(5, '\xFF') + z + "data"), std::nullopt},
      {"no separator", block(start, 20, ""), std::nullopt},
      {"too short", block(start, 8, ""), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(removePKCS1Type1Padding(c.input), c.expected) << c.name;
}
