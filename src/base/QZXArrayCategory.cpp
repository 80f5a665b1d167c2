/*
 * Prints, extends and prunes arrays held in an os::Value, passing over null objects and values of
 * the wrong kind without an error. The printing is installed as a hook at load time; the two safe
 * variants run the plain ones under a lock.
 */
#include "base/QZXArrayCategory.h"

#include "os/foundation/Format.h"

std::string qzx_arrayDescription(const os::Value& array) {
  if (!array.is_array()) return os::description(array);
  std::string out = os::format("( count = %lu;\n", static_cast<unsigned long>(array.size()));
  for (const auto& element : array) out += os::format("\t%@, \n", element);
  out += ")";
  return out;
}

void qzx_installArrayDescription() { os::setArrayDescriptionHook(qzx_arrayDescription); }

namespace {
// Installed when the library is loaded, as the module's other load-time hooks are.
[[maybe_unused]] const bool kArrayDescriptionInstalled = (qzx_installArrayDescription(), true);
}  // namespace

void qzx_addObject(os::Value& array, const os::Value& object) {
  if (object.is_null()) return;
  if (!array.is_null() && !array.is_array()) return;
  // A null value gets through the test above, and this push starts it as an array.
  array.push_back(object);
}

void qzx_removeObject(os::Value& array, const os::Value& object) {
  if (object.is_null() || !array.is_array()) return;
  os::Value kept = os::Value::array();
  for (auto& element : array) {
    // Drops each equal element, not just the first: [1, 2, 1] without 1 leaves [2].
    if (element != object) kept.push_back(std::move(element));
  }
  array = std::move(kept);
}

void qzx_safeAddObject(os::Value& array, const os::Value& object) {
  // The lock goes by the variable's address, so it holds off other safe calls on the same
  // variable, not the plain ones.
  os::synchronized(&array, [&] { qzx_addObject(array, object); });
}

void qzx_safeRemoveObject(os::Value& array, const os::Value& object) {
  os::synchronized(&array, [&] { qzx_removeObject(array, object); });
}
