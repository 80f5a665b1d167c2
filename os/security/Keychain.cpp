/*
 * Keeps each secret in a file of its own inside one private directory. Every operation goes
 * through itemPath, which turns the service and account into a fixed file name, so the same pair
 * reaches the same file on writing, reading and removal. Writing first makes sure the directory
 * exists and is private; reading and removal leave the directory as it is.
 */
#include "os/security/Keychain.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "os/foundation/AppHome.h"
#include "os/security/Digest.h"
#include "os/security/Encoding.h"

namespace os::security {

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr unsigned kItemMode = 0600;

// Creates the folder when missing and keeps it private even when something else made it first.
bool ensurePrivateDirectory(const std::filesystem::path& dir, os::ErrorRef* error) {
  if (!os::AppHome::createDirectory(dir, true, error)) return false;
  struct stat st {};
  // The mode is read back because the directory may have existed before with wider permissions.
  if (::stat(dir.c_str(), &st) != 0) {
    if (error) *error = os::posixError(errno, dir.string());
    return false;
  }
  // The mask keeps the setuid, setgid and sticky bits in the comparison, so 0755 and 01700 are
  // both reset to 0700.
  if ((st.st_mode & 07777) != kDirectoryMode && ::chmod(dir.c_str(), kDirectoryMode) != 0) {
    if (error) *error = os::posixError(errno, dir.string());
    return false;
  }
  return true;
}

}  // namespace

Keychain Keychain::standard() { return Keychain(os::AppHome::libraryDirectory() / "Keychain"); }

Keychain::Keychain(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path Keychain::itemPath(std::string_view service, std::string_view account) const {
  // Hex has no "/", so the joined text names exactly one (service, account) pair.
  std::string key = hexEncode(service) + "/" + hexEncode(account);
  // For service "a" and account "b" the hashed text is "61/62". Hashing gives names of one length,
  // however long the inputs are.
  return directory_ / (hexEncode(sha256(key)) + ".item");
}

std::optional<std::string> Keychain::get(std::string_view service, std::string_view account) const {
  return os::AppHome::readFile(itemPath(service, account));
}

bool Keychain::set(std::string_view service, std::string_view account, std::string_view value,
                   os::ErrorRef* error) {
  if (error) *error = nullptr;
  if (!ensurePrivateDirectory(directory_, error)) return false;
  return os::AppHome::writeFileAtomically(itemPath(service, account), value, error, kItemMode);
}

bool Keychain::remove(std::string_view service, std::string_view account, os::ErrorRef* error) {
  if (error) *error = nullptr;
  auto path = itemPath(service, account);
  std::error_code ec;
  // With the error_code overload nothing is thrown. False with a clear `ec` means that no file was
  // there, which is reported as item not found.
  if (std::filesystem::remove(path, ec)) return true;
  if (error) {
    *error = ec ? os::posixError(ec.value(), path.string())
                : os::makeError(kSecurityErrorDomain, kSecurityErrorItemNotFound, std::string("no such keychain item"));
  }
  return false;
}

}  // namespace os::security
