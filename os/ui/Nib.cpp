/*
 * Keeps one process-wide table of builders by name, with a mutex around each access to it.
 */
#include "os/ui/Nib.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace os::ui {

namespace {

struct NibRegistry {
  std::mutex lock;
  std::map<std::string, Nib::Builder> builders;
};

NibRegistry& nibRegistry() {
  // Built on first use, so static initialisers may register in whatever order they run.
  static NibRegistry r;
  return r;
}

}  // namespace

bool Nib::registerNib(const std::string& name, Builder builder) {
  auto& r = nibRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.builders[name] = std::move(builder);
  return true;
}

void Nib::unregisterNib(const std::string& name) {
  auto& r = nibRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.builders.erase(name);
}

bool Nib::exists(const std::string& name) {
  auto& r = nibRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.builders.count(name) > 0;
}

std::vector<ViewRef> Nib::loadNibNamed(const std::string& name, os::Object* owner) {
  // The builder is copied out and run after the lock is released: one that loads a nested nib
  // would otherwise lock the same mutex twice.
  Builder builder;
  {
    auto& r = nibRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.builders.find(name);
    if (it != r.builders.end()) builder = it->second;
  }
  // Also catches a name registered with an empty function.
  if (!builder) {
    std::fprintf(stderr, "[ui] nib: could not load the nib named \"%s\"\n", name.c_str());
    return {};
  }
  return builder(owner);
}

}  // namespace os::ui
