/*
 * Guarded list and dictionary operations on os::Value. Each one checks the container's kind, the
 * index and the object before it touches anything, and otherwise returns without a sign of
 * refusal.
 */
#include "shell/Utils/Category/DWKSafeCategory.h"

// A null stored in the list comes back as a present null Value; only a bad index or a non-list
// gives nullopt.
std::optional<os::Value> dwk_safeObjectAtIndex(const os::Value& list, size_t index) {
  if (!list.is_array() || index >= list.size()) return std::nullopt;
  return list[index];
}

void dwk_safeAddObject(os::Value& list, const std::optional<os::Value>& object) {
  if (list.is_array() && !dwk_detail::isNil(object)) list.push_back(*object);
}

void dwk_safeInsertObject(os::Value& list, const std::optional<os::Value>& object, size_t index) {
  // The index may equal the size, which appends: with three elements 3 is accepted and 4 is
  // refused.
  if (list.is_array() && !dwk_detail::isNil(object) && index <= list.size())
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), *object);
}

void dwk_safeRemoveLastObject(os::Value& list) {
  if (list.is_array() && !list.empty()) list.erase(list.size() - 1);
}

void dwk_safeRemoveObjectAtIndex(os::Value& list, size_t index) {
  if (list.is_array() && index < list.size()) list.erase(index);
}

void dwk_safeReplaceObjectAtIndex(os::Value& list, size_t index, const std::optional<os::Value>& object) {
  if (list.is_array() && !dwk_detail::isNil(object) && index < list.size()) list[index] = *object;
}

void dwk_safeRmoveObjectForKey(os::Value& dictionary, const std::optional<std::string>& key) {
  if (key && dictionary.is_object()) dictionary.erase(*key);
}

void dwk_safeSetObject(os::Value& dictionary, const std::optional<os::Value>& object,
                       const std::optional<std::string>& key) {
  if (!key || dwk_detail::isNil(object)) return;
  // A null Value turns into a dictionary on its first set; a list, string or number is left as it
  // is.
  if (dictionary.is_null()) dictionary = os::Value::object();
  if (dictionary.is_object()) dictionary[*key] = *object;
}

void dwk_safeSetValue(os::Value& dictionary, const std::optional<os::Value>& value,
                      const std::optional<std::string>& key) {
  if (!key) return;
  // A null Value counts as absent here, so null is never stored and removes the key instead.
  if (dwk_detail::isNil(value)) return dwk_safeRmoveObjectForKey(dictionary, key);
  dwk_safeSetObject(dictionary, value, key);
}
