#pragma once
// The single-order form of order taking: the available orders one by one (not task groups), each
// applied for on its own. Nothing in the app shows it; it is kept working for a screen that wants it.
//
// An empty list is shown as one placeholder order without an id (one empty row). A second apply while
// one runs is dropped without calling anything.
//
// Main thread; the service's answers arrive on the main queue. The page's navigator is held weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "QZCTakingOrder/Order/QZOrder.h"
#include "os/foundation/Object.h"
#include "os/ui/AlertView.h"
#include "ui/QZUrlNavigator.h"
#include "ui/QZViewControllerCommonCapability.h"

inline constexpr const char* kQZDefaultAwardTips = "暂时没有新的奖励政策";

class QZApplyOrderViewModel : public os::Object, public os::ui::AlertViewDelegate {
 public:
  using QueryCompletion = std::function<void(bool success, const std::optional<std::string>& message)>;

  // Takes the cached incentive tip, then asks for a fresh tip and for the announcement.
  static std::shared_ptr<QZApplyOrderViewModel> create();
  QZApplyOrderViewModel();

  bool operationInProgress() const { return operationInProgress_; }
  std::shared_ptr<QZCGrabOrderService> grabOrderService() const { return grabOrderService_; }
  const std::vector<std::shared_ptr<QZOrder>>& dataList() const { return dataList_; }
  const std::string& awardTips() const { return awardTips_; }
  const std::string& awardTipsUrl() const { return awardTipsUrl_; }
  std::shared_ptr<QZUrlNavigator> urlNavigator() const { return urlNavigator_.lock(); }
  void setUrlNavigator(std::weak_ptr<QZUrlNavigator> navigator) { urlNavigator_ = std::move(navigator); }
  std::int64_t failedTimes() const { return failedTimes_; }
  std::int64_t successTimes() const { return successTimes_; }
  std::shared_ptr<QZViewControllerCommonCapability> viewControllerCapability() const { return capability_; }
  // Keeps the page's capability and gives it the pull-to-refresh start: loading indicator, then loadData.
  void setCommonCapability(std::shared_ptr<QZViewControllerCommonCapability> capability);

  void updateIncentivePolicy();
  void showPardoAnnounce();
  // Any button of the announcement confirms it (the alert's tag is the announcement id).
  void alertViewClickedButtonAtIndex(os::ui::AlertView& alert, long buttonIndex) override;

  // Loads with the loading indicator; a failure's message goes to the navigator as a toast.
  void loadData();
  void queryData(QueryCompletion completion);
  bool hasMore() const { return false; }
  void nextPage() {}
  void resetModel() { dataList_.clear(); }
  long numberOfRows() const { return static_cast<long>(dataList_.size()); }
  std::shared_ptr<QZOrder> dataAtRow(long row) const;
  void createEmptyList();
  void removeEmptyItem();
  // The placeholder order of an empty list.
  static bool isPlaceholder(const QZOrder& order) { return !order.orderId.has_value(); }

  // Applies for an order; the returned order's row (found by id, ignoring case) leaves the list and the
  // page refreshes. failed gets the error's code and message.
  void applyOrder(const std::optional<std::string>& orderId, const std::optional<std::string>& senderId,
                  QZCGrabOrderService::OrderComplete complete, QZCGrabOrderService::CodeFailed failed);

 private:
  bool operationInProgress_ = false;
  std::shared_ptr<QZCGrabOrderService> grabOrderService_;
  std::vector<std::shared_ptr<QZOrder>> dataList_;
  std::string awardTips_;
  std::string awardTipsUrl_;
  std::weak_ptr<QZUrlNavigator> urlNavigator_;
  std::int64_t failedTimes_ = 0;
  std::int64_t successTimes_ = 0;
  std::shared_ptr<QZViewControllerCommonCapability> capability_;
  std::shared_ptr<os::ui::AlertView> announcement_;
};
