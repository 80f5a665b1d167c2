#pragma once
// One row of the my-orders list: an order the courier has grabbed, as the grouped my-orders reply
// sends it. A gateway record with plain snake_case keys; the service overwrites the address and sender
// name with its group's and builds the pick-up window (bookingOrder).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/GrabOrder/QZCBookingOrder.h"
#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class QZCMyOrder : public QZCTrellisModel {
 public:
  std::optional<std::string> endTime;
  // When the courier grabbed it, "yyyy-MM-dd HH:mm:ss" in Asia/Shanghai.
  std::optional<std::string> graspDate;
  std::optional<std::string> expectGotDate;
  int64_t expectGotDateLong = 0;  // pick-up deadline, ms since 1970
  bool expire = false;
  std::optional<std::string> orderCode;
  std::optional<std::string> orderId;
  std::optional<std::string> orderType;
  int64_t status = 0;
  std::optional<std::string> statusDesc;
  // 2 waiting for pick-up, 5 pick-up page too, 4 and 99 grey status; others open the detail page.
  int64_t statusCode = 0;
  int64_t taskId = 0;
  std::optional<std::string> taskLabel;
  int64_t taskLabelId = 0;  // 1 designated, 2 additional
  int64_t validateStatusInt = 0;  // 0 stamps the row invalid
  std::optional<std::string> validateStatusDesc;
  std::optional<std::string> senderAddress;
  std::optional<std::string> senderName;
  int32_t bookingType = 0;
  std::optional<std::string> takingImmediatelyDesc;
  int64_t reservationStartTime = 0;
  int64_t reservationEndTime = 0;
  int64_t carryoutStartTime = 0;
  int64_t carryoutEndTime = 0;
  int64_t timeoutWarningInterval = 0;
  std::optional<std::string> timeTypeDesc;
  std::optional<std::string> timeTypeTagDesc;

  // Local: built by the service from the window fields.
  std::shared_ptr<QZCBookingOrder> bookingOrder;

  OS_RECORD_DECLARE(QZCMyOrder)
};
