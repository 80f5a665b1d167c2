// The account side's replies: the wallet summary and statement page (with its cursors and rewards),
// the penalty records split into current and history, a week of pick-up statistics and the courier's
// extended information, each read from the same JSON. Every amount the wallet reads as money either
// parses whole into cents or not at all, and cents print back to the same cents.
// Links: courier_profile
#include <string>

#include "QZCProfile/Pickup/QZPickupDetailViewModel.h"
#include "QZCProfile/Punishment/QZCPunishmentService.h"
#include "QZCProfile/Wallet/Service/QZMyWalletService.h"
#include "QZCProfile/Wallet/Service/QZWalletAmount.h"
#include "QZCUser/Personel/QZPostmanExtendInfo.h"
#include "base/QZXJSONModel.h"
#include "fuzz/FuzzTarget.h"
#include "os/foundation/Value.h"

namespace {

void amount(const std::optional<std::string>& text) {
  if (!text) return;
  (void)QZWalletLeadingInteger(*text);
  auto cents = QZWalletAmountCents(*text);
  if (!cents) return;
  FUZZ_CHECK(*cents >= 0);
  FUZZ_CHECK(QZWalletAmountCents(QZWalletAmountText(*cents)) == cents);
}

}  // namespace

FUZZ_TARGET(account_replies) {
  amount(std::string(input));
  os::Value data = os::parseJSON(input);
  if (auto income = QZMyWalletService::accountIncomeWithData(data, true)) {
    for (const auto& text : {income->total_deposit, income->total_income, income->day_income, income->freezeIncome,
                             income->deliveryFee, income->dailyWithdrawLimit}) {
      amount(text);
    }
    for (const auto& record : income->list) {
      FUZZ_CHECK(record != nullptr);
      amount(record->basic_income);
      amount(record->withdrawItemCash);
      if (auto reward = record->reward()) (void)reward->desc;
    }
  }
  QZMyPunishmentModel::Records current, history;
  int total = 0;
  QZMyPunishmentModel::split(data, current, history, total);
  for (const auto& r : current) FUZZ_CHECK(r && r->status == 0);
  for (const auto& r : history) FUZZ_CHECK(r && r->status != 0);
  if (auto week = QZXJSONModel::modelWithJSON<QZWeaklyPerformanceInfo>(data)) (void)week->graspRate;
  if (auto info = QZXJSONModel::modelWithJSON<QZPostmanExtendInfo>(data)) amount(info->totalDeposit);
}
