#pragma once
// The keychain: small secrets (tokens, passwords) kept by service and account.
//
// Items live one per file in a private folder (mode 0700; files 0600), by default
// <app home>/Library/Keychain. A file's name is derived from a digest of the service and account,
// so neither can steer where an item is written, and the names say nothing about the items.
// Writes are atomic: a reader sees the old value or the new one. Values are never logged.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/foundation/Error.h"
#include "os/security/SecurityError.h"

namespace os::security {

class Keychain {
 public:
  // The app's keychain in <app home>/Library/Keychain (the home as it is at the time of the call).
  static Keychain standard();
  // A keychain kept in `directory` (created on the first write).
  explicit Keychain(std::filesystem::path directory);

  const std::filesystem::path& directory() const { return directory_; }

  // The value stored for the service and account; absent when there is none.
  std::optional<std::string> get(std::string_view service, std::string_view account) const;
  // Stores the value (any bytes), replacing an earlier one. False, with the reason in `error`, when
  // the item cannot be written.
  bool set(std::string_view service, std::string_view account, std::string_view value,
           os::ErrorRef* error = nullptr);
  // Removes the item. False when there was none (kSecurityErrorItemNotFound) or it cannot be removed.
  bool remove(std::string_view service, std::string_view account, os::ErrorRef* error = nullptr);

 private:
  std::filesystem::path itemPath(std::string_view service, std::string_view account) const;

  std::filesystem::path directory_;
};

}  // namespace os::security
