#pragma once
// HTTP client over libcurl.
//
// Transfers run on the process's network worker thread (one curl multi loop shared by every client);
// the calling thread, the main thread included, never waits for the network. Every request started
// gets exactly one completion call, never inside the call that started it, on:
//   - send/download/putFile: the network worker;
//   - getJSON/postJSON/sendJSON: the network worker for a reply body up to kParseOnWorkerLimit bytes
//     (parsed there: a hand-over to another thread costs more than such a parse), a background queue
//     for a larger one (parsed there, so a large reply holds up no other transfer);
//   - either kind, on a client with setDeliversOnMainQueue(true): the main queue, reached in one hop
//     from the thread that parsed (so in a later turn of the main run loop than the call): a gateway
//     call with a usual reply crosses threads twice, to the worker and back.
// Progress calls (upload and download) always run on the network worker, whatever the client
// delivers on, all of them before the request's completion is called; a caller that shows them
// re-posts to the main queue (in the order made, so they still come before a completion delivered
// there). A progress call must be quick: the worker serves every transfer. It may cancel its task:
// no progress call comes after that, and the completion reports cancelled.
// Otherwise callers that touch app state re-post to the main queue (os::RunLoop::main().async). A
// completion must not wait for another transfer. Transfers still running when the process exits are
// dropped without a completion.
//
// Requests:
//   - GET, HEAD and DELETE send their parameters as the query string; other methods send them as an
//     application/x-www-form-urlencoded body, unless the request has its own body or body file, in
//     which case they go to the query string. Encoding as in URLEncoding.h.
//   - The request time-out is how long a transfer may go without any progress (connecting, sending
//     or receiving); it is 30 s unless the client or the request says otherwise. The resource
//     time-out, off unless the client or the request sets one, limits a whole transfer.
//   - Redirects are followed (at most 10) unless the client or the request says not to; then a 3xx
//     reply is the reply. A request made to an https URL is never redirected to http.
//   - A request is written to the server at most once: when a reused connection dies after the
//     request went out, the transfer fails with connectionLost instead of being sent again. An idle
//     connection is reused for a few seconds only (servers drop idle ones soon after).
//   - No cookies are kept.
//   - TLS always verifies the chain and the host name (see SecurityPolicy.h, NetSettings.h).
//
// Outcomes:
//   - send/download/putFile: any HTTP reply is a success; the status, headers and body are in the
//     response. Only a transport failure is an error (see TransportError.h); a reply cut off inside
//     its headers or its body is connectionLost. Every transport error says whether the request may
//     have reached the server (os::net::mayHaveReachedServer), from whether it was written.
//   - getJSON/postJSON/sendJSON: additionally a status outside 200..299 is an httpStatus error, a
//     body that is not JSON is a notJSON error and a body over kMaxJSONReplySize (unless the request
//     sets its own limit) is replyTooLarge; the response is passed along either way. An empty body
//     with a 2xx status is a success without a value.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/Error.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"
#include "os/net/SecurityPolicy.h"
#include "os/net/URLEncoding.h"

namespace os::net {

inline constexpr double kDefaultRequestTimeout = 30.0;
inline constexpr std::size_t kMaxJSONReplySize = 8u * 1024u * 1024u;
// JSON replies up to this size are parsed on the network worker (see above).
inline constexpr std::size_t kParseOnWorkerLimit = 64u * 1024u;

// Progress of a body being sent: bytes sent since the last call, in all so far, and expected in all.
using UploadProgress = std::function<void(std::int64_t sentNow, std::int64_t totalSent, std::int64_t expected)>;
// Progress of the reply's body as it arrives: bytes received so far (content-encoding undone) and the
// length the reply announced, -1 when it announced none (chunked, or closed at the end) or announced
// the length of an encoded body. Called once for each piece of the final reply's body, so received
// grows with every call and the last call reports the whole body; a reply without a body gets no
// call. Only the final reply counts: the bodies of redirects followed are not reported.
using DownloadProgress = std::function<void(std::int64_t received, std::int64_t expected)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Parameters parameters;
  Headers headers;                    // sent as given; a caller's Content-Type replaces the default
  std::string body;                   // sent when not empty
  std::filesystem::path bodyFile;     // streamed from disk when set (takes precedence over body)
  std::optional<double> timeout;      // seconds without progress; the client's when absent
  std::optional<double> resourceTimeout;  // seconds for the whole transfer; 0 = no limit; the client's when absent
  std::optional<bool> followRedirects;    // the client's when absent
  std::size_t maxBodySize = 0;            // bytes; 0 = no limit (JSON requests: kMaxJSONReplySize)
  UploadProgress uploadProgress;      // called on the worker thread while a body is sent
  DownloadProgress downloadProgress;  // called on the worker thread as the reply's body arrives
};

struct HttpResponse {
  long status = 0;        // 0 when no reply arrived
  std::string url;        // the URL that answered (after redirects)
  Headers headers;        // of the final reply, in the order received
  std::string body;       // the bytes as received (content-encoding undone)

  // First header field of that name, any case; absent when there is none.
  std::optional<std::string> header(const std::string& name) const;
  bool isSuccessStatus() const { return status >= 200 && status < 300; }
};

namespace detail {
class TransferEngine;
}

// A started request. Thread-safe.
class HttpTask {
 public:
  std::uint64_t identifier() const { return id_; }
  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  // Stops the transfer; its completion then reports cancelled. Nothing happens when the completion has
  // already been called or is being called. Any thread, a progress call of this task included.
  void cancel();
  // True once the completion has been called (or is being called).
  bool isFinished() const { return finished_.load(); }
  // True once cancel() was called before the completion.
  bool isCancelRequested() const { return cancelRequested_.load(); }

  HttpTask(std::uint64_t id, std::string method, std::string url);

 private:
  friend class detail::TransferEngine;
  std::uint64_t id_;
  std::string method_;
  std::string url_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelRequested_{false};
};
using HttpTaskRef = std::shared_ptr<HttpTask>;

class HttpClient : public Object {
 public:
  using Completion = std::function<void(const HttpResponse& response, ErrorRef error)>;
  using JSONCompletion =
      std::function<void(std::optional<Value> json, ErrorRef error, const HttpResponse& response)>;

  // A client with the default settings. Clients are cheap: they all share the network worker.
  static std::shared_ptr<HttpClient> create();
  // The process-wide client with the default settings.
  static std::shared_ptr<HttpClient> shared();

  double timeoutInterval() const;
  void setTimeoutInterval(double seconds);
  // Limit of a whole transfer in seconds; 0 (the default) is none.
  double resourceTimeout() const;
  void setResourceTimeout(double seconds);
  bool followsRedirects() const;  // true by default
  void setFollowsRedirects(bool follow);
  // Completions on the main queue instead (see above). Off by default.
  bool deliversOnMainQueue() const;
  void setDeliversOnMainQueue(bool onMain);

  SecurityPolicy securityPolicy() const;
  void setSecurityPolicy(const SecurityPolicy& policy);
  // Stored and reported through securityPolicy(); certificates are verified all the same.
  void setAllowInvalidCertificates(bool allow);
  bool allowInvalidCertificates() const;

  // Starts a request; any HTTP reply is a success. Returns the task (never null).
  HttpTaskRef send(HttpRequest request, Completion completion);
  // Starts a request and reads its reply as JSON.
  HttpTaskRef sendJSON(HttpRequest request, JSONCompletion completion);
  HttpTaskRef getJSON(const std::string& url, const Parameters& parameters, JSONCompletion completion);
  HttpTaskRef postJSON(const std::string& url, const Parameters& parameters, JSONCompletion completion);
  // The bytes of `url` as they come, whatever the status; `progress` as in HttpRequest.
  HttpTaskRef download(const std::string& url, Completion completion, DownloadProgress progress = {});
  // PUT of a file's bytes, streamed from disk. A file that cannot be read fails with cannotReadFile
  // and sends nothing.
  HttpTaskRef putFile(const std::string& url, const std::filesystem::path& file, const Headers& headers,
                      Completion completion, UploadProgress progress = {});

  HttpClient() = default;

 private:
  // `fileBody`: the body is request.bodyFile even when its path is empty (putFile).
  HttpTaskRef start(HttpRequest request, Completion completion, bool fileBody = false);
  Completion onMainIfAsked(Completion completion) const;
  mutable std::mutex mutex_;
  double timeout_ = kDefaultRequestTimeout;
  double resourceTimeout_ = 0;
  bool followRedirects_ = true;
  bool onMain_ = false;
  SecurityPolicy policy_;
};

// Closes every connection kept open for reuse (the pool all clients share), so that a server waiting
// on an idle kept-alive connection sees it end now instead of after its keep-alive time. Transfers
// go on unharmed: while any is running the pool is closed as soon as none is (those transfers'
// connections with it). `done`, when given, is called on the network worker once the connections
// are closed. Later requests open new connections. Any thread.
void closeIdleConnections(std::function<void()> done = {});

// Simulation of a phone whose requests give up sooner: while a limit is set (seconds above 0), no
// request waits longer than it without progress, whatever its client or the request itself says; 0
// (the default) lifts it. How the desktop run and tests play answers that come after the app has given
// up without waiting out the app's own 30 s. Read when a request starts; any thread.
void setRequestTimeoutLimit(double seconds);
double requestTimeoutLimit();

// How many requests started by any client have not yet had their completion called and returned
// (what a completion posts to the main queue is posted before the count goes down). With `observer`
// set, it is called (on the thread of the completion) each time a request has settled: how the
// simulator's control channel learns that the app has no request out (or only those a server holds)
// without polling. Any thread.
std::size_t requestsInFlight();
void setRequestsSettledObserver(std::function<void()> observer);
// What each of those requests is called: its "method" parameter (a gateway API's name) when it has
// one, else its URL's path. How a driver tells the requests a server holds on purpose from the others.
std::vector<std::string> requestsInFlightLabels();

// Request time-outs counted on the app's clock (os::Date::now()) instead of the machine's steady
// clock, for a driver that moves a manual clock itself (the simulator's control channel): a request a
// server holds times out exactly when the clock passes its time-out, whatever the machine's speed,
// and never meanwhile. After moving the clock the driver calls appClockMoved(): the network worker
// looks at the clock again, ends what is due, and then waitForTimeoutCheck() returns (true; false
// when `seconds` of real time passed first). nextRequestDeadline(): the earliest time-out on the app's
// clock of the requests out (Date::distantFuture() when none). Any thread.
void setTimeoutsOnAppClock(bool on);
bool timeoutsOnAppClock();
void appClockMoved();
bool waitForTimeoutCheck(double seconds);
Date nextRequestDeadline();

// How many times the network worker has woken so far (a transfer's progress, a time-out, a request
// from another thread). With no transfer it sleeps until asked: tests check that idle costs nothing.
// Any thread.
std::uint64_t networkWorkerTurns();

}  // namespace os::net
