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

bool QZCCancelOrderViewController::isCancellationUnconfirmed(const std::string& orderId) {
  return QZCOrderActionKeeper::shared().heldAction(orderId) == QZCOrderAction::cancel;
}

void QZCCancelOrderViewController::forgetUnconfirmedCancellations() { QZCOrderActionKeeper::shared().forgetAll(); }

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
  // The order's held cancellation, sent from this screen or an earlier one, settles here too.
  os::NotificationCenter::defaultCenter().addObserver<QZCCancelOrderViewController>(
      shared_from_this_as<QZCCancelOrderViewController>(),
      [](QZCCancelOrderViewController& page, const os::Notification& n) { page.keeperReported(n); },
      kQZCOrderActionNotification);
  tidyDataSource();
  // An earlier screen's cancellation of this order is still being confirmed: its outcome is read now.
  if (isCancellationUnconfirmed(orderIdText())) QZCOrderActionKeeper::shared().readNow(orderIdText());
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
        if (code == std::to_string(QZCOrderActionKeeper::kCannotCancelCode)) {
          // The order's state no longer lets it be cancelled: perhaps because it is cancelled already.
          return self->readRefusedOrder(message(error).value_or(""));
        }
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

void QZCCancelOrderViewController::readRefusedOrder(const std::string& refusal) {
  std::string orderId = orderIdText();
  // A held cancellation is settled by the keeper, which reads the order now; nothing is refused here.
  if (isCancellationUnconfirmed(orderId)) return QZCOrderActionKeeper::shared().readNow(orderId);
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  collectOrderService()->queryOrderDetailInfoByOrderId(order_ ? order_->orderId : std::nullopt, [weak, refusal](QZOrderRef fresh, auto) {
    auto self = weak.lock();
    if (!self) return;
    if (fresh && fresh->orderStatus == QZOrderStatusCanceled) {
      // Cancelled already: the step it is at, not a refusal.
      os::NotificationCenter::defaultCenter().postNotificationName("orderListChange", fresh);
      return self->cancelled(QZCOrderActionKeeper::kOrderCancelledMessage, false);
    }
    if (self->isCancellationUnconfirmed(self->orderIdText())) return;  // held meanwhile: the keeper tells
    self->refusal_ = refusal;
    self->view()->addSubview(self->orderCanNotCancelView());
  });
}

void QZCCancelOrderViewController::cancelOrderWithCancelReason(const std::string& reason) {
  if (busy_) return;  // the loading indicator may have gone before the answer: one request at a time
  std::string orderId = orderIdText();
  if (isCancellationUnconfirmed(orderId)) return confirmCancellation();  // nothing sent meanwhile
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
        self->cancelled("订单取消成功", false);
      },
      [weak, orderId, sentAt](const os::ErrorRef& error) {
        bool refusedForItsState = statusCode(error) == std::to_string(QZCOrderActionKeeper::kCannotCancelCode);
        bool hold = (QZCTrellisSessionManager::mayHaveBeenCarriedOut(error) || refusedForItsState) && !orderId.empty();
        auto self = weak.lock();
        if (!self) {
          // The screen has gone: the keeper still holds a cancellation that may have been made.
          if (hold) QZCOrderActionKeeper::shared().hold(orderId, QZCOrderAction::cancel, sentAt);
          return;
        }
        self->busy_ = false;
        if (!hold) {
          // A refusal, or a request that never left the phone (no network, refused, host not found,
          // TLS not established), settles it: nothing was cancelled, and the courier may try again.
          bool neverSent = !os::net::mayHaveReachedServer(error);
          qz_cleanUp(*self->view(), true);
          qz_postError(*self->view(), message(error));
          // The list shows what the server holds of his orders.
          if (neverSent) os::NotificationCenter::defaultCenter().postNotificationName("RequestMyOrderListData");
          return;
        }
        // No answer: the server may have cancelled the order, or may still do so; or it says the order
        // can no longer be cancelled, perhaps because it is. The order's state decides, and nothing is
        // sent for it until it has.
        self->busy_ = true;
        self->waiting_ = true;
        QZCOrderActionKeeper::shared().hold(orderId, QZCOrderAction::cancel, sentAt);
        self->updateSubmitTitle();
      });
}

void QZCCancelOrderViewController::confirmCancellation() {
  if (busy_) return;  // a read on its way settles it
  busy_ = true;
  waiting_ = true;
  qz_postLoading(*view(), std::string("加载中..."));
  QZCOrderActionKeeper::shared().readNow(orderIdText());
}

void QZCCancelOrderViewController::keeperReported(const os::Notification& notification) {
  std::string id = os::stringValue(os::valueForKey(notification.userInfo, "order_id"));
  if (id.empty() || id != orderIdText()) return;
  if (os::stringValue(os::valueForKey(notification.userInfo, "action")) !=
      QZCOrderActionKeeper::actionName(QZCOrderAction::cancel)) {
    return;
  }
  bool settledNow = os::stringValue(os::valueForKey(notification.userInfo, "state")) == "settled";
  std::string outcome = os::stringValue(os::valueForKey(notification.userInfo, "outcome"));
  std::string text = os::stringValue(os::valueForKey(notification.userInfo, "message"));
  bool waited = waiting_;
  if (waiting_) {
    waiting_ = false;
    busy_ = false;
    qz_cleanUp(*view(), true);
  }
  updateSubmitTitle();
  if (!settledNow) {
    if (waited) qz_postMessage(*view(), std::string(kUnconfirmedMessage));
    return;
  }
  if (outcome == "done") return cancelled(text, true);
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  whenOnScreen([weak, text] {
    if (auto self = weak.lock()) qz_postError(*self->view(), text);
  });
}

void QZCCancelOrderViewController::cancelled(const std::string& text, bool announced) {
  qz_cleanUp(*view(), true);
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  // Told once the courier sees this screen; the return 1.5 s after that, which holds the screen until it
  // has run, and moves only once the screen is seen: never under a page pushed over it meanwhile.
  whenOnScreen([weak, text, announced] {
    auto self = weak.lock();
    if (!self) return;
    qz_postSuccess(*self->view(), text);
    os::RunLoop::main().after(1.5, [self, announced] {
      if (!announced) os::NotificationCenter::defaultCenter().postNotificationName("RequestMyOrderListData");
      std::weak_ptr<QZCCancelOrderViewController> weak = self;
      self->whenOnScreen([weak] {
        auto self = weak.lock();
        auto nav = self ? self->navigationController() : nullptr;
        if (!nav) return;
        for (const auto& c : std::vector<ViewControllerRef>(nav->viewControllers())) {
          if (auto home = std::dynamic_pointer_cast<QZCTakingOrderViewController>(c)) {
            home->setSelectionState(1);
            nav->popToViewController(home, true);
          }
        }
      });
    });
  });
}
