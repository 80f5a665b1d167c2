#include "tools/sandbox/Gateway.h"

#include "tools/sandbox/CarriedOut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/sandbox/Listen.h"

#include <chrono>
#include <cmath>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <deque>
#include <ctime>
#include <iostream>

#include "os/foundation/AppHome.h"
#include "os/foundation/Text.h"
#include "os/security/Random.h"
#include "tools/sandbox/Patches.h"
#include "tools/sandbox/WebPages.h"

namespace sandbox {

namespace fs = std::filesystem;

// ---- the gateway's workers ----

namespace {

// Each connection takes a worker for as long as it lives, and a request held back by "fault.slow-reply"
// keeps its worker for the whole hold, even after its client has given up and closed. A fixed number of
// workers lets held requests starve the server: an app resending a held withdrawal after each time-out
// would soon find every request, of any API, waiting for a worker that never comes. So a worker is
// started whenever every one is busy, up to a bound; what one client may hold back is bounded well below
// it (Gateway::kMostHeldPerClient, kMostHeld), so workers are always left for the others' connections.
// A worker idle for kIdleLinger ends (but the fewest kept), so a burst's threads do not stay for the
// sandbox's life.
class GatewayWorkers final : public httplib::TaskQueue {
 public:
  static constexpr std::size_t kMostWorkers = 1024;
  static constexpr std::size_t kFewestWorkers = 4;
  static constexpr std::chrono::seconds kIdleLinger{3};

  void enqueue(std::function<void()> job) override {
    std::list<std::thread> ended;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
      if (idle_ < jobs_.size() && workers_.size() < kMostWorkers) {
        // The new worker takes the lock only after its place in the list is set.
        auto place = workers_.emplace(workers_.end());
        *place = std::thread([this, place] { work(place); });
      }
      ended.swap(ended_);
    }
    wake_.notify_one();
    for (auto& worker : ended) worker.join();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // No worker is started, nor leaves the list, once stopping: the lists are only read from here on.
    for (auto& worker : workers_) worker.join();
    for (auto& worker : ended_) worker.join();
  }

 private:
  void work(std::list<std::thread>::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool woken = wake_.wait_for(lock, kIdleLinger, [&] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (!woken) {
        if (workers_.size() <= kFewestWorkers) continue;
        // Idle long enough: it ends, joined by the next enqueue (or the shutdown).
        ended_.splice(ended_.end(), workers_, self);
        return;
      }
      // Connections taken in before the stop are still served, as httplib's own pool does.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> workers_, ended_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

// ---- AppSecrets ----

std::optional<AppSecrets> AppSecrets::read(const fs::path& file) {
  auto text = os::AppHome::readFile(file);
  if (!text) return std::nullopt;
  bool ok = false;
  os::Value settings = os::parseJSON(*text, &ok);
  if (!ok || !settings.is_object() || !settings.contains("apps") || !settings["apps"].is_object()) return std::nullopt;
  AppSecrets secrets;
  for (const auto& [key, entry] : settings["apps"].items()) {
    if (!entry.is_object() || !entry.contains("secret") || !entry["secret"].is_string()) continue;
    Entry e{entry["secret"].get<std::string>(), gateway::SignMethod::MD5};
    if (e.secret.empty()) continue;
    std::string method = entry.value("method", "md5");
    if (method == "hmac-sha256") e.method = gateway::SignMethod::HMACSHA256;
    else if (method != "md5") continue;
    secrets.entries_[key] = e;
  }
  return secrets;
}

std::optional<AppSecrets> AppSecrets::ensure(const fs::path& file, const std::vector<std::string>& appKeys,
                                            std::string* error) {
  os::Value settings = os::Value::object();
  if (auto text = os::AppHome::readFile(file)) {
    bool ok = false;
    settings = os::parseJSON(*text, &ok);
    if (!ok || !settings.is_object()) {
      if (error) *error = file.string() + " is not a signing-secrets file";
      return std::nullopt;
    }
  }
  if (!settings.contains("apps") || !settings["apps"].is_object()) settings["apps"] = os::Value::object();
  bool changed = false;
  for (const auto& key : appKeys) {
    if (settings["apps"].contains(key)) continue;
    std::string secret = randomHex(16);
    if (secret.empty()) {
      if (error) *error = "no random bytes for a secret";
      return std::nullopt;
    }
    settings["apps"][key] = {{"secret", secret}, {"method", "md5"}};
    changed = true;
  }
  if (changed) {
    fs::path tmp = file.string() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string text = settings.dump(2) + "\n";
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
              ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    if (ok) fs::rename(tmp, file, ec);
    if (!ok || ec) {
      if (error) *error = "cannot write " + file.string();
      return std::nullopt;
    }
  }
  auto secrets = read(file);
  if (!secrets && error) *error = "cannot read " + file.string();
  return secrets;
}

const AppSecrets::Entry* AppSecrets::find(const std::string& appKey) const {
  auto it = entries_.find(appKey);
  return it == entries_.end() ? nullptr : &it->second;
}

// ---- RequestLog ----

namespace {

// The request log names couriers' APIs and ids: made readable by the sandbox's user only before the
// stream appends to it (one from before is made so too).
const fs::path& privateLogFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  return file;
}

}  // namespace

RequestLog::RequestLog(const fs::path& file, bool echo) : out_(privateLogFile(file), std::ios::app), echo_(echo) {}

namespace {

// `text` escaped for one log field and cut to `limit` bytes (the cut marked with "..."): control bytes,
// DEL and the escape's own '\\' become "\\xNN", so no outside text can end a line or look like an
// escape; a cut never splits an escape or a UTF-8 character. `word`: a blank is escaped too (the method
// field and a gateway request's API field, which hold none when well formed, so that "<API> ok" is never
// made of two fields).
std::string logField(const std::string& text, std::size_t limit, bool word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kCut = "...";
  std::string out;
  out.reserve(std::min(text.size(), limit));
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t end = i + 1;  // the end of the character that starts here
    if (c >= 0xC0) {
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    std::string piece;
    if (c < 0x20 || c == 0x7F || c == '\\' || (word && c == ' ')) {
      piece = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    } else {
      piece = text.substr(i, end - i);
    }
    // Room for this piece, and for the cut mark should more follow.
    std::size_t room = limit >= kCut.size() ? limit - kCut.size() : 0;
    bool last = end >= text.size();
    if (out.size() + piece.size() > (last ? limit : room)) {
      out += kCut;
      return out;
    }
    out += piece;
    i = end - 1;
  }
  return out;
}

}  // namespace

std::string RequestLog::line(const std::string& stamp, const std::string& httpMethod, const std::string& api,
                             const std::string& verdict, double millis, bool apiIsOneWord) {
  char ms[32];
  std::snprintf(ms, sizeof ms, " %.0fms\n", std::min(millis, 1e15));
  std::string out = stamp + " " + logField(httpMethod.empty() ? "-" : httpMethod, kMaxMethod, true) + " " +
                    logField(api.empty() ? "-" : api, kMaxApi, apiIsOneWord) + " ";
  // The verdict takes what is left of the line.
  std::size_t used = out.size() + std::strlen(ms);
  out += logField(verdict, used < kMaxLine ? kMaxLine - used : 0, false);
  out += ms;
  return out;
}

void RequestLog::write(const std::string& httpMethod, const std::string& api, const std::string& verdict,
                       double millis) {
  writeLine(httpMethod, api, verdict, millis, false);
}

void RequestLog::writeRequest(const std::string& httpMethod, const std::string& api, const std::string& verdict,
                              double millis) {
  writeLine(httpMethod, api, verdict, millis, true);
}

void RequestLog::writeLine(const std::string& httpMethod, const std::string& api, const std::string& verdict,
                           double millis, bool apiIsOneWord) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  char withMs[40];
  std::snprintf(withMs, sizeof withMs, "%s.%03lldZ", stamp, static_cast<long long>(ms));
  std::string text = line(withMs, httpMethod, api, verdict, millis, apiIsOneWord);
  std::lock_guard lock(mutex_);
  out_ << text;
  out_.flush();
  if (echo_) std::cerr << text << std::flush;
}

// ---- Gateway ----

Gateway::Gateway(SandboxState& state, ApiTable apis, AppSecrets secrets, RequestLog& log, fs::path stateDir)
    : state_(state), apis_(std::move(apis)), secrets_(std::move(secrets)), log_(log), stateDir_(std::move(stateDir)) {
  prepareCarriedOut(state_);
}

Gateway::~Gateway() { stop(); }

namespace {

GatewayOutcome refused(const gateway::Refusal& r) {
  std::string verdict = "refused " + std::to_string(r.code) + " " + r.msg;
  if (!r.detail.empty()) verdict += " (" + r.detail + ")";
  return {gateway::errorEnvelope(r), verdict};
}

std::string paramText(const os::Value& params, const char* key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : os::stringValue(*it);
}

// Whether the comma-separated list of API names (blanks ignored; API names have none) holds `api`.
bool dropsReplyOf(const std::string& list, const std::string& api) {
  if (api.empty()) return false;
  std::string name;
  for (char c : list + ",") {
    if (c != ',') {
      if (c != ' ' && c != '\t') name += c;
      continue;
    }
    if (name == api) return true;
    name.clear();
  }
  return false;
}

}  // namespace

namespace {
struct ScopeExit {
  std::function<void()> run;
  ~ScopeExit() {
    if (run) run();
  }
};
}  // namespace

std::optional<double> slowReplySeconds(const std::string& list, const std::string& api) {
  if (api.empty()) return std::nullopt;
  std::string entry;
  for (char c : list + ",") {
    if (c != ',') {
      if (c != ' ' && c != '\t') entry += c;
      continue;
    }
    auto colon = entry.rfind(':');
    // "*" names every API (a road holds whatever a tap sends while it kills the app).
    bool named = colon != std::string::npos && ((entry.compare(0, colon, api) == 0 && colon == api.size()) ||
                                                (colon == 1 && entry[0] == '*'));
    if (named) {
      // Digits, at most one point, at least one digit: nothing a locale or an exponent could change.
      std::string number = entry.substr(colon + 1);
      bool digit = false, point = false, valid = !number.empty() && number.size() <= 12;
      for (char d : number) {
        if (d >= '0' && d <= '9') digit = true;
        else if (d == '.' && !point) point = true;
        else valid = false;
      }
      if (valid && digit) {
        double seconds = os::doubleValue(std::string_view(number));
        if (seconds > 0 && seconds <= 3600) return seconds;
      }
      return std::nullopt;
    }
    entry.clear();
  }
  return std::nullopt;
}

std::string Gateway::holderOf(const std::optional<std::string>& sessionOwner, const std::string& remoteAddress) {
  if (sessionOwner) return "courier " + *sessionOwner;
  // Any local program may connect from any address of 127.0.0.0/8: on loopback they are one client.
  if (remoteAddress.rfind("127.", 0) == 0 || remoteAddress == "::1" || remoteAddress.rfind("::ffff:127.", 0) == 0) {
    return "address 127.0.0.0/8";
  }
  return "address " + remoteAddress;
}

Gateway::HoldEnd Gateway::waitUnlessStopping(double seconds, const std::string& api, const std::string& holder,
                                             bool* released, const std::string& courier, const std::string& stamp,
                                             std::string* refusal) {
  std::unique_lock lock(delayMutex_);
  std::size_t ofHolder = 0, all = 0;
  for (const auto& held : held_) {
    if (held.released) continue;
    ++all;
    ofHolder += held.holder == holder;
  }
  if (ofHolder >= kMostHeldPerClient || all >= kMostHeld) {
    if (refusal) {
      *refusal = ofHolder >= kMostHeldPerClient
                     ? holder + " has " + std::to_string(ofHolder) + " requests held back already"
                     : "the service holds " + std::to_string(all) + " requests back already";
    }
    return HoldEnd::refused;
  }
  auto until = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  auto held = held_.insert(held_.end(), HeldRequest{api, false, courier, stamp, holder});
  delayWake_.wait_until(lock, until, [&] { return stopping_ || held->released; });
  *released = held->released;
  held_.erase(held);
  return stopping_ ? HoldEnd::stopped : HoldEnd::carryOut;
}

std::size_t Gateway::heldBack(const std::string& api) {
  std::lock_guard lock(delayMutex_);
  std::size_t count = 0;
  for (const auto& held : held_) count += !held.released && (api.empty() || held.api == api);
  return count;
}

bool Gateway::waitReleasedFinished(double seconds) {
  std::unique_lock lock(delayMutex_);
  return releasedDone_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return releasedUnfinished_ == 0 || stopping_; });
}

std::vector<Gateway::Held> Gateway::heldRequests() {
  std::lock_guard lock(delayMutex_);
  std::vector<Held> requests;
  for (const auto& held : held_) {
    if (held.released) continue;
    requests.push_back(Held{held.api, held.courier, held.stamp, static_cast<double>(nowMillis() - held.since) / 1000});
  }
  return requests;
}

std::size_t Gateway::releaseDelayed(const std::string& api, bool oldestOnly, std::size_t newest, const std::string& courier) {
  std::size_t count = 0;
  {
    std::lock_guard lock(delayMutex_);
    auto passes = [&](const HeldRequest& held) {
      return !held.released && (api.empty() || held.api == api) && (courier.empty() || held.courier == courier);
    };
    if (newest > 0) {
      for (auto it = held_.rbegin(); it != held_.rend() && count < newest; ++it) {
        if (!passes(*it)) continue;
        it->released = true;
        ++count;
      }
    }
    for (auto& held : held_) {
      if (newest > 0) break;
      if (!passes(held)) continue;
      held.released = true;
      ++count;
      if (oldestOnly) break;
    }
    releasedUnfinished_ += count;
  }
  delayWake_.notify_all();
  return count;
}

GatewayOutcome Gateway::handle(const std::string& httpMethod, const os::Value& params, const std::string& urlQuery) {
  return carryOut(admit(params), httpMethod, params, urlQuery);
}

Gateway::Admission Gateway::admit(const os::Value& params) {
  Admission out;
  auto refuse = [&](const gateway::Refusal& r) {
    out.refusal = refused(r);
    return out;
  };
  if (auto refusal = gateway::checkCommonParameters(params)) return refuse(*refusal);
  // The sandbox's clock (the machine's, moved on as a road asked), whatever clock the app in this
  // process runs on.
  out.receivedAt = static_cast<double>(nowMillis()) / 1000;
  if (auto refusal = gateway::checkTimestampDistance(params, os::Date(out.receivedAt), timestampReader_)) return refuse(*refusal);
  out.appKey = paramText(params, "app_key");
  if (out.appKey.empty()) return refuse({gateway::kMissingAppKey, "Missing app key", ""});
  const AppSecrets::Entry* secret = secrets_.find(out.appKey);
  if (!secret) return refuse({gateway::kInvalidAppKey, "Invalid app key", "unknown app key " + out.appKey});
  if (!params.contains("sign")) return refuse({gateway::kMissingSignature, "Missing signature", ""});
  if (paramText(params, "sign") != gateway::expectedSign(params, secret->secret, secret->method)) {
    return refuse({gateway::kInvalidSignature, "Invalid signature", ""});
  }
  out.api = apis_.find(paramText(params, "method"));
  if (!out.api) return refuse({gateway::kInvalidMethod, "Invalid method", ""});
  out.sessionOwner = state_.sessionUser(paramText(params, "session_code"));
  if (out.api->access == Access::Courier) {
    std::string session = paramText(params, "session_code"), user = paramText(params, "user_id");
    if (user.empty() || out.sessionOwner != user) {
      return refuse({gateway::kInvalidSession, "Invalid session", session.empty() ? "no session_code" : ""});
    }
  }
  return out;
}

GatewayOutcome Gateway::carryOut(const Admission& admission, const std::string& httpMethod, const os::Value& params,
                                 const std::string& urlQuery) {
  if (admission.refusal) return *admission.refusal;
  const Api* api = admission.api;
  std::string apiName = paramText(params, "method");
  // One request at a time touches the state: an API reads and then writes.
  auto lock = state_.lock();
  // A captured request sent again is refused while its stamp would still pass: the sign covers every
  // parameter and the stamp, so the app's own retries, stamped and signed anew, are new requests.
  if (api->replay == Replay::Refused) {
    auto keep = static_cast<std::int64_t>(2 * gateway::kTimestampToleranceSeconds * 1000);
    if (!state_.recordSignedRequest(admission.appKey, paramText(params, "sign"),
                                    static_cast<std::int64_t>(admission.receivedAt * 1000), keep)) {
      return refused({gateway::kRepeatedRequest, "Repeated request", "the same signed request was seen before"});
    }
  }
  std::optional<Courier> courier;
  if (api->access == Access::Courier && !(courier = state_.courierByUserId(paramText(params, "user_id")))) {
    return refused({gateway::kInvalidSession, "Invalid session", ""});
  }
  ApiCall call{params, httpMethod, state_, stateDir_, courier ? &*courier : nullptr, &smsSink_, urlQuery,
               pushLogins_ ? &pushLogins_ : nullptr, revokePushLogins_ ? &revokePushLogins_ : nullptr,
               admission.sessionOwner};
  ApiResult result = api->handle(call);
  recordCarriedOut(state_, params, courier ? courier->qzUserId : admission.sessionOwner.value_or(""),
                   result.success ? std::string("ok") : "failed " + result.statusCode);
  // What lets its holder act as a courier goes out only from an API marked as handing it out, which
  // the table's tests hold to refusing replays: an unmarked one is a fault of the sandbox, answered
  // as a failure of the service rather than handed to whoever asked.
  if (auto key = result.success && api->grants == Grants::Nothing ? grantedKeyIn(result.data) : std::nullopt) {
    return refused({gateway::kRemoteServiceError, "Remote service error",
                    "the answer carries \"" + *key + "\", which the API's table entry does not grant"});
  }
  if (result.success) return {gateway::successEnvelope(apiName, result.data), "ok"};
  if (result.sessionNotLive) {
    return refused({gateway::kInvalidSession, "Invalid session", paramText(params, "session_code").empty() ? "no session_code" : ""});
  }
  return {gateway::businessFailureEnvelope(apiName, result.statusCode, result.statusMessage),
          "failed " + result.statusCode};
}

bool Gateway::start(const CertificateFiles& certificates, int port, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // A client that gives up closes its end while a reply is still being written.
  std::signal(SIGPIPE, SIG_IGN);
  {
    std::lock_guard lock(delayMutex_);
    stopping_ = false;
  }
  server_ = std::make_unique<httplib::SSLServer>(certificates.serverCert.c_str(), certificates.serverKey.c_str());
  if (!server_->is_valid()) return fail("cannot load the server certificate " + certificates.serverCert.string());
  server_->new_task_queue = [] { return new GatewayWorkers; };
  // The app reuses an idle connection for up to 3 s and never sends a request twice, so the
  // sandbox must keep idle connections open longer than that, as real gateways do; a shorter wait
  // makes the first request after a pause die on a connection the sandbox has just dropped.
  server_->set_keep_alive_max_count(20);
  server_->set_keep_alive_timeout(5);
  server_->set_payload_max_length(4 * 1024 * 1024);
  auto dispatch = [this](const httplib::Request& in, httplib::Response& out) {
    auto started = std::chrono::steady_clock::now();
    // Query parameters and, for a form-encoded POST, the body's fields; the last of a repeated key wins.
    os::Value params = os::Value::object();
    for (const auto& [k, v] : in.params) params[k] = v;
    auto mark = in.target.find('?');
    // The setting "fault.slow-reply" ("api:seconds", comma-separated) holds the APIs' requests back:
    // each is carried out, and answered, that many seconds after it came in, as on a server that is
    // slow to reach or to act. The wait takes a worker thread of its own (GatewayWorkers), so other
    // requests go on meanwhile; a client that gave up before finds its request carried out all the same.
    std::string delayed;
    // Judged as it comes in, whenever it is carried out: a slow service does not answer a request that
    // came with a live session as one without.
    Admission admission = admit(params);
    // A released request counts as unfinished for its releaser until it is logged, however it ends.
    ScopeExit releasedFinished;
    if (auto slow = state_.setting("fault.slow-reply")) {
      if (auto seconds = slowReplySeconds(*slow, paramText(params, "method"))) {
        bool released = false;
        std::string tooMany;
        HoldEnd end = waitUnlessStopping(*seconds, paramText(params, "method"), holderOf(admission.sessionOwner, in.remote_addr),
                                         &released, admission.sessionOwner.value_or(paramText(params, "account_id")),
                                         paramText(params, "timestamp"), &tooMany);
        if (end == HoldEnd::refused) {
          // As a gateway limits its callers: refused at once and not carried out. The connection is
          // closed after the answer, so a client opening one after another for its requests holds no
          // worker on them while it waits.
          GatewayOutcome limited = refused({gateway::kCallLimited, "App Call Limited", tooMany});
          out.set_header("Connection", "close");
          auto body = std::make_shared<std::string>(os::jsonText(limited.envelope));
          out.set_content_provider(body->size(), "application/json;charset=UTF-8",
                                   [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     sink.write(body->data() + offset, length);
                                     return false;  // all of it written: the library then closes the connection
                                   });
          double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
          log_.writeRequest(in.method, paramText(params, "method"), limited.verdict, ms);
          return;
        }
        bool stillServing = end == HoldEnd::carryOut;
        if (released) {
          releasedFinished.run = [this] {
            std::lock_guard lock(delayMutex_);
            if (releasedUnfinished_ > 0) --releasedUnfinished_;
            releasedDone_.notify_all();
          };
        }
        if (!stillServing) {
          out.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
          double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
          log_.writeRequest(in.method, paramText(params, "method"), "dropped (the sandbox stopped before the delayed request was carried out)", ms);
          return;
        }
        // Released early, it says how late it really was.
        auto late = released ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()
                             : *seconds * 1000;
        delayed = " (carried out " + std::to_string(std::llround(late)) + " ms late)";
      }
    }
    // The setting "fault.drop-request" names the APIs (comma-separated) whose requests are lost on the
    // way in: nothing is carried out and the connection closes without an answer (to the app, the same
    // as a lost reply).
    if (auto lost = state_.setting("fault.drop-request"); lost && dropsReplyOf(*lost, paramText(params, "method"))) {
      out.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      log_.writeRequest(in.method, paramText(params, "method"), "dropped (request lost, not carried out)", ms);
      return;
    }
    GatewayOutcome outcome = carryOut(admission, in.method, params, mark == std::string::npos ? "" : in.target.substr(mark + 1));
    // The setting "fault.drop-reply" names the APIs (comma-separated) whose answers are lost on the way
    // back: the request is carried out, then the connection closes before the answer (how an app is
    // tried against a reply that never comes, and a reload after it that fails too).
    if (auto drop = state_.setting("fault.drop-reply"); drop && dropsReplyOf(*drop, paramText(params, "method"))) {
      out.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink&) { return false; });
      outcome.verdict += delayed + " (answer dropped)";
    } else {
      outcome.verdict += delayed;
      out.set_content(os::jsonText(outcome.envelope), "application/json;charset=UTF-8");
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log_.writeRequest(in.method, paramText(params, "method"), outcome.verdict, ms);
  };
  for (const char* path : kGatewayPaths) {
    server_->Get(path, dispatch);
    server_->Post(path, dispatch);
  }
  // The service's web pages and the companies' logos (tools/sandbox/WebPages.h).
  serveWebPages(*server_);
  // Archives offered to the configuration centre and the script hot patch (tools/sandbox/Patches.h).
  server_->Get(std::string(kFilesPath) + "([^/]+)", [this](const httplib::Request& in, httplib::Response& out) {
    auto started = std::chrono::steady_clock::now();
    auto file = servedFile(stateDir_, in.matches[1].str());
    auto bytes = file ? os::AppHome::readFile(*file) : std::nullopt;
    if (bytes) out.set_content(*bytes, "application/zip");
    else out.status = 404;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    log_.write(in.method, in.path, bytes ? "ok" : "failed 404", ms);
  });
  // The area file the division query points to.
  server_->Get(R"(/area/([^/]+)/area\.json)", [this](const httplib::Request& in, httplib::Response& out) {
    auto lock = state_.lock();
    auto body = areaFileBody(state_, in.matches[1]);
    if (body) out.set_content(*body, "application/json;charset=UTF-8");
    else out.status = 404;
  });
  // Replies go out at once: with Nagle's algorithm a reply written in more than one piece waits for
  // the client's delayed acknowledgement (some 40 ms) on a kept connection. Accepted sockets take the
  // option from the listening one.
  server_->set_tcp_nodelay(true);
  return listenOnLoopback(*server_, port, thread_, &port_, "the gateway", error);
}

void Gateway::stop() {
  {
    std::lock_guard lock(delayMutex_);
    stopping_ = true;
  }
  delayWake_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace sandbox
