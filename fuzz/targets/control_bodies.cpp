// The bodies of the sandbox's control calls as a hostile client sends them: any bytes, read as the
// control service reads them, checked by every call's rules. Nothing crashes, and a body a call takes
// holds only values the call can act on.
// Links: os_foundation
#include <string>

#include "fuzz/FuzzTarget.h"
#include "os/foundation/Value.h"
#include "tools/sandbox/ControlBodies.h"

FUZZ_TARGET(control_bodies) {
  using namespace sandbox::control;
  for (bool emptyIsObject : {false, true}) {
    bool ok = false;
    os::Value body = bodyOf(std::string(input), emptyIsObject, &ok);
    if (!ok) continue;
    for (auto check : {checkOrders, checkOrderChange, checkMessage, checkVersion, checkExpire, checkSyncPut, checkSyncCommand,
                       checkNoFields}) {
      if (!check(body)) FUZZ_CHECK(body.is_object());
    }
    if (!checkOrderChange(body)) {
      FUZZ_CHECK(isDecimalId(body["id"]));
      if (body.contains("status")) {
        long long s = os::longLongValue(body["status"]);
        FUZZ_CHECK(s == 20 || s == 30 || s == 40 || s == -1);
      }
      if (body.contains("payState")) FUZZ_CHECK(os::longLongValue(body["payState"]) == 1 || os::longLongValue(body["payState"]) == 2);
      if (body.contains("realPrice")) FUZZ_CHECK(os::doubleValue(body["realPrice"]) >= 0);
    }
    if (!checkOrders(body) && body.contains("receivers")) {
      long long n = os::longLongValue(body["receivers"]);
      FUZZ_CHECK(n >= 1 && n <= kMaxReceivers);
    }
    if (!checkVersion(body)) FUZZ_CHECK(isVersionText(body["latest"].get<std::string>()));
    // The random courier days' calls: a release names one way at most, a grab a group and a courier,
    // a clock move a time within its bounds.
    if (!checkRelease(body)) {
      FUZZ_CHECK(!(body.contains("oldest") && body.contains("newest")));
      if (body.contains("newest")) FUZZ_CHECK(os::longLongValue(body["newest"]) >= 1);
    }
    if (!checkGrab(body)) {
      FUZZ_CHECK(body["group"].is_string() && !body["group"].get<std::string>().empty() && body["group"].get<std::string>().size() <= 32);
      for (char c : body["courier"].get<std::string>()) FUZZ_CHECK(c >= '0' && c <= '9');
    }
    if (!checkClock(body) && body.contains("advance")) {
      double advance = os::doubleValue(body["advance"]);
      FUZZ_CHECK(advance > 0 && advance <= 30.0 * 86400);
    }
  }
}
