#include "QZCUser/Manager/QZCDeploymentSettings.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/Text.h"

os::Value QZCDeploymentSettings::named(const std::string& name) {
  // Plain names only: a settings name never walks out of its folder.
  if (name.empty() || os::text::contains(name, "/") || os::text::contains(name, "\\") ||
      os::text::contains(name, "..")) {
    return os::Value::object();
  }
  std::optional<std::filesystem::path> path;
  if (const char* dir = std::getenv("COURIER_SETTINGS_DIR"); dir && *dir) {
    std::filesystem::path candidate = std::filesystem::path(dir) / (name + ".json");
    if (std::filesystem::exists(candidate)) path = candidate;
  }
  if (!path) path = os::Bundle::mainBundle().pathForResource(name, "json", "settings");
  if (!path) return os::Value::object();
  // Deployment values do not change while the app runs: each file is read once. (The push client asks
  // for its route on every connection.)
  static std::mutex mutex;
  static std::map<std::string, os::Value> read;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = read.find(path->string());
  if (it != read.end()) return it->second;
  auto bytes = os::AppHome::readFile(*path);
  os::Value v = bytes ? os::parseJSON(*bytes) : os::Value();
  if (!v.is_object()) v = os::Value::object();
  read.emplace(path->string(), v);
  return v;
}
