/*
 * Prints dictionaries in the module's own form and edits them without failing on absent keys or
 * wrong types. The printer is hooked into os::Value at load, and the locked variants run the plain
 * ones under os::synchronized.
 */
#include "base/QZXDictionaryCategory.h"

#include "os/foundation/RunLoop.h"

std::string qzx_dictionaryDescription(const os::Value& dictionary) {
  // Only other values may go back to os::description here; a dictionary would return through the
  // installed hook without end.
  if (!dictionary.is_object()) return os::description(dictionary);
  std::string out = "{\n";
  for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
    out += "\t\"" + it.key() + "\" = " + os::description(it.value()) + ";\n";
  }
  out += "}";
  return out;
}

void qzx_installDictionaryDescription() { os::setDictionaryDescriptionHook(qzx_dictionaryDescription); }

namespace {
// Installed when the library is loaded, as the module's other load-time hooks are.
[[maybe_unused]] const bool kDictionaryDescriptionInstalled = (qzx_installDictionaryDescription(), true);
}  // namespace

void qzx_setObject(os::Value& dictionary, const os::Value& object, const std::optional<std::string>& key) {
  if (object.is_null() || !key) return;
  // Indexing by key turns a null value into a dictionary, but is an error on an array or a number.
  if (!dictionary.is_null() && !dictionary.is_object()) return;
  dictionary[*key] = object;
}

void qzx_removeObjectForKey(os::Value& dictionary, const std::optional<std::string>& key) {
  if (!key || !dictionary.is_object()) return;
  dictionary.erase(*key);
}

void qzx_safeSetObject(os::Value& dictionary, const os::Value& object, const std::optional<std::string>& key) {
  os::synchronized(&dictionary, [&] { qzx_setObject(dictionary, object, key); });
}

void qzx_safeRemoveObjectForKey(os::Value& dictionary, const std::optional<std::string>& key) {
  os::synchronized(&dictionary, [&] { qzx_removeObjectForKey(dictionary, key); });
}
