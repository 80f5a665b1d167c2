#pragma once
// Dictionaries of the module: their printed form, and nil-safe filling.
//
// The printed form of every dictionary in the process (what "%@" shows for a dictionary, so that
// logged dictionaries show their Chinese text as it is) is
//   "{\n" then "\t\"<key>\" = <value>;\n" per entry in ascending key order, then "}"
// with nested dictionaries in the same form, not indented further. It is installed as the dictionary
// printer of os::Value when the module's base library is loaded, and again by
// qzx_installDictionaryDescription().
#include <optional>
#include <string>

#include "os/foundation/Value.h"

std::string qzx_dictionaryDescription(const os::Value& dictionary);
// Makes qzx_dictionaryDescription the printed form of every dictionary. Idempotent.
void qzx_installDictionaryDescription();

// Sets `dictionary[key] = object` only when both are present: an absent (null) object or an absent
// key changes nothing (an existing entry stays). A receiver that is absent becomes a dictionary; one
// that is not a dictionary is left alone.
void qzx_setObject(os::Value& dictionary, const os::Value& object, const std::optional<std::string>& key);
template <class T>
void qzx_setObject(os::Value& dictionary, const std::optional<T>& object, const std::optional<std::string>& key) {
  if (object) qzx_setObject(dictionary, os::Value(*object), key);
}
// Removes the entry; an absent key does nothing.
void qzx_removeObjectForKey(os::Value& dictionary, const std::optional<std::string>& key);

// The same while holding the dictionary's own recursive lock (os::synchronized on the dictionary),
// so they exclude each other and any other code synchronising on the same dictionary.
void qzx_safeSetObject(os::Value& dictionary, const os::Value& object, const std::optional<std::string>& key);
template <class T>
void qzx_safeSetObject(os::Value& dictionary, const std::optional<T>& object,
                       const std::optional<std::string>& key) {
  if (object) qzx_safeSetObject(dictionary, os::Value(*object), key);
}
void qzx_safeRemoveObjectForKey(os::Value& dictionary, const std::optional<std::string>& key);
