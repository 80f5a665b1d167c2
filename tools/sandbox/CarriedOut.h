#pragma once
// The service's record of what it carried out: one row per gateway request whose API ran (after the
// gateway's checks and the replay guard), whatever its business answer, in the table `carried_out` of
// sandbox.db:
//
//   seq      INTEGER  order of carrying out
//   at       INTEGER  the sandbox's clock (ms since 1970) when it ran
//   api      TEXT     the API
//   courier  TEXT     whom it ran for: the courier of the session it names, else its "account_id"
//   subject  TEXT     a JSON object of what it acted on, from the request's own parameters: "order_id",
//                     "task_group", "task_group_id", "money", "payee_type", "online_state", "auto_online", "mobile",
//                     "mail_no", "cp_code", "cancel_reason", "group_id", "account_id" where present
//   stamp    TEXT     the request's time stamp ("timestamp")
//   sign     TEXT     the request's sign: with the app key, the request's identity (Replays)
//   verdict  TEXT     "ok" or "failed <status code>"
//
// A road tester reads it (read-only) to count how often each tap was carried out, by request and by
// what it acted on: a request carried out twice, or two requests for one tap, show here.
// Threads: any; the caller holds SandboxState::lock().
#include <string>

#include "os/foundation/Value.h"
#include "tools/sandbox/SandboxState.h"

namespace sandbox {

// Makes the table when the state folder has none yet (the gateway does, as it starts).
bool prepareCarriedOut(SandboxState& state);
void recordCarriedOut(SandboxState& state, const os::Value& params, const std::string& courier, const std::string& verdict);

}  // namespace sandbox
