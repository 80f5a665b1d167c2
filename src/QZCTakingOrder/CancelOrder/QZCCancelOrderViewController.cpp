#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViewController.h"

#include <map>

#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "base/QZXError.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/net/TransportError.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "ui/QZCHUD.h"
#include "ui/QZWebViewController.h"

using namespace os::ui;

namespace {

// The orders whose cancellation was sent without an answer, and when each was sent. They belong to
// the courier's orders, not to one screen: a later cancellation screen of the order holds it too.
std::map<std::string, os::Date>& unconfirmedCancellations() {
  static std::map<std::string, os::Date> orders;
  return orders;
}

}  // namespace

bool QZCCancelOrderViewController::isCancellationUnconfirmed(const std::string& orderId) {
  return unconfirmedCancellations().count(orderId) > 0;
}

void QZCCancelOrderViewController::forgetUnconfirmedCancellations() { unconfirmedCancellations().clear(); }

std::string QZCCancelOrderViewController::orderIdText() const {
  return order_ && order_->orderId ? *order_->orderId : std::string();
}

void QZCCancelOrderViewController::updateSubmitTitle() {
  if (!canCancelView_ || !canCancelView_->submitButton) return;
  bool confirming = isCancellationUnconfirmed(orderIdText());
  canCancelView_->submitButton->setTitle(std::string(confirming ? kConfirmingTitle : kSubmitTitle), ControlState::normal);
}

std::string QZCCancelOrderViewController::cancelRulesPage() {
  return QZCDeploymentSettings::named("web").value("cancelRulesPage", std::string("https://rule.courier.example/cancel"));
}

std::shared_ptr<QZCCollectOrderService> QZCCancelOrderViewController::collectOrderService() {
  if (!service_) service_ = std::make_shared<QZCCollectOrderService>();
  return service_;
}

std::shared_ptr<QZCOrderCanCancelView> QZCCancelOrderViewController::orderCanCancelView() {
  if (!canCancelView_) canCancelView_ = QZCOrderCanCancelView::initWitOrder(order_ ? *order_ : QZOrder(), reasons_);
  return canCancelView_;
}

std::shared_ptr<QZCOrderCanNotCancelView> QZCCancelOrderViewController::orderCanNotCancelView() {
  if (!canNotCancelView_) canNotCancelView_ = QZCOrderCanNotCancelView::initWithContentAttributeString(refusal_.value_or(""));
  return canNotCancelView_;
}

void QZCCancelOrderViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(RectEdge::none);
  setTitle(std::string(kTitle));
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle(std::string("取消规则"), BarButtonItemStyle::plain, this,
                                                                   [weak](BarButtonItem&) {
    auto self = weak.lock();
    if (!self || !self->navigationController()) return;
    auto web = std::make_shared<QZWebViewController>();
    web->setShowToolbar(false);
    web->setLoadURL(cancelRulesPage());
    self->navigationController()->pushViewController(web, true);
  }));
  tidyDataSource();
  // An earlier screen's cancellation of this order is still being confirmed: its outcome is read now.
  if (isCancellationUnconfirmed(orderIdText())) confirmCancellation(false);
}

void QZCCancelOrderViewController::tidyDataSource() {
  qz_postLoading(*view(), std::string("加载中..."));
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  collectOrderService()->validateOrderCanBeCancelled(
      order_ ? order_->orderId : std::nullopt,
      [weak](std::vector<QZCOrderCancelReasonModel> reasons) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        self->reasons_ = std::move(reasons);
        os::RunLoop::main().async([weak] {
          auto self = weak.lock();
          if (!self) return;
          auto form = self->orderCanCancelView();
          std::weak_ptr<QZCCancelOrderViewController> weakPage = self;
          form->submitBlock = [weakPage](QZCOrderCanCancelView&, Button&, RadioButton* selected) {
            auto page = weakPage.lock();
            if (page && selected) page->cancelOrderWithCancelReason(selected->titleForState(ControlState::normal).value_or(""));
          };
          self->view()->addSubview(form);
          self->updateSubmitTitle();
        });
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        std::string code = statusCode(error);
        if (!code.empty() && code != "0") {
          std::string text = message(error).value_or("");
          os::RunLoop::main().async([weak, text] {
            auto self = weak.lock();
            if (!self) return;
            self->refusal_ = text;
            self->view()->addSubview(self->orderCanNotCancelView());
          });
          return;
        }
        qz_postError(*self->view(), message(error));
      });
}

void QZCCancelOrderViewController::cancelOrderWithCancelReason(const std::string& reason) {
  if (busy_) return;  // the loading indicator may have gone before the answer: one request at a time
  std::string orderId = orderIdText();
  if (isCancellationUnconfirmed(orderId)) return confirmCancellation(true);  // nothing sent meanwhile
  busy_ = true;
  qz_postLoading(*view(), std::string("加载中..."));
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  os::Date sentAt = os::Date::now();
  collectOrderService()->cancelOrderWithOrderId(
      order_ ? order_->orderId : std::nullopt, order_ ? order_->senderId : std::nullopt, reason,
      [weak]() {
        auto self = weak.lock();
        if (!self) return;
        self->busy_ = false;
        self->cancelled();
      },
      [weak, orderId, sentAt](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        // A refusal, or a request that never left the phone (no network, refused, host not found,
        // TLS not established), settles it: nothing was cancelled, and the courier may try again.
        bool neverSent = !os::net::mayHaveReachedServer(error);
        if (!QZCTrellisSessionManager::mayHaveBeenCarriedOut(error) || orderId.empty()) {
          self->busy_ = false;
          qz_cleanUp(*self->view(), true);
          qz_postError(*self->view(), message(error));
          // The list shows what the server holds of his orders.
          if (neverSent) os::NotificationCenter::defaultCenter().postNotificationName("RequestMyOrderListData");
          return;
        }
        // No answer: the server may have cancelled the order, or may still do so. The order's state
        // decides, and nothing is sent for it until it has.
        unconfirmedCancellations()[orderId] = sentAt;
        self->updateSubmitTitle();
        self->busy_ = false;
        self->confirmCancellation(true);
      });
}

void QZCCancelOrderViewController::confirmCancellation(bool speak) {
  if (busy_) return;  // a read on its way settles it
  busy_ = true;
  if (speak) qz_postLoading(*view(), std::string("加载中..."));
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  collectOrderService()->queryOrderDetailInfoByOrderId(order_ ? order_->orderId : std::nullopt,
                                                       [weak, speak](QZOrderRef fresh, auto) {
                                                         auto self = weak.lock();
                                                         if (!self) return;
                                                         self->busy_ = false;
                                                         self->settle(fresh, speak);
                                                       });
}

void QZCCancelOrderViewController::settle(const QZOrderRef& fresh, bool speak) {
  if (!retry_) {
    auto weak = weak_from_this_as<QZCCancelOrderViewController>();
    retry_ = std::make_unique<QZCConfirmRetry>([weak] {
      if (auto self = weak.lock()) self->confirmCancellation(false);
    });
  }
  std::string orderId = orderIdText();
  auto& unconfirmed = unconfirmedCancellations();
  auto entry = unconfirmed.find(orderId);
  if (entry == unconfirmed.end()) {
    // Settled meanwhile by another screen of the order.
    retry_->stop();
    if (speak) qz_cleanUp(*view(), true);
    updateSubmitTitle();
    return;
  }
  const char* notMade = nullptr;
  if (fresh && fresh->orderStatus == QZOrderStatusCanceled) {
    unconfirmed.erase(entry);
    retry_->stop();
    updateSubmitTitle();
    return cancelled();
  }
  if (fresh && fresh->orderStatus != QZOrderStatusWaitingForPickUp) {
    notMade = kKeptMessage;
  } else if (fresh && os::Date::now().timeIntervalSince(entry->second) > kStampLifetime) {
    notMade = kNotMadeMessage;
  }
  if (notMade) {
    unconfirmed.erase(entry);
    retry_->stop();
    updateSubmitTitle();
    qz_cleanUp(*view(), true);
    qz_postError(*view(), std::string(notMade));
    os::NotificationCenter::defaultCenter().postNotificationName("RequestMyOrderListData");
    return;
  }
  // Unknown still: read again after a growing wait.
  retry_->schedule();
  updateSubmitTitle();
  if (speak) {
    qz_cleanUp(*view(), true);
    qz_postMessage(*view(), std::string(kUnconfirmedMessage));
  }
}

void QZCCancelOrderViewController::cancelled() {
  qz_cleanUp(*view(), true);
  qz_postSuccess(*view(), std::string("订单取消成功"));
  // The return holds the screen until it has run.
  auto self = shared_from_this_as<QZCCancelOrderViewController>();
  os::RunLoop::main().after(1.5, [self] {
    os::NotificationCenter::defaultCenter().postNotificationName("RequestMyOrderListData");
    auto nav = self->navigationController();
    if (!nav) return;
    for (const auto& c : std::vector<ViewControllerRef>(nav->viewControllers())) {
      if (auto home = std::dynamic_pointer_cast<QZCTakingOrderViewController>(c)) {
        home->setSelectionState(1);
        nav->popToViewController(home, true);
      }
    }
  });
}
