/*
 * Reads an app's resource folder: property lists, Info.json, resource paths and translated
 * strings. Property-list bytes are first screened for dictionary keys the library cannot take,
 * then parsed by it and copied into a Value tree, with a null Value standing for any failure. A
 * Bundle loads Info.json once on first use and keeps string tables after their first lookup. One
 * mutex guards the language list and the table cache, and the methods that take it must not be
 * called while it is held.
 */
#include "os/foundation/Bundle.h"

#include "os/foundation/AppHome.h"
#include "os/foundation/Encoding.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <vector>

#include <plist/plist.h>

namespace os {

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateSince1970 = 978307200.0;
constexpr const char* kDefaultTable = "Localizable";


// A name that stays inside its folder: no separators and no parent reference.
bool isPlainName(std::string_view s) {
  // Refuses ".." anywhere, so "a..b" is turned down as well. An empty string passes; callers that
  // need a name test for that themselves.
  return s.find('/') == std::string_view::npos && s.find('\\') == std::string_view::npos &&
         s.find("..") == std::string_view::npos;
}

// Copies a node and its children into a Value, so the result does not depend on the library's
// tree. Unknown types, and nodes deeper than the bound, become null.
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
        // A null item marks the end of the dictionary. The key is a copy that the caller owns, so
        // it is freed on this path and after each entry; the iterator is freed after the loop.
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
      // The length is passed along so that text after an embedded zero byte is kept.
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
      // Turns the date into seconds since 1970: a stored 0 with 500000 microseconds becomes
      // 978307200.5.
      return Value(kReferenceDateSince1970 + double(sec) + double(usec) / 1e6);
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      const char* d = plist_get_data_ptr(node, &len);
      // Bytes become base64 text, so the result alone does not tell them from an ordinary string.
      return Value(d ? base64Encode(std::string_view(d, len)) : std::string());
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

// Binary property lists: the property-list library stops the process (an assertion) when it hands
// out a dictionary key that holds U+0000. Such a file is refused before the library sees its keys:
// every key object of every dictionary is looked at once, with every read bounded by the input.
class BinaryPlistKeyCheck {
 public:
  // Holds only a view, so the bytes must outlive the check.
  explicit BinaryPlistKeyCheck(std::string_view b) : b_(b) {}

  // True when the input is a binary property list with a key holding U+0000, or one too broken to
  // walk (the library would refuse it too).
  bool refused() {
    // The smallest binary list is an 8-byte header plus a 32-byte trailer. Other input, such as an
    // XML list, is not refused here and goes on to the library.
    if (b_.size() < 8 + 32 || b_.substr(0, 6) != "bplist") return false;
    std::size_t t = b_.size() - 32;
    // Within the trailer, byte 6 gives the width of an offset, byte 7 the width of an object
    // reference, bytes 8 to 15 the object count and bytes 24 to 31 the position of the offset
    // table.
    offsetSize_ = byte(t + 6);
    refSize_ = byte(t + 7);
    auto count = uint(t + 8, 8);
    auto table = uint(t + 24, 8);
    if (offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8 || !count || !table) return true;
    // Dividing the room avoids the overflow that multiplying a huge count could cause. With the
    // trailer at 140, the table at 100 and 2-byte offsets, at most 20 objects fit.
    if (*table > t || *count > (t - *table) / offsetSize_) return true;
    count_ = *count;
    table_ = *table;
    // The count is already bounded by the input's size here, so a forged number cannot ask for a
    // huge allocation.
    keyState_.assign(count_, 0);
    for (uint64_t i = 0; i < count_; ++i) {
      auto at = objectOffset(i);
      if (!at) return true;
      // The upper four bits of the marker give the type, and 0xD is a dictionary. All objects are
      // scanned, whether or not the root reaches them.
      if ((byte(*at) >> 4) != 0xD) continue;
      std::size_t next = *at + 1;
      auto n = length(*at, next);
      // A dictionary lists all its key references first and the values after them, so only the
      // first n references are read.
      if (!n || *n > (b_.size() - next) / refSize_) return true;
      for (uint64_t k = 0; k < *n; ++k) {
        auto ref = uint(next + k * refSize_, refSize_);
        if (!ref || *ref >= count_) return true;
        // The verdict is remembered per object, so a long key shared by many dictionaries is
        // searched once.
        if (keyState_[*ref] == 0) keyState_[*ref] = keyHoldsNul(*ref) ? 2 : 1;
        if (keyState_[*ref] == 2) return true;
      }
    }
    return false;
  }

 private:
  unsigned byte(std::size_t at) const { return at < b_.size() ? static_cast<unsigned char>(b_[at]) : 0; }
  std::optional<uint64_t> uint(std::size_t at, std::size_t n) const {
    // The order of the tests matters: the subtraction is reached only when at is within the input,
    // so it cannot wrap below zero.
    if (n > 8 || at > b_.size() || n > b_.size() - at) return std::nullopt;
    uint64_t v = 0;
    // Numbers are big-endian: the bytes 01 02 give 258.
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | byte(at + i);
    return v;
  }
  std::optional<std::size_t> objectOffset(uint64_t i) const {
    auto at = uint(static_cast<std::size_t>(table_ + i * offsetSize_), offsetSize_);
    // An object must start before the trailer. refused() has made sure that there are at least 32
    // bytes to subtract.
    if (!at || *at >= b_.size() - 32) return std::nullopt;
    return static_cast<std::size_t>(*at);
  }
  // The element count of the object whose marker is at `at`; `next` moves past a long count.
  std::optional<uint64_t> length(std::size_t at, std::size_t& next) const {
    // A low half below 15 is the count itself, as in 0xD3 for three pairs. 15 means that an
    // integer object follows: DF 10 14 has a one-byte count of 20, and next ends up three bytes
    // after the marker.
    unsigned info = byte(at) & 0xF;
    if (info != 0xF) return info;
    unsigned marker = byte(at + 1);
    // The low half of the integer marker is a power of two, so up to 3 allows 1, 2, 4 or 8 bytes.
    if ((marker >> 4) != 0x1 || (marker & 0xF) > 3) return std::nullopt;
    std::size_t n = std::size_t(1) << (marker & 0xF);
    auto v = uint(at + 2, n);
    next = at + 2 + n;
    return v;
  }
  // Answers true also for a key that cannot be read within the input, which makes the caller
  // refuse the whole list.
  bool keyHoldsNul(uint64_t object) const {
    auto at = objectOffset(object);
    if (!at) return true;
    unsigned type = byte(*at) >> 4;
    if (type != 0x5 && type != 0x6 && type != 0x7) return false;  // not a text: the library refuses it
    std::size_t next = *at + 1;
    auto n = length(*at, next);
    // Type 6 is UTF-16 and its length counts two-byte units; the other two text types count bytes.
    std::size_t unit = type == 0x6 ? 2 : 1;
    if (!n || *n > (b_.size() - next) / unit) return true;
    std::string_view text = b_.substr(next, static_cast<std::size_t>(*n) * unit);
    if (unit == 1) return text.find('\0') != std::string_view::npos;
    // Moves in whole units, because zero bytes of neighbouring characters may touch: 01 00 00 41
    // is U+0100 and U+0041 and holds no U+0000.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
      if (text[i] == 0 && text[i + 1] == 0) return true;
    }
    return false;
  }

  std::string_view b_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  uint64_t count_ = 0;
  uint64_t table_ = 0;
  std::vector<unsigned char> keyState_;  // per object: 0 not looked at, 1 fine, 2 holds U+0000
};

}  // namespace

// ---- property lists ----

Value propertyListFromData(std::string_view bytes) {
  // The library is given the length as 32 bits, so larger input would be cut short by the cast.
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return Value();
  // Has to run before plist_from_memory, since afterwards the library may already have met the bad
  // key.
  if (BinaryPlistKeyCheck(bytes).refused()) return Value();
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
  // Set up once, on the first call: later changes to COURIER_RESOURCES or the working directory
  // have no effect.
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
  // Concurrent first callers wait for one load. info_ is not written again afterwards, so the
  // returned reference can be read without a lock. A missing or malformed file leaves an empty
  // object and is not tried again.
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

// Gives a copy, or null when the key is absent.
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
  // All three parts must be plain names, so subdirectory can be one folder directly below the root
  // but not a nested path.
  if (name.empty() || !isPlainName(name) || !isPlainName(type) || !isPlainName(subdirectory)) return std::nullopt;
  std::string file(name);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  std::filesystem::path dir = subdirectory.empty() ? root_ : root_ / std::string(subdirectory);
  std::filesystem::path p = dir / file;
  std::error_code ec;
  // Any existing entry will do, a folder included.
  if (!std::filesystem::exists(p, ec)) return std::nullopt;
  return p;
}

void Bundle::setPreferredLanguages(std::vector<std::string> languages) {
  // The cached tables can stay, as they are filed by language and not by the order of preference.
  std::lock_guard lock(mutex_);
  languages_ = std::move(languages);
}

std::vector<std::string> Bundle::preferredLanguages() const {
  std::vector<std::string> out;
  {
    std::lock_guard lock(mutex_);
    out = languages_;
  }
  // The development region comes last, as the fallback when no preferred language has a table. It
  // is read after the lock is released, so loading Info.json does not hold up other callers.
  Value dev = infoValue("CFBundleDevelopmentRegion");
  if (dev.is_string() && !dev.get<std::string>().empty()) out.push_back(dev.get<std::string>());
  return out;
}

// Returns null when the language has no usable table.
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
    // A failed load is stored too, as an empty optional, so a missing file is looked for once and
    // not on each lookup.
    it = tables_.emplace(cacheKey, std::move(loaded)).first;
  }
  return it->second ? &*it->second : nullptr;
}

std::string Bundle::localizedString(const std::string& key, const std::string& table) const {
  std::string tableName = table.empty() ? kDefaultTable : table;
  if (!isPlainName(tableName)) return key;
  // Must be fetched before the lock below, since preferredLanguages takes the same mutex and would
  // lock it twice on one thread.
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
          // The first table found decides, even when it lacks the key: the key itself is returned
          // and neither a shorter tag nor the next language is tried.
          return key;
        }
      }
      auto cut = candidate.find_last_of("-_");
      // No separator is left, so this language is used up and the next one gets its turn.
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
