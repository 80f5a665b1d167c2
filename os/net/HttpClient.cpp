/*
 * Turns requests into transfers for the one TransferEngine and shapes the replies for the caller.
 * The convenience calls build an HttpRequest; send() and putFile() pass it to start(), while
 * sendJSON() first wraps its completion in a step that checks the status and parses the body.
 * start() counts the request in, snapshots the client's settings under its lock, and has specFor()
 * merge them with the request into the spec the engine runs. The in-flight count, the labels and
 * the settled observer are process-wide globals, separate from each client's mutex and settings.
 */
#include "os/net/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "os/foundation/RunLoop.h"
#include "os/net/NetSettings.h"
#include "os/net/Reachability.h"
#include "os/net/TransferEngine.h"
#include "os/net/TransportError.h"

namespace os::net {

namespace {

// Changes a-z only, so the result does not depend on the locale and other bytes pass through as
// they are.
std::string upperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The size check must come first: std::equal with three iterators would read past the end of a
// shorter `b`.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// True for an empty string too, which is how sendJSON() treats a missing body as a success without
// a value.
bool isBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

HttpTask::HttpTask(std::uint64_t id, std::string method, std::string url)
    : id_(id), method_(std::move(method)), url_(std::move(url)) {}

// The flag is set before the engine is told, so isCancelRequested() is already true when the
// engine hears of the cancel.
void HttpTask::cancel() {
  if (finished_.load()) return;
  cancelRequested_.store(true);
  detail::TransferEngine::shared().cancel(id_);
}

std::shared_ptr<HttpClient> HttpClient::create() { return std::make_shared<HttpClient>(); }

std::shared_ptr<HttpClient> HttpClient::shared() {
  static std::shared_ptr<HttpClient> client = create();
  return client;
}

// mutex_ guards the settings because start() may read them on one thread while another sets them.
// A change reaches only requests started afterwards.
double HttpClient::timeoutInterval() const {
  std::lock_guard lock(mutex_);
  return timeout_;
}

// Zero, negative and NaN values bring back the default, so this time-out cannot be switched off
// here.
void HttpClient::setTimeoutInterval(double seconds) {
  std::lock_guard lock(mutex_);
  timeout_ = seconds > 0 ? seconds : kDefaultRequestTimeout;
}

double HttpClient::resourceTimeout() const {
  std::lock_guard lock(mutex_);
  return resourceTimeout_;
}

void HttpClient::setResourceTimeout(double seconds) {
  std::lock_guard lock(mutex_);
  resourceTimeout_ = seconds > 0 ? seconds : 0;
}

bool HttpClient::followsRedirects() const {
  std::lock_guard lock(mutex_);
  return followRedirects_;
}

void HttpClient::setFollowsRedirects(bool follow) {
  std::lock_guard lock(mutex_);
  followRedirects_ = follow;
}

bool HttpClient::deliversOnMainQueue() const {
  std::lock_guard lock(mutex_);
  return onMain_;
}

void HttpClient::setDeliversOnMainQueue(bool onMain) {
  std::lock_guard lock(mutex_);
  onMain_ = onMain;
}

SecurityPolicy HttpClient::securityPolicy() const {
  std::lock_guard lock(mutex_);
  return policy_;
}

void HttpClient::setSecurityPolicy(const SecurityPolicy& policy) {
  std::lock_guard lock(mutex_);
  policy_ = policy;
}

// Changes one field of the stored policy; a later setSecurityPolicy() replaces the whole policy,
// this flag included.
void HttpClient::setAllowInvalidCertificates(bool allow) {
  std::lock_guard lock(mutex_);
  policy_.allowInvalidCertificates = allow;
}

bool HttpClient::allowInvalidCertificates() const {
  std::lock_guard lock(mutex_);
  return policy_.allowInvalidCertificates;
}

namespace {

std::atomic<double> requestTimeoutLimitSeconds{0};

}  // namespace

void setRequestTimeoutLimit(double seconds) { requestTimeoutLimitSeconds.store(seconds > 0 ? seconds : 0); }
double requestTimeoutLimit() { return requestTimeoutLimitSeconds.load(); }

namespace {

// What a request takes from its client when it does not say.
struct ClientDefaults {
  double timeout = kDefaultRequestTimeout;
  double resourceTimeout = 0;
  bool followRedirects = true;
  bool onMain = false;
};

// Takes the request by value so that its body, headers and callbacks can be moved into the spec.
detail::TransferSpec specFor(HttpRequest request, const ClientDefaults& client, bool fileBody) {
  detail::TransferSpec spec;
  spec.method = upperAscii(request.method.empty() ? std::string("GET") : request.method);
  // Worked out before anything is moved out of the request, since the moves below may empty these
  // fields.
  bool ownBody = !request.bodyFile.empty() || fileBody || !request.body.empty();
  bool queryMethod = spec.method == "GET" || spec.method == "HEAD" || spec.method == "DELETE";
  // With the parameter a=1, a plain POST sends it as a form body, but a POST that has its own body
  // gets it appended to the URL, as a GET does.
  if (queryMethod || ownBody) {
    spec.url = appendQuery(request.url, request.parameters);
    if (!request.bodyFile.empty() || fileBody) {
      spec.bodyFile = std::move(request.bodyFile);
    } else if (!request.body.empty()) {
      spec.hasBody = true;
      spec.body = std::move(request.body);
    }
  } else {
    spec.url = request.url;
    // Set even when there are no parameters: such a POST still counts as having a body.
    spec.hasBody = true;
    spec.formBody = true;
    spec.body = formEncode(request.parameters);
  }
  spec.headers = std::move(request.headers);
  // A request time-out of 0 or less counts as not given, and the client's is used.
  spec.timeout = request.timeout && *request.timeout > 0 ? *request.timeout : client.timeout;
  // The limit can only shorten: with a time-out of 30, a limit of 5 gives 5 and a limit of 60
  // leaves 30.
  if (double limit = requestTimeoutLimit(); limit > 0) spec.timeout = std::min(spec.timeout, limit);
  // Here, unlike the time-out above, an explicit 0 is kept, so a request can lift its client's
  // limit.
  spec.resourceTimeout = request.resourceTimeout.value_or(client.resourceTimeout);
  spec.followRedirects = request.followRedirects.value_or(client.followRedirects);
  spec.maxBodySize = request.maxBodySize;
  spec.caFile = extraCAFileFromEnvironment();  // the settings file is read on the worker
  spec.offline = !Reachability::shared().isReachable();
  spec.uploadProgress = std::move(request.uploadProgress);
  spec.downloadProgress = std::move(request.downloadProgress);
  return spec;
}

// Background queue on which JSON replies are parsed (and delivered, unless they go to the main queue).
os::Queue& parseQueue() { return os::Queue::global(); }

}  // namespace

namespace {
std::atomic<std::size_t> gRequestsInFlight{0};
std::mutex gSettledMutex;
std::function<void()> gSettledObserver;
// A multiset, because several requests with the same label can be out at once.
std::multiset<std::string> gLabelsInFlight;  // under gSettledMutex

// What a driver calls a request: its "method" parameter (a gateway API's name), else its URL's path.
std::string labelOf(const HttpRequest& request) {
  for (const auto& [key, value] : request.parameters) {
    if (key == "method") return value;
  }
  auto scheme = request.url.find("://");
  auto path = request.url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (path == std::string::npos) return "/";
  // Cuts the query off: the example gives "/a/b". Without a "?" the length comes out huge and
  // substr() stops at the end of the URL.
  return request.url.substr(path, request.url.find('?', path) - path);
}
}  // namespace

std::size_t requestsInFlight() { return gRequestsInFlight.load(); }

std::vector<std::string> requestsInFlightLabels() {
  std::lock_guard lock(gSettledMutex);
  return {gLabelsInFlight.begin(), gLabelsInFlight.end()};
}

void setRequestsSettledObserver(std::function<void()> observer) {
  std::lock_guard lock(gSettledMutex);
  gSettledObserver = std::move(observer);
}

HttpTaskRef HttpClient::start(HttpRequest request, Completion completion, bool fileBody) {
  // Counted out until its completion has returned: whatever the completion hands to the main queue is
  // there before the count says the request is settled.
  std::string label = labelOf(request);
  {
    // Counted in before the engine gets the request, so the completion cannot try to take out a
    // label that is not there yet.
    std::lock_guard lock(gSettledMutex);
    gLabelsInFlight.insert(label);
  }
  gRequestsInFlight.fetch_add(1);
  // The label is captured by value because the completion runs after start() has returned.
  completion = [completion = std::move(completion), label](const HttpResponse& response, ErrorRef error) {
    struct Settle {
      const std::string& label;
      ~Settle() {
        std::function<void()> observer;
        {
          std::lock_guard lock(gSettledMutex);
          // Erases one entry through its iterator; erasing by value would drop every request with
          // the same label.
          if (auto it = gLabelsInFlight.find(label); it != gLabelsInFlight.end()) gLabelsInFlight.erase(it);
          gRequestsInFlight.fetch_sub(1);
          // Copied under the lock but called after it is released, so the observer may itself call
          // requestsInFlightLabels() or set another observer without a deadlock.
          observer = gSettledObserver;
        }
        if (observer) observer();
      }
    } settle{label};
    if (completion) completion(response, std::move(error));
  };
  ClientDefaults defaults;
  {
    std::lock_guard lock(mutex_);
    // The braces fill ClientDefaults by position. Keep the order equal to its declaration:
    // swapping the two doubles or the two bools would still compile.
    defaults = ClientDefaults{timeout_, resourceTimeout_, followRedirects_, onMain_};
  }
  auto spec = specFor(std::move(request), defaults, fileBody);
  spec.completion = std::move(completion);
  return detail::TransferEngine::shared().start(std::move(spec));
}

// The setting is read when the request starts, not when the reply arrives.
HttpClient::Completion HttpClient::onMainIfAsked(Completion completion) const {
  if (!deliversOnMainQueue() || !completion) return completion;
  // Called once: the completion is moved to the main queue, not copied.
  return [completion = std::move(completion)](const HttpResponse& response, ErrorRef error) mutable {
    // The response is copied, since the reference need not outlive this call.
    os::RunLoop::main().async(
        [completion = std::move(completion), response, error = std::move(error)] { completion(response, error); });
  };
}

HttpTaskRef HttpClient::send(HttpRequest request, Completion completion) {
  return start(std::move(request), onMainIfAsked(std::move(completion)));
}

HttpTaskRef HttpClient::sendJSON(HttpRequest request, JSONCompletion completion) {
  // A JSON request therefore cannot ask for no limit with 0; it has to name a large enough number.
  if (request.maxBodySize == 0) request.maxBodySize = kMaxJSONReplySize;
  // Read here instead of using onMainIfAsked(), because the hop to the main queue must come after
  // the parsing.
  bool onMain = deliversOnMainQueue();
  // Called once (a request has one completion): what it hands on is moved, not copied.
  auto interpret = [completion = std::move(completion), onMain](HttpResponse response, ErrorRef error) mutable {
    if (!completion) return;
    std::optional<Value> json;
    // A transport error wins over the status, and the status over the body: a 404 with a JSON body
    // gives httpStatus and no value, and its text stays in response.body.
    if (!error && !response.isSuccessStatus()) {
      error = makeTransportError(TransportErrorCode::httpStatus, response.url, {}, response.status);
    } else if (!error && !isBlank(response.body)) {
      bool ok = false;
      Value parsed = parseJSON(response.body, &ok);  // refuses absurd nesting from the server too
      if (ok) {
        json = std::move(parsed);
      } else {
        error = makeTransportError(TransportErrorCode::notJSON, response.url, "the reply body is not JSON");
      }
    }
    if (!onMain) return completion(std::move(json), std::move(error), response);
    os::RunLoop::main().async([completion = std::move(completion), json = std::move(json), error = std::move(error),
                               response = std::move(response)]() mutable {
      completion(std::move(json), std::move(error), response);
    });
  };
  return start(std::move(request), [interpret = std::move(interpret)](const HttpResponse& response,
                                                                       ErrorRef error) mutable {
    // A usual reply is parsed here on the worker, which saves a hand-over to another thread (and its
    // wake-up) per call; a large one is parsed off the worker.
    if (response.body.size() <= kParseOnWorkerLimit) return interpret(response, std::move(error));
    // The response is copied for the other thread; interpret() then owns that copy and can move it
    // on.
    parseQueue().async([interpret = std::move(interpret), response, error = std::move(error)]() mutable {
      interpret(response, std::move(error));
    });
  });
}

namespace {
// Leaves the time-outs and the redirect choice unset, so the client's settings apply.
HttpRequest requestFor(const char* method, const std::string& url, const Parameters& parameters = {}) {
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.parameters = parameters;
  return request;
}
}  // namespace

HttpTaskRef HttpClient::getJSON(const std::string& url, const Parameters& parameters, JSONCompletion completion) {
  return sendJSON(requestFor("GET", url, parameters), std::move(completion));
}

HttpTaskRef HttpClient::postJSON(const std::string& url, const Parameters& parameters, JSONCompletion completion) {
  return sendJSON(requestFor("POST", url, parameters), std::move(completion));
}

// The whole body is gathered in the response in memory, and maxBodySize stays 0, so its size is
// not limited.
HttpTaskRef HttpClient::download(const std::string& url, Completion completion, DownloadProgress progress) {
  auto request = requestFor("GET", url);
  request.downloadProgress = std::move(progress);
  return send(std::move(request), std::move(completion));
}

HttpTaskRef HttpClient::putFile(const std::string& url, const std::filesystem::path& file, const Headers& headers,
                                Completion completion, UploadProgress progress) {
  HttpRequest request;
  request.method = "PUT";
  request.url = url;
  request.headers = headers;
  request.bodyFile = file;
  request.uploadProgress = std::move(progress);
  // Even an empty path is sent as a file: it fails as unreadable instead of sending an empty body.
  return start(std::move(request), onMainIfAsked(std::move(completion)), true);
}

void closeIdleConnections(std::function<void()> done) {
  detail::TransferEngine::shared().closeIdleConnections(std::move(done));
}

std::uint64_t networkWorkerTurns() { return detail::TransferEngine::shared().turns(); }

}  // namespace os::net
