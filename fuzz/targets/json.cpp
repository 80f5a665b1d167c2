// JSON from outside: replies, pushes, stored files.
// Links: os_foundation
#include "fuzz/FuzzTarget.h"
#include "os/foundation/Value.h"

FUZZ_TARGET(json) {
  bool ok = false;
  os::Value v = os::parseJSON(input, &ok);
  if (!ok) return;
  // What was read can be written and read back to the same value.
  bool again = false;
  FUZZ_CHECK(os::parseJSON(os::jsonText(v), &again) == v && again);
  (void)os::description(v);
  (void)os::stringValue(v);
  (void)os::longLongValue(v);
  (void)os::boolValue(v);
}
