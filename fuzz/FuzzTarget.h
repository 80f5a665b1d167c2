#pragma once
// One fuzz target: a body that takes any bytes and must neither crash, hang nor break a stated
// property.
//
//   FUZZ_TARGET(json) { os::parseJSON(input); }
//
// Built with clang's libFuzzer (make fuzz) the body becomes LLVMFuzzerTestOneInput of a fuzzer of its
// own; in every other build it is registered under its name with the corpus replayer (fuzz_replay),
// which ctest runs over fuzz/corpus/<name>. Either way the process runs in an app home of its own
// (FuzzSupport.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {
using Body = void (*)(std::string_view input);
bool registerTarget(const char* name, Body body);
}  // namespace fuzz

#ifdef COURIER_LIBFUZZER
#include "fuzz/FuzzSupport.h"
// The process's private app home is made before libFuzzer reads the corpus (FuzzSupport.h).
#define FUZZ_ENTRY(name)                                                     \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                      \
    fuzz::privateHome();                                                     \
    return 0;                                                                \
  }                                                                          \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    fuzz_body_##name(std::string_view(reinterpret_cast<const char*>(data), size)); \
    return 0;                                                                \
  }
#else
#define FUZZ_ENTRY(name) [[maybe_unused]] static const bool fuzz_registered_##name = fuzz::registerTarget(#name, &fuzz_body_##name);
#endif

#define FUZZ_TARGET(name)                                    \
  static void fuzz_body_##name(std::string_view input);      \
  FUZZ_ENTRY(name)                                           \
  static void fuzz_body_##name(std::string_view input)

// A property every input must keep; a break is reported like a crash.
#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)
