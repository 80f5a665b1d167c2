/*
 * Converts bytes to hexadecimal and Base64 text and back, with no state beyond constant tables.
 * base64Decode picks one of two decoders: the strict one works on whole groups of four characters,
 * the lenient one collects sextets one at a time and skips what its mode allows. Both look
 * characters up in base64Table and hand their sextets to emitGroup, which packs them into bytes.
 * Malformed text gives an absent result, so no partly decoded bytes reach the caller.
 */
#include "os/foundation/Encoding.h"

#include <array>
#include <cstdint>

namespace os {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the Base64 alphabet, -1 outside it.
const std::array<int8_t, 256>& base64Table() {
  // Built once on first use; C++ makes the initialization of a local static thread-safe. "=" keeps
  // its -1, so the decoders must deal with padding themselves.
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table;
}

bool isEncodingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Appends the bytes of a group of 2, 3 or 4 sextets.
void emitGroup(const uint8_t* s, int count, Bytes& out) {
  // Two sextets give one byte, three give two and four give three. "TQ" is 19 and 16: 19 << 2 is
  // 76, plus 16 >> 4 is 77, the letter "M". Left-over low bits are dropped without a check.
  out.push_back(static_cast<char>((s[0] << 2) | (s[1] >> 4)));
  if (count > 2) out.push_back(static_cast<char>(((s[1] & 0x0F) << 4) | (s[2] >> 2)));
  if (count > 3) out.push_back(static_cast<char>(((s[2] & 0x03) << 6) | s[3]));
}

std::optional<Bytes> decodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Counts at most two "=". For "TQ==" padding is 2, so the last group reads 2 characters; a third
  // "=" would be looked up in the table and rejected.
  if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  const auto& table = base64Table();
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    uint8_t s[4] = {0, 0, 0, 0};
    bool last = i + 4 == text.size();
    int count = last ? 4 - static_cast<int>(padding) : 4;
    for (int k = 0; k < count; ++k) {
      int v = table[static_cast<unsigned char>(text[i + k])];
      if (v < 0) return std::nullopt;  // "=" inside the text lands here too
      s[k] = static_cast<uint8_t>(v);
    }
    emitGroup(s, count, out);
  }
  return out;
}

std::optional<Bytes> decodeLenient(std::string_view text, bool skipUnknown) {
  const auto& table = base64Table();
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  uint8_t s[4];
  int count = 0;
  for (char c : text) {
    int v = table[static_cast<unsigned char>(c)];
    if (v < 0) {
      if (skipUnknown || c == '=' || isEncodingSpace(c)) continue;
      return std::nullopt;
    }
    s[count++] = static_cast<uint8_t>(v);
    if (count == 4) {
      emitGroup(s, 4, out);
      count = 0;
    }
  }
  // A single left-over sextet holds 6 bits, too few for a byte. Two or three left over are an
  // unpadded final group.
  if (count == 1) return std::nullopt;
  if (count > 1) emitGroup(s, count, out);
  return out;
}

}  // namespace

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendHex(std::string& out, unsigned char byte, HexCase letters) {
  const char* digits = letters == HexCase::Upper ? kHexUpper : kHexLower;
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 0x0F]);
}

std::string hexEncode(std::string_view bytes, HexCase letters) {
  const char* digits = letters == HexCase::Upper ? kHexUpper : kHexLower;
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned loop variable matters: a negative char would give a negative table index after
  // the shift.
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::optional<Bytes> hexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigitValue(text[i]);
    int lo = hexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form one 24-bit number, read back as four sextets: "Man" is 0x4D616E, which
    // splits into 19, 22, 5, 46 and gives "TWFu".
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.push_back(kBase64[(v >> 6) & 63]);
    out.push_back(kBase64[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  // The missing bytes count as zero bits: "M" alone gives sextets 19 and 16, then padding, so
  // "TQ==".
  if (rest == 1) {
    uint32_t v = at(i) << 16;
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(kBase64[(v >> 18) & 63]);
    out.push_back(kBase64[(v >> 12) & 63]);
    out.push_back(kBase64[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text, Base64Decoding mode) {
  switch (mode) {
    case Base64Decoding::Strict: return decodeStrict(text);
    case Base64Decoding::IgnoreWhitespaceAndPadding: return decodeLenient(text, false);
    case Base64Decoding::IgnoreUnknown: return decodeLenient(text, true);
  }
  return std::nullopt;
}

}  // namespace os
