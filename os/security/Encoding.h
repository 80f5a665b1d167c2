#pragma once
// The security area's byte texts are the platform's own (os/foundation/Encoding.h), under the names
// the security area has always used.
#include "os/foundation/Encoding.h"

namespace os::security {

using os::Base64Decoding;
using os::base64Decode;
using os::base64Encode;
using os::Bytes;
using os::hexDecode;
using os::hexEncode;
using os::HexCase;

}  // namespace os::security
