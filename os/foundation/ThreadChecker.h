#pragma once
// Thread rules that are checked, not only written.
//
// Main-thread code (views, screens, main-thread services) starts each public operation with
//
//   OS_DCHECK_MAIN_THREAD();
//
// and an object that lives on one sequence (one serial queue, or one thread) keeps a checker:
//
//   class Journal {
//     void append(const Line& line) { OS_DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_); ... }
//     os::SequenceChecker sequence_;   // bound to the sequence of the first checked call
//   };
//
// With checks on (every build but a shipped one: OS_DCHECK_ALWAYS_ON, or a build without NDEBUG),
// a call from elsewhere ends the process at once with a message naming the operation, the file and
// line, and the thread it ran on. In a shipped build the checks compile to nothing.
//
// Our serial queues (os::Queue) each run on one thread of their own, so a sequence here is a thread.
#include <atomic>
#include <thread>

#if !defined(NDEBUG) || defined(OS_DCHECK_ALWAYS_ON)
#define OS_DCHECK_IS_ON() 1
#else
#define OS_DCHECK_IS_ON() 0
#endif

namespace os {

// Checks that the calling thread is the one the checker is bound to. Bound on the first check (or
// on construction with bindNow); detach() lets the next checked call bind it again, for an object
// made on one sequence and then handed to another.
class SequenceChecker {
 public:
  SequenceChecker() = default;
  explicit SequenceChecker(bool bindNow) {
    if (bindNow) owner_.store(std::this_thread::get_id());
  }
  SequenceChecker(const SequenceChecker&) = delete;
  SequenceChecker& operator=(const SequenceChecker&) = delete;

  // True on the bound thread (binding it when unbound).
  bool calledOnValidSequence() const;
  void detach() { owner_.store(std::thread::id()); }

 private:
  mutable std::atomic<std::thread::id> owner_{};
};

namespace detail {
// Ends the process with "<what> must run on <where>, but <operation> (<file>:<line>) ran on thread
// <id>". Called only when a check fails.
[[noreturn]] void threadCheckFailed(const char* what, const char* where, const char* operation, const char* file,
                                    int line);
void checkMainThread(const char* operation, const char* file, int line);
void checkSequence(const SequenceChecker& checker, const char* operation, const char* file, int line);
}  // namespace detail

}  // namespace os

#if OS_DCHECK_IS_ON()
#define OS_DCHECK_MAIN_THREAD() ::os::detail::checkMainThread(__PRETTY_FUNCTION__, __FILE__, __LINE__)
#define OS_DCHECK_CALLED_ON_VALID_SEQUENCE(checker) \
  ::os::detail::checkSequence((checker), __PRETTY_FUNCTION__, __FILE__, __LINE__)
#else
#define OS_DCHECK_MAIN_THREAD() ((void)0)
#define OS_DCHECK_CALLED_ON_VALID_SEQUENCE(checker) ((void)sizeof(checker))
#endif
