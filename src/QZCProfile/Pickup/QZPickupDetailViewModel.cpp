/*
 * Loads the weekly records page by page and sorts them into the running week and the list of past
 * weeks. loadData wraps queryData with the loading indicator, the failure toast and the change
 * callback; queryData sends the request and updates the paging state. Scrolling calls loadData for
 * the next index, while a pull resets the state first.
 */
#include "QZCProfile/Pickup/QZPickupDetailViewModel.h"

#include <algorithm>

#include "base/QZXError.h"

OS_RECORD_DEFINE(QZWeaklyPerformanceInfo, QZCTrellisModel, OS_FIELD(graspCount), OS_FIELD(graspRate), OS_FIELD(userId),
                 OS_FIELD(weekPeriod), OS_FIELD(isCurrentWeek), OS_FIELD(reach))

QZPickupDetailViewModel::QZPickupDetailViewModel() : sessionManager_(QZCTrellisSessionManager::manager()) {}

// The view model must already be held by a shared_ptr, as the callbacks take a weak reference to
// it. With a null capability, loads still run but show no indicator.
void QZPickupDetailViewModel::setCommonCapability(std::shared_ptr<QZViewControllerCommonCapability> capability) {
  viewControllerCapability_ = std::move(capability);
  if (!viewControllerCapability_) return;
  std::weak_ptr<QZPickupDetailViewModel> weak = weak_from_this_as<QZPickupDetailViewModel>();
  viewControllerCapability_->setInfiniteToRefreshBeginCallback([weak] {
    auto self = weak.lock();
    // pageIndex_ moves only when an answer arrives, so a second scroll during a load would ask for
    // the same page again.
    if (self && self->hasMore_ && !self->loading_) self->loadData();
  });
  viewControllerCapability_->setPullToRefreshBeginCallback([weak] {
    if (auto self = weak.lock()) self->reload();
  });
}

std::shared_ptr<QZWeaklyPerformanceInfo> QZPickupDetailViewModel::dataAtRow(long row) const {
  if (row < 0 || row >= numberOfRows()) return nullptr;
  return dataList_[static_cast<std::size_t>(row)];
}

// The running week is kept, so the panel does not go empty during a pull.
void QZPickupDetailViewModel::resetModel() {
  hasMore_ = true;
  pageIndex_ = 1;
  dataList_.clear();
}

void QZPickupDetailViewModel::reload() {
  resetModel();
  loadData();
}

void QZPickupDetailViewModel::loadData() {
  if (viewControllerCapability_) viewControllerCapability_->showLoadingIndicator();
  std::weak_ptr<QZPickupDetailViewModel> weak = weak_from_this_as<QZPickupDetailViewModel>();
  queryData([weak](bool success, const std::optional<std::string>& message) {
    auto self = weak.lock();
    if (!self) return;
    if (self->viewControllerCapability_) self->viewControllerCapability_->hideLoadingIndicator();
    if (!success) {
      if (auto navigator = self->urlNavigator_.lock()) navigator->showFailedToastWithMessage(message.value_or(""));
    }
    // Runs after a failure too, otherwise the page's refresh controls would keep spinning.
    if (self->onChange_) self->onChange_();
  });
}

void QZPickupDetailViewModel::queryData(std::function<void(bool, const std::optional<std::string>&)> complete) {
  // If load 1 is on its way and a pull starts load 2, the answer to 1 no longer matches and is
  // dropped, whether it succeeded or failed, without calling complete.
  unsigned long long generation = ++generation_;
  loading_ = true;
  long long asked = pageIndex_;
  std::weak_ptr<QZPickupDetailViewModel> weak = weak_from_this_as<QZPickupDetailViewModel>();
  sessionManager_->GETWithAPI(
      kQZWeekGraspRecordAPI, os::Value{{"pageindex", std::to_string(pageIndex_)}, {"pagesize", std::to_string(pageSize_)}},
      [weak, generation, asked, complete](const os::Value& data) {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;  // superseded by a reload
        self->loading_ = false;
        long long next = os::longLongValue(os::valueForKey(data, "next_start_id"));
        // Asked with 1 and told 11, the next load asks for 11; told 1 again, or is_end, paging
        // stops.
        self->hasMore_ = !os::boolValue(os::valueForKey(data, "is_end")) && next != asked;
        self->pageIndex_ = next;
        const os::Value& weeks = os::valueForKey(os::valueForKey(data, "list"), "grasp_info");
        if (weeks.is_array()) {
          for (const auto& w : weeks) {
            auto info = QZXJSONModel::modelWithJSON<QZWeaklyPerformanceInfo>(w);
            if (!info) continue;
            // The running week goes to the panel and never into the list.
            if (info->isCurrentWeek) {
              self->performanceForThisWeek_ = info;
              continue;
            }
            // A week without a period cannot be compared, so it is always added.
            bool listed = info->weekPeriod &&
                          std::any_of(self->dataList_.begin(), self->dataList_.end(),
                                      [&](const auto& d) { return d->weekPeriod == info->weekPeriod; });
            if (!listed) self->dataList_.push_back(info);
          }
        }
        // Called once the list and paging state are updated, because the page redraws from them at
        // once.
        if (complete) complete(true, std::nullopt);
        ++self->successTimes_;
      },
      [weak, generation, complete](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;
        // The index and list stay as they were, so the next load asks for the same page again.
        self->loading_ = false;
        ++self->failedTimes_;
        if (complete) complete(false, message(error).value_or(""));
      });
}
