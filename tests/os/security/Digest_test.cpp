/*
 * Checks digests and HMACs against outside programs: openssl for the digests, Python for the
 * HMACs. The same bytes go to the library in memory and to the outside program through a temporary
 * file, and the results are compared as hex. Other tests cover hashing in pieces, reuse of a
 * Digest after finish, and files that cannot be read.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <string>
#include <vector>

#include "os/security/Digest.h"
#include "tests/os/security/SecurityTestSupport.h"

using namespace os::security;
using sectest::quoted;
using sectest::shHex;
using sectest::tempFile;

namespace {

// The names serve twice: as openssl dgst options and as the digest name given to Python's
// hmac.new.
const char* opensslName(DigestAlgorithm a) {
  switch (a) {
    case DigestAlgorithm::MD5: return "md5";
    case DigestAlgorithm::SHA1: return "sha1";
    case DigestAlgorithm::SHA256: return "sha256";
    case DigestAlgorithm::SHA512: return "sha512";
  }
  return "";
}

// Order matters to callers: the HMAC test takes the binary text by index 2, and the piecewise test
// takes the large one with back().
std::vector<std::string> inputs() {
  std::string binary("\x00\x01\xff\x00\x80 zero\x00inside", 17);
  std::string chinese = "快递员取件";
  std::string large;
  // Since 31 is odd, the low byte runs through all 256 values before repeating: 7, 38, 69 and so
  // on.
  for (int i = 0; i < 5000; ++i) large.push_back(static_cast<char>(i * 31 + 7));
  return {"", "abc", binary, chinese, large};
}

const DigestAlgorithm kAll[] = {DigestAlgorithm::MD5, DigestAlgorithm::SHA1, DigestAlgorithm::SHA256,
                                DigestAlgorithm::SHA512};

}  // namespace

TEST(Digest, MatchesOpensslForEveryAlgorithmAndInput) {
  for (auto algorithm : kAll) {
    for (const auto& input : inputs()) {
      auto file = tempFile(input);
      // -binary makes openssl write the bare digest without a file name, and shHex turns it into
      // hex.
      std::string expected = shHex(std::string("openssl dgst -") + opensslName(algorithm) + " -binary " + quoted(file));
      Bytes d = digest(algorithm, input);
      EXPECT_EQ(d.size(), digestLength(algorithm));
      EXPECT_EQ(hexEncode(d), expected) << opensslName(algorithm) << " of " << input.size() << " bytes";
      EXPECT_EQ(digestFile(algorithm, file), d);
    }
  }
}

TEST(Digest, NamedShortcutsAndMd5HexInBothCases) {
  std::string input = "abc";
  auto file = tempFile(input);
  std::string md5Expected = shHex("openssl dgst -md5 -binary " + quoted(file));
  EXPECT_EQ(md5Hex(input), md5Expected);
  std::string upper = md5Expected;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(md5Hex(input, HexCase::Upper), upper);
  EXPECT_EQ(hexEncode(md5(input)), md5Expected);
  EXPECT_EQ(hexEncode(sha1(input)), shHex("openssl dgst -sha1 -binary " + quoted(file)));
  EXPECT_EQ(hexEncode(sha256(input)), shHex("openssl dgst -sha256 -binary " + quoted(file)));
}

TEST(Digest, PieceByPieceEqualsWholeAndStartsOverAfterFinish) {
  std::string large = inputs().back();
  Digest d(DigestAlgorithm::SHA256);
  // 5000 bytes make 19 pieces of 256 and a last one of 136; substr shortens that one by itself.
  for (std::size_t at = 0; at < large.size(); at += 256) d.update(std::string_view(large).substr(at, 256));
  EXPECT_EQ(hexEncode(d.finish()), shHex("openssl dgst -sha256 -binary " + quoted(tempFile(large))));
  // If finish left state behind, this would give the digest of the large text followed by abc.
  d.update("abc");
  EXPECT_EQ(hexEncode(d.finish()), shHex("printf abc | openssl dgst -sha256 -binary"));
}

TEST(Digest, FileThatCannotBeReadGivesNothing) {
  EXPECT_EQ(digestFile(DigestAlgorithm::MD5, testsupport::home() / "missing"), std::nullopt);
  // A directory exists but has no content to read, so a check for existence alone would not be
  // enough.
  EXPECT_EQ(digestFile(DigestAlgorithm::MD5, testsupport::freshDir("dir")), std::nullopt);
}

TEST(Hmac, MatchesPythonsHmacForKeysOfEveryLength) {
  std::string longKey(100, 'k');  // longer than the hash block: hashed first
  std::string binaryKey("\x00\xffke\x00y", 6);
  struct Case {
    DigestAlgorithm algorithm;
    std::string key;
    std::string file;
    Bytes mac;
  };
  // Two algorithms, four keys and three texts make 24 cases, kept in the order in which their job
  // lines are written.
  std::vector<Case> cases;
  // Python's hmac module takes every key, the empty one too; all cases go to one Python start.
  std::string jobs;
  for (auto algorithm : {DigestAlgorithm::SHA1, DigestAlgorithm::SHA256}) {
    for (const std::string& key : {std::string(), std::string("key"), longKey, binaryKey}) {
      for (const std::string& text : {std::string(), std::string("The quick brown fox"), inputs()[2]}) {
        cases.push_back({algorithm, key, tempFile(text).string(), hmac(algorithm, key, text)});
        // The key travels as hex because it may hold zero bytes. An empty key leaves two spaces in
        // a row, which Python's split(" ", 2) reads as an empty field; the limit of 2 also keeps
        // spaces in the path.
        jobs += std::string(opensslName(algorithm)) + " " + hexEncode(key) + " " + cases.back().file + "\n";
        if (algorithm == DigestAlgorithm::SHA1) EXPECT_EQ(hmacSha1(key, text), cases.back().mac);
        else EXPECT_EQ(hmacSha256(key, text), cases.back().mac);
      }
    }
  }
  auto list = tempFile(jobs);
  std::string out = sectest::sh(
      "python3 -c 'import hmac,sys\nfor line in open(sys.argv[1]):\n"
      "  name, key, path = line.rstrip(\"\\n\").split(\" \", 2)\n"
      "  print(hmac.new(bytes.fromhex(key), open(path, \"rb\").read(), name).hexdigest())' " +
      quoted(list));
  std::istringstream lines(out);
  for (const auto& c : cases) {
    std::string expected;
    // Output lines pair with cases by position. If Python stopped early, expected stays empty and
    // the remaining cases fail.
    std::getline(lines, expected);
    EXPECT_EQ(hexEncode(c.mac), expected) << opensslName(c.algorithm) << " key of " << c.key.size();
  }
}
