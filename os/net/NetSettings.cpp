#include "os/net/NetSettings.h"

#include <cstdlib>

#include "os/foundation/AppHome.h"
#include "os/foundation/Value.h"

namespace os::net {

std::filesystem::path settingsFilePath() { return AppHome::root() / "Library" / "net.json"; }

std::optional<std::filesystem::path> extraCAFile() {
  if (auto fromEnvironment = extraCAFileFromEnvironment()) return fromEnvironment;
  return extraCAFileFromSettingsFile();
}

std::optional<std::filesystem::path> extraCAFileFromEnvironment() {
  if (const char* env = std::getenv("COURIER_CA_FILE"); env && *env) return std::filesystem::path(env);
  return std::nullopt;
}

std::optional<std::filesystem::path> extraCAFileFromSettingsFile() {
  auto file = settingsFilePath();
  auto text = AppHome::readFile(file);
  if (!text) return std::nullopt;
  bool ok = false;
  Value settings = parseJSON(*text, &ok);
  if (!ok) return std::nullopt;
  auto ca = optionalString(settings, "caFile");
  if (!ca || ca->empty()) return std::nullopt;
  std::filesystem::path p(*ca);
  if (p.is_relative()) p = file.parent_path() / p;
  return p;
}

}  // namespace os::net
