// The X-Sandbox-Token a caller of the sandbox's control service sends, as a hostile phone sends it: any
// bytes, read as the control service reads a phone's token. Nothing crashes, and a token taken is
// exactly the one the sandbox made for that account (never one for another account, nor a near copy).
// Links: sandbox_core
#include <string>

#include "fuzz/FuzzTarget.h"
#include "tools/sandbox/Sandbox.h"

FUZZ_TARGET(phone_control_token) {
  static const std::string kControlToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  const std::string presented(input);
  if (auto account = sandbox::phoneControlAccount(kControlToken, presented)) {
    FUZZ_CHECK(*account > 0);
    FUZZ_CHECK(presented == sandbox::phoneControlToken(kControlToken, *account));
  }
  // No token opens anything against an empty control token.
  FUZZ_CHECK(!sandbox::phoneControlAccount("", presented));
}
