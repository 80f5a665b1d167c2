/*
 * Finds the extra CA file, asking the environment first and the settings file second. The setting
 * read from the file is cached under a mutex with the path and generation it belongs to.
 * reloadSettings() only raises the counter; the next settings file lookup does the reading.
 */
#include "os/net/NetSettings.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "os/foundation/AppHome.h"
#include "os/foundation/Value.h"

namespace os::net {

namespace {

std::atomic<std::uint64_t> generation{1};

struct SettingsCache {
  std::mutex mutex;
  std::filesystem::path file;  // the settings file read last
  // Differs from the counter's starting 1, so the first lookup reads the file.
  std::uint64_t generation = 0;
  std::optional<std::filesystem::path> caFile;
};

SettingsCache& cache() {
  static SettingsCache c;
  return c;
}

std::optional<std::filesystem::path> readCAFileSetting(const std::filesystem::path& file) {
  auto text = AppHome::readFile(file);
  if (!text) return std::nullopt;
  bool ok = false;
  Value settings = parseJSON(*text, &ok);
  if (!ok) return std::nullopt;
  auto ca = optionalString(settings, "caFile");
  if (!ca || ca->empty()) return std::nullopt;
  std::filesystem::path p(*ca);
  // With /app/Library/net.json, "ca.pem" becomes /app/Library/ca.pem.
  if (p.is_relative()) p = file.parent_path() / p;
  return p;
}

}  // namespace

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
  // Taken before the file is read: a reload during the read leaves an older number in the cache,
  // so the next lookup reads again.
  auto now = generation.load();
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.generation != now || c.file != file) {
    c.caFile = readCAFileSetting(file);
    c.file = file;
    c.generation = now;
  }
  return c.caFile;
}

void reloadSettings() { ++generation; }

std::uint64_t settingsGeneration() { return generation.load(); }

}  // namespace os::net
