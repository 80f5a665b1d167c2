#pragma once
// The manual verification submission as a kind of action of the one keeper (QZCActionKeeper): a
// submission whose answer never came (a time-out, a connection lost after the request was written) may
// have been stored, or may still be, and one the service answers "already under review" (2101) is
// stored already. It belongs to the shell's signed-in account (the user default DWKAccountIDKey, as
// decimal text), not to the form that sent it: the form begins it before the record is sent (nothing of
// the record is kept: no name, no picture), and the keeper holds it across pages, a relaunch and another
// account's sign-in, and reads the account's verification status by itself, with no page open. What it
// asks is the status the phone last read of the account before it was sent ({"status_before": 6}; {}
// when none was read), so a status that came after the submission is told from one it had already. The
// status settles it:
//   - under review (5): a submission is stored and under review: done, whichever request stored it;
//   - verified (7, or registered: 10) where it was known not to be before: stored, and approved: done;
//   - refused (6) where it was known not to be refused before: stored, and refused: done (the
//     identification page shows the refusal);
//   - anything else: not made (yet): a repeat is answered "under review" (2101) should the first be
//     stored after all, so the form may submit again at once (the keeper's begin() answers send); once
//     the request can no longer be carried out (the stamp window), "not made"
//     (kDWKVerificationNotMadeMessage), told once by the form or the identification page, whichever
//     the courier sees first.
// A status read that keeps failing ends as the keeper's header says: past the window a refusal ends it
// "not made", and a failure of the network waits for the network to come back.
//
// An earlier build kept the submission itself, under "DWKUnconfirmedVerification.<account id>" in the
// standard defaults ({"account_id": 10009, "sent_at_ms": 1765800000123}): the keeper adopts it for its
// account when it loads his record, and the key goes.
//
// While it is held nothing is uploaded or submitted for the account: the form's submit button and the
// identification page's actions that open the form read "确认中" and read the status when tapped, and
// both pages show kDWKVerificationConfirmingLine.
//
// Main thread only; the reader's completion runs on the main queue, in a later turn than the read.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QZCUser/Keeper/QZCActionKeeper.h"

class DWKAuthenticateService;
class DWKReviewModel;

// The kind's name (its defaults key is "QZCActionKeeper.manualVerification.<account id>"); its one
// subject is the account himself ("").
inline constexpr const char* kDWKManualVerificationKind = "manualVerification";
// What a page says when a read leaves the submission being confirmed, and when it turned out not made.
inline constexpr const char* kDWKVerificationUnconfirmedMessage = "网络异常，认证资料提交结果确认中";
inline constexpr const char* kDWKVerificationNotMadeMessage = "认证资料未提交成功，请重新提交";
// What a page shows for as long as the submission is held: a line of the page (and the words' title,
// "确认中", on the button that would submit or open the form: QZCActionKind::holdWords).
inline constexpr const char* kDWKVerificationConfirmingLine = "认证资料提交结果确认中，请稍候";
// The submission could not be kept before sending (the defaults file could not be written): not sent.
inline constexpr const char* kDWKVerificationNotKeptMessage = "认证资料提交失败，请重试";

class DWKManualVerificationKind : public QZCActionKind {
 public:
  static constexpr long long kStatusUnderReview = 5;
  static constexpr long long kStatusRefused = 6;
  static constexpr long long kStatusVerified = 7;
  static constexpr long long kStatusRegistered = 10;
  static constexpr const char* kStatusBeforeKey = "status_before";
  // The key prefix of an earlier build's own record of the submission.
  static constexpr const char* kEarlierRecordKeyPrefix = "DWKUnconfirmedVerification.";
  // The service's answer to a submission while one of the account's is under review already.
  static constexpr long long kUnderReviewCode = 2101;

  std::string name() const override { return kDWKManualVerificationKind; }
  // The shell's signed-in account; empty without one.
  std::string currentOwner() const override;
  // What a submission of the signed-in account asks, as kept: the status last read of it on the phone.
  static os::Value asked();
  // Every read of an account's status tells it here (DWKAuthenticateService).
  static void noteStatus(long long accountId, long long status);
  // Forgets the statuses read, as a new process starts without them (tests).
  static void forgetStatuses();
  static std::optional<long long> statusBefore(const QZCKeptAction& action);
  // How the status read settles the kept submission `action` (above).
  static QZCActionRead judge(const QZCKeptAction& action, const std::shared_ptr<DWKReviewModel>& review);
  // Reads the verification status of the action's account and judges it (the state handed on is the
  // DWKReviewModel read, a std::shared_ptr<DWKReviewModel>).
  void read(const QZCKeptAction& action, std::function<void(QZCActionRead)> done) override;
  std::string notMadeMessage(const QZCKeptAction&) const override { return kDWKVerificationNotMadeMessage; }
  QZCHoldWords holdWords(const QZCKeptAction&) const override {
    return {"确认中", kDWKVerificationConfirmingLine, kDWKVerificationUnconfirmedMessage};
  }
  bool isAlreadyDone(const QZCKeptAction&, const os::ErrorRef& error) const override {
    return error && error->code() == kUnderReviewCode;
  }
  // The shell's client wraps the gateway's errors: it carries the gateway's judgement along.
  bool mayHaveBeenCarriedOut(const os::ErrorRef& error) const override;
  std::vector<QZCKeptAction> recordsToAdopt(const std::string& owner, const std::set<std::string>& held) override;
  void adopted(const std::string& owner) override;
  // The earlier build's record of the account `owner` as the keeper keeps it; absent when it does not
  // read or names another account.
  static std::optional<QZCKeptAction> earlierRecord(std::string_view text, const std::string& owner);

 private:
  std::shared_ptr<DWKAuthenticateService> service_;  // made by the first read
};

// Registers the shell's kinds with the keeper (idempotent): once at launch, and by each page or service
// that begins or shows one, before it asks the keeper.
void DWKAuthRegisterActionKinds();
