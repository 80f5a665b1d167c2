#pragma once
// The classes that may be made by name at run time (by an unarchiver, a router, a configuration).
// Nothing else can be made by name: a class is made only when it was registered here.
//
// The one registry of class names of the process: objects (os::Object) register a factory; other
// kinds of class (records of os/model) register their own description under their name with
// registerClassInfo, and are found by name with classInfo. Thread-safe.
//
// A class registered with its type (registerClass<T>, the macros below) also answers whether an
// object is of it or of a class derived from it (isKindOfClass), as "an instance of" means for a
// class found by name: a subclass needs no registration of its own to be known as a kind of T.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "os/foundation/Object.h"

namespace os {

class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Object>()>;
  // Whether an object is of the registered class (or derives from it).
  using KindTest = bool (*)(const Object& object);

  static ClassRegistry& shared();

  // Registers (or replaces) the factory of `name`. Returns true so that it can initialise a static.
  // Without a kind test the class is known by its exact name only (isKindOfClass).
  bool registerClass(const std::string& name, Factory factory, KindTest kind = nullptr);
  template <class T>
  bool registerClass(const std::string& name) {
    return registerClass<T>(name, [] { return std::make_shared<T>(); });
  }
  // The class T made by a factory of its own (a T or a class derived from it).
  template <class T, class MakeT>
  bool registerClass(const std::string& name, MakeT makeT) {
    static_assert(std::is_base_of_v<Object, T>, "registered classes derive from os::Object");
    return registerClass(
        name, [makeT = std::move(makeT)]() -> std::shared_ptr<Object> { return std::shared_ptr<T>(makeT()); },
        &isKind<T>);
  }
  void unregisterClass(const std::string& name);

  // Roles say what a registered class may be made for (for example "page": a screen that may be
  // opened by name). A class made for a role must have been given it; roles go with unregisterClass.
  void addRole(const std::string& name, const std::string& role);
  bool hasRole(const std::string& name, const std::string& role) const;
  // A new object of the named class when it has the role; nullptr otherwise.
  std::shared_ptr<Object> make(const std::string& name, const std::string& role) const;

  bool contains(const std::string& name) const;
  // Whether `object` is of the class registered as `name` or of a class derived from it. A class
  // registered with a bare factory: only when the object's class name is `name`. False for a name
  // nobody registered.
  bool isKindOfClass(const Object& object, const std::string& name) const;
  // A new object of the named class; nullptr for a name nobody registered.
  std::shared_ptr<Object> make(const std::string& name) const;
  // The same, as T; nullptr also when the named class is not a T.
  template <class T>
  std::shared_ptr<T> makeAs(const std::string& name) const {
    return std::dynamic_pointer_cast<T>(make(name));
  }
  std::vector<std::string> classNames() const;  // sorted; the classes with a factory

  // Registers (or replaces) the description of kind `Info` of the class `name`; `info` must outlive
  // every lookup (a static). A name can have a factory and descriptions of several kinds.
  template <class Info>
  bool registerClassInfo(const std::string& name, const Info& info) {
    return registerInfo(name, std::type_index(typeid(Info)), &info);
  }
  // The description of kind `Info` registered for `name`; nullptr when there is none.
  template <class Info>
  const Info* classInfo(const std::string& name) const {
    return static_cast<const Info*>(info(name, std::type_index(typeid(Info))));
  }

 private:
  template <class T>
  static bool isKind(const Object& object) {
    return dynamic_cast<const T*>(&object) != nullptr;
  }
  bool registerInfo(const std::string& name, std::type_index kind, const void* info);
  const void* info(const std::string& name, std::type_index kind) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Factory> factories_;
  std::unordered_map<std::string, KindTest> kinds_;
  std::unordered_map<std::string, std::vector<std::string>> roles_;
  std::unordered_map<std::string, std::unordered_map<std::type_index, const void*>> infos_;
};

}  // namespace os

// Registers a class under its own name when the program loads:
//   OS_REGISTER_CLASS(QZWebViewController)
// Put it in the class's .cpp file. Note that a static library member that nothing else refers to is
// not linked in, and then its registration does not run either. Each registration's flag is numbered
// by __COUNTER__, not by its line: a unity batch holds several .cpp files, and two registrations on the
// same line of two of them would define one name twice.
#define OS_REGISTER_CLASS(T) OS_REGISTER_CLASS_AS(T, #T)
#define OS_REGISTER_CLASS_AS(T, NAME) \
  [[maybe_unused]] static const bool OS_REGISTRY_CONCAT_(os_class_registered_, __COUNTER__) = \
      ::os::ClassRegistry::shared().registerClass<T>(NAME)
// Registers a class under its own name with one role:
//   OS_REGISTER_CLASS_WITH_ROLE(QZCLumoViewController, "page")
#define OS_REGISTER_CLASS_WITH_ROLE(T, ROLE)                                                        \
  [[maybe_unused]] static const bool OS_REGISTRY_CONCAT_(os_class_registered_, __COUNTER__) =      \
      (::os::ClassRegistry::shared().registerClass<T>(#T), ::os::ClassRegistry::shared().addRole(#T, ROLE), true)
#define OS_REGISTRY_CONCAT_(a, b) OS_REGISTRY_CONCAT2_(a, b)
#define OS_REGISTRY_CONCAT2_(a, b) a##b
