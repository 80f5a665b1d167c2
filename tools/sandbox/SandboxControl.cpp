// The sandbox's control service (`courier-sandbox` commands and tests drive the server side through
// it) and the sandbox's stop. Apart from Sandbox.cpp because it is the one part of the sandbox object
// that needs the HTTP library, whose server code made that file the slowest of the sandbox to compile.
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "tools/sandbox/ControlBodies.h"
#include "tools/sandbox/Listen.h"
#include "tools/sandbox/Sandbox.h"

namespace sandbox {

namespace fs = std::filesystem;

Sandbox::Sandbox() = default;
Sandbox::~Sandbox() { stop(); }

void Sandbox::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (control_) control_->stop();
  if (controlThread_.joinable()) controlThread_.join();
  if (gateway_) gateway_->stop();
  if (objectStore_) objectStore_->stop();
  if (syncServer_) syncServer_->stop();
  if (broker_) broker_->stop();
  // Only a sandbox that wrote sandbox.json removes it.
  if (!info_.is_null()) {
    std::error_code ec;
    fs::remove(infoFile(options_.stateDir), ec);
  }
}

bool Sandbox::startControl(int port, std::string* error) {
  control_ = std::make_unique<httplib::Server>();
  // Who calls: the sandbox's own token opens every call; a phone's token (phoneControlToken, which
  // `app-settings` writes to each phone's folder) only what its step scripts ask for its own account.
  struct Caller {
    std::optional<std::int64_t> phoneOf;  // absent: the holder of the sandbox's control token
  };
  auto callerOf = [this](const httplib::Request& in) -> std::optional<Caller> {
    std::string presented = in.get_header_value("X-Sandbox-Token");
    bool same = presented.size() == controlToken_.size() && !controlToken_.empty();
    unsigned char differs = 0;
    for (std::size_t i = 0; same && i < presented.size(); ++i) differs |= static_cast<unsigned char>(presented[i] ^ controlToken_[i]);
    if (same && differs == 0) return Caller{};
    if (auto account = phoneControlAccount(controlToken_, presented)) return Caller{account};
    return std::nullopt;
  };
  auto refuseCaller = [](httplib::Response& out, const std::optional<Caller>& caller) {
    out.status = 403;
    out.set_content(caller ? R"({"error":"a phone's control token does not open this call"})"
                           : R"({"error":"missing or wrong X-Sandbox-Token"})",
                    "application/json");
  };
  // The calls only the sandbox's own token opens.
  auto authorised = [=](const httplib::Request& in, httplib::Response& out) {
    auto caller = callerOf(in);
    if (caller && !caller->phoneOf) return true;
    refuseCaller(out, caller);
    return false;
  };
  // The calls a phone's step scripts make too: who called, or nothing when refused (403 sent).
  auto authorisedOrPhone = [=](const httplib::Request& in, httplib::Response& out) -> std::optional<Caller> {
    auto caller = callerOf(in);
    if (!caller) refuseCaller(out, caller);
    return caller;
  };
  auto reply = [](httplib::Response& out, int status, const os::Value& body) {
    out.status = status;
    out.set_content(os::jsonText(body), "application/json;charset=UTF-8");
  };
  // The request's body when the call takes it (see ControlBodies.h); else the 400 is sent and nothing
  // is done. `emptyIsObject`: a call whose fields are all optional may come without a body.
  auto takeBody = [=](const httplib::Request& in, httplib::Response& out, control::Refusal (*check)(const os::Value&),
                      bool emptyIsObject) -> std::optional<os::Value> {
    bool ok = false;
    os::Value body = control::bodyOf(in.body, emptyIsObject, &ok);
    control::Refusal refusal = ok ? check(body) : control::Refusal("the body is not JSON");
    if (refusal) {
      reply(out, 400, {{"error", *refusal}});
      return std::nullopt;
    }
    return body;
  };
  control_->Get("/control/health", [=](const httplib::Request& in, httplib::Response& out) {
    if (authorised(in, out)) reply(out, 200, {{"ok", true}, {"pid", static_cast<long long>(::getpid())}});
  });
  control_->Post("/control/orders", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out)) return;
    auto body = takeBody(in, out, control::checkOrders, true);
    if (!body) return;
    OrderRequest request;
    if (body->contains("lat")) request.latitude = os::doubleValue((*body)["lat"]);
    if (body->contains("lon")) request.longitude = os::doubleValue((*body)["lon"]);
    if (body->contains("to")) request.toUser = os::stringValue((*body)["to"]);
    if (body->contains("sender")) request.sender = os::stringValue((*body)["sender"]);
    if (body->contains("receivers")) request.receivers = os::intValue((*body)["receivers"]);
    if (body->contains("windowMinutes")) request.windowMinutes = os::longLongValue((*body)["windowMinutes"]);
    std::string why;
    auto created = createOrder(request, &why);
    if (!created) return reply(out, 502, {{"error", "the order was stored but its push failed: " + why}});
    reply(out, 200, *created);
  });
  // {"id", "status", "payState", "realPrice"}: a change made on the server side, with its pushes.
  control_->Post("/control/order", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out)) return;
    auto body = takeBody(in, out, control::checkOrderChange, false);
    if (!body) return;
    OrderChange change;
    if (body->contains("status")) change.status = os::longLongValue((*body)["status"]);
    if (body->contains("payState")) change.payState = os::longLongValue((*body)["payState"]);
    if (body->contains("realPrice")) change.realPrice = os::doubleValue((*body)["realPrice"]);
    std::string why;
    auto changed = changeOrder(os::stringValue((*body)["id"]), change, &why);
    if (!changed) return reply(out, 400, {{"error", why}});
    reply(out, 200, *changed);
  });
  control_->Post("/control/messages", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out)) return;
    auto checked = takeBody(in, out, control::checkMessage, false);
    if (!checked) return;
    const os::Value& body = *checked;
    BoxMessage m;
    std::string user = body.contains("to") ? os::stringValue(body["to"]) : std::to_string(kValidAccountId);
    m.groupId = body.contains("groupId") ? os::longLongValue(body["groupId"]) : 1;
    m.groupTitle = body.contains("groupTitle") ? os::stringValue(body["groupTitle"]) : "系统消息";
    m.groupImageUrl = body.contains("groupImageURL") ? os::stringValue(body["groupImageURL"])
                                                     : std::string();
    m.title = os::stringValue(os::valueForKey(body, "title"));
    m.info = os::stringValue(os::valueForKey(body, "info"));
    m.jumpPath = os::stringValue(os::valueForKey(body, "jumpPath"));
    std::string why;
    auto posted = postMessage(user, m, &why);
    if (!posted) return reply(out, 502, {{"error", why}});
    reply(out, 200, *posted);
  });
  control_->Post("/control/version", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out)) return;
    auto body = takeBody(in, out, control::checkVersion, false);
    if (!body) return;
    std::string why;
    if (!applyVersion(*state_, *body, &why)) return reply(out, 400, {{"error", why}});
    reply(out, 200, {{"ok", true}});
  });
  // The sync server: a change of a user's topic, a command to a user, a broker restart.
  control_->Post("/control/sync/put", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out)) return;
    auto checked = takeBody(in, out, control::checkSyncPut, false);
    if (!checked) return;
    const os::Value& body = *checked;
    std::optional<std::string> data;
    if (body.contains("data")) data = body["data"].is_string() ? body["data"].get<std::string>() : os::jsonText(body["data"]);
    std::string why;
    auto sequence = syncServer_->put(os::stringValue(body.value("user", os::Value(""))),
                                     os::stringValue(body.value("topic", os::Value(""))),
                                     os::stringValue(body.value("uuid", os::Value(""))), data, &why);
    if (!sequence) return reply(out, 400, {{"error", why}});
    reply(out, 200, {{"sequence", std::to_string(*sequence)}});
  });
  control_->Post("/control/sync/command", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out)) return;
    auto body = takeBody(in, out, control::checkSyncCommand, false);
    if (!body) return;
    std::string command = (*body)["command"].get<std::string>();
    std::string to = (*body)["to"].get<std::string>();
    std::string why;
    if (!syncServer_->command(to, command == "restart" ? 1 : 2, &why)) return reply(out, 502, {{"error", why}});
    reply(out, 200, {{"ok", true}});
  });
  control_->Post("/control/broker/restart", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out) || !takeBody(in, out, control::checkNoFields, true)) return;
    std::string why;
    if (!restartBroker(&why)) return reply(out, 502, {{"error", why}});
    reply(out, 200, {{"ok", true}});
  });
  // The requests "fault.slow-reply" holds back (of `api` only, when given) are carried out now.
  // A phone releases only the requests held for its own courier (whose user id is the account id).
  control_->Post("/control/release", [=, this](const httplib::Request& in, httplib::Response& out) {
    auto caller = authorisedOrPhone(in, out);
    if (!caller) return;
    auto body = takeBody(in, out, control::checkRelease, true);
    if (!body) return;
    std::string api = body->contains("api") ? (*body)["api"].get<std::string>() : "";
    bool oldest = body->contains("oldest") && (*body)["oldest"].get<bool>();
    auto newest = static_cast<std::size_t>(body->contains("newest") ? os::longLongValue((*body)["newest"]) : 0);
    std::string courier = body->contains("courier") ? os::stringValue((*body)["courier"]) : "";
    if (caller->phoneOf) {
      std::string own = std::to_string(*caller->phoneOf);
      if (!courier.empty() && courier != own) return refuseCaller(out, caller);
      courier = own;
    }
    auto released = static_cast<long long>(gateway_->releaseDelayed(api, oldest, newest, courier));
    // Answered once they are carried out: what the caller reads of the service next shows them.
    gateway_->waitReleasedFinished(10);
    reply(out, 200, {{"released", released}});
  });
  // Another courier grabs a group, as his own phone would: {"grabbed": true}, or false when someone
  // has it already (or there is no such group).
  control_->Post("/control/grab", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out)) return;
    auto body = takeBody(in, out, control::checkGrab, false);
    if (!body) return;
    auto lock = state_->lock();
    auto outcome = state_->grabOrder((*body)["group"].get<std::string>(), (*body)["courier"].get<std::string>());
    reply(out, 200, {{"grabbed", outcome == GrabOutcome::Grabbed}});
  });
  // What "fault.slow-reply" holds back now: {"held": [api...], "requests": [{"api", "courier", "stamp",
  // "seconds"}...]}, in arrival order; "seconds": how long each has been held, on the service's clock (which
  // the roads move with the phone's: a client whose own time-out is shorter has given it up).
  control_->Get("/control/held", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out)) return;
    os::Value apis = os::Value::array(), requests = os::Value::array();
    for (const auto& held : gateway_->heldRequests()) {
      apis.push_back(held.api);
      requests.push_back({{"api", held.api}, {"courier", held.courier}, {"stamp", held.stamp}, {"seconds", held.seconds}});
    }
    reply(out, 200, {{"held", apis}, {"requests", requests}});
  });
  // The sandbox's clock moves on by "advance" seconds (none: stays): {"offsetSeconds", "now" (ms)}.
  // A phone's step script moves it too (`sandbox clock`): it opens nothing of anyone's.
  control_->Post("/control/clock", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorisedOrPhone(in, out)) return;
    auto body = takeBody(in, out, control::checkClock, true);
    if (!body) return;
    double advance = body->contains("advance") ? os::doubleValue((*body)["advance"]) : 0;
    std::int64_t offset = state_->advanceClock(static_cast<std::int64_t>(std::llround(advance * 1000)));
    reply(out, 200, {{"offsetSeconds", static_cast<double>(offset) / 1000}, {"now", static_cast<long long>(nowMillis())}});
  });
  // The simulated phone's broker login for an account (app-settings hands it to the phone): it reads the
  // SMS of that account's numbers only.
  // A phone gets its own account's only: another's would read that account's texts (its SMS codes).
  control_->Post("/control/phone-login", [=, this](const httplib::Request& in, httplib::Response& out) {
    auto caller = authorisedOrPhone(in, out);
    if (!caller) return;
    auto body = takeBody(in, out, control::checkPhoneLogin, false);
    if (!body) return;
    std::int64_t account = os::longLongValue((*body)["account"]);
    if (caller->phoneOf && *caller->phoneOf != account) return refuseCaller(out, caller);
    std::string why;
    auto login = phoneLogin(account, &why);
    if (!login) return reply(out, state_->courierByAccount(account) ? 502 : 400, {{"error", why}});
    os::Value numbers = os::Value::array();
    for (const auto& grant : state_->phoneGrants()) {
      if (grant.accountId == account) numbers = grant.numbers;
    }
    reply(out, 200, {{"username", login->username}, {"password", login->password}, {"numbers", numbers}});
  });
  // Every credential of the object store ends `seconds` from now (0: at once).
  control_->Post("/control/objectstore/expire", [=, this](const httplib::Request& in, httplib::Response& out) {
    if (!authorised(in, out)) return;
    auto body = takeBody(in, out, control::checkExpire, true);
    if (!body) return;
    long long seconds = body->contains("seconds") ? os::longLongValue((*body)["seconds"]) : 0;
    reply(out, 200, {{"changed", shortenStoreCredentials(*state_, seconds)}});
  });
  if (!listenOnLoopback(*control_, port, controlThread_, nullptr, "the control service", error)) return false;
  // The sandbox calls itself started only once its control service has answered a request. That
  // request is also the first any of its servers parses: the HTTP library sets up its parser's tables
  // once, on the first request, and here that happens on a request answered before any other comes.
  // Otherwise the first could be an app's request held by "fault.slow-reply", and the thread
  // sanitizer, which cannot see the library's (uninstrumented) one-time guard, reports the next
  // request's parse on another worker as a race on those tables.
  httplib::Client probe("127.0.0.1", port);
  probe.set_connection_timeout(5);
  probe.set_read_timeout(5);
  auto answer = probe.Get("/control/health", {{"X-Sandbox-Token", controlToken_}});
  if (answer && answer->status == 200) return true;
  control_->stop();
  controlThread_.join();
  if (error) {
    *error = "the control service does not answer: " +
             (answer ? "status " + std::to_string(answer->status) : httplib::to_string(answer.error()));
  }
  return false;
}

}  // namespace sandbox
