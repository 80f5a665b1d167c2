/*
 * Resolves the app's directories through a QZXFileManager and adds a folder per user below
 * documents and cache. The user id comes from a process-wide provider guarded by one mutex, and is
 * asked for again on every call, so a returned path belongs to the user of that moment.
 */
#include "QZCUser/Utils/File/QZCFileManager.h"

#include <mutex>
#include <utility>

#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"

namespace {
std::mutex& fileProviderMutex() {
  static std::mutex m;
  return m;
}
QZCFileManager::UserIdProvider& userIdProvider() {
  static QZCFileManager::UserIdProvider p;
  return p;
}

// `base`/`userId` created when missing. The user id comes from the server, so it must name one
// folder inside `base`, never a path that leaves it.
std::optional<std::string> userDirectory(const std::optional<std::string>& base, const std::string& userId,
                                         os::ErrorRef* error) {
  // Leaves the error unset, so the callers then log an empty one.
  if (!base) return std::nullopt;
  auto path = os::AppHome::childPath(*base, userId);
  // An id such as "a/b" has base/a as its parent, not base, and is refused; "." passes the parent
  // test but names base itself, hence its own check.
  if (!path || userId == "." || path->parent_path() != std::filesystem::path(*base)) {
    if (error) *error = os::makeError(os::kPOSIXErrorDomain, 22, "not a folder name: " + userId);
    return std::nullopt;
  }
  return QZXFileManager::existingOrCreatedDirectory(path->string(), error);
}
}  // namespace

void QZCFileManager::setUserIdProvider(UserIdProvider provider) {
  std::lock_guard<std::mutex> lock(fileProviderMutex());
  userIdProvider() = std::move(provider);
}

QZCFileManager& QZCFileManager::sharedInstance() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static QZCFileManager* shared = new QZCFileManager();
  return *shared;
}

QZCFileManager::QZCFileManager() : fileManager_(std::make_shared<QZXFileManager>(kPathComponent)) {}

std::string QZCFileManager::currentUserId() const {
  UserIdProvider provider;
  {
    // Only the copy is made under the lock; a provider that itself calls setUserIdProvider would
    // otherwise deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(fileProviderMutex());
    provider = userIdProvider();
  }
  std::optional<std::string> userId = provider ? provider() : std::nullopt;
  // With no provider, no id or an empty id, the folder is "0".
  return userId && !userId->empty() ? *userId : "0";
}

std::optional<std::string> QZCFileManager::userDocumentDirectory() const {
  os::ErrorRef error;
  auto path = userDirectory(documentDirectory(), currentUserId(), &error);
  if (!path) QZLogError("Create user document directory failed: %@", error);
  return path;
}

std::optional<std::string> QZCFileManager::userCacheDirectory() const {
  os::ErrorRef error;
  auto path = userDirectory(cacheDirectory(), currentUserId(), &error);
  if (!path) QZLogError("Create user cache directory failed: %@", error);
  return path;
}

std::optional<std::string> QZCFileManager::documentDirectory() const { return fileManager_->documentDirectory(); }
std::optional<std::string> QZCFileManager::cacheDirectory() const { return fileManager_->cacheDirectory(); }
std::optional<std::string> QZCFileManager::temporaryDirectory() const { return fileManager_->temporaryDirectory(); }
