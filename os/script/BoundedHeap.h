#pragma once
// The allocator behind a script heap with a byte limit: the engine's allocation functions over malloc,
// each block carrying its size, refusing (and remembering that it refused) any allocation that would
// take the heap past `limit`. One per heap; used only from the thread that runs the heap. Internal to
// os/script.
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <duktape.h>

namespace os::script::detail {

struct BoundedHeap {
  std::size_t used = 0;
  std::size_t limit = 0;
  bool exceeded = false;
  // The end of the running evaluation's time, when it has one: the interpreter's own interrupt
  // (os_script_duk_exec_timeout, called every few thousand instructions of any code of the heap, eval
  // and new Function included) stops the run once it has passed or the heap went past its limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool timedOut = false;

  // Whether the running code must stop: past the deadline (remembered: every later check says so too,
  // so a script that catches the error is stopped again at once) or past the byte limit.
  bool mustStop() {
    if (exceeded || timedOut) return true;
    if (deadline && std::chrono::steady_clock::now() > *deadline) timedOut = true;
    return timedOut;
  }
  static constexpr std::size_t kHeader = alignof(std::max_align_t);

  static void* alloc(void* udata, duk_size_t size) {
    auto* a = static_cast<BoundedHeap*>(udata);
    if (a->used + size > a->limit) {
      a->exceeded = true;
      return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof(size));
    a->used += size;
    return block + kHeader;
  }
  static void* realloc(void* udata, void* ptr, duk_size_t size) {
    if (!ptr) return alloc(udata, size);
    auto* a = static_cast<BoundedHeap*>(udata);
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t old = 0;
    std::memcpy(&old, block, sizeof(old));
    if (size > old && a->used + (size - old) > a->limit) {
      a->exceeded = true;
      return nullptr;
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof(size));
    a->used = a->used - old + size;
    return grown + kHeader;
  }
  static void free(void* udata, void* ptr) {
    if (!ptr) return;
    auto* a = static_cast<BoundedHeap*>(udata);
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t old = 0;
    std::memcpy(&old, block, sizeof(old));
    a->used -= old;
    std::free(block);
  }
};

}  // namespace os::script::detail
