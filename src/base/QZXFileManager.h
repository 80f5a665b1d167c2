#pragma once
// A named subdirectory of the app's Documents, Caches and temporary directories, created on first use.
#include <optional>
#include <string>

#include "os/foundation/Error.h"
#include "os/foundation/Object.h"

class QZXFileManager : public os::Object {
 public:
  explicit QZXFileManager(std::string pathComponent);

  const std::string& pathComponent() const { return pathComponent_; }

  // The directory joined with the path component. An existing path is returned as it is; a missing
  // one is created with its parents; absent (after one console line) when it cannot be created.
  std::optional<std::string> documentDirectory() const;
  std::optional<std::string> cacheDirectory() const;
  std::optional<std::string> temporaryDirectory() const;

  // `path` when it exists, else `path` created with its parents; absent when creating fails, with
  // the error in `error`.
  static std::optional<std::string> existingOrCreatedDirectory(const std::string& path, os::ErrorRef* error);

 private:
  std::string pathComponent_;
};
