/*
 * Keeps a table of carried-out requests: prepareCarriedOut creates it and must have run before
 * recordCarriedOut can insert. The first takes the state's lock itself, while the second relies on
 * its caller holding it. Parameters are read through text(), which turns an absent one into an
 * empty string, so the NOT NULL text columns still get a value.
 */
#include "tools/sandbox/CarriedOut.h"

namespace sandbox {

namespace {

constexpr os::storage::SQL kCarriedOutSchema = R"SQL(
CREATE TABLE IF NOT EXISTS carried_out (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL, api TEXT NOT NULL, courier TEXT NOT NULL,
  subject TEXT NOT NULL, stamp TEXT NOT NULL, sign TEXT NOT NULL, verdict TEXT NOT NULL);
)SQL";

// What a request acted on: its own parameters that name it (never a session, token, code or password).
constexpr const char* kSubjectKeys[] = {"order_id", "task_group", "task_group_id", "money", "payee_type", "online_state", "auto_online",
                                        "mobile", "mail_no", "cp_code", "cancel_reason", "group_id", "account_id"};

std::string text(const os::Value& params, const char* key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : os::stringValue(*it);
}

}  // namespace

bool prepareCarriedOut(SandboxState& state) {
  auto guard = state.lock();
  return state.database().exec(kCarriedOutSchema);
}

void recordCarriedOut(SandboxState& state, const os::Value& params, const std::string& courier, const std::string& verdict) {
  auto& db = state.database();
  os::Value subject = os::Value::object();
  // Only keys the request carries are copied, so an absent parameter stays distinguishable from an
  // empty one.
  for (const char* key : kSubjectKeys) {
    if (params.contains(key)) subject[key] = text(params, key);
  }
  std::string who = courier.empty() ? text(params, "account_id") : courier;
  auto s = db.prepare("INSERT INTO carried_out (at, api, courier, subject, stamp, sign, verdict) VALUES (?, ?, ?, ?, ?, ?, ?)");
  // The binds short-circuit, so the insert runs only once all seven values are set.
  if (s && s->bind(1, nowMillis()) && s->bind(2, text(params, "method")) && s->bind(3, who) &&
      s->bind(4, os::jsonText(subject)) && s->bind(5, text(params, "timestamp")) && s->bind(6, text(params, "sign")) &&
      s->bind(7, verdict)) {
    s->execute();
  }
}

}  // namespace sandbox
