#include "os/script/BoundedHeap.h"

// The interpreter's execution time-out check (os/script/CMakeLists.txt turns it on in the engine's
// configuration): called with the heap's allocator data every few thousand instructions; non-zero
// throws a RangeError in the running code, again at each later check while it stays non-zero.
extern "C" int os_script_duk_exec_timeout(void* udata) {
  auto* heap = static_cast<os::script::detail::BoundedHeap*>(udata);
  return heap && heap->mustStop() ? 1 : 0;
}
