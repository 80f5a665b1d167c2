#include "shell/Business/Auth/DWKManualVerificationKind.h"

#include <charconv>
#include <map>

#include "QZCUser/Keeper/QZCEarlierRecords.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/UserDefaults.h"
#include "os/foundation/Value.h"
#include "shell/Business/Auth/DWKAuthenticateManager.h"
#include "shell/Business/Auth/DWKAuthenticateService.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"

std::string DWKManualVerificationKind::currentOwner() const {
  os::Value account = DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey);
  if (!account.is_number_integer() || account.get<long long>() <= 0) return std::string();
  return std::to_string(account.get<long long>());
}

namespace {

// The status last read of each account on the phone (this process), by any read of it.
std::map<long long, long long>& manualKindStatuses() {
  static auto* statuses = new std::map<long long, long long>();
  return *statuses;
}

bool manualKindVerified(long long status) {
  return status == DWKManualVerificationKind::kStatusVerified || status == DWKManualVerificationKind::kStatusRegistered;
}

}  // namespace

void DWKManualVerificationKind::noteStatus(long long accountId, long long status) {
  if (accountId > 0) manualKindStatuses()[accountId] = status;
}

void DWKManualVerificationKind::forgetStatuses() { manualKindStatuses().clear(); }

os::Value DWKManualVerificationKind::asked() {
  DWKManualVerificationKind kind;
  std::string owner = kind.currentOwner();
  long long accountId = 0;
  std::from_chars(owner.data(), owner.data() + owner.size(), accountId);
  auto known = manualKindStatuses().find(accountId);
  if (known == manualKindStatuses().end()) return os::Value::object();
  return os::Value{{kStatusBeforeKey, known->second}};
}

std::optional<long long> DWKManualVerificationKind::statusBefore(const QZCKeptAction& action) {
  const os::Value& before = os::valueForKey(action.asked, kStatusBeforeKey);
  if (!before.is_number_integer()) return std::nullopt;
  return before.get<long long>();
}

QZCActionRead DWKManualVerificationKind::judge(const QZCKeptAction& action, const std::shared_ptr<DWKReviewModel>& review) {
  if (!review->status) return QZCActionRead::unknown(review);
  long long status = *review->status;
  std::optional<long long> before = statusBefore(action);
  // Under review: a submission is stored, whichever request stored it.
  if (status == kStatusUnderReview) return QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, review);
  // Verified by a review that came after the submission (the courier was known not to be verified before
  // it): it was stored, and approved. One verified before (the automatic identification he disputes), or
  // of whom nothing was read, tells nothing of it.
  if (manualKindVerified(status)) {
    if (before && !manualKindVerified(*before)) {
      return QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, review);
    }
    return QZCActionRead::notMadeYet(review);
  }
  // Refused, where it was not refused before: this submission was stored, and refused. A refusal the
  // account had already tells nothing of this one.
  if (status == kStatusRefused && before && *before != kStatusRefused) {
    return QZCActionRead::settled(QZCActionKeeper::kDoneOutcome, std::nullopt, review);
  }
  // Nothing of it at the service (yet): a repeat is answered "under review" (2101) should the first be
  // stored after all.
  return QZCActionRead::notMadeYet(review);
}

void DWKManualVerificationKind::read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) {
  long long accountId = 0;
  std::from_chars(action.owner.data(), action.owner.data() + action.owner.size(), accountId);
  if (!service_) service_ = std::make_shared<DWKAuthenticateService>();
  auto task = service_->manualAuthenticateIdentificationReviewStatus(
      accountId, [action, done](const std::shared_ptr<DWKReviewModel>& review, const os::ErrorRef& error) {
        if (error || !review) {
          done(QZCActionRead::failedWith(error));
          return;
        }
        done(judge(action, review));
      });
  if (!task) os::RunLoop::main().async([done] { done(QZCActionRead::notSent()); });
}

std::optional<QZCKeptAction> DWKManualVerificationKind::earlierRecord(std::string_view text, const std::string& owner) {
  bool ok = false;
  os::Value kept = os::parseJSON(text, &ok);
  const os::Value& account = ok && kept.is_object() ? os::valueForKey(kept, "account_id") : os::Value();
  auto sent = QZCEarlierMilliseconds(ok && kept.is_object() ? os::valueForKey(kept, "sent_at_ms") : os::Value());
  if (!account.is_number_integer() || owner.empty() || std::to_string(account.get<long long>()) != owner || !sent) {
    return std::nullopt;
  }
  QZCKeptAction action;
  action.kind = kDWKManualVerificationKind;
  action.owner = owner;
  action.sentAtMs = *sent;
  return action;
}

std::vector<QZCKeptAction> DWKManualVerificationKind::recordsToAdopt(const std::string& owner,
                                                                     const std::set<std::string>& held) {
  auto text = os::UserDefaults::standardUserDefaults().stringForKey(kEarlierRecordKeyPrefix + owner);
  if (!text || held.count("")) return {};
  auto action = earlierRecord(*text, owner);
  return action ? std::vector<QZCKeptAction>{*action} : std::vector<QZCKeptAction>{};
}

void DWKManualVerificationKind::adopted(const std::string& owner) { QZCRemoveEarlierRecord(kEarlierRecordKeyPrefix + owner); }

bool DWKManualVerificationKind::mayHaveBeenCarriedOut(const os::ErrorRef& error) const {
  return DWKAuthenticateManager::mayHaveBeenCarriedOut(error);
}

void DWKAuthRegisterActionKinds() {
  static const auto manualVerification = std::make_shared<DWKManualVerificationKind>();
  QZCActionKeeper::shared().registerKind(manualVerification);
}
