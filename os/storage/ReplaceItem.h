#pragma once
// Putting a new file or folder in the place of an old one in one step.
#include <filesystem>

#include "os/foundation/Error.h"

namespace os::storage {

// Puts `source` at `target`: a rename when `target` does not exist, else an exchange of the two (a
// reader of `target` always finds either the old item or the new one, whole), after which the old
// item, now where `source` was, is removed. Both must lie on one file system. Any thread.
bool replaceItem(const std::filesystem::path& source, const std::filesystem::path& target, ErrorRef* error = nullptr);

}  // namespace os::storage
