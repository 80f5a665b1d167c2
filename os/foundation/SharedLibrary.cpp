#include "os/foundation/SharedLibrary.h"

#include <dlfcn.h>

namespace os {

SharedLibrary::SharedLibrary(std::string soname) : soname_(std::move(soname)) {
  handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : soname_ + ": could not be loaded";  // the loader's reason names the file
  }
}

void* SharedLibrary::symbol(const char* name) {
  if (!handle_) return nullptr;
  ::dlerror();  // clears an earlier error
  void* found = ::dlsym(handle_, name);
  if (!found && error_.empty()) error_ = soname_ + " lacks the function " + name;
  return found;
}

}  // namespace os
