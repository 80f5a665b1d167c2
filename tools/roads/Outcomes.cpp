// The app's outcome words, read from its own headers (Outcomes.h): the one place of the tester that does.
#include "tools/roads/Outcomes.h"

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/PostmanInfo/QZCChangeMobileViewControllers.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCProfile/Withdraw/Service/QZCWithdrawService.h"
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCDutyActionKind.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"

namespace roads {

namespace {

// A take the service refused for a wrong pick-up code is said in the service's own words (relayed).
constexpr const char* kWrongCodeWords = "取件码错误，请向寄件人核对";

}  // namespace

const std::vector<OutcomeWords>& outcomeWords() {
  using A = QZCOrderActions;
  const std::string done = QZCActionKeeper::kDoneOutcome, notMade = QZCActionKeeper::kNotMadeOutcome;
  static const std::vector<OutcomeWords> list = {
      {kQZCWithdrawalKind, done, kQZCWithdrawSucceededText},
      {kQZCWithdrawalKind, notMade, kQZCWithdrawNotTakenText},
      {kQZCWithdrawalKind, "unclear", kQZCWithdrawUnclearText},
      {kQZCWithdrawalKind, "failed", kQZCWithdrawFailedText},
      {kQZCWithdrawalKind, "unknown", kQZCWithdrawUnknownText},
      // A grab is told twice: the list's toast, then its order's page's alert (each no more often than done).
      {kQZCGrabActionKind, done, QZSenderOrderViewController::kGrabbedTitle},
      {kQZCGrabActionKind, done, kQZCGrabMadeMessage},
      {kQZCGrabActionKind, kQZCGrabTakenOutcome, kQZCGrabTakenMessage},
      {kQZCGrabActionKind, notMade, kQZCGrabNotMadeMessage},
      {kQZCCancelKind, done, A::kCancelDoneMessage},
      {kQZCCancelKind, A::kKeptOutcome, A::kCancelKeptMessage},
      {kQZCCancelKind, notMade, A::kCancelNotMadeMessage},
      {kQZCTakePackageKind, notMade, A::kTakeNotMadeMessage},
      {kQZCTakePackageKind, QZCActionKeeper::kRefusedOutcome, kWrongCodeWords},
      {kQZCTakePackageKind, A::kCancelledOutcome, A::kOrderCancelledMessage},
      {kQZCWaybillKind, notMade, A::kWaybillNotStoredMessage},
      {kQZCWaybillKind, A::kOtherNumberOutcome, A::kWaybillOtherNumberMessage, true},
      {kQZCDutyActionKind, notMade, kQZCDutyNotMadeMessage},
      {kQZCAutoOnlineActionKind, notMade, kQZCAutoOnlineNotMadeMessage},
      {kQZCMobileChangeActionKind, done, kQZCMobileChangeDoneText},
      {kQZCMobileChangeActionKind, notMade, kQZCMobileChangeNotDoneText},
      {kQZCMirelleBindActionKind, done, kQZCMirelleBindDoneText},
      {kQZCMirelleUnbindActionKind, done, kQZCMirelleUnbindDoneText},
      {kQZCMirelleActionGroup, notMade, kQZRealNameNotDoneText},
      {kDWKManualVerificationKind, notMade, kDWKVerificationNotMadeMessage},
  };
  return list;
}

const std::vector<KindCarriedOut>& kindsCarriedOut() {
  static const std::vector<KindCarriedOut> list = {
      {kQZCWithdrawalKind, {kQZCWithdrawAPI}, "", true, "wallet"},
      // (A grab is told on the list, or on its order's page when it settled away from the list: owed by
      // the time his open orders' pages were opened once settled, for an order still open then.)
      {kQZCGrabActionKind, {"vendrel.pobble.graborder.applytask", "vendrel.pobble.graborder.applyorder"}, "", false, "order pages", "ok", "done",
       true},
      {kQZCCancelKind, {"vendrel.pardo.order.validateandcancel", "vendrel.pardo.order.cancel"}, "", false, "my orders"},
      // (The new number's code checked binds it: a change of mobile, or a new account's first binding,
      // which owes no words: counted as often as it may be told, never owed at the end.)
      {kQZCMobileChangeActionKind, {"vendrel.member.wireless.courier.checkbindingmobilecode"}, "", false, ""},
      // (The bind's certification is carried out before the payment app approves: a count of it is no
      // count of bindings made, so none is owed at the end.)
      {kQZCMirelleBindActionKind, {"vendrel.pardo.mirelle.certify"}, "", false, ""},
      {kQZCMirelleUnbindActionKind, {"vendrel.pardo.mirelle.unbind.auth.new"}, "", false, "profile"},
      // A take refused (a wrong code) is owed its refusal, or its "not made" (the answer lost, the order
      // read still to take), by the time his open orders' pages were opened once settled.
      {kQZCTakePackageKind, {"vendrel.pobble.graborder.takepackage"}, "", false, "order pages", "failed 2302", "refused"},
  };
  return list;
}

const OutcomeWords* outcomeOfText(const std::string& text) {
  for (const auto& o : outcomeWords()) {
    if (o.prefix ? text.rfind(o.words, 0) == 0 : text == o.words) return &o;
  }
  return nullptr;
}

std::vector<std::pair<const OutcomeWords*, int>> outcomesOfView(const std::string& text) {
  if (const OutcomeWords* o = outcomeOfText(text)) return {{o, 0}};
  std::vector<std::pair<const OutcomeWords*, int>> out;
  int index = 0;
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    ++index;
    if (const OutcomeWords* o = outcomeOfText(text.substr(from, end - from))) out.emplace_back(o, index);
    from = end + 1;
  }
  // (One line alone is the text itself, matched above.)
  return index > 1 ? out : std::vector<std::pair<const OutcomeWords*, int>>{};
}

}  // namespace roads
