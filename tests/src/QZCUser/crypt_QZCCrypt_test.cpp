/*
 * Checks QZCCrypt against independent implementations: Python for digests, Base64 and HMAC, and
 * the openssl command for DES, triple DES, AES and RSA. Helpers pass the bytes to those tools as
 * hex arguments or files and return their output for comparison. The RSA tests share a fixture
 * that creates a small certificate chain for each test. Beside the matching results, the tests pin
 * down which inputs give an empty text and which give no value at all.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "QZCUser/Crypt/QZCCrypt.h"
#include "os/security/Encoding.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

namespace {

// Hex keeps zero bytes, quotes and non-ASCII text intact on a shell command line.
std::string hex(const std::string& bytes) { return os::security::hexEncode(bytes); }

// Python's result of `expression` for each argument list (available as the bytes a, b), computed in
// one run of python3.
std::vector<std::string> pyEach(const std::string& expression, const std::vector<std::vector<std::string>>& argLists) {
  // The script sits inside single quotes for the shell, so an expression must not contain a single
  // quote itself. Two empty byte strings are appended to the parsed arguments before the first two
  // are taken, so a row with one argument leaves b empty.
  std::string cmd = "python3 -c 'import sys,hashlib,hmac,base64\n"
                    "for arg in sys.argv[1:]:\n"
                    "  a,b=([bytes.fromhex(x) for x in arg.split(\",\")]+[b\"\",b\"\"])[:2]\n"
                    "  print(" + expression + ")'";
  for (const auto& args : argLists) {
    std::string joined;
    // The row {"k", ""} becomes "6b,", which the script splits back into b"k" and b"".
    for (std::size_t i = 0; i < args.size(); ++i) joined += (i ? "," : "") + hex(args[i]);
    cmd += " '" + joined + "'";
  }
  int status = 0;
  std::string out = run(cmd, &status);
  EXPECT_EQ(status, 0) << cmd;
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t nl = out.find('\n', pos);
    lines.push_back(out.substr(pos, nl - pos));
    pos = nl + 1;
  }
  EXPECT_EQ(lines.size(), argLists.size());
  // A failed EXPECT does not stop the test, so the list is brought to the expected length and
  // callers can still index it.
  lines.resize(argLists.size());
  return lines;
}

std::string py(const std::string& expression, const std::vector<std::string>& args) {
  return pyEach(expression, {args})[0];
}

// openssl enc over bytes in a file; the result Base64 on one line.
std::string opensslEnc(const std::string& options, const std::string& input) {
  fs::path in = testsupport::freshDir("enc") / "in.bin";
  writeFile(in, input);
  // Without -out the result goes to standard output, and -w0 keeps base64 from breaking it into
  // lines, as the comparisons are with a single line.
  return run("openssl enc " + options + " -in " + in.string() + " | base64 -w0");
}

}  // namespace

TEST(CryptDigests, MD5AndSHA1MatchPython) {
  const std::vector<std::string> texts = {"abc", "x", "取件码 123", std::string(1000, 'x'), std::string("ab\0cd", 5)};
  std::vector<std::vector<std::string>> args;
  for (const auto& t : texts) args.push_back({t});
  const auto md5 = pyEach("hashlib.md5(a).hexdigest().upper()", args);
  const auto sha1 = pyEach("hashlib.sha1(a).hexdigest()", args);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(QZCCrypt::encodeMD5WithData(texts[i]), md5[i]);
    EXPECT_EQ(hex(QZCCrypt::getSHA1HashBytes(texts[i])), sha1[i]);
    // The text with a zero byte is left out here because the string form stops at that byte; it
    // has its own check below.
    if (texts[i].find('\0') == std::string::npos) {
      EXPECT_EQ(QZCCrypt::encodeMD5WithString(texts[i]), md5[i]);
    }
  }
  EXPECT_EQ(QZCCrypt::encodeMD5WithString("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // A text is read as a C text: it ends at its first zero byte.
  EXPECT_EQ(QZCCrypt::encodeMD5WithString(std::string("ab\0cd", 5)), py("hashlib.md5(a).hexdigest().upper()", {"ab"}));
  EXPECT_EQ(QZCCrypt::encodeMD5WithString(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(QZCCrypt::encodeMD5WithString(std::nullopt), std::nullopt);
  // Empty data gives no value, unlike the empty text above, which gives the digest of zero bytes.
  EXPECT_EQ(QZCCrypt::encodeMD5WithData(std::string()), std::nullopt);
  EXPECT_EQ(QZCCrypt::encodeMD5WithData(std::nullopt), std::nullopt);
}

TEST(CryptBase64, EncodesLikePythonAndRoundTrips) {
  // Lengths 1, 2 and 3 cover the three padding forms "==", "=" and none. The explicit length 5
  // keeps the leading zero byte in the input.
  const std::vector<std::string> inputs = {"a", "ab", "abc", "", std::string("\0\xff\xfe\x80\x7f", 5), "快递员取件"};
  std::vector<std::vector<std::string>> args;
  for (const auto& bytes : inputs) args.push_back({bytes});
  const auto expected = pyEach("base64.b64encode(a).decode()", args);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string text = QZCCrypt::encodeBase64WithData(inputs[i]);
    EXPECT_EQ(text, expected[i]);
    EXPECT_EQ(QZCCrypt::decodeBase64WithStringToData(text), inputs[i]);
  }
  EXPECT_EQ(QZCCrypt::encodeBase64WithData("a"), "YQ==");
  EXPECT_EQ(QZCCrypt::encodeBase64WithData("ab"), "YWI=");
  EXPECT_EQ(QZCCrypt::encodeBase64WithData("abc"), "YWJj");
  // Index 5 is the last entry of inputs, so this line depends on their order.
  EXPECT_EQ(QZCCrypt::encodeBase64WithString("快递员取件"), expected[5]);
  EXPECT_EQ(QZCCrypt::encodeBase64WithString(std::nullopt), "");
  EXPECT_EQ(QZCCrypt::encodeBase64WithString(""), "");
}

TEST(CryptBase64, DecodingSkipsWhiteSpaceAndPaddingAndRejectsStrayCharacters) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> bytes;
  };
  // Two characters carry 12 bits, enough for one byte, so "YQ" decodes without its padding. In
  // "YWJjZ" the first four characters give "abc", but the fifth carries only 6 bits, and the whole
  // text is rejected rather than cut short.
  const std::vector<Case> cases = {
      {"YWJj\nZGVm\r\nZ2g=", "abcdefgh"},
      {" Y W J j ", "abc"},
      {"YQ", "a"},
      {"Y=Q=", "a"},
      {"YWI", "ab"},
      {"====", ""},
      {"", ""},
      {"YWJjZ", std::nullopt},   // a single character left over
      {"YW*j", std::nullopt},    // outside the alphabet
      {"YW-j", std::nullopt},    // the URL-safe alphabet is not this one
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QZCCrypt::decodeBase64WithStringToData(c.text), c.bytes) << c.text.value_or("nil");

  EXPECT_EQ(QZCCrypt::decodeBase64WithStringToString(QZCCrypt::encodeBase64WithString("快递")), "快递");
  EXPECT_EQ(QZCCrypt::decodeBase64WithStringToString(""), "");
  // An absent text gives an empty string here, while the data form above gives no value for it.
  EXPECT_EQ(QZCCrypt::decodeBase64WithStringToString(std::nullopt), "");
  EXPECT_EQ(QZCCrypt::decodeBase64WithStringToString("/w=="), std::nullopt);  // 0xFF is not UTF-8
  EXPECT_EQ(QZCCrypt::decodeBase64WithStringToString("YWJjZ"), std::nullopt);
}

TEST(CryptHmac, MatchesPython) {
  const std::vector<std::vector<std::string>> cases = {
      {"key", "The quick brown fox jumps over the lazy dog"}, {"密钥", "取件"}, {"", "x"}, {"k", ""}};
  const auto expected = pyEach("base64.b64encode(hmac.new(a, b, hashlib.sha1).digest()).decode()", cases);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(QZCCrypt::encryptHmacSha1(cases[i][0], cases[i][1]), expected[i]);
  }
  // Key and text are C texts.
  EXPECT_EQ(QZCCrypt::encryptHmacSha1(std::string("key\0tail", 8), std::string("The quick brown fox jumps over the lazy dog\0!", 45)),
            expected[0]);
}

TEST(CryptRandomKey, TwentyFiveCharactersCoveringTheWholeAlphabet) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::set<char> seen;
  std::set<std::string> keys;
  // 200 keys of 25 characters make the 5000 draws. With even draws, the chance that one of the 62
  // characters never appears is far below one in a billion, so the check below does not fail by
  // luck.
  for (int i = 0; i < 200; ++i) {
    auto key = QZCCrypt::randomDesKey();
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 25u);
    for (char ch : *key) {
      ASSERT_NE(alphabet.find(ch), std::string::npos) << *key;
      seen.insert(ch);
    }
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 200u);
  EXPECT_EQ(seen.size(), 62u);  // 5000 draws: every character shows up
}

TEST(CryptDES, MatchesOpensslWithTheKeyAsIVAndLimitsTheOutputTo1024Bytes) {
  const std::string key = "k3y-Text-longer-than-8";
  // Only the first 8 bytes, "k3y-Text", take part, and they serve as both key and IV.
  const std::string keyHex = hex(key.substr(0, 8));
  // OpenSSL 3 keeps single DES in its legacy provider. Naming one provider stops the default one
  // from loading by itself, so both are named.
  const std::string legacy = " -provider legacy -provider default";
  for (const std::string& text : std::vector<std::string>{"hello", "12345678", "快递员 取件码", std::string(1023, 'a')}) {
    auto encrypted = QZCCrypt::encryptDES(key, text);
    ASSERT_TRUE(encrypted) << text.size();
    EXPECT_EQ(*encrypted, opensslEnc("-des-cbc -K " + keyHex + " -iv " + keyHex + legacy, text));
    EXPECT_EQ(QZCCrypt::decryptDES(key, *encrypted), text);
  }
  // Padding always adds at least one byte: 1023 bytes grow to 1024 and just fit, while 1024 grow
  // to 1032 and exceed the limit.
  EXPECT_EQ(QZCCrypt::encryptDES(key, std::string(1024, 'a')), std::nullopt);
  EXPECT_EQ(QZCCrypt::encryptDES("short", "hello"), std::nullopt);
  // The literal is split because "\0" followed directly by 567 would be read as a longer octal
  // escape. What is left before the zero byte is 4 bytes, too short for a key.
  EXPECT_EQ(QZCCrypt::encryptDES(std::string("1234\0" "5678", 9), "hello"), std::nullopt);  // the key ends at 0
  EXPECT_EQ(QZCCrypt::decryptDES("another-key", *QZCCrypt::encryptDES(key, "hello")), std::nullopt);
  EXPECT_EQ(QZCCrypt::decryptDES(key, "not base64!"), std::nullopt);
}

TEST(CryptTripleDES, MatchesOpensslInECBMode) {
  // The key has 27 bytes, of which the first 24, up to "n", are used.
  const std::string key = "0123456789abcdefghijklmnXYZ";
  const std::string keyHex = hex(key.substr(0, 24));
  // The text of 3000 bytes shows that the output limit of encryptDES does not apply here.
  for (const std::string& text : std::vector<std::string>{"hello", "12345678", "快递员 取件码", std::string(3000, 'z')}) {
    auto encrypted = QZCCrypt::encryptTripleDES(key, text);
    ASSERT_TRUE(encrypted);
    // To openssl, plain -des-ede3 means ECB mode, which takes no IV.
    EXPECT_EQ(*encrypted, opensslEnc("-des-ede3 -K " + keyHex, text));
    EXPECT_EQ(QZCCrypt::decryptTripleDES(key, *encrypted), text);
  }
  EXPECT_EQ(QZCCrypt::encryptTripleDES("only-twenty-three-bytes", "hello"), std::nullopt);
  // A failed decryption gives nothing, not partial bytes.
  EXPECT_EQ(QZCCrypt::decryptTripleDES(key, QZCCrypt::encodeBase64WithData("1234567")), std::nullopt);
}

TEST(CryptAES, PadsWithSpacesAndMatchesOpensslWithoutPadding) {
  struct Case {
    std::string text, key, iv;
  };
  const std::vector<Case> cases = {
      {"0123456789abcdef", "0123456789abcdef", "fedcba9876543210"},  // 16 bytes: a whole block of spaces
      {"取件", "k", "iv"},                                          // short key and IV: zero-filled
      {std::string(33, 'q'), "0123456789abcdefEXTRA", "fedcba9876543210EXTRA"},  // only 16 bytes are used
  };
  for (const auto& c : cases) {
    // Adds between 1 and 16 spaces: the 6 bytes of "取件" get 10, the 33 bytes of the last case get
    // 15 and reach 48, and a full 16 bytes get 16 more.
    std::string padded = c.text + std::string(16 - c.text.size() % 16, ' ');
    // Appending 16 zero bytes and cutting at 16 fills a short key and truncates a long one in one
    // step: "k" becomes one byte and 15 zeros, and "EXTRA" falls away.
    std::string keyBlock = (c.key + std::string(16, '\0')).substr(0, 16);
    std::string ivBlock = (c.iv + std::string(16, '\0')).substr(0, 16);
    auto encrypted = QZCCrypt::encryptAES128WithCBCNoPadding(c.text, c.key, c.iv);
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(*encrypted, opensslEnc("-aes-128-cbc -nopad -K " + hex(keyBlock) + " -iv " + hex(ivBlock), padded));
    EXPECT_EQ(QZCCrypt::decodeBase64WithStringToData(*encrypted)->size(), padded.size());
    EXPECT_EQ(QZCCrypt::decryptAES128WithCBCNoPadding(*encrypted, c.key, c.iv), padded);  // spaces stay
  }
  EXPECT_EQ(QZCCrypt::decodeBase64WithStringToData(*QZCCrypt::encryptAES128WithCBCNoPadding(
                std::string(16, 'x'), "k", "i"))->size(), 32u);
  // An empty text gives no value, although padding alone would have filled a block.
  EXPECT_EQ(QZCCrypt::encryptAES128WithCBCNoPadding("", "k", "i"), std::nullopt);
  EXPECT_EQ(QZCCrypt::encryptAES128WithCBCNoPadding(std::nullopt, "k", "i"), std::nullopt);
  EXPECT_EQ(QZCCrypt::encryptAES128WithCBCNoPadding("t", std::nullopt, "i"), std::nullopt);
  EXPECT_EQ(QZCCrypt::decryptAES128WithCBCNoPaddingData(std::string(), "k", "i"), std::nullopt);
  // Without padding in the cipher, the input must be whole 16-byte blocks, and 15 bytes are not.
  EXPECT_EQ(QZCCrypt::decryptAES128WithCBCNoPaddingData(std::string(15, 'x'), "k", "i"), std::nullopt);
}

// Creates a CA and a leaf certificate signed by it, and exports the leaf as DER, as PKCS#12 and as
// a bare public key. COURIER_CA_FILE makes that CA the root against which the leaf is checked.
class CryptRSA : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::freshDir("rsa");
    int status = 0;
    // The commands are joined with && because each step reads files written by earlier ones. The
    // first failure ends the chain and shows up in status.
    run("cd " + dir_.string() +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=Test-CA 2>/dev/null"
            " && openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=courier-leaf 2>/dev/null"
            " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 2 2>/dev/null"
            " && openssl x509 -in leaf.pem -outform DER -out leaf.der"
            " && openssl pkcs12 -export -inkey leaf.key -in leaf.pem -passout pass:s3cret -out leaf.p12"
            " && openssl rsa -in leaf.key -pubout -out leaf.pub 2>/dev/null",
        &status);
    ASSERT_EQ(status, 0);
    testsupport::setEnv("COURIER_CA_FILE", (dir_ / "ca.pem"));
  }
  // The variable belongs to the whole process and would otherwise reach tests outside this
  // fixture.
  void TearDown() override { testsupport::unsetEnv("COURIER_CA_FILE"); }
  fs::path dir_;
};

TEST_F(CryptRSA, EncryptionInPiecesDecryptsWithThePrivateKey) {
  const std::string der = readFile(dir_ / "leaf.der");
  std::string text;
  for (int i = 0; i < 30; ++i) text += "快递员取件码" + std::to_string(i);  // longer than one 245-byte piece
  ASSERT_GT(text.size(), 245u * 2);
  auto encrypted = QZCCrypt::encryptRSAWithPKCS1(text, der);
  ASSERT_TRUE(encrypted);
  const std::string blocks = *QZCCrypt::decodeBase64WithStringToData(*encrypted);
  // The division rounds up. The text has 590 bytes, 30 times 18 plus 50 digits, so (590 + 244) /
  // 245 gives 3 pieces and 768 bytes. A 2048-bit key yields 256-byte blocks, and PKCS#1 padding
  // takes at least 11 of them, which leaves 245 for text.
  ASSERT_EQ(blocks.size(), 256u * ((text.size() + 244) / 245));
  std::string decrypted;
  // Each block was encrypted on its own, so each is decrypted on its own and the results are
  // joined in order. A piece may end in the middle of a UTF-8 character, so only the joined text
  // is compared.
  for (std::size_t i = 0; i < blocks.size(); i += 256) {
    fs::path block = dir_ / ("block" + std::to_string(i));
    writeFile(block, blocks.substr(i, 256));
    decrypted += run("openssl pkeyutl -decrypt -pkeyopt rsa_padding_mode:pkcs1 -inkey " + (dir_ / "leaf.key").string() +
                     " -in " + block.string());
  }
  EXPECT_EQ(decrypted, text);
  EXPECT_EQ(QZCCrypt::encryptRSAWithPKCS1("", der), "");
}

TEST_F(CryptRSA, AnUntrustedCertificateGivesNoKey) {
  const std::string der = readFile(dir_ / "leaf.der");
  EXPECT_TRUE(QZCCrypt::getRSASecKeyRef(der));
  // The same certificate is tried again without its CA, so the missing root is the only difference
  // from the successful call above.
  testsupport::unsetEnv("COURIER_CA_FILE");
  EXPECT_FALSE(QZCCrypt::getRSASecKeyRef(der));
  EXPECT_EQ(QZCCrypt::encryptRSAWithPKCS1("hello", der), std::nullopt);
  EXPECT_FALSE(QZCCrypt::getRSASecKeyRef("not a certificate"));
}

TEST_F(CryptRSA, PKCS12SignatureVerifiesWithOpenssl) {
  const std::string p12 = readFile(dir_ / "leaf.p12");
  const std::string text = "app_key=1&method=vendrel.pardo&取件";
  auto signature = QZCCrypt::rawSignRSAWithPKCS1SHA1(text, p12, "s3cret");
  ASSERT_TRUE(signature);
  // The file must hold exactly the signed bytes, without a final newline, or openssl would compute
  // another digest.
  writeFile(dir_ / "text.txt", text);
  writeFile(dir_ / "sig.bin", *QZCCrypt::decodeBase64WithStringToData(*signature));
  int status = 0;
  std::string out = run("openssl dgst -sha1 -verify " + (dir_ / "leaf.pub").string() + " -signature " +
                            (dir_ / "sig.bin").string() + " " + (dir_ / "text.txt").string(),
                        &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "Verified OK\n");

  // Capturing starts just before the call with the wrong password, so that the logged message can
  // be checked along with the missing result.
  testing::internal::CaptureStderr();
  EXPECT_EQ(QZCCrypt::rawSignRSAWithPKCS1SHA1(text, p12, "wrong"), std::nullopt);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("] 私钥打开失败!!!\n"), std::string::npos);
}
