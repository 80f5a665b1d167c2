/*
 * Checks hex and Base64 conversion against command-line tools and against tables of hand-written
 * cases. In the tool tests, bytes go into a temporary file, a shell command encodes them, and its
 * output must both equal the encoder's text and decode back to the same bytes. Malformed text must
 * give an absent result, which is kept apart from the empty string that empty input rightly
 * decodes to.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/foundation/Encoding.h"
#include "tests/os/security/SecurityTestSupport.h"

using namespace os;
using sectest::quoted;
using sectest::sh;
using sectest::shHex;
using sectest::tempFile;

namespace {

// Covers the zero byte, line ends and values from 128 up, which trip code that treats data as C
// strings or signed characters. The counter is an int because an unsigned char would wrap to 0
// before reaching 256.
std::string allBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

TEST(Hex, EncodesEveryByteAsOdDoesAndDecodesBack) {
  std::string bytes = allBytes();
  std::string expected = shHex("cat " + quoted(tempFile(bytes)));
  EXPECT_EQ(hexEncode(bytes), expected);
  EXPECT_EQ(hexEncode(bytes, HexCase::Upper), sh("printf '%s' " + expected + " | tr a-f A-F"));
  EXPECT_EQ(hexDecode(expected), bytes);
  EXPECT_EQ(hexDecode(hexEncode(bytes, HexCase::Upper)), bytes);
}

TEST(Hex, RefusesMalformedText) {
  // "0x00" and "0g" have even lengths, so a length check alone would let them through; "abc" fails
  // on its odd length although its digits are valid.
  for (const char* text : {"abc", "zz", "0g", "0x00", " 00"}) {
    EXPECT_EQ(hexDecode(text), std::nullopt) << text;
  }
  EXPECT_EQ(hexDecode(""), std::string());
}

TEST(Base64, EncodesAsOpensslDoesForEveryRemainder) {
  std::string bytes = allBytes();
  // 57 bytes encode to 76 characters and 58 to 80, so an encoder that broke lines after 76 would
  // be caught here.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 57u, 58u, 256u}) {
    // Taking the tail gives high bytes: for n = 3 the input is FD FE FF, which encodes to "/f7/"
    // and so uses the last character of the alphabet.
    std::string input = bytes.substr(256 - n);
    std::string expected = trimmed(sh("openssl base64 -A -in " + quoted(tempFile(input))));
    EXPECT_EQ(base64Encode(input), expected) << n;
    EXPECT_EQ(base64Decode(expected), input) << n;
  }
}

TEST(Base64, DecodesOpensslsLineBrokenOutputOnlyWhenWhitespaceIsAllowed) {
  std::string input = allBytes();
  std::string wrapped = sh("openssl base64 -in " + quoted(tempFile(input)));  // 64-character lines
  // Without a line break in the text, the strict refusal below would prove nothing.
  ASSERT_NE(wrapped.find('\n'), std::string::npos);
  EXPECT_EQ(base64Decode(wrapped, Base64Decoding::Strict), std::nullopt);
  EXPECT_EQ(base64Decode(wrapped, Base64Decoding::IgnoreWhitespaceAndPadding), input);
  EXPECT_EQ(base64Decode(wrapped, Base64Decoding::IgnoreUnknown), input);
}

TEST(Base64, DecodingModesTable) {
  using M = Base64Decoding;
  struct Case {
    const char* text;
    M mode;
    std::optional<std::string> expected;
  };
  // Each character carries 6 bits. "YQ" holds 12, enough for one byte, so the lenient modes can
  // read it without padding; the lone Z in "YWJjZ" holds 6, less than a byte, so every mode shown
  // refuses it. Skipping all of "***" leaves empty input, which is a valid empty result and not an
  // error.
  const Case cases[] = {
      {"YWJj", M::Strict, "abc"},
      {"YWI=", M::Strict, "ab"},
      {"YQ==", M::Strict, "a"},
      {"", M::Strict, ""},
      {"YQ", M::Strict, std::nullopt},        // unpadded
      {"YQ=", M::Strict, std::nullopt},       // short padding
      {"Y===", M::Strict, std::nullopt},      // three pad characters
      {"====", M::Strict, std::nullopt},
      {"YQ==YWJj", M::Strict, std::nullopt},  // padding inside
      {"YW Jj", M::Strict, std::nullopt},
      {"YWJj\n", M::Strict, std::nullopt},
      {"YW*j", M::Strict, std::nullopt},

      {"YW\r\nJj", M::IgnoreWhitespaceAndPadding, "abc"},
      {"YQ", M::IgnoreWhitespaceAndPadding, "a"},
      {"Y=Q", M::IgnoreWhitespaceAndPadding, "a"},
      {" YWI \t", M::IgnoreWhitespaceAndPadding, "ab"},
      {"YWJjZ", M::IgnoreWhitespaceAndPadding, std::nullopt},  // one character left over
      {"YWJjZ===", M::IgnoreWhitespaceAndPadding, std::nullopt},
      {"YW*j", M::IgnoreWhitespaceAndPadding, std::nullopt},
      {"YW-j", M::IgnoreWhitespaceAndPadding, std::nullopt},
      {"", M::IgnoreWhitespaceAndPadding, ""},

      {"YW*Jj", M::IgnoreUnknown, "abc"},
      {"Y-Q!", M::IgnoreUnknown, "a"},
      {"YWJjZ", M::IgnoreUnknown, std::nullopt},
      {"***", M::IgnoreUnknown, ""},
  };
  for (const auto& c : cases) {
    // Several texts appear under more than one mode, so the message needs the mode to identify the
    // row.
    EXPECT_EQ(base64Decode(c.text, c.mode), c.expected) << "'" << c.text << "' mode " << static_cast<int>(c.mode);
  }
}

TEST(Base64, LenientDecodingReadsUnpaddedTextOfEitherRemainder) {
  for (std::size_t n : {100u, 101u}) {  // two and three characters in the last group
    std::string input = allBytes().substr(0, n);
    std::string unpadded = base64Encode(input);
    while (unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(base64Decode(unpadded, Base64Decoding::IgnoreWhitespaceAndPadding), input) << n;
    EXPECT_EQ(base64Decode(unpadded, Base64Decoding::IgnoreUnknown), input) << n;
    // 100 and 101 bytes leave 134 and 135 characters once the padding is gone, neither a multiple
    // of four, as strict decoding requires.
    EXPECT_EQ(base64Decode(unpadded, Base64Decoding::Strict), std::nullopt) << n;
  }
}

TEST(Hex, DigitsOneAtATimeAgreeWithTheWholeEncoder) {
  std::string lower, upper;
  // Both strings grow over the whole loop, so appendHex must add to the existing text and not
  // replace it.
  for (unsigned char b : allBytes()) {
    appendHex(lower, b);
    appendHex(upper, b, HexCase::Upper);
  }
  EXPECT_EQ(lower, hexEncode(allBytes()));
  EXPECT_EQ(upper, hexEncode(allBytes(), HexCase::Upper));
  // '/' and ':' are the ASCII neighbours of '0' and '9', and 'g' and 'G' follow the last hex
  // letters, so a range check that is off by one fails here.
  struct Case {
    char c;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'%', -1}};
  for (const auto& c : cases) EXPECT_EQ(hexDigitValue(c.c), c.value) << c.c;
}
