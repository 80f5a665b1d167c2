#pragma once
// One task of a task group: one pick-up order of the group's sender, going to one receiver. The
// group's sender address, position and pick-up window are read from its first task.
#include <cstdint>
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZCGrabOrderTaskListTrellisModel : public QZCTrellisModel {
 public:
  std::optional<std::string> addedPrice;
  std::optional<long long> orderSource;
  std::optional<std::string> packageType;        // the row's goods-type tag
  std::optional<std::string> receiverAddress;
  std::optional<std::string> receiverProvince;   // the row's receiver line
  std::optional<std::string> senderAddress;
  std::optional<std::string> senderLatitude;     // decimal degrees written as text
  std::optional<std::string> senderLongitude;
  std::optional<std::string> senderProvince;
  std::optional<long long> senderUserId;
  std::optional<std::string> senderUserName;
  std::optional<long long> taskId;
  std::optional<long long> timeType;
  std::optional<std::string> orderSourceDesc;    // the row's order-source tag
  std::optional<long long> orderId;
  std::int32_t bookingType = 0;                  // the window's kind (0 timed, 1 reservation)
  std::optional<std::string> takingImmediatelyDesc;
  std::int64_t reservationStartTime = 0;
  std::int64_t reservationEndTime = 0;
  std::int64_t carryoutStartTime = 0;            // ms since 1970
  std::int64_t carryoutEndTime = 0;
  std::int64_t timeoutWarningInterval = 0;
  std::optional<std::string> timeTypeDesc;
  std::optional<std::string> timeTypeTagDesc;

  OS_RECORD_DECLARE(QZCGrabOrderTaskListTrellisModel)
};
