// The sandbox's handlers as a hostile client meets them: gateway requests signed with the app's secret
// (any API, any parameters, a live session or none), object-store requests and sync envelopes, all on a
// state of its own. The first byte chooses the handler (3 the binding, any other by its value modulo 3):
//   0: gateway  — the rest is a JSON object of request parameters; a number as "method" picks the
//                 n-th API; "session": false leaves out the courier's session
//   1: store    — "METHOD TARGET\nName: value\n...\n\nbody"
//   2: sync     — "topic\npayload"
//   3: binding  — "topic\nlogin\npayload": a device's bound-user record with the broker's login mark
//                 (an empty login: unmarked, as the sandbox's own clients write them)
// Every answer is well formed: one envelope key, a store status with its code, replies of JSON text.
// Links: sandbox_core
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/Value.h"
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/Broker.h"
#include "tools/sandbox/Gateway.h"
#include "tools/sandbox/GatewayRules.h"
#include "tools/sandbox/ObjectStore.h"
#include "tools/sandbox/Orders.h"
#include "tools/sandbox/SandboxState.h"
#include "tools/sandbox/SyncServer.h"

namespace {

constexpr const char* kAppKey = "60718295";

struct Service {
  std::filesystem::path dir;
  std::unique_ptr<sandbox::SandboxState> state;
  std::unique_ptr<sandbox::RequestLog> log;
  std::unique_ptr<sandbox::Gateway> gateway;
  std::unique_ptr<sandbox::ObjectStore> store;
  std::unique_ptr<sandbox::SyncServer> sync;
  std::vector<std::string> apiNames;
  std::string secret, session;
};

Service& service() {
  static Service* s = [] {
    fuzz::privateHome();
    auto* out = new Service;
    out->dir = fuzz::scratchFolder("sandbox");
    std::string error;
    out->state = sandbox::SandboxState::open(out->dir / "sandbox.db", &error);
    if (!out->state) {
      std::fprintf(stderr, "sandbox state: %s\n", error.c_str());
      std::abort();
    }
    sandbox::ensureFixtureOrders(*out->state);
    auto secrets = sandbox::AppSecrets::ensure(out->dir / "signing-secrets.json", {kAppKey}, &error);
    if (!secrets || !secrets->find(kAppKey)) std::abort();
    out->secret = secrets->find(kAppKey)->secret;
    out->log = std::make_unique<sandbox::RequestLog>(out->dir / "requests.log", false);
    out->apiNames = sandbox::defaultApis().names();
    out->gateway = std::make_unique<sandbox::Gateway>(*out->state, sandbox::defaultApis(), *secrets, *out->log, out->dir);
    out->store = std::make_unique<sandbox::ObjectStore>(*out->state, out->dir, *out->log);
    out->sync = std::make_unique<sandbox::SyncServer>(*out->state, 1, sandbox::BrokerLogin{}, *out->log,
                                                    std::vector<std::string>{kAppKey});
    out->session = out->state->createSession(std::to_string(sandbox::kValidAccountId), "FUZZ-DEVICE");
    return out;
  }();
  return *s;
}

void gatewayRequest(Service& s, std::string_view text) {
  os::Value given = os::parseJSON(text);
  if (!given.is_object()) return;
  static const os::DateFormatter stamp("yyyy-MM-dd HH:mm:ss");
  os::Value params = {{"v", "1.0"},          {"format", "json"},         {"sign_method", "md5"},
                      {"client_type", "ios"}, {"app_version", "3.4.0"},  {"app_key", kAppKey},
                      {"timestamp", stamp.stringFromDate(os::Date::now())},
                      {"session_code", s.session}, {"user_id", std::to_string(sandbox::kValidAccountId)}};
  bool withSession = !(given.contains("session") && given["session"].is_boolean() && !given["session"].get<bool>());
  if (!withSession) {
    params.erase("session_code");
    params.erase("user_id");
  }
  for (const auto& [key, value] : given.items()) {
    if (key == "session") continue;
    // Parameters arrive as texts.
    params[key] = value.is_string() ? value.get<std::string>() : os::jsonText(value);
  }
  if (given.contains("method") && given["method"].is_number_unsigned() && !s.apiNames.empty()) {
    params["method"] = s.apiNames[given["method"].get<std::uint64_t>() % s.apiNames.size()];
  }
  params.erase("sign");
  params["sign"] = gateway::expectedSign(params, s.secret);
  for (const char* http : {"POST"}) {
    sandbox::GatewayOutcome outcome = s.gateway->handle(http, params);
    FUZZ_CHECK(outcome.envelope.is_object() && outcome.envelope.size() == 1);
    FUZZ_CHECK(!outcome.verdict.empty());
    // Whatever the request carried, its log line is one line.
    std::string line = sandbox::RequestLog::line("T", http, os::stringValue(params["method"]), outcome.verdict, 1, true);
    FUZZ_CHECK(line.size() <= sandbox::RequestLog::kMaxLine && line.find('\n') == line.size() - 1);
  }
}

void storeRequest(Service& s, std::string_view text) {
  auto blank = text.find("\n\n");
  std::string_view head = text.substr(0, blank);
  std::string body = blank == std::string_view::npos ? std::string() : std::string(text.substr(blank + 2));
  auto lines = fuzz::pieces(head, '\n');
  auto space = lines[0].find(' ');
  std::string method(lines[0].substr(0, space));
  std::string target = space == std::string_view::npos ? "/" : std::string(lines[0].substr(space + 1));
  std::vector<std::pair<std::string, std::string>> headers;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = lines[i].substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace_back(std::string(lines[i].substr(0, colon)), std::string(value));
  }
  sandbox::StoreReply reply = s.store->handle(method, target, headers, body);
  FUZZ_CHECK(reply.status >= 200 && reply.status < 600);
  FUZZ_CHECK((reply.status == 200) == reply.code.empty());
}

void syncMessage(Service& s, std::string_view text) {
  auto cut = text.find('\n');
  std::string topic(text.substr(0, cut));
  std::string payload = cut == std::string_view::npos ? std::string() : std::string(text.substr(cut + 1));
  for (const auto& [replyTopic, replyPayload] : s.sync->handle(topic, payload)) {
    FUZZ_CHECK(!replyTopic.empty());
    bool ok = false;
    (void)os::parseJSON(replyPayload, &ok);
    FUZZ_CHECK(ok);
  }
}

std::set<std::vector<std::string>> bindingRows(Service& s) {
  std::set<std::vector<std::string>> rows;
  auto lock = s.state->lock();
  auto q = s.state->database().prepare("SELECT app, device, user_id FROM push_bindings");
  while (q && q->step() == os::storage::Statement::Result::Row) rows.insert({q->text(0), q->text(1), q->text(2)});
  return rows;
}

// A marked record binds nobody but the courier whose login (of that device) wrote it.
void bindingRecord(Service& s, std::string_view text) {
  auto lines = fuzz::pieces(text, '\n');
  if (lines.size() < 2) return;
  std::string topic(lines[0]), login(lines[1]);
  std::string payload = lines.size() > 2 ? std::string(text.substr(lines[0].size() + lines[1].size() + 2)) : std::string();
  std::optional<std::string> mark;
  if (!login.empty()) mark = login;
  auto before = bindingRows(s);
  s.sync->handleBinding(topic, payload, false, 0, mark);
  if (!mark) return;
  for (const auto& row : bindingRows(s)) {
    if (before.count(row)) continue;
    FUZZ_CHECK(sandbox::Broker::deviceSessionId(row[0], row[1], row[2]) == *mark);
  }
}

}  // namespace

FUZZ_TARGET(sandbox_handlers) {
  if (input.empty()) return;
  Service& s = service();
  std::string_view rest = input.substr(1);
  if (input[0] == 3) return bindingRecord(s, rest);
  switch (static_cast<unsigned char>(input[0]) % 3) {
    case 0: gatewayRequest(s, rest); break;
    case 1: storeRequest(s, rest); break;
    default: syncMessage(s, rest); break;
  }
}
