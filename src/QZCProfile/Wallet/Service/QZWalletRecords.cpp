/*
 * Builds a statement record's reward on demand from its raw JSON value, and names the fields of
 * each record type for the record macros.
 */
#include "QZCProfile/Wallet/Service/QZWalletRecords.h"

std::shared_ptr<QZReward> QZIncome::reward() {
  // Once reward_ is set, by setReward or an earlier read, order_reward is no longer consulted, so
  // changing it later has no effect here.
  if (!reward_ && order_reward.is_object()) reward_ = QZXJSONModel::modelWithJSON<QZReward>(order_reward);
  return reward_;
}

// These lists leave out reward_ and the summary's paging members and list, which are set
// separately.
OS_RECORD_DEFINE(QZReward, QZCTrellisModel, OS_FIELD(desc), OS_FIELD(gmt_create), OS_FIELD(reward))
OS_RECORD_DEFINE(QZIncome, QZCTrellisModel, OS_FIELD(basic_income), OS_FIELD(occur_time), OS_FIELD(desc), OS_FIELD(type),
                 OS_FIELD(order_reward), OS_FIELD(sender_name), OS_FIELD(withdrawItemCash), OS_FIELD(withdrawItemPbCoin))
OS_RECORD_DEFINE(QZAccoutIncome, QZCTrellisModel, OS_FIELD(remark), OS_FIELD(status), OS_FIELD(total_deposit),
                 OS_FIELD(total_income), OS_FIELD(day_income), OS_FIELD(freeze_subsidy_income), OS_FIELD(deliveryFee),
                 OS_FIELD(freezeIncome), OS_FIELD(totalPbCoin), OS_FIELD(freezePbCoin), OS_FIELD(depositPbCoin),
                 OS_FIELD(availableWithdrawDesc), OS_FIELD(dailyWithdrawLimit), OS_FIELD(couldWithdraw))
OS_RECORD_REGISTER(QZReward)
OS_RECORD_REGISTER(QZIncome)
OS_RECORD_REGISTER(QZAccoutIncome)
