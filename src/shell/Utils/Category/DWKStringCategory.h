#pragma once
// The shell's text helpers (NSString(DWK)). Pure functions; any thread.
#include <optional>
#include <string>

#include "os/foundation/Value.h"

// A new random UUID in the standard upper-case form.
std::string dwk_UUIDString();
// Without white space and line breaks at both ends.
std::string dwk_trim(const std::string& text);
// MD5 of the UTF-8 bytes up to the first zero byte, 32 lower-case hexadecimal digits.
std::string dwk_md5String(const std::string& text);
// Digest bytes 4 to 11 of that MD5: the middle 16 digits of the 32-digit form.
std::string dwk_md5_16_string(const std::string& text);
std::string dwk_md5HexDigest(const std::string& text);
// Percent-encoded UTF-8: every character that may not stand in a URL and each of
// "!*'();:@&=+$,/?%#[]"; the text itself when the result would be empty.
std::string dwk_urlEncode(const std::string& text);
// Percent escapes decoded as UTF-8; the text itself when decoding fails or gives nothing.
std::string dwk_urlDecode(const std::string& text);
// Every UTF-16 unit an ASCII digit / letter; true for the empty text.
bool isAllNumber(const std::string& text);
bool isAllLetter(const std::string& text);
// key=value pairs split at "&" (both trimmed, split at the first "="; parts without "=" skipped; a
// later key replaces an earlier one; nothing decoded). Absent when the trimmed text is empty or no
// pair was found.
std::optional<os::Value> dwk_getParams(const std::string& text);
