/*
 * Keeps four maps keyed by class name behind one mutex: factories, kind tests, roles and
 * descriptions. A name counts as registered once it has a factory; roles and descriptions can be
 * stored without one, but a role has no effect until the factory is there. Lookups copy what they
 * need under the lock, and factories and kind tests run after it is released, so they may call
 * back into the registry.
 */
#include "os/foundation/ClassRegistry.h"

#include <algorithm>

namespace os {

ClassRegistry& ClassRegistry::shared() {
  static auto* registry = new ClassRegistry();  // used by load-time registrations and at exit alike
  return *registry;
}

bool ClassRegistry::registerClass(const std::string& name, Factory factory, KindTest kind) {
  if (name.empty() || !factory) return false;
  std::lock_guard<std::mutex> l(mutex_);
  factories_[name] = std::move(factory);
  // A replacement factory brings its own kind: the one of the class it replaces no longer holds.
  if (kind) kinds_[name] = kind;
  else kinds_.erase(name);
  return true;
}

// Roles and descriptions go too, so a class registered again under this name starts without them.
// Replacing a factory through registerClass keeps both.
void ClassRegistry::unregisterClass(const std::string& name) {
  std::lock_guard<std::mutex> l(mutex_);
  factories_.erase(name);
  kinds_.erase(name);
  roles_.erase(name);
  infos_.erase(name);
}

void ClassRegistry::addRole(const std::string& name, const std::string& role) {
  std::lock_guard<std::mutex> l(mutex_);
  auto& roles = roles_[name];
  if (std::find(roles.begin(), roles.end(), role) == roles.end()) roles.push_back(role);
}

bool ClassRegistry::hasRole(const std::string& name, const std::string& role) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = roles_.find(name);
  return factories_.count(name) > 0 && it != roles_.end() &&
         std::find(it->second.begin(), it->second.end(), role) != it->second.end();
}

std::shared_ptr<Object> ClassRegistry::make(const std::string& name, const std::string& role) const {
  // The lock is released between this check and the making. If the class is unregistered in that
  // gap, make(name) finds no factory and returns nullptr.
  if (!hasRole(name, role)) return nullptr;
  return make(name);
}

bool ClassRegistry::registerInfo(const std::string& name, std::type_index kind, const void* info) {
  if (name.empty() || !info) return false;
  std::lock_guard<std::mutex> l(mutex_);
  // The description's type is part of the key, so classInfo casts the pointer back to the type it
  // was stored with.
  infos_[name].insert_or_assign(kind, info);
  return true;
}

const void* ClassRegistry::info(const std::string& name, std::type_index kind) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = infos_.find(name);
  if (it == infos_.end()) return nullptr;
  auto found = it->second.find(kind);
  return found == it->second.end() ? nullptr : found->second;
}

bool ClassRegistry::contains(const std::string& name) const {
  std::lock_guard<std::mutex> l(mutex_);
  return factories_.count(name) > 0;
}

bool ClassRegistry::isKindOfClass(const Object& object, const std::string& name) const {
  KindTest kind = nullptr;
  {
    std::lock_guard<std::mutex> l(mutex_);
    if (factories_.count(name) == 0) return false;
    auto it = kinds_.find(name);
    if (it != kinds_.end()) kind = it->second;
  }
  return kind ? kind(object) : object.className() == name;
}

std::shared_ptr<Object> ClassRegistry::make(const std::string& name) const {
  Factory f;
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = factories_.find(name);
    if (it == factories_.end()) return nullptr;
    // The copy keeps the factory alive while it runs, even if another thread replaces or
    // unregisters the class meanwhile.
    f = it->second;
  }
  return f();  // outside the lock: a constructor may look up other classes
}

std::vector<std::string> ClassRegistry::classNames() const {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> l(mutex_);
    for (const auto& [name, f] : factories_) names.push_back(name);
  }
  // The map has no stable order; sorting the copied names needs no lock.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace os
