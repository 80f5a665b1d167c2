#pragma once
// Wallet amounts travel as decimal texts. Every check on them parses the whole text strictly into
// integer cents, never into a floating-point number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Cents of an amount of 1 to 9 integer digits, optionally "." and 1 or 2 decimals, with nothing else
// (no sign, blank, exponent or second point); absent otherwise.
std::optional<std::int64_t> QZWalletAmountCents(std::string_view text);
// Cents as "12.50".
std::string QZWalletAmountText(std::int64_t cents);
// The value of the text's leading decimal integer: leading blanks skipped, an optional sign, then digits
// up to the first other character; 0 when there are none ("0.80" gives 0, "12.50" gives 12). For flags
// and display rules only, never for money checks.
long long QZWalletLeadingInteger(std::string_view text);
