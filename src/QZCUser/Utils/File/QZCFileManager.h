#pragma once
// The module's own subdirectory "QZVeverurEDI" of Documents, Caches and tmp, and per-user
// subdirectories of the first two named after the signed-in courier's user id ("0" when none).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/QZXFileManager.h"
#include "os/foundation/Object.h"

class QZCFileManager : public os::Object {
 public:
  static constexpr const char* kPathComponent = "QZVeverurEDI";

  // Tells the signed-in courier's user id (qzUserId of the session's profile); absent when nobody
  // is signed in. The session service installs it; until then there is no user id.
  using UserIdProvider = std::function<std::optional<std::string>()>;
  static void setUserIdProvider(UserIdProvider provider);

  // The shared instance, created once on first use (thread-safe).
  static QZCFileManager& sharedInstance();

  const std::shared_ptr<QZXFileManager>& fileManager() const { return fileManager_; }

  // "QZVeverurEDI/<user id>" under Documents / Caches, created on first use; absent (after an error
  // line) when it cannot be created or the user id is not a plain folder name.
  std::optional<std::string> userDocumentDirectory() const;
  std::optional<std::string> userCacheDirectory() const;
  // "QZVeverurEDI" under Documents, Caches and tmp.
  std::optional<std::string> documentDirectory() const;
  std::optional<std::string> cacheDirectory() const;
  std::optional<std::string> temporaryDirectory() const;

 private:
  QZCFileManager();
  std::string currentUserId() const;

  std::shared_ptr<QZXFileManager> fileManager_;
};
