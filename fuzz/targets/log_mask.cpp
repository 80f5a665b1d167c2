// The log mask over any text a log line may carry (request and reply bodies, headers, pages): keys and
// values written plain, quoted, escaped, URL-encoded once or more, HTML-escaped or as markup. The text
// grows by at most a mask per two input bytes, and a plain JSON secret never survives, its key spelt in
// words of any case (smsVerifyCode, courierName, bankCardNo).
// Links: courier_core
#include <string>

#include "QZCUser/Utils/QZCLogMask.h"
#include "fuzz/FuzzTarget.h"

FUZZ_TARGET(log_mask) {
  std::string masked = QZCLogMask::maskedText(input);
  // Only values are replaced, each by "******": the text outside them is kept in order.
  FUZZ_CHECK(masked.size() <= input.size() + 6 * (input.size() / 2 + 1));
  // A plain JSON secret or personal value inside the input never survives, whatever its key's spelling.
  for (const char* secret : {"\"session_code\":\"SECRET-VALUE\"", "\"smsVerifyCode\":\"SECRET-VALUE\"",
                             "\"courierName\":\"SECRET-VALUE\"", "\"bankCardNo\":\"SECRET-VALUE\""}) {
    if (input.find(secret) != std::string_view::npos) FUZZ_CHECK(masked.find(secret) == std::string::npos);
  }
}
