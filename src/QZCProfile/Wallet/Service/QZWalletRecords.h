#pragma once
// The wallet's records: the summary with one statement page (QZAccoutIncome), one statement record
// (QZIncome) and the reward attached to a record (QZReward). Amounts are the server's decimal texts;
// QZWalletAmount.h parses them where a rule needs a value.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZReward : public QZCTrellisModel {
 public:
  std::optional<std::string> desc;        // the "description" of the record's "order_reward"
  std::optional<std::string> gmt_create;  // carried, not shown
  std::optional<std::string> reward;      // Pobmi points
  OS_RECORD_DECLARE(QZReward)
};

// Record kinds of `type`: a withdrawal, a reward, a subsidy (in Pobmi); any other value is a sender fee.
inline constexpr const char* kQZIncomeTypeCash = "CASH";
inline constexpr const char* kQZIncomeTypeReward = "OTHER_REWARD";
inline constexpr const char* kQZIncomeTypeSubsidy = "SUBSIDY";

class QZIncome : public QZCTrellisModel {
 public:
  std::optional<std::string> basic_income;  // the amount, with or without a sign
  std::optional<std::string> occur_time;    // "yyyy-MM-dd HH:mm:ss"
  std::optional<std::string> desc;          // the record's "description", set by the service
  std::optional<std::string> type;
  os::Value order_reward;                   // source of reward()
  std::optional<std::string> sender_name;
  std::optional<std::string> withdrawItemCash;    // cash part of a withdrawal, yuan
  std::optional<std::string> withdrawItemPbCoin;  // Pobmi part of a withdrawal

  // The reward attached to the record: built on first read from order_reward when it is an object
  // and none was set; absent without one.
  std::shared_ptr<QZReward> reward();
  void setReward(std::shared_ptr<QZReward> reward) { reward_ = std::move(reward); }

  OS_RECORD_DECLARE(QZIncome)

 private:
  std::shared_ptr<QZReward> reward_;
};

class QZAccoutIncome : public QZCTrellisModel {
 public:
  // Set by the service from "list_result".
  long long nextStartIdSettlement = 0;
  long long nextStartIdWithdraw = 0;
  bool is_end = false;
  std::vector<std::shared_ptr<QZIncome>> list;

  std::optional<std::string> remark;
  std::optional<std::string> status;
  std::optional<std::string> total_deposit;  // balance in yuan
  std::optional<std::string> total_income;
  std::optional<std::string> day_income;
  std::optional<std::string> freeze_subsidy_income;
  std::optional<std::string> deliveryFee;    // this month's sender fees
  std::optional<std::string> freezeIncome;   // their frozen part
  std::optional<std::string> totalPbCoin;    // this month's subsidy, Pobmi
  std::optional<std::string> freezePbCoin;   // its frozen part
  std::optional<std::string> depositPbCoin;  // the Pobmi part of the balance
  std::optional<std::string> availableWithdrawDesc;
  std::optional<std::string> dailyWithdrawLimit;
  bool couldWithdraw = false;

  OS_RECORD_DECLARE(QZAccoutIncome)
};

// A plain value object of figures (not built from JSON).
struct QZMyWalletFundsModel {
  std::string balance, totalIncome, freezeIncome, todayIncome;
  std::vector<std::shared_ptr<QZIncome>> listArray;
};
