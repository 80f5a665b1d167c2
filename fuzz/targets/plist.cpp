// Property lists (binary and XML) from the bundle and from outside.
// Links: os_foundation
#include "fuzz/FuzzTarget.h"
#include "os/foundation/Bundle.h"

FUZZ_TARGET(plist) { (void)os::propertyListFromData(input); }
