#pragma once
// What never reaches a log in the clear, and the masking of log text before it leaves the phone.
//
// Masked keys: secrets (signs, session codes and ids, passwords, codes, tokens, secrets, the payment
// app's "auth_info", authorisation headers), a secret's key in camel case too ("verifyCode",
// "accessKeyId"), and the courier's personal data (his name, his balance and income figures). A masked
// value reads "******"; an object or an array is masked whole ({"sign": ******}).
//
// maskedText finds every masked key in free text however it was written: JSON ("sign":"x" and
// "sign": 98765432), JSON escaped inside a string ({\"sign\":\"x\"}, {\u0022sign\u0022:...}), single
// quotes ('sign': 'x'), key=value pairs and URL queries (the "=" also as \u003d or &#61;), URL-encoded
// once or more (session_code%3Dx%26..., session_code%253Dx%2526...), HTML-escaped text
// (&quot;sign&quot;:..., &lt;sign&gt;x&lt;/sign&gt;) and markup (<sign>x</sign>), and headers
// (Authorization: ..., token: Bearer x, X-Session-Code: x; a key's header spelling, "-" for "_" and an
// "X-" before it, names the same key). Whatever thread.
#include <string>
#include <string_view>

namespace QZCLogMask {

inline constexpr const char* kMasked = "******";

// Whether the value of this key is masked (letters' case does not matter).
bool isMaskedKey(std::string_view key);

// The text with the value of every masked key replaced by "******"; everything else as it was.
std::string maskedText(std::string_view text);

}  // namespace QZCLogMask
