#pragma once
// Bytes and their text forms: hexadecimal and Base64. The one implementation of both for the platform
// layer and the app (security, bundle, text, device, push topics and the app's crypto helpers).
//
// Bytes are held in std::string (a UTF-8 text is its own bytes); `Bytes` only says which of the two
// a value means. Pure functions: any thread.
#include <optional>
#include <string>
#include <string_view>

namespace os {

using Bytes = std::string;

enum class HexCase { Lower, Upper };

// Two hexadecimal digits per byte.
std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::Lower);
// Appends the two digits of one byte (for writers that interleave other text, as percent-encoding).
void appendHex(std::string& out, unsigned char byte, HexCase letters = HexCase::Lower);
// Value of one hexadecimal digit (either case), -1 for any other character.
int hexDigitValue(char c);
// Bytes of an even number of hexadecimal digits (either case); absent for anything else.
std::optional<Bytes> hexDecode(std::string_view text);

// Standard Base64 (alphabet A-Z a-z 0-9 + /), padded with "=", no line breaks; "" for no bytes.
std::string base64Encode(std::string_view bytes);

// How forgiving Base64 decoding is. In every mode a final group of a single character is malformed.
enum class Base64Decoding {
  // Groups of four alphabet characters, "=" only as the last one or two characters of the last
  // group; no white space. The form base64Encode writes.
  Strict,
  // White space and "=" are skipped wherever they stand; any other character outside the alphabet
  // is malformed. Unpadded text and text broken into lines decode.
  IgnoreWhitespaceAndPadding,
  // Every character outside the alphabet (including "=" and white space) is skipped.
  IgnoreUnknown,
};

// Decoded bytes; absent when the text is malformed for the chosen mode. "" decodes to no bytes.
std::optional<Bytes> base64Decode(std::string_view text, Base64Decoding mode = Base64Decoding::Strict);

}  // namespace os
