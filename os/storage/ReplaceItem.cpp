/*
 * Puts one item in the place of another in a single kernel step, by plain rename when the target
 * is free and by swapping the two when it is taken.
 */
#include "os/storage/ReplaceItem.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "os/foundation/AppHome.h"

namespace os::storage {

bool replaceItem(const std::filesystem::path& source, const std::filesystem::path& target, ErrorRef* error) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EEXIST alone leads on to the exchange; another error ends here with nothing moved.
  if (errno != EEXIST) {
    if (error) *error = posixError(errno, "rename " + source.string());
    return false;
  }
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    if (error) *error = posixError(errno, "exchange " + source.string());
    return false;
  }
  std::error_code ec;
  std::filesystem::remove_all(source, ec);  // the old item, now where the source was
  return true;
}

}  // namespace os::storage
