#pragma once
// The sandbox's API gateway: HTTPS on a loopback port, every request checked as the real gateway checks
// it (common parameters, app key, sign, session) and answered from the API table in the gateway's reply
// envelope. Every request is logged in one line.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "os/foundation/Value.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/Certificates.h"
#include "tools/sandbox/GatewayRules.h"
#include "tools/sandbox/SandboxState.h"

namespace httplib {
class Server;
}

namespace sandbox {

// The secret of every accepted app key: the request signer's settings file
// ({"apps": {"<key>": {"secret": "...", "method": "md5"|"hmac-sha256"}}}).
class AppSecrets {
 public:
  struct Entry {
    std::string secret;
    gateway::SignMethod method = gateway::SignMethod::MD5;
  };
  // Reads the file; absent when it is missing or not of that form.
  static std::optional<AppSecrets> read(const std::filesystem::path& file);
  // Makes the file (0600) with a random secret for each key when it is missing; adds missing keys.
  static std::optional<AppSecrets> ensure(const std::filesystem::path& file, const std::vector<std::string>& appKeys,
                                          std::string* error);
  const Entry* find(const std::string& appKey) const;
  const std::map<std::string, Entry>& entries() const { return entries_; }

 private:
  std::map<std::string, Entry> entries_;
};

// How late the setting "fault.slow-reply" makes an API's carrying out and its answer: the setting is a
// comma-separated list of "<api>:<seconds>" (blanks ignored; seconds a decimal above 0, at most an
// hour). Absent when the list does not name the API or its entry does not read.
std::optional<double> slowReplySeconds(const std::string& list, const std::string& api);

// One line per request: "<UTC time> <HTTP method> <API> <verdict> <ms>ms" in the log file and on
// standard error. The fields carry outside text (the API name a client sent, an app key, a device id):
// each is written escaped (a control byte, DEL and the backslash as "\xNN"; in the method field, and in
// a gateway request's API field, a blank too) and cut (ending in "...") so that one request makes one
// line of at most kMaxLine bytes, whatever it carries. Any thread.
class RequestLog {
 public:
  static constexpr std::size_t kMaxLine = 1024;  // with its line break
  static constexpr std::size_t kMaxMethod = 16, kMaxApi = 256;

  explicit RequestLog(const std::filesystem::path& file, bool echo = true);
  void write(const std::string& httpMethod, const std::string& api, const std::string& verdict, double millis);
  // A gateway request's line: its API field is the name the client sent, one word (a blank in it is
  // escaped, so "<API> ok" is never made of two fields).
  void writeRequest(const std::string& httpMethod, const std::string& api, const std::string& verdict, double millis);
  // The line write() (`apiIsOneWord` false) or writeRequest() makes, with its line break, for a given
  // time stamp text.
  static std::string line(const std::string& stamp, const std::string& httpMethod, const std::string& api,
                          const std::string& verdict, double millis, bool apiIsOneWord);

 private:
  void writeLine(const std::string& httpMethod, const std::string& api, const std::string& verdict, double millis,
                 bool apiIsOneWord);

  std::mutex mutex_;
  std::ofstream out_;
  bool echo_;
};

// What a request got: the reply envelope and its verdict for the log ("ok", "failed <status_code>",
// "refused <code> <msg>").
struct GatewayOutcome {
  os::Value envelope;
  std::string verdict;
};

class Gateway {
 public:
  Gateway(SandboxState& state, ApiTable apis, AppSecrets secrets, RequestLog& log, std::filesystem::path stateDir);
  ~Gateway();

  // Serves HTTPS on 127.0.0.1:port with the certificate; false with the reason in `error`.
  bool start(const CertificateFiles& certificates, int port, std::string* error);
  void stop();
  int port() const { return port_; }

  // Checks and answers one request's parameters (the HTTP layer's work without the transport).
  // `urlQuery`: the query text of the request's URL.
  GatewayOutcome handle(const std::string& httpMethod, const os::Value& params, const std::string& urlQuery = "");
  // Where the SMS the APIs send go (set before start).
  void setSmsSink(SmsSink sink) { smsSink_ = std::move(sink); }
  void setPushLoginIssuer(PushLoginIssuer issuer) { pushLogins_ = std::move(issuer); }
  void setPushLoginRevoker(PushLoginRevoker revoker) { revokePushLogins_ = std::move(revoker); }
  // Carries out now every request "fault.slow-reply" is holding back (of the API `api` only, when it
  // is given), as if its wait had ended: how a test or a step script has a late answer come exactly
  // when it wants, whatever the machine's speed. Requests that come in afterwards wait as the setting
  // says. Returns how many it released. Any thread.
  // `oldestOnly`: only the one of them held longest; `newest` above 0: only that many held last;
  // `courier`: only those that came for him.
  std::size_t releaseDelayed(const std::string& api = "", bool oldestOnly = false, std::size_t newest = 0,
                             const std::string& courier = "");
  // Waits (at most `seconds`) until every request released so far has been carried out (or dropped as
  // a fault says) and logged: what a release's caller reads next shows it. False when time ran out.
  bool waitReleasedFinished(double seconds);
  // The requests "fault.slow-reply" holds back now (not yet released), in arrival order.
  struct Held {
    std::string api, courier, stamp;
    double seconds = 0;  // how long it has been held, on the service's clock
  };
  std::vector<Held> heldRequests();
  // How many requests (of `api`, when given) "fault.slow-reply" holds back now. Any thread.
  std::size_t heldBack(const std::string& api = "");
  // What "fault.slow-reply" holds back at once: of one client (holderOf), and in all. A request beyond
  // either is refused at once ("7 App Call Limited") and not carried out.
  static constexpr std::size_t kMostHeldPerClient = 64;
  static constexpr std::size_t kMostHeld = 512;

 private:
  SandboxState& state_;
  ApiTable apis_;
  AppSecrets secrets_;
  RequestLog& log_;
  std::filesystem::path stateDir_;
  SmsSink smsSink_;
  PushLoginIssuer pushLogins_;
  PushLoginRevoker revokePushLogins_;
  // Request time stamps are wall times without a zone; the service reads them in its own zone,
  // Asia/Shanghai (where the app writes them, whatever the phone's zone), whatever the zone of the
  // machine the sandbox runs on.
  const os::DateFormatter timestampReader_{"yyyy-MM-dd HH:mm:ss", "Asia/Shanghai", os::kPOSIXLocale};
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  // A request of `api` held back by "fault.slow-reply" waits on one of the server's worker threads, and
  // stop() ends the wait at once (the request is then never carried out: stopped); `released` tells
  // whether releaseDelayed() ended it early. A holder with kMostHeldPerClient requests held already, or
  // a service holding kMostHeld, has it refused at once (why in `refusal`): one client never takes the
  // workers the others' connections need.
  enum class HoldEnd { carryOut, stopped, refused };
  HoldEnd waitUnlessStopping(double seconds, const std::string& api, const std::string& holder, bool* released,
                             const std::string& courier, const std::string& stamp, std::string* refusal);
  // Whom a held request is counted against: the courier whose live session it carries (only he has
  // it), else the address it came from, loopback as one (any local program picks any 127.x.y.z).
  // Never what the request itself names: a stranger names any account or user id he likes.
  static std::string holderOf(const std::optional<std::string>& sessionOwner, const std::string& remoteAddress);
  // What the gateway's checks (parameters, time stamp, app key, sign, method, session) made of a
  // request when it came in: its refusal, or the API and the owner of its live session then.
  struct Admission {
    std::optional<GatewayOutcome> refusal;
    const Api* api = nullptr;
    std::string appKey;
    double receivedAt = 0;  // seconds since 1970
    std::optional<std::string> sessionOwner;
  };
  Admission admit(const os::Value& params);
  // Carries an admitted request out (its replay check and its API), judged as it was admitted.
  GatewayOutcome carryOut(const Admission& admission, const std::string& httpMethod, const os::Value& params,
                          const std::string& urlQuery);
  // The requests held back now, each with its API and whether releaseDelayed() has let it go.
  struct HeldRequest {
    std::string api;
    bool released = false;
    std::string courier;  // whom it came for: its session's courier, else its "account_id"
    std::string stamp;    // its "timestamp": a request sent again (the same signed request) keeps it
    std::string holder;   // whom it counts against (holderOf)
    std::int64_t since = nowMillis();  // on the service's clock
  };
  std::mutex delayMutex_;
  std::condition_variable delayWake_;
  bool stopping_ = false;
  std::list<HeldRequest> held_;
  std::size_t releasedUnfinished_ = 0;  // released and not yet carried out (or dropped) and logged
  std::condition_variable releasedDone_;
};

// The gateway's paths: the environments use both.
inline constexpr const char* kGatewayPaths[] = {"/router/rest", "/trellis/router/rest"};
// The help centre's pages, served beside the gateway.
inline constexpr const char* kHelpCentreEntryPath = "/pobble/deredov-ivod-urezed/entry.html";
inline constexpr const char* kHelpCentreRulesPath = "/pobble/deredov-ivod-urezed/rules.html";
// The consumer app's download page that waybill labels point to.
inline constexpr const char* kAppDownloadPath = "/pobble/download.html";

}  // namespace sandbox
