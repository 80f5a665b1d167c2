// The object store's credential API: short-lived credentials for the sandbox's S3-style store.
#include "tools/sandbox/ApiTable.h"
#include "tools/sandbox/ObjectStore.h"

namespace sandbox {

namespace {

// "usr_id" "0" (no courier session yet: the verification screenshot of a courier in sign-in) gets a
// credential for the verification bucket's keys of the account whose sign-in proof the request carries
// ("account_id", "login_token"), and no other; any other id must be the user of the request's live
// session.
ApiResult federationToken(const ApiCall& call) {
  auto userId = call.param("usr_id");
  if (!userId || userId->empty()) return ApiResult::failure(kBadParameter, "参数错误: usr_id");
  if (*userId == "0") {
    auto proven = provenAccount(call);
    if (!proven.courier) return proven.refusal;
    return ApiResult::ok(storeCredentialWire(
        issueStoreCredential(call.state, signInScope(proven.courier->accountId))));
  }
  std::string user = call.paramOr("user_id");
  if (user != *userId || !call.sessionOf(user)) {
    return ApiResult::failure(kNotYourProfile, "usr_id 不是当前登录的用户");
  }
  return ApiResult::ok(storeCredentialWire(issueStoreCredential(call.state, *userId)));
}

}  // namespace

void addObjectStoreApis(ApiTable& table) {
  table.add({"vendrel.pardo.sdklog.getbrimstsinfo", Access::Open, federationToken});
}

}  // namespace sandbox
