#pragma once
// Well-formed UTF-8 for text from outside (a web page, a scanned code, a file): checked, and made
// well-formed by replacing each ill-formed part with U+FFFD exactly as the UTF-16 operations of
// os/foundation/Text.h read it, so UTF-16 lengths and indexes of the text are the same before and
// after.
//
//   label->setText(os::text::validUTF8(pageText));   // "a\xEB\xEB b" -> "a\uFFFD\uFFFD b"
#include <string>
#include <string_view>

namespace os::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view s);
// The text with every maximal ill-formed part replaced by one U+FFFD (the Unicode practice, as ICU and
// Python read it). Valid text comes back unchanged.
std::string validUTF8(std::string_view s);

}  // namespace os::text
