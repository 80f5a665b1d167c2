#pragma once
// Manual real-name verification in the sandbox: the companies taking part (open and not yet open),
// the outlets of each partner code per district, the couriers whose automatic identification fails,
// and the submitted records with their review (docs/sandbox.md). Tables of the state database.
//
// Every function takes the state's lock itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/sandbox/SandboxState.h"

namespace sandbox {

// The fixture courier whose automatic identification fails ("manual" of `courier-sandbox accounts`).
inline constexpr std::int64_t kManualAccountId = 10009;
// The fixture courier without a real name whose automatic identification he disputes ("disputed").
inline constexpr std::int64_t kDisputedAccountId = 10010;

// The fixture courier whose submission is under review ("review").
inline constexpr std::int64_t kReviewAccountId = 10004;

// Creates the tables and, once per state folder, their fixture rows (the review's screenshot goes to
// the store under `stateDir`).
bool setUpVerificationState(SandboxState& state, const std::filesystem::path& stateDir, std::string* error);

// Whether the server can identify the courier automatically (false for the couriers listed).
bool automaticIdentification(SandboxState& state, std::int64_t accountId);

struct VerificationSubmission {
  std::int64_t id = 0, accountId = 0;
  std::string name, cpCode, cpName, facilityName, addressId, picKey;
  std::int64_t submitted = 0;  // ms since 1970
  std::int64_t status = 5;     // 5 under review, 6 refused, 7 approved
  std::string remark;
};
// The courier's latest submission.
std::optional<VerificationSubmission> latestSubmission(SandboxState& state, std::int64_t accountId);
// Every submission, the latest first.
std::vector<VerificationSubmission> submissions(SandboxState& state);

// Decides the courier's submission under review: approved (the courier becomes verified, status 7,
// with the submitted name and company) or refused with a remark (status 6, the remark is what the
// identification page shows). The decided submission, or the reason it could not be decided.
struct Decision {
  std::optional<VerificationSubmission> submission;
  std::string error;
};
Decision decideSubmission(SandboxState& state, std::int64_t accountId, bool approve, const std::string& remark);
// The remark of the courier's refused submission, when his latest one was refused.
std::optional<std::string> refusalRemark(SandboxState& state, std::int64_t accountId);

}  // namespace sandbox
