#pragma once
// A shared library loaded when it is first needed (dlopen) rather than by the program's loader at
// every start: the window's, sound's and speech's libraries (and the dozens they bring) are mapped only
// by a run that opens a window, plays a sound or speaks; a headless run and `courier --version` never
// map them. Its functions are reached through pointers bound by name, each declared with the type of
// the library's own declaration:
//
//   struct Decoder {
//     decltype(&::mpg123_init) mpg123_init = nullptr;
//   };
//   os::SharedLibrary library("libmpg123.so.0");
//   library.bind(decoder.mpg123_init, "mpg123_init");
//   if (!library.ok()) ...   // library.error(): "libmpg123.so.0: cannot open shared object file: ..."
//
// A library once loaded stays loaded until the process ends (the libraries in question start threads
// and register handlers that outlive any use of them). Not synchronised: load and bind under a lock or
// a function-local static's initialisation.
#include <string>

namespace os {

class SharedLibrary {
 public:
  // Loads `soname` ("libSDL2-2.0.so.0") the way the program's loader would find it (LD_LIBRARY_PATH, the
  // system's folders), its symbols kept to itself (RTLD_LOCAL).
  explicit SharedLibrary(std::string soname);

  // Sets `slot` to the library's function `name`, or to null (and error() names it) when the library
  // did not load or lacks it.
  template <class Function>
  void bind(Function*& slot, const char* name) {
    slot = reinterpret_cast<Function*>(symbol(name));
  }

  // Empty while the library loaded and every bound name was found; otherwise why not, in one line
  // naming the library: the loader's reason ("libSDL2-2.0.so.0: cannot open shared object file: No
  // such file or directory") or the first name missing ("libX.so.1 lacks the function f").
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }
  const std::string& soname() const { return soname_; }

 private:
  void* symbol(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace os
