// Keyed archives read back from files the app stored (and could find changed).
// Links: os_foundation
#include "fuzz/FuzzTarget.h"
#include "os/foundation/KeyedArchive.h"

FUZZ_TARGET(keyed_archive) {
  (void)os::KeyedUnarchiver::unarchiveValue(input);
  (void)os::KeyedUnarchiver::unarchiveObject(input);
  (void)os::KeyedUnarchiver::unarchiveList(input);
}
