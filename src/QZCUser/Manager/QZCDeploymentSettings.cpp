#include "QZCUser/Manager/QZCDeploymentSettings.h"

#include <cstdlib>
#include <filesystem>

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
  auto bytes = os::AppHome::readFile(*path);
  if (!bytes) return os::Value::object();
  os::Value v = os::parseJSON(*bytes);
  return v.is_object() ? v : os::Value::object();
}
