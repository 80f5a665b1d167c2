#pragma once
// Marking files as excluded from device backup. On Linux the mark is the extended attribute
// "user.courier.excluded-from-backup" = "1". Where the file system does not take extended
// attributes (some tmpfs and network mounts), the stand-in is a hidden marker file next to it,
// ".<name>.excluded-from-backup", which backup tools of this project skip together with the file.
// Thread-safe.
#include <filesystem>

#include "os/foundation/Error.h"

namespace os {

// Marks (or unmarks) the file or folder. False, with the reason in `error`, when it does not exist or
// the mark could not be written.
bool setExcludedFromBackup(const std::filesystem::path& path, bool excluded, ErrorRef* error = nullptr);
// Whether the file or folder carries the mark (false when it does not exist).
bool isExcludedFromBackup(const std::filesystem::path& path);

}  // namespace os
