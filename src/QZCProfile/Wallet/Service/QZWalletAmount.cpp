/*
 * Converts wallet amounts between decimal text and integer cents, and reads a leading integer out
 * of looser text. The cents parser refuses the whole text on a mismatch, while the integer reader
 * stops there and keeps what it has.
 */
#include "QZCProfile/Wallet/Service/QZWalletAmount.h"

#include <limits>

std::optional<std::int64_t> QZWalletAmountCents(std::string_view text) {
  std::size_t i = 0, digits = 0;
  std::int64_t whole = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Nine digits keep the result at or below 99999999999 cents, so neither this sum nor the later
    // times 100 can overflow.
    if (++digits > 9) return std::nullopt;
    whole = whole * 10 + (text[i] - '0');
    ++i;
  }
  if (digits == 0) return std::nullopt;
  std::int64_t fraction = 0;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    ++i;
    std::size_t places = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // A third place is refused before it is read: a long fraction must not overflow on its way.
      if (++places > 2) return std::nullopt;
      fraction = fraction * 10 + (text[i] - '0');
      ++i;
    }
    if (places == 0 || i != text.size()) return std::nullopt;
    // A single decimal means tenths: "12.5" reads 5, which becomes 50 and gives 1250.
    if (places == 1) fraction *= 10;
  }
  return whole * 100 + fraction;
}

std::string QZWalletAmountText(std::int64_t cents) {
  bool negative = cents < 0;
  // Negated as unsigned, since the lowest int64 has no positive signed counterpart.
  std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  std::string fraction = std::to_string(v % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (negative ? "-" : "") + std::to_string(v / 100) + "." + fraction;
}

long long QZWalletLeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\f' || text[i] == '\v')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long long v = 0;
  const unsigned long long cap = static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (negative ? 1 : 0);
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    unsigned d = static_cast<unsigned>(text[i] - '0');
    // Tested before multiplying: v * 10 + d stays within cap exactly when v is at most (cap - d) /
    // 10.
    if (v > (cap - d) / 10) {
      v = cap;  // out of range: clamps
      break;
    }
    v = v * 10 + d;
  }
  // The negative cap is one above the largest long long, so it is answered directly instead of
  // being cast and negated.
  if (negative) return v == cap ? std::numeric_limits<long long>::min() : -static_cast<long long>(v);
  return static_cast<long long>(v);
}
