#pragma once
// Where the courier's real-name verification stands, as the review-status query answers it (the reply's
// "data"; each field's JSON key is the snake-case form of its name).
#include <optional>
#include <string>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"

class DWKReviewModel : public QZCTrellisModel {
 public:
  std::optional<long long> accountId;      // "account_id"
  std::optional<std::string> courierName;  // "courier_name"
  std::optional<std::string> cpCode;       // "cp_code"
  // Status 7: JSON text of an array of {"title", "value"} records (the verified identity); 5 and 6: a
  // note for the courier.
  std::optional<std::string> remark;
  std::optional<long long> status;         // 5 under review, 6 refused, 7 verified
  std::optional<std::string> statusDesc;   // "status_desc", not shown
  std::optional<std::string> cpUrl;        // "cp_url": the company logo's address

  OS_RECORD_DECLARE(DWKReviewModel)
};
