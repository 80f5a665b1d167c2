#pragma once
// Internal to os/net: the network worker that runs every HTTP transfer of the process (one thread,
// one curl multi handle). HttpClient is the interface; nothing else should include this header.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/net/HttpClient.h"

namespace os::net::detail {

// Everything a transfer needs, fixed on the thread that starts it.
struct TransferSpec {
  std::string method;
  std::string url;  // with the query string
  Headers headers;
  bool hasBody = false;
  std::string body;
  std::optional<std::filesystem::path> bodyFile;  // streamed from disk when set
  bool formBody = false;  // the body is the encoded parameters
  double timeout = kDefaultRequestTimeout;
  double resourceTimeout = 0;
  bool followRedirects = true;
  std::size_t maxBodySize = 0;  // 0: no limit
  std::optional<std::filesystem::path> caFile;
  bool offline = false;
  UploadProgress uploadProgress;
  DownloadProgress downloadProgress;
  HttpClient::Completion completion;
};

struct Transfer;
class TrustStores;

class TransferEngine {
 public:
  static TransferEngine& shared();

  // Queues a transfer for the worker; its completion runs there.
  HttpTaskRef start(TransferSpec spec);
  void cancel(std::uint64_t id);
  // See os::net::closeIdleConnections.
  void closeIdleConnections(std::function<void()> done);
  // See os::net::networkWorkerTurns.
  std::uint64_t turns() const;
  // Has the worker look at its transfers and their time-outs again. Any thread.
  void wake();

  ~TransferEngine();

 private:
  TransferEngine();
  void run();
  void begin(std::unique_ptr<Transfer> t);
  void finish(std::unique_ptr<Transfer> t, ErrorRef error);
  static ErrorRef errorFor(const Transfer& t, int curlResult);
  void closePoolWhenIdle();

  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;
  std::vector<std::uint64_t> cancels_;
  bool closeAsked_ = false;                          // under mutex_
  std::vector<std::function<void()>> closeWaiters_;  // worker thread only, once taken from closeDone_
  std::vector<std::function<void()>> closeDone_;     // under mutex_
  bool stopping_ = false;
  std::uint64_t nextId_ = 1;

  std::unique_ptr<TrustStores> trustStores_;       // worker thread only
  // What ends the worker's wait (an eventfd any thread writes to, no lock taken); -1 when none could
  // be made, and then wake() goes through the multi handle's own wake-up, under mutex_.
  int wakeFd_ = -1;
  void* multi_ = nullptr;                          // CURLM*; replaced under mutex_ (wake() may use it)
  std::vector<std::unique_ptr<Transfer>> active_;  // worker thread only
  std::vector<void*> idleHandles_;                 // CURL* kept for the next transfers; worker only
  std::atomic<std::uint64_t> turns_{0};            // waits ended (woken, a socket, a timer)
  std::thread thread_;
};

}  // namespace os::net::detail
