#pragma once
// The app's text for a key of its strings table (the main bundle's), shared by the pages that build
// their texts from keys.

#include <string>

#include "os/foundation/Bundle.h"

namespace qz {

inline std::string text(const char* key) { return os::Bundle::mainBundle().localizedString(key); }

}  // namespace qz
