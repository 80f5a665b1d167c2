// A settings store's file read whatever it holds (a bad escape, a file cut off, not a dictionary): what
// reads is a dictionary whose every value reads back the same, a text that reads whole reads exactly as
// JSON, and a text that does not read whole says what it left out.
// Links: os_foundation
#include <string>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/Value.h"

FUZZ_TARGET(defaults_store) {
  std::vector<std::string> dropped;
  bool whole = false;
  os::Value kept = os::UserDefaults::readableStore(input, &dropped, &whole);
  FUZZ_CHECK(kept.is_object());
  bool ok = false;
  os::Value all = os::parseJSON(input, &ok);
  if (ok && all.is_object()) {
    FUZZ_CHECK(whole && kept == all && dropped.empty());
  } else {
    FUZZ_CHECK(!whole && !dropped.empty());
  }
  for (const auto& item : kept.items()) {
    bool again = false;
    FUZZ_CHECK(os::parseJSON(os::jsonText(item.value()), &again) == item.value() && again);
  }
}
