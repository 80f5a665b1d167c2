#pragma once
// The reply data of "vendrel.pobble.graborder.getavailabletasklist": the task groups offered near the
// courier. The list is never paged: the page fields are kept but not read.
#include <optional>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderGroupListTrellisModel.h"

// The group array as the reply wraps it ("task_group_list": {"task_group_dispatch_record_dto": [...]}).
class QZCGrabOrderGroupListBridgeTrellisModel : public QZCTrellisModel {
 public:
  std::optional<std::vector<QZCGrabOrderGroupListTrellisModel>> taskGroupDispatchRecordDto;

  os::Value containerPropertyGenericClass() const override {
    return {{"taskGroupDispatchRecordDto", "QZCGrabOrderGroupListTrellisModel"}};
  }
  OS_RECORD_DECLARE(QZCGrabOrderGroupListBridgeTrellisModel)
};

class QZCGrabOrderResultTrellisModel : public QZCTrellisModel {
 public:
  std::optional<long long> currentPageIndex;
  std::optional<long long> hasNext;
  std::optional<QZCGrabOrderGroupListBridgeTrellisModel> taskGroupList;
  std::optional<long long> totalCount;

  OS_RECORD_DECLARE(QZCGrabOrderResultTrellisModel)
};
