/*
 * Holds the orders a page can list, the reward tip and the announcement alert, and sends the
 * request to take an order. Answers from the service are written into the model's fields, and the
 * page is reached through the capability's loading indicator and the navigator's toast and
 * refresh. A successful load or a removed row ends in createEmptyList, so the list then has at
 * least one row. Callbacks that touch the model hold it weakly, so an answer that comes after it
 * has gone changes nothing here.
 */
#include "QZCTakingOrder/GrabOrder/QZApplyOrderViewModel.h"

#include <algorithm>

#include "QZCUser/Manager/QZCCache.h"
#include "base/QZXLog.h"
#include "base/QZXStringCategory.h"
#include "os/foundation/RunLoop.h"

QZApplyOrderViewModel::QZApplyOrderViewModel() : grabOrderService_(std::make_shared<QZCGrabOrderService>()) {
  auto tip = QZCCache::sharedCache().objectForKey<QZRewardTip>(std::string(kQZCRewardTipCacheKey));
  if (tip) {
    // A cached tip whose text is missing or empty falls back to the default text but keeps its own
    // link.
    awardTips_ = tip->rewardTip && !tip->rewardTip->empty() ? *tip->rewardTip : kQZDefaultAwardTips;
    awardTipsUrl_ = tip->rewardTipLink.value_or("");
  } else {
    awardTips_ = kQZDefaultAwardTips;
    awardTipsUrl_ = "";
  }
}

// The two requests start here and not in the constructor because both call shared_from_this, which
// needs a shared_ptr that already owns the model.
std::shared_ptr<QZApplyOrderViewModel> QZApplyOrderViewModel::create() {
  auto model = std::make_shared<QZApplyOrderViewModel>();
  model->updateIncentivePolicy();
  model->showPardoAnnounce();
  return model;
}

void QZApplyOrderViewModel::updateIncentivePolicy() {
  std::weak_ptr<QZApplyOrderViewModel> weak = std::static_pointer_cast<QZApplyOrderViewModel>(shared_from_this());
  grabOrderService_->queryIncentivePolicy(
      [weak](std::shared_ptr<QZRewardTip> tip) {
        auto self = weak.lock();
        // A null tip leaves the text and link taken from the cache in place.
        if (!self || !tip) return;
        self->awardTipsUrl_ = tip->rewardTipLink.value_or("");
        self->awardTips_ = tip->rewardTip.value_or("");
      },
      nullptr);
}

void QZApplyOrderViewModel::showPardoAnnounce() {
  std::weak_ptr<QZApplyOrderViewModel> weak = std::static_pointer_cast<QZApplyOrderViewModel>(shared_from_this());
  grabOrderService_->queryPardoAnnounce(
      [weak](const os::Value& data) {
        auto self = weak.lock();
        if (!self) return;
        auto title = os::optionalString(data, "title");
        auto message = os::optionalString(data, "message");
        long long id = os::longLongValue(os::valueForKey(data, "announcement_id"));
        // Without both a title and a message no alert is built, so nothing is confirmed to the
        // service either.
        if (!title || !message) return;
        auto alert = std::make_shared<os::ui::AlertView>(title, message, weak, std::string("确定"),
                                                         std::vector<std::string>{});
        // Keeps the alert alive past this callback; the alert itself gets only a weak reference to
        // the model as its delegate.
        self->announcement_ = alert;
        os::RunLoop::main().async([alert, id] {
          // The tag must be set before the alert shows, since the button handler reads the
          // announcement id back from it.
          alert->setTag(static_cast<long>(id));
          alert->show();
        });
      },
      [](const std::optional<std::string>& message) { QZLogError("queryPardoAnnounce failed: %@", message); });
}

void QZApplyOrderViewModel::alertViewClickedButtonAtIndex(os::ui::AlertView& alert, long) {
  grabOrderService_->confirmPardoAnnounce(
      alert.tag(), [](const os::Value&) { QZLogInfo("confirmPardoAnnounce succeeded."); },
      [](const std::optional<std::string>& message) { QZLogError("confirmPardoAnnounce failed: %@", message); });
}

void QZApplyOrderViewModel::setCommonCapability(std::shared_ptr<QZViewControllerCommonCapability> capability) {
  capability_ = std::move(capability);
  if (!capability_) return;
  std::weak_ptr<QZApplyOrderViewModel> weak = std::static_pointer_cast<QZApplyOrderViewModel>(shared_from_this());
  // The model owns the capability, so a strong capture in this callback would make a cycle and
  // neither would be freed.
  capability_->setPullToRefreshBeginCallback([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->capability_) self->capability_->showLoadingIndicator();
    self->loadData();
  });
}

void QZApplyOrderViewModel::loadData() {
  std::weak_ptr<QZApplyOrderViewModel> weak = std::static_pointer_cast<QZApplyOrderViewModel>(shared_from_this());
  queryData([weak](bool success, const std::optional<std::string>& message) {
    auto self = weak.lock();
    if (!self) return;
    if (!success) {
      if (auto navigator = self->urlNavigator()) navigator->showFailedToastWithMessage(message.value_or(""));
    }
    // Runs after success and failure alike, so the indicator shown by the pull-to-refresh callback
    // goes away in both cases.
    if (self->capability_) self->capability_->hideLoadingIndicator();
  });
}

void QZApplyOrderViewModel::queryData(QueryCompletion completion) {
  std::weak_ptr<QZApplyOrderViewModel> weak = std::static_pointer_cast<QZApplyOrderViewModel>(shared_from_this());
  grabOrderService_->getAvaliableOrders(
      [weak, completion](const std::optional<QZCGrabOrderService::Orders>& orders,
                         const std::optional<std::string>& message) {
        auto self = weak.lock();
        if (!self) return;
        if (!orders) {
          // A failed load leaves dataList_ untouched, so the rows of the last good load stay
          // available.
          ++self->failedTimes_;
          if (completion) completion(false, message);
          return;
        }
        self->dataList_ = *orders;
        // An answer with zero orders becomes one placeholder, so numberOfRows gives 1 and not 0.
        self->createEmptyList();
        ++self->successTimes_;
        if (completion) completion(true, std::nullopt);
      });
}

std::shared_ptr<QZOrder> QZApplyOrderViewModel::dataAtRow(long row) const {
  // Checked while still signed: a row of -1 cast to size_t would become a huge index.
  if (row < 0 || row >= numberOfRows()) return nullptr;
  return dataList_[static_cast<std::size_t>(row)];
}

void QZApplyOrderViewModel::createEmptyList() {
  if (dataList_.empty()) dataList_.push_back(std::make_shared<QZOrder>());
}

void QZApplyOrderViewModel::removeEmptyItem() {
  // Clears only a list of exactly one order without an id; a single real order stays.
  if (dataList_.size() == 1 && isPlaceholder(*dataList_[0])) dataList_.clear();
}

void QZApplyOrderViewModel::applyOrder(const std::optional<std::string>& orderId,
                                       const std::optional<std::string>& senderId,
                                       QZCGrabOrderService::OrderComplete complete,
                                       QZCGrabOrderService::CodeFailed failed) {
  if (operationInProgress_) return;
  // Set before the request goes out and cleared in both answers ahead of the caller's callback, so
  // that callback may start the next apply at once.
  operationInProgress_ = true;
  std::weak_ptr<QZApplyOrderViewModel> weak = std::static_pointer_cast<QZApplyOrderViewModel>(shared_from_this());
  grabOrderService_->applyOrder(
      orderId, senderId,
      [weak, complete](std::shared_ptr<QZOrder> order) {
        auto self = weak.lock();
        if (self) self->operationInProgress_ = false;
        if (self && order) {
          auto& list = self->dataList_;
          auto it = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<QZOrder>& row) {
            return row && qzTwoStringIngorecaseEqual(row->orderId, order->orderId);
          });
          if (it != list.end()) {
            list.erase(it);
            // Taking the last real order empties the list, so the placeholder goes in before the
            // page refreshes and reads the rows.
            self->createEmptyList();
            if (auto navigator = self->urlNavigator()) navigator->refreshPage();
          }
        }
        // The caller hears the result even when the model has gone or no row matched; only the
        // list update depends on those.
        if (complete) complete(order);
      },
      [weak, failed](long long code, const std::optional<std::string>& message) {
        if (auto self = weak.lock()) self->operationInProgress_ = false;
        if (failed) failed(code, message);
      });
}
