#pragma once
// Base of every object with identity: virtual destructor, a class name, shared/weak self.
#include <memory>
#include <string>

namespace os {

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  // The class name as the app knows it (the C++ class name without namespaces).
  virtual std::string className() const;
  // Printed form, as "%@" shows the object: "<ClassName: 0x...>" unless overridden.
  virtual std::string description() const;

  template <class T>
  std::shared_ptr<T> shared_from_this_as() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
  template <class T>
  std::weak_ptr<T> weak_from_this_as() {
    auto self = weak_from_this().lock();
    return std::dynamic_pointer_cast<T>(self);
  }
};

using ObjectRef = std::shared_ptr<Object>;

// Demangled name of a C++ type, namespaces removed ("os::ui::View" -> "View").
std::string demangledClassName(const std::type_info& type);

}  // namespace os
