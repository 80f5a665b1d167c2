#pragma once
// One task group: what the courier grabs, whole. One sender's pick-up orders ("tasks"), possibly to
// several receivers, under one group id.
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderTaskListTrellisModel.h"

// The group's task array as the reply wraps it ("task_list": {"task_dto": [...]}).
class QZCGrabOrderTaskListBridgeTrellisModel : public QZCTrellisModel {
 public:
  std::optional<std::vector<QZCGrabOrderTaskListTrellisModel>> taskDto;

  os::Value containerPropertyGenericClass() const override {
    return {{"taskDto", "QZCGrabOrderTaskListTrellisModel"}};
  }
  OS_RECORD_DECLARE(QZCGrabOrderTaskListBridgeTrellisModel)
};

class QZCGrabOrderGroupListTrellisModel : public QZCTrellisModel {
 public:
  std::optional<std::string> reward;       // reward points as the server writes them ("6.50")
  std::optional<QZCGrabOrderTaskListBridgeTrellisModel> taskList;
  std::optional<std::string> taskGroupId;  // sent when grabbing
  std::optional<long long> taskNums;       // not read: the task array is counted instead

  OS_RECORD_DECLARE(QZCGrabOrderGroupListTrellisModel)
};
