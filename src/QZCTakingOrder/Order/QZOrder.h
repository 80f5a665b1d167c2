#pragma once
// The pick-up order as order taking and order handling pass it between their services and screens:
// ids, status, the courier's times, both parties, package, prices and rewards, payment, the judgement
// of the order, its penalties and its pick-up window. A gateway record: the fields below are read from
// and written to their snake_case keys, except the six that customPropertyMapper names.
//
// The pick-up window (bookingOrder) is never read from a reply: the services that need it make it from
// the window fields right after parsing (QZCBookingOrder::fromRecord).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCBookingOrder.h"
#include "QZCTakingOrder/Order/QZCOrderPunishInfo.h"
#include "QZCTakingOrder/Order/QZCustom.h"
#include "QZCTakingOrder/Order/QZOrderServiceInfo.h"
#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "os/foundation/Clock.h"

// The statuses the order screens act on; other values pass through with orderStatusDesc as their text.
enum QZOrderStatus : int32_t {
  QZOrderStatusCanceled = -1,
  QZOrderStatusWaitingForPickUp = 20,
  QZOrderStatusWaitingForMailNo = 30,  // package taken, waybill number still due
  QZOrderStatusFinished = 40,
};

class QZOrder : public QZCTrellisModel {
 public:
  int64_t orderType = 0;  // 11: dispatched by the courier's company
  std::optional<std::string> createTime;
  std::optional<std::string> applyOrderTime;   // "yyyy-MM-dd HH:mm:ss", the service's wall time
  std::optional<std::string> takePackageTime;  // "yyyy-MM-dd HH:mm:ss", the service's wall time
  std::optional<std::string> poi;
  std::optional<std::string> submitMailnoTime;
  std::optional<QZCustom> sender;
  std::optional<QZCustom> receiver;
  std::optional<std::string> sourceArea;
  std::optional<std::string> sourceAddress;
  std::optional<std::string> receiverAddress;
  std::optional<std::string> receiveArea;
  std::optional<std::string> packageDetail;
  std::optional<std::string> packageType;
  std::optional<std::string> packageImageUrl;
  std::optional<std::string> packageMailNo;
  std::optional<std::string> packageCpName;
  double price = 0;
  double addedPrice = 0;  // yuan the sender added; the sum to collect is realPrice + addedPrice
  double realPrice = 0;   // shipping fee, yuan
  double reward = 0;      // reward points
  std::optional<std::string> rewardDesc;
  double punishment = 0;
  int32_t payState = 0;
  uint64_t orderSource = 0;
  bool hasFinished = false;
  int32_t orderStatus = 0;  // QZOrderStatus
  std::optional<std::string> orderStatusDesc;
  std::optional<std::string> senderId;
  std::optional<std::string> senderName;
  std::optional<std::string> desc;  // key "description"
  std::optional<std::string> orderId;
  std::optional<QZOrderServiceInfo> orderServiceInfo;
  // Judgement as decimal text: 0 invalid, 1 being judged, 2 valid (the reward counts).
  std::optional<std::string> validateStatusCode;
  std::optional<std::string> validateStatusDesc;
  std::optional<std::string> serviceShowTitle;
  bool haveReward = false;
  std::optional<std::string> nullRewardDesc;
  std::optional<std::string> sourceTag;
  std::optional<std::string> orderSourceName;
  bool firstWeightVisible = false;  // key "view_start_weight"
  double firstWeight = 0;           // key "start_weight", kilograms
  double firstWeightPrice = 0;      // key "start_price", yuan
  double addedWeight = 0;           // key "continued_heavy"
  double addedWeightPrice = 0;      // key "continued_heavy_price", yuan
  bool showReward = false;
  bool courierCanCancel = false;
  std::optional<std::vector<QZCOrderPunishInfo>> punishList;
  int32_t bookingType = 0;  // 0 timed, 1 reservation
  std::optional<std::string> takingImmediatelyDesc;
  std::optional<std::string> timeTypeDesc;
  std::optional<std::string> timeTypeTagDesc;
  int64_t carryoutStartTime = 0;       // ms since 1970
  int64_t carryoutEndTime = 0;         // ms since 1970
  int64_t timeoutWarningInterval = 0;  // ms

  // Local: the pick-up window, set by the services that build one (absent elsewhere).
  std::shared_ptr<QZCBookingOrder> bookingOrder;

  os::Value customPropertyMapper() const override;

  // applyOrderTime / takePackageTime read as the service writes them: in its zone (Asia/Shanghai) and
  // the POSIX locale, whatever the phone's, so that the pick-up clock measured against now is right on
  // a phone set to another zone. Kept once read. A text that does not read gives absent, and the next
  // call tries again; a kept date is not refreshed when the text changes later.
  std::optional<os::Date> applyOrderTimeDate() const;
  void setApplyOrderTimeDate(std::optional<os::Date> date) { applyOrderTimeDate_ = date; }
  std::optional<os::Date> takePackageTimeDate() const;
  void setTakePackageTimeDate(std::optional<os::Date> date) { takePackageTimeDate_ = date; }

  // Takes every value the other copy has (numbers and flags always, texts and records when present,
  // the local dates and window when set) when both describe the same order: ids equal ignoring case,
  // or both without an id. NO, and nothing changes, otherwise.
  bool mergeOrderNewSatus(const QZOrder& other);

  OS_RECORD_DECLARE(QZOrder)

 private:
  mutable std::optional<os::Date> applyOrderTimeDate_;
  mutable std::optional<os::Date> takePackageTimeDate_;
};
