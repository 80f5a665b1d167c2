/*
 * Records the last result of an HTTP request under a mutex so that a test thread can wait for it
 * and read it. A test calls make(), hands completion() or jsonCompletion() to the client, calls
 * wait(), and then reads the getters, which return copies. Both closures end in record(), which
 * also notes the thread, the time and the number of calls.
 */
#pragma once
// Collects what an HTTP completion reported, from whatever thread it ran on.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "os/foundation/RunLoop.h"
#include "os/net/HttpClient.h"
#include "os/net/TransportError.h"

namespace nettest {

class Outcome : public std::enable_shared_from_this<Outcome> {
 public:
  static std::shared_ptr<Outcome> make() { return std::make_shared<Outcome>(); }

  os::net::HttpClient::Completion completion() {
    // The closure shares ownership, so the outcome outlives a test that gives up waiting.
    // shared_from_this() needs an existing shared owner, hence make().
    return [self = shared_from_this()](const os::net::HttpResponse& response, os::ErrorRef error) {
      self->record(response, std::move(error), std::nullopt);
    };
  }
  os::net::HttpClient::JSONCompletion jsonCompletion() {
    return [self = shared_from_this()](std::optional<os::Value> json, os::ErrorRef error,
                                       const os::net::HttpResponse& response) {
      self->record(response, std::move(error), std::move(json));
    };
  }

  // Waits (bounded) for the completion, running main-queue work meanwhile.
  bool wait(double seconds = 10) {
    // wait() returns at once if a completion has already run, and returns false if the time runs
    // out first.
    return os::RunLoop::main().waitUntil([this] { return calls() > 0; }, seconds);
  }

  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  os::net::HttpResponse response() const {
    std::lock_guard lock(mutex_);
    return response_;
  }
  os::ErrorRef error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }
  long long errorCode() const {
    std::lock_guard lock(mutex_);
    // 0 stands for no error, so a table of cases can use 0 for success.
    return error_ ? error_->code() : 0;
  }
  std::optional<os::Value> json() const {
    std::lock_guard lock(mutex_);
    return json_;
  }
  bool ranOnMainThread() const {
    std::lock_guard lock(mutex_);
    return onMain_ || thread_ == mainThread_;
  }
  // Seconds from make() to the completion.
  double elapsed() const {
    std::lock_guard lock(mutex_);
    return std::chrono::duration<double>(finishedAt_ - createdAt_).count();
  }

 private:
  void record(const os::net::HttpResponse& response, os::ErrorRef error, std::optional<os::Value> json) {
    std::lock_guard lock(mutex_);
    response_ = response;
    error_ = std::move(error);
    json_ = std::move(json);
    thread_ = std::this_thread::get_id();
    onMain_ = os::RunLoop::isMainThread();
    finishedAt_ = std::chrono::steady_clock::now();
    // Counted under the same lock as the stored values: whoever sees calls() above 0 also sees the
    // complete result.
    ++calls_;
  }

  mutable std::mutex mutex_;
  int calls_ = 0;
  os::net::HttpResponse response_;
  os::ErrorRef error_;
  std::optional<os::Value> json_;
  std::thread::id thread_;
  // Taken when the object is made, so make() has to be called on the main thread for
  // ranOnMainThread() to mean what it says.
  std::thread::id mainThread_ = std::this_thread::get_id();
  bool onMain_ = false;
  std::chrono::steady_clock::time_point createdAt_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point finishedAt_;
};

inline long long code(os::net::TransportErrorCode c) { return static_cast<long long>(c); }

}  // namespace nettest
