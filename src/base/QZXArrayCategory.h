#pragma once
// Arrays of the module: their printed form, and additions and removals that tolerate an absent object.
//
// The printed form of every array in the process (what "%@" shows for an array) is
//   "( count = <n>;\n" then "\t<element>, \n" per element in order, then ")"
// installed as the array printer of os::Value when the module's base library is loaded, and again by
// qzx_installArrayDescription().
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "os/foundation/RunLoop.h"
#include "os/foundation/Value.h"

// The printed form of an array value (for any other value: its ordinary description).
std::string qzx_arrayDescription(const os::Value& array);
// Makes qzx_arrayDescription the printed form of every array. Idempotent.
void qzx_installArrayDescription();

// Appends `object`; an absent (null) object leaves the array unchanged. A receiver that is absent
// becomes an array; a receiver that is not an array is left alone.
void qzx_addObject(os::Value& array, const os::Value& object);
// Removes every element equal to `object`; an absent object leaves the array unchanged.
void qzx_removeObject(os::Value& array, const os::Value& object);
// The same while holding the array's own lock (os::synchronized on the array).
void qzx_safeAddObject(os::Value& array, const os::Value& object);
void qzx_safeRemoveObject(os::Value& array, const os::Value& object);

// The same for arrays of objects; nullptr is the absent object, equality is identity.
template <class T>
void qzx_addObject(std::vector<std::shared_ptr<T>>& array, const std::shared_ptr<T>& object) {
  if (object) array.push_back(object);
}
template <class T>
void qzx_removeObject(std::vector<std::shared_ptr<T>>& array, const std::shared_ptr<T>& object) {
  if (object) array.erase(std::remove(array.begin(), array.end(), object), array.end());
}
template <class T>
void qzx_safeAddObject(std::vector<std::shared_ptr<T>>& array, const std::shared_ptr<T>& object) {
  os::synchronized(&array, [&] { qzx_addObject(array, object); });
}
template <class T>
void qzx_safeRemoveObject(std::vector<std::shared_ptr<T>>& array, const std::shared_ptr<T>& object) {
  os::synchronized(&array, [&] { qzx_removeObject(array, object); });
}
