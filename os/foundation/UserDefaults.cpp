#include "os/foundation/UserDefaults.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "os/foundation/AppHome.h"
#include "os/foundation/Clock.h"

namespace os {

namespace fs = std::filesystem;

namespace {

// Where reports of damaged stores go; those made before anyone listens wait for the first listener.
struct DamageReports {
  std::mutex mutex;
  std::function<void(const std::string&)> reporter;
  std::vector<std::string> waiting;
};

DamageReports& damageReports() {
  static auto* r = new DamageReports();
  return *r;
}

void reportDamage(const std::string& text) {
  DamageReports& r = damageReports();
  std::function<void(const std::string&)> reporter;
  {
    std::lock_guard<std::mutex> l(r.mutex);
    if (!r.reporter) {
      r.waiting.push_back(text);
      return;
    }
    reporter = r.reporter;
  }
  reporter(text);
}

// A name for the damaged file's copy that its content gives (so one damage is kept aside once).
std::string damagedCopyName(const fs::path& path, std::string_view bytes) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static const char* const kHex = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
  return path.filename().string() + ".damaged-" + hex;
}

// Whether `name` is a copy kept aside of the store file named `store` (any store when empty).
bool isCopyKeptAside(const std::string& name, const std::string& store) {
  for (const char* mark : {".damaged-", ".unreadable-"}) {
    auto at = name.find(mark);
    if (at == std::string::npos || at == 0) continue;
    std::string of = name.substr(0, at);
    if (store.empty() ? of.size() > 5 && of.compare(of.size() - 5, 5, ".json") == 0 : of == store) return true;
  }
  return false;
}

// Keeps the newest UserDefaults::kCopiesKeptAside copies of the store at `path`; the older go.
void trimCopiesKeptAside(const fs::path& path) {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> copies;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!isCopyKeptAside(it->path().filename().string(), path.filename().string())) continue;
    std::error_code tec;
    auto at = fs::last_write_time(it->path(), tec);
    copies.emplace_back(tec ? fs::file_time_type::min() : at, it->path());
  }
  if (copies.size() <= static_cast<std::size_t>(UserDefaults::kCopiesKeptAside)) return;
  std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a > b; });  // newest first
  for (std::size_t i = UserDefaults::kCopiesKeptAside; i < copies.size(); ++i) AppHome::removeItem(copies[i].second);
}

}  // namespace

struct UserDefaults::Store {
  explicit Store(fs::path p) : path(std::move(p)) {
    auto bytes = AppHome::readFile(path);
    if (!bytes) {
      if (AppHome::fileExists(path)) keepUnreadableAside();
      return;
    }
    std::vector<std::string> dropped;
    bool whole = false;
    values = readableStore(*bytes, &dropped, &whole);
    if (whole) return;
    // Kept aside as it was, before anything is written over it; the keys that read are kept, and the
    // store is written from them at the next synchronize. Should the copy fail, the file is never
    // written over.
    fs::path copy = path.parent_path() / damagedCopyName(path, *bytes);
    std::error_code ec;
    bool kept = fs::is_regular_file(copy, ec) || AppHome::writeFileAtomically(copy, *bytes);
    // The newest copy, the same damage seen again included: the trim never takes it. (Its time is set
    // from the clock, finer than the file system's own stamps of writes in quick succession.)
    if (kept) {
      fs::last_write_time(copy, fs::file_time_type::clock::now(), ec);
      trimCopiesKeptAside(path);
    }
    std::string droppedText;
    for (const auto& key : dropped) droppedText += (droppedText.empty() ? "" : ", ") + key;
    reports.push_back("the store " + path.filename().string() + " did not read whole: " + std::to_string(values.size()) +
                 " keys read, left out: " + (droppedText.empty() ? "nothing" : droppedText) +
                 (kept ? "; the file is kept as " + copy.filename().string()
                       : "; it could not be kept aside, so it is not written over"));
    writable = kept;
    dirty = kept;
  }

  // A file that cannot even be read: moved aside, so nothing is written over it; an empty store stands
  // in its place (and never writes where it could not move it).
  void keepUnreadableAside() {
    fs::path aside = path;
    aside += ".unreadable-" + std::to_string(static_cast<long long>(Date::now().timeIntervalSince1970() * 1000));
    std::error_code ec;
    fs::rename(path, aside, ec);
    writable = !ec;
    if (!ec) {
      std::error_code tec;
      fs::last_write_time(aside, fs::file_time_type::clock::now(), tec);
      trimCopiesKeptAside(path);
    }
    reports.push_back("the store " + path.filename().string() + " cannot be read" +
                 (ec ? "; it could not be moved aside (" + ec.message() + "), so it is not written over"
                     : "; it is kept as " + aside.filename().string()));
  }

  const fs::path path;
  mutable std::mutex mutex;
  Value values = Value::object();
  bool dirty = false;
  bool writable = true;   // false: a damaged file that could not be kept aside is never written over
  std::vector<std::string> reports;  // what the reading found, reported once the store is registered
  std::mutex writeMutex;  // one write at a time, each with the latest values

  bool synchronize() {
    std::lock_guard<std::mutex> w(writeMutex);
    Value snapshot;
    {
      std::lock_guard<std::mutex> l(mutex);
      if (!dirty) return true;
      if (!writable) return false;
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
  std::vector<std::string> reports;
  std::shared_ptr<Store> s;
  {
    std::lock_guard<std::mutex> l(r.mutex);
    auto it = r.stores.find(path);
    if (it != r.stores.end()) return it->second;
    s = std::make_shared<Store>(path);
    reports.swap(s->reports);
    r.stores.emplace(path, s);
  }
  // Reported with no lock held: the reporter may use the stores itself.
  for (const auto& text : reports) reportDamage(text);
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

int UserDefaults::removeCopiesKeptAside() {
  const fs::path folder = fs::path(filePathForSuite({})).parent_path();
  std::vector<fs::path> copies;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (isCopyKeptAside(it->path().filename().string(), {})) copies.push_back(it->path());
  }
  int removed = 0;
  for (const auto& p : copies) removed += AppHome::removeItem(p) ? 1 : 0;
  return removed;
}

void UserDefaults::setDamageReporter(std::function<void(const std::string&)> reporter) {
  DamageReports& r = damageReports();
  std::vector<std::string> waiting;
  {
    std::lock_guard<std::mutex> l(r.mutex);
    r.reporter = reporter;
    if (reporter) waiting.swap(r.waiting);
  }
  for (const auto& text : waiting) reporter(text);
}

namespace {

// A tolerant reading of a store's text, a top-level pair at a time: each pair's extent is found by
// its brackets and quotes alone, then its key and value are read as JSON on their own.
class StoreTextReader {
 public:
  explicit StoreTextReader(std::string_view text) : t_(text) {}

  Value read(std::vector<std::string>* dropped, bool* whole) {
    Value out = Value::object();
    bool clean = true;
    auto drop = [&](std::string what) {
      clean = false;
      if (dropped) dropped->push_back(std::move(what));
    };
    skipSpace();
    if (at() != '{') {
      drop("(the whole file: not a dictionary)");
      if (whole) *whole = false;
      return out;
    }
    ++i_;
    bool closed = false;
    while (true) {
      skipSpace();
      if (at() == '}') {
        ++i_;
        closed = true;
        break;
      }
      if (at() != '"') break;
      std::size_t keyStart = i_;
      if (!skipString()) {
        drop("(a key cut off)");
        break;
      }
      bool keyOk = false;
      Value key = parseJSON(t_.substr(keyStart, i_ - keyStart), &keyOk);
      std::string name = keyOk && key.is_string() ? key.get<std::string>() : std::string("(a key that does not read)");
      skipSpace();
      if (at() != ':') {
        drop(name);
        break;
      }
      ++i_;
      skipSpace();
      std::size_t valueStart = i_;
      if (!skipValue()) {
        drop(name + " (cut off)");
        break;
      }
      bool valueOk = false;
      std::string_view valueText = t_.substr(valueStart, i_ - valueStart);
      // (The parser takes a NUL byte for the end of a bare word: a value holding one does not read.)
      Value value = valueText.find('\0') == std::string_view::npos ? parseJSON(valueText, &valueOk) : Value();
      if (keyOk && key.is_string() && valueOk) {
        out[name] = std::move(value);  // a later pair of the same key wins, as a whole reading has it
      } else {
        drop(name);
      }
      skipSpace();
      if (at() == ',') {
        ++i_;
        continue;
      }
      if (at() == '}') {
        ++i_;
        closed = true;
        break;
      }
      break;
    }
    if (!closed) {
      if (clean) drop("(the end of the file)");
    } else {
      skipSpace();
      if (i_ < t_.size()) drop("(what follows the dictionary)");
    }
    if (whole) *whole = clean;
    return out;
  }

 private:
  std::string_view t_;
  std::size_t i_ = 0;

  char at() const { return i_ < t_.size() ? t_[i_] : '\0'; }
  void skipSpace() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
  }
  // From an opening quote to just past its closing one; false at the end of the text.
  bool skipString() {
    ++i_;
    while (i_ < t_.size()) {
      char c = t_[i_++];
      if (c == '\\') {
        ++i_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }
  // One value: a text, a bracketed value (to its matching bracket) or a bare word; false at the end of
  // the text before the value ends.
  bool skipValue() {
    if (at() == '"') return skipString();
    if (at() == '{' || at() == '[') {
      std::size_t depth = 0;
      while (i_ < t_.size()) {
        char c = t_[i_];
        if (c == '"') {
          if (!skipString()) return false;
          continue;
        }
        ++i_;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return true;
      }
      return false;
    }
    std::size_t start = i_;
    while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ' ' && t_[i_] != '\n' && t_[i_] != '\r' &&
           t_[i_] != '\t') {
      ++i_;
    }
    return i_ > start && i_ < t_.size();
  }
};

}  // namespace

Value UserDefaults::readableStore(std::string_view text, std::vector<std::string>* dropped, bool* whole) {
  // The usual case first: the whole text reads as a dictionary.
  bool ok = false;
  Value v = parseJSON(text, &ok);
  if (ok && v.is_object()) {
    if (whole) *whole = true;
    return v;
  }
  bool readWhole = false;
  Value kept = StoreTextReader(text).read(dropped, &readWhole);
  // Every pair read, yet the whole did not: what lies between them does not read.
  if (readWhole && dropped) dropped->push_back("(what lies between the pairs)");
  if (whole) *whole = false;
  return kept;
}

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
