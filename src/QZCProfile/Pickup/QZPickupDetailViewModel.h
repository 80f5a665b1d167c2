#pragma once
// The weekly pick-up statistics: the running week and the past weeks, ten a page by a start index.
// Each load has a generation: a reload (pull) supersedes a load in flight, whose reply is dropped; a
// reply whose next index did not move ends the paging; a week already listed is not added again.
// Main thread only; replies arrive on the main queue and hold the view model weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCUser/TRELLIS/QZCTrellisModel.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/Object.h"
#include "ui/QZUrlNavigator.h"
#include "ui/QZViewControllerCommonCapability.h"

inline constexpr const char* kQZWeekGraspRecordAPI = "vendrel.pobble.courier.queryweekgrasprecord";

class QZWeaklyPerformanceInfo : public QZCTrellisModel {
 public:
  std::optional<std::string> graspCount;
  std::optional<std::string> graspRate;
  std::optional<std::string> userId;
  std::optional<std::string> weekPeriod;
  bool isCurrentWeek = false;
  bool reach = false;
  OS_RECORD_DECLARE(QZWeaklyPerformanceInfo)
};

class QZPickupDetailViewModel : public os::Object {
 public:
  QZPickupDetailViewModel();
  void setCommonCapability(std::shared_ptr<QZViewControllerCommonCapability> capability);
  void setUrlNavigator(std::weak_ptr<QZUrlNavigator> n) { urlNavigator_ = std::move(n); }
  void loadData();
  void queryData(std::function<void(bool success, const std::optional<std::string>& message)> complete);
  void resetModel();
  // Pull: starts again from page 1, superseding a load on its way.
  void reload();
  long numberOfRows() const { return static_cast<long>(dataList_.size()); }
  std::shared_ptr<QZWeaklyPerformanceInfo> dataAtRow(long row) const;
  bool nextPage() const { return hasMore_; }

  long long pageIndex() const { return pageIndex_; }
  long long pageSize() const { return pageSize_; }
  long long failedTimes() const { return failedTimes_; }
  long long successTimes() const { return successTimes_; }
  bool hasMore() const { return hasMore_; }
  bool isLoading() const { return loading_; }
  std::shared_ptr<QZWeaklyPerformanceInfo> performanceForThisWeek() const { return performanceForThisWeek_; }
  // Told after each change the page draws (a finished load).
  void setOnChange(std::function<void()> f) { onChange_ = std::move(f); }

 private:
  std::vector<std::shared_ptr<QZWeaklyPerformanceInfo>> dataList_;
  std::shared_ptr<QZCTrellisSessionManager> sessionManager_;
  long long pageIndex_ = 1, pageSize_ = 10, failedTimes_ = 0, successTimes_ = 0;
  bool hasMore_ = true, loading_ = false;
  unsigned long long generation_ = 0;
  std::weak_ptr<QZUrlNavigator> urlNavigator_;
  std::shared_ptr<QZWeaklyPerformanceInfo> performanceForThisWeek_;
  std::shared_ptr<QZViewControllerCommonCapability> viewControllerCapability_;
  std::function<void()> onChange_;
};
