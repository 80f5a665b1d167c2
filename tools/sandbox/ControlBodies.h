#pragma once
// What each control call of the sandbox takes (docs/sandbox.md, Control calls): the fields of its JSON
// body, their types and values. The control service answers 400 with the reason for any other body and
// changes nothing; the courier-sandbox commands check the body they are about to send with the same
// rules, so a value the service would refuse is refused on the command line, before anything runs.
// Pure functions of their arguments; any thread.
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

#include "os/foundation/Text.h"
#include "os/foundation/Value.h"

namespace sandbox::control {

// The reason a body is refused, or nothing when the call takes it.
using Refusal = std::optional<std::string>;

namespace detail {

inline Refusal onlyFields(const os::Value& body, std::initializer_list<const char*> fields) {
  if (!body.is_object()) return std::string("the body is not a JSON object");
  for (const auto& [key, value] : body.items()) {
    bool known = false;
    for (const char* f : fields) known = known || key == f;
    if (!known) return "unknown field \"" + key + "\"";
  }
  return std::nullopt;
}

// A whole JSON number within [low, high].
inline bool whole(const os::Value& v, long long low, long long high) {
  if (v.is_number_unsigned()) {  // the parser keeps a number without a sign as unsigned
    unsigned long long n = v.get<unsigned long long>();
    return n <= static_cast<unsigned long long>(high) && static_cast<long long>(n) >= low;
  }
  if (v.is_number_integer()) {
    long long n = v.get<long long>();
    return n >= low && n <= high;
  }
  return false;
}

inline bool number(const os::Value& v, double low, double high) {
  if (!v.is_number()) return false;
  double d = v.get<double>();
  return std::isfinite(d) && d >= low && d <= high;
}

inline bool nonEmptyText(const os::Value& v) { return v.is_string() && !v.get<std::string>().empty(); }

}  // namespace detail

// A user id, an order id: decimal digits, at most 20.
inline bool isDecimalId(const std::string& text) { return os::text::matchesRegex(text, "[0-9]{1,20}"); }
inline bool isDecimalId(const os::Value& v) {
  return (v.is_string() && isDecimalId(v.get<std::string>())) || detail::whole(v, 0, 9'223'372'036'854'775'807LL);
}
// A version as the update check compares it: numbers separated by points ("2", "1.10.3").
inline bool isVersionText(const std::string& text) { return os::text::matchesRegex(text, R"([0-9]{1,9}(\.[0-9]{1,9}){0,5})"); }
// An absolute http or https address without blanks.
inline bool isWebAddress(const std::string& text) { return os::text::matchesRegex(text, R"(https?://[^\s/?#]+[^\s]*)"); }
// Yuan with at most two decimals, 0 or more, below a billion.
inline bool isPrice(const os::Value& v) {
  if (!detail::number(v, 0, 999'999'999.99)) return false;
  double cents = v.get<double>() * 100;
  return std::fabs(cents - std::round(cents)) < 1e-6;
}

// The most orders one group holds, and the longest pick-up window (a week).
constexpr long long kMaxReceivers = 10;
constexpr long long kMaxWindowMinutes = 7 * 24 * 60;

// POST /control/orders: lat and lon (together), to, sender, receivers, windowMinutes, all optional.
inline Refusal checkOrders(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"lat", "lon", "to", "sender", "receivers", "windowMinutes"})) return bad;
  if (body.contains("lat") != body.contains("lon")) return std::string("lat and lon go together");
  if (body.contains("lat") && !detail::number(body["lat"], -90, 90)) return std::string("lat is a number from -90 to 90");
  if (body.contains("lon") && !detail::number(body["lon"], -180, 180)) return std::string("lon is a number from -180 to 180");
  if (body.contains("to") && !isDecimalId(body["to"])) return std::string("to is a user id (decimal digits)");
  if (body.contains("sender") && !detail::nonEmptyText(body["sender"])) return std::string("sender is a name (a text)");
  if (body.contains("receivers") && !detail::whole(body["receivers"], 1, kMaxReceivers)) {
    return "receivers is a whole number from 1 to " + std::to_string(kMaxReceivers);
  }
  if (body.contains("windowMinutes") && !detail::whole(body["windowMinutes"], 1, kMaxWindowMinutes)) {
    return "windowMinutes is a whole number from 1 to " + std::to_string(kMaxWindowMinutes);
  }
  return std::nullopt;
}

// POST /control/order: id, and at least one of status (20, 30, 40, -1), payState (1 paid, 2 paid in
// cash) and realPrice (yuan).
inline Refusal checkOrderChange(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"id", "status", "payState", "realPrice"})) return bad;
  if (!body.contains("id") || !isDecimalId(body["id"])) return std::string("id is an order id (decimal digits)");
  if (!body.contains("status") && !body.contains("payState") && !body.contains("realPrice")) {
    return std::string("the body needs status, payState or realPrice");
  }
  if (body.contains("status")) {
    const os::Value& s = body["status"];
    if (!detail::whole(s, -1, 40) || (s != 20 && s != 30 && s != 40 && s != -1)) {
      return std::string("status is 20, 30, 40 or -1");
    }
  }
  if (body.contains("payState") && !detail::whole(body["payState"], 1, 2)) {
    return std::string("payState is 1 (paid) or 2 (paid in cash)");
  }
  if (body.contains("realPrice") && !isPrice(body["realPrice"])) {
    return std::string("realPrice is yuan, 0 or more, with at most 2 decimals");
  }
  return std::nullopt;
}

// POST /control/messages: title and info (texts, needed), to, groupId (1 or more), groupTitle,
// groupImageURL, jumpPath.
inline Refusal checkMessage(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"title", "info", "to", "groupId", "groupTitle", "groupImageURL", "jumpPath"})) {
    return bad;
  }
  if (!body.contains("title") || !detail::nonEmptyText(body["title"])) return std::string("title is a text, and needed");
  if (!body.contains("info") || !detail::nonEmptyText(body["info"])) return std::string("info is a text, and needed");
  if (body.contains("to") && !isDecimalId(body["to"])) return std::string("to is a user id (decimal digits)");
  if (body.contains("groupId") && !detail::whole(body["groupId"], 1, 2'147'483'647)) {
    return std::string("groupId is a whole number above 0");
  }
  if (body.contains("groupTitle") && !detail::nonEmptyText(body["groupTitle"])) return std::string("groupTitle is a text");
  if (body.contains("groupImageURL") && !(body["groupImageURL"].is_string() && isWebAddress(body["groupImageURL"].get<std::string>()))) {
    return std::string("groupImageURL is an http or https address");
  }
  if (body.contains("jumpPath") && !body["jumpPath"].is_string()) return std::string("jumpPath is a text");
  return std::nullopt;
}

// POST /control/version: latest (a version, needed), force (true or false), description, url.
inline Refusal checkVersion(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"latest", "force", "description", "url"})) return bad;
  if (!body.contains("latest") || !body["latest"].is_string() || !isVersionText(body["latest"].get<std::string>())) {
    return std::string("latest is a version: numbers separated by points (such as 2.1.0), and needed");
  }
  if (body.contains("force") && !body["force"].is_boolean()) return std::string("force is true or false");
  if (body.contains("description") && !detail::nonEmptyText(body["description"])) return std::string("description is a text");
  if (body.contains("url") && !(body["url"].is_string() && isWebAddress(body["url"].get<std::string>()))) {
    return std::string("url is an http or https address");
  }
  return std::nullopt;
}

// POST /control/objectstore/expire: seconds (0 or more, optional).
inline Refusal checkExpire(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"seconds"})) return bad;
  if (body.contains("seconds") && !detail::whole(body["seconds"], 0, 999'999'999)) {
    return std::string("seconds is a whole number, 0 or more");
  }
  return std::nullopt;
}

// POST /control/sync/put: user, topic, uuid (texts, needed), and data (a JSON value, or its text) or
// delete (true).
inline Refusal checkSyncPut(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"user", "topic", "uuid", "data", "delete"})) return bad;
  for (const char* key : {"user", "topic", "uuid"}) {
    if (!body.contains(key) || !detail::nonEmptyText(body[key])) return std::string(key) + " is a text, and needed";
  }
  if (body.contains("delete") && body["delete"] != true) return std::string("delete is true when given");
  if (body.contains("data") == body.contains("delete")) return std::string("the body needs data or delete, not both");
  if (body.contains("data") && body["data"].is_string()) {
    bool ok = false;
    os::parseJSON(body["data"].get<std::string>(), &ok);
    if (!ok) return std::string("data is JSON (a value, or its text)");
  }
  return std::nullopt;
}

// POST /control/sync/command: to (a text, needed), command ("restart" or "reset").
inline Refusal checkSyncCommand(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"to", "command"})) return bad;
  if (!body.contains("to") || !detail::nonEmptyText(body["to"])) return std::string("to is a user, and needed");
  if (!body.contains("command") || (body["command"] != "restart" && body["command"] != "reset")) {
    return std::string("command is restart or reset");
  }
  return std::nullopt;
}

// POST /control/broker/restart: no fields.
inline Refusal checkNoFields(const os::Value& body) { return detail::onlyFields(body, {}); }

// POST /control/release: api (a text naming an API), optional; oldest (true: only the one held longest)
// or newest (a count: only those held last); courier (a user id: only those that came for him).
inline Refusal checkRelease(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"api", "oldest", "newest", "courier"})) return bad;
  if (body.contains("courier")) {
    if (!detail::nonEmptyText(body["courier"]) || body["courier"].get<std::string>().size() > 32) return std::string("courier is a user id");
    for (char c : body["courier"].get<std::string>()) {
      if (c < '0' || c > '9') return std::string("courier is a user id");
    }
  }
  if (body.contains("api") && !detail::nonEmptyText(body["api"])) return std::string("api is the name of an API");
  if (body.contains("oldest") && !body["oldest"].is_boolean()) return std::string("oldest is true or false");
  if (body.contains("newest") && (!body["newest"].is_number_integer() || os::longLongValue(body["newest"]) < 1 ||
                                  os::longLongValue(body["newest"]) > 100000)) {
    return std::string("newest is a count above 0");
  }
  if (body.contains("oldest") && body.contains("newest")) return std::string("oldest or newest, not both");
  return std::nullopt;
}

// POST /control/grab: group (a task group id: letters and digits, "TG5000001") and courier (a user id:
// decimal digits), both needed.
inline Refusal checkGrab(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"group", "courier"})) return bad;
  for (const char* key : {"group", "courier"}) {
    if (!body.contains(key) || !detail::nonEmptyText(body[key])) return std::string(key) + " is a text, and needed";
    const std::string& text = body[key].get<std::string>();
    if (text.size() > 32) return std::string(key) + " is at most 32 characters";
    for (char c : text) {
      bool digit = c >= '0' && c <= '9', letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!digit && !(letter && std::string(key) == "group")) {
        return std::string(key) + (std::string(key) == "group" ? " is letters and digits" : " is decimal digits");
      }
    }
  }
  return std::nullopt;
}

// POST /control/clock: advance (seconds the sandbox's clock moves on: above 0, at most 30 days), optional.
inline Refusal checkClock(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"advance"})) return bad;
  if (body.contains("advance")) {
    const os::Value& v = body["advance"];
    if (!v.is_number() || !(os::doubleValue(v) > 0) || os::doubleValue(v) > 30.0 * 86400) {
      return std::string("advance is a number of seconds above 0, at most 2592000");
    }
  }
  return std::nullopt;
}

// POST /control/phone-login: account (an account id, needed).
inline Refusal checkPhoneLogin(const os::Value& body) {
  if (auto bad = detail::onlyFields(body, {"account"})) return bad;
  if (!body.contains("account") || !isDecimalId(body["account"])) return std::string("account is an account id, and needed");
  return std::nullopt;
}

// The body of a call that may come empty: an empty body is {}; else its JSON (null when it is none).
inline os::Value bodyOf(const std::string& text, bool emptyIsObject, bool* ok) {
  if (text.empty() && emptyIsObject) {
    *ok = true;
    return os::Value::object();
  }
  return os::parseJSON(text, ok);
}

}  // namespace sandbox::control
