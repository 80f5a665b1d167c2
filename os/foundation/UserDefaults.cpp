#include "os/foundation/UserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "os/foundation/AppHome.h"

namespace os {

namespace fs = std::filesystem;

struct UserDefaults::Store {
  explicit Store(fs::path p) : path(std::move(p)) {
    if (auto bytes = AppHome::readFile(path)) {
      bool ok = false;
      Value v = parseJSON(*bytes, &ok);
      if (ok && v.is_object()) values = std::move(v);  // an unreadable file reads as an empty store
    }
  }

  const fs::path path;
  mutable std::mutex mutex;
  Value values = Value::object();
  bool dirty = false;
  std::mutex writeMutex;  // one write at a time, each with the latest values

  bool synchronize() {
    std::lock_guard<std::mutex> w(writeMutex);
    Value snapshot;
    {
      std::lock_guard<std::mutex> l(mutex);
      if (!dirty) return true;
      snapshot = values;
      dirty = false;
    }
    std::string bytes = snapshot.dump(2, ' ', false, Value::error_handler_t::replace) + "\n";
    bool ok = AppHome::createDirectory(path.parent_path()) && AppHome::writeFileAtomically(path, bytes);
    if (!ok) {
      std::lock_guard<std::mutex> l(mutex);
      dirty = true;  // try again at the next synchronize
    }
    return ok;
  }
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<UserDefaults::Store>, std::less<>> stores;
  std::optional<std::string> standardName;  // set by setStandardSuiteName or read from Info.json
};

Registry& registry() {
  static auto* r = new Registry();  // outlives every static that might still use defaults at exit
  return *r;
}

std::string bundleIdentifier() {
  if (const char* res = std::getenv("COURIER_RESOURCES"); res && *res) {
    if (auto bytes = AppHome::readFile(fs::path(res) / "Info.json")) {
      Value info = parseJSON(*bytes);
      if (auto id = optionalString(info, "CFBundleIdentifier"); id && !id->empty()) return *id;
    }
  }
  return "courier";
}

// A suite name that can serve as a file name: path separators and leading dots would place the file
// elsewhere, so they are replaced.
std::string fileNameFor(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (name.empty() || name[0] == '.') name = "_" + name;
  return name + ".json";
}

}  // namespace

std::string UserDefaults::standardSuiteName() {
  Registry& r = registry();
  std::lock_guard<std::mutex> l(r.mutex);
  if (!r.standardName) r.standardName = bundleIdentifier();
  return *r.standardName;
}

void UserDefaults::setStandardSuiteName(std::string name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> l(r.mutex);
  if (name.empty()) {
    r.standardName.reset();
  } else {
    r.standardName = std::move(name);
  }
}

std::string UserDefaults::filePathForSuite(const std::string& suiteName) {
  const std::string& name = suiteName.empty() ? standardSuiteName() : suiteName;
  return (AppHome::root() / "Library" / "Preferences" / fileNameFor(name)).string();
}

UserDefaults& UserDefaults::standardUserDefaults() {
  static UserDefaults* standard = new UserDefaults();
  return *standard;
}

UserDefaults::UserDefaults(std::string suiteName) : suite_(std::move(suiteName)) { store(); }

std::shared_ptr<UserDefaults::Store> UserDefaults::store() const {
  std::string path = filePathForSuite(suite_);
  Registry& r = registry();
  std::lock_guard<std::mutex> l(r.mutex);
  auto it = r.stores.find(path);
  if (it != r.stores.end()) return it->second;
  auto s = std::make_shared<Store>(path);
  r.stores.emplace(path, s);
  return s;
}

Value UserDefaults::objectForKey(const std::string& key) const {
  auto s = store();
  std::lock_guard<std::mutex> l(s->mutex);
  auto it = s->values.find(key);
  return it == s->values.end() ? Value() : *it;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return stringValue(v);
  return std::nullopt;
}

long long UserDefaults::integerForKey(const std::string& key) const { return longLongValue(objectForKey(key)); }
bool UserDefaults::boolForKey(const std::string& key) const { return boolValue(objectForKey(key)); }
double UserDefaults::doubleForKey(const std::string& key) const { return doubleValue(objectForKey(key)); }

Value UserDefaults::arrayForKey(const std::string& key) const {
  Value v = objectForKey(key);
  return v.is_array() ? v : Value();
}

Value UserDefaults::dictionaryForKey(const std::string& key) const {
  Value v = objectForKey(key);
  return v.is_object() ? v : Value();
}

void UserDefaults::setObject(const Value& value, const std::string& key) {
  if (value.is_null()) {
    removeObjectForKey(key);
    return;
  }
  auto s = store();
  std::lock_guard<std::mutex> l(s->mutex);
  s->values[key] = value;
  s->dirty = true;
}

void UserDefaults::setInteger(long long value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setBool(bool value, const std::string& key) { setObject(Value(value), key); }
void UserDefaults::setDouble(double value, const std::string& key) { setObject(Value(value), key); }

void UserDefaults::removeObjectForKey(const std::string& key) {
  auto s = store();
  std::lock_guard<std::mutex> l(s->mutex);
  if (s->values.erase(key) > 0) s->dirty = true;
}

Value UserDefaults::dictionaryRepresentation() const {
  auto s = store();
  std::lock_guard<std::mutex> l(s->mutex);
  return s->values;
}

bool UserDefaults::synchronize() { return store()->synchronize(); }

void UserDefaults::resetStandardUserDefaults() {
  Registry& r = registry();
  std::map<std::string, std::shared_ptr<Store>, std::less<>> stores;
  {
    std::lock_guard<std::mutex> l(r.mutex);
    stores.swap(r.stores);
  }
  for (auto& [path, s] : stores) s->synchronize();
}

}  // namespace os
