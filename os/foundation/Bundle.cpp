#include "os/foundation/Bundle.h"

#include "os/foundation/AppHome.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <plist/plist.h>

namespace os {

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateSince1970 = 978307200.0;
constexpr const char* kDefaultTable = "Localizable";


// A name that stays inside its folder: no separators and no parent reference.
bool isPlainName(std::string_view s) {
  return s.find('/') == std::string_view::npos && s.find('\\') == std::string_view::npos &&
         s.find("..") == std::string_view::npos;
}

std::string base64(const char* data, uint64_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(((length + 2) / 3) * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  uint64_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (length - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (length - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Value convert(plist_t node, int depth) {
  // Binary plists can reference the same object from many places; a depth bound keeps a hostile
  // file from exhausting the stack.
  if (!node || depth > 512) return Value();
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      Value out = Value::object();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return out;
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        if (key) out[std::string(key)] = convert(item, depth + 1);
        std::free(key);
      }
      std::free(it);
      return out;
    }
    case PLIST_ARRAY: {
      Value out = Value::array();
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) out.push_back(convert(plist_array_get_item(node, i), depth + 1));
      return out;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t len = 0;
      const char* s = plist_get_string_ptr(node, &len);
      return s ? Value(std::string(s, len)) : Value(std::string());
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      // Negative integers are stored in two's complement; values above the signed range do not
      // occur in property lists written by the platform.
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      return Value(static_cast<int64_t>(v));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Value(kReferenceDateSince1970 + double(sec) + double(usec) / 1e6);
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      const char* d = plist_get_data_ptr(node, &len);
      return Value(d ? base64(d, len) : std::string());
    }
    case PLIST_UID: {
      uint64_t v = 0;
      plist_get_uid_val(node, &v);
      return Value(v);
    }
    default:
      return Value();
  }
}

}  // namespace

// ---- property lists ----

Value propertyListFromData(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return Value();
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return Value();
  Value out = convert(root, 0);
  plist_free(root);
  return out;
}

Value propertyListWithContentsOfFile(const std::filesystem::path& path) {
  auto bytes = AppHome::readFile(path);
  if (!bytes) return Value();
  return propertyListFromData(*bytes);
}

// ---- Bundle ----

Bundle& Bundle::mainBundle() {
  static std::shared_ptr<Bundle> main = [] {
    const char* env = std::getenv("COURIER_RESOURCES");
    std::filesystem::path root = (env && *env) ? std::filesystem::path(env)
                                               : std::filesystem::current_path() / "resources";
    return std::make_shared<Bundle>(root);
  }();
  return *main;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::filesystem::path& root) {
  return std::make_shared<Bundle>(root);
}

Bundle::Bundle(std::filesystem::path root) : root_(std::move(root)) {}

const Value& Bundle::infoDictionary() const {
  std::call_once(infoOnce_, [this] {
    info_ = Value::object();
    if (auto text = AppHome::readFile(root_ / "Info.json")) {
      bool ok = false;
      Value v = parseJSON(*text, &ok);
      if (ok && v.is_object()) info_ = std::move(v);
    }
  });
  return info_;
}

Value Bundle::infoValue(const std::string& key) const {
  const Value& info = infoDictionary();
  auto it = info.find(key);
  return it == info.end() ? Value() : *it;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  Value v = infoValue("CFBundleIdentifier");
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view type) const {
  return pathForResource(name, type, "");
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                             std::string_view subdirectory) const {
  if (name.empty() || !isPlainName(name) || !isPlainName(type) || !isPlainName(subdirectory)) return std::nullopt;
  std::string file(name);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  std::filesystem::path dir = subdirectory.empty() ? root_ : root_ / std::string(subdirectory);
  std::filesystem::path p = dir / file;
  std::error_code ec;
  if (!std::filesystem::exists(p, ec)) return std::nullopt;
  return p;
}

void Bundle::setPreferredLanguages(std::vector<std::string> languages) {
  std::lock_guard lock(mutex_);
  languages_ = std::move(languages);
}

std::vector<std::string> Bundle::preferredLanguages() const {
  std::vector<std::string> out;
  {
    std::lock_guard lock(mutex_);
    out = languages_;
  }
  Value dev = infoValue("CFBundleDevelopmentRegion");
  if (dev.is_string() && !dev.get<std::string>().empty()) out.push_back(dev.get<std::string>());
  return out;
}

const Value* Bundle::stringTable(const std::string& language, const std::string& table) const {
  // Caller holds mutex_.
  std::string cacheKey = language + "/" + table;
  auto it = tables_.find(cacheKey);
  if (it == tables_.end()) {
    std::optional<Value> loaded;
    if (auto text = AppHome::readFile(root_ / (language + ".lproj") / (table + ".json"))) {
      bool ok = false;
      Value v = parseJSON(*text, &ok);
      if (ok && v.is_object()) loaded = std::move(v);
    }
    it = tables_.emplace(cacheKey, std::move(loaded)).first;
  }
  return it->second ? &*it->second : nullptr;
}

std::string Bundle::localizedString(const std::string& key, const std::string& table) const {
  std::string tableName = table.empty() ? kDefaultTable : table;
  if (!isPlainName(tableName)) return key;
  std::vector<std::string> languages = preferredLanguages();
  std::lock_guard lock(mutex_);
  for (const std::string& language : languages) {
    // "zh-Hans-CN" -> "zh-Hans" -> "zh"
    std::string candidate = language;
    while (!candidate.empty()) {
      if (isPlainName(candidate)) {
        if (const Value* t = stringTable(candidate, tableName)) {
          auto entry = t->find(key);
          if (entry != t->end() && entry->is_string()) return entry->get<std::string>();
          return key;
        }
      }
      auto cut = candidate.find_last_of("-_");
      if (cut == std::string::npos) break;
      candidate.resize(cut);
    }
  }
  return key;
}

Value Bundle::propertyListForResource(std::string_view name, std::string_view type) const {
  auto p = pathForResource(name, type);
  if (!p) return Value();
  return propertyListWithContentsOfFile(*p);
}

}  // namespace os
