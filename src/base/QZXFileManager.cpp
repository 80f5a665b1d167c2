/*
 * Resolves one path component under the Documents, caches and temporary directories, creating the
 * directory when it is missing. The three getters share existingOrCreatedDirectory() and log a
 * failure themselves, so callers see just nullopt.
 */
#include "base/QZXFileManager.h"

#include <utility>

#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"

QZXFileManager::QZXFileManager(std::string pathComponent) : pathComponent_(std::move(pathComponent)) {}

std::optional<std::string> QZXFileManager::existingOrCreatedDirectory(const std::string& path, os::ErrorRef* error) {
  // An existing path returns before anything is created, leaving error untouched.
  if (os::AppHome::fileExists(path)) return path;
  if (os::AppHome::createDirectory(path, true, error)) return path;
  return std::nullopt;
}

std::optional<std::string> QZXFileManager::documentDirectory() const {
  os::ErrorRef error;
  // Nothing is remembered between calls, so a directory removed meanwhile is created again on the
  // next request.
  auto path = existingOrCreatedDirectory((os::AppHome::documentsDirectory() / pathComponent_).string(), &error);
  if (!path) QZXConsoleLog("Create document directory failed: %@", error);
  return path;
}

std::optional<std::string> QZXFileManager::cacheDirectory() const {
  os::ErrorRef error;
  auto path = existingOrCreatedDirectory((os::AppHome::cachesDirectory() / pathComponent_).string(), &error);
  if (!path) QZXConsoleLog("Create cache directory failed: %@", error);
  return path;
}

std::optional<std::string> QZXFileManager::temporaryDirectory() const {
  os::ErrorRef error;
  auto path = existingOrCreatedDirectory((os::AppHome::temporaryDirectory() / pathComponent_).string(), &error);
  if (!path) QZXConsoleLog("Create temporary directory failed: %@", error);
  return path;
}
