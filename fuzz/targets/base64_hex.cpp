// Base64 and hexadecimal text from outside: what decodes encodes back to the same bytes.
// Links: os_security
#include <string>

#include "fuzz/FuzzTarget.h"
#include "os/security/Encoding.h"

FUZZ_TARGET(base64_hex) {
  using namespace os::security;
  if (auto bytes = base64Decode(input)) {
    const std::string& raw = *bytes;
    auto again = base64Decode(base64Encode(raw));
    FUZZ_CHECK(again && *again == *bytes);
  }
  (void)base64Decode(input, Base64Decoding::IgnoreWhitespaceAndPadding);
  if (auto bytes = hexDecode(input)) {
    const std::string& raw = *bytes;
    auto again = hexDecode(hexEncode(raw));
    FUZZ_CHECK(again && *again == *bytes);
  }
}
