// Property lists (binary and XML) from the bundle and from outside.
#include "fuzz/FuzzTarget.h"
#include "os/foundation/Bundle.h"

FUZZ_TARGET(plist) { (void)os::propertyListFromData(input); }
