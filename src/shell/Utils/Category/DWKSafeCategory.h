#pragma once
// Container operations that refuse out-of-range indexes and absent objects (NSArray(Safe),
// NSMutableArray(Safe), NSMutableDictionary(Safe)); a refused call does nothing and reports
// nothing. They work on os::Value lists and dictionaries (absent = std::nullopt or a null Value) and
// on std::vector of shared pointers or optionals (absent = nullptr / std::nullopt). Main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Value.h"

namespace dwk_detail {
template <class T>
bool isNil(const T&) { return false; }
template <class T>
bool isNil(const std::shared_ptr<T>& p) { return p == nullptr; }
template <class T>
bool isNil(const std::optional<T>& o) { return !o.has_value(); }
inline bool isNil(const os::Value& v) { return v.is_null(); }
inline bool isNil(const std::optional<os::Value>& v) { return !v || v->is_null(); }
}  // namespace dwk_detail

// ---- Lists ----
template <class T>
std::optional<T> dwk_safeObjectAtIndex(const std::vector<T>& list, size_t index) {
  if (index >= list.size()) return std::nullopt;
  return list[index];
}
template <class T, class U>
void dwk_safeAddObject(std::vector<T>& list, const U& object) {
  if (!dwk_detail::isNil(object)) list.push_back(object);
}
template <class T, class U>
void dwk_safeInsertObject(std::vector<T>& list, const U& object, size_t index) {
  if (!dwk_detail::isNil(object) && index <= list.size()) list.insert(list.begin() + index, object);
}
template <class T>
void dwk_safeRemoveLastObject(std::vector<T>& list) {
  if (!list.empty()) list.pop_back();
}
template <class T>
void dwk_safeRemoveObjectAtIndex(std::vector<T>& list, size_t index) {
  if (index < list.size()) list.erase(list.begin() + index);
}
template <class T, class U>
void dwk_safeReplaceObjectAtIndex(std::vector<T>& list, size_t index, const U& object) {
  if (!dwk_detail::isNil(object) && index < list.size()) list[index] = object;
}

// Value lists: a Value that is not an array is left alone.
std::optional<os::Value> dwk_safeObjectAtIndex(const os::Value& list, size_t index);
void dwk_safeAddObject(os::Value& list, const std::optional<os::Value>& object);
void dwk_safeInsertObject(os::Value& list, const std::optional<os::Value>& object, size_t index);
void dwk_safeRemoveLastObject(os::Value& list);
void dwk_safeRemoveObjectAtIndex(os::Value& list, size_t index);
void dwk_safeReplaceObjectAtIndex(os::Value& list, size_t index, const std::optional<os::Value>& object);

// ---- Dictionaries (os::Value objects) ----
void dwk_safeRmoveObjectForKey(os::Value& dictionary, const std::optional<std::string>& key);
// Sets when both object and key are present.
void dwk_safeSetObject(os::Value& dictionary, const std::optional<os::Value>& object,
                       const std::optional<std::string>& key);
// With a key: a present value is stored, an absent one removes the entry.
void dwk_safeSetValue(os::Value& dictionary, const std::optional<os::Value>& value,
                      const std::optional<std::string>& key);
