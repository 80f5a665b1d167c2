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
  auto action = QZCOrderActions::held(orderId);
  return action && action->kind == kQZCCancelKind;
}

std::string QZCCancelOrderViewController::orderIdText() const {
  return order_ && order_->orderId ? *order_->orderId : std::string();
}

void QZCCancelOrderViewController::updateSubmitTitle() {
  if (!canCancelView_ || !canCancelView_->submitButton) return;
  // Any action of the order kept (this cancellation, or a take package or waybill number): nothing is
  // sent for the order until its state is known.
  // This screen's own request on its way shows as the loading indicator.
  auto action = QZCOrderActions::held(orderIdText());
  bool confirming = action && !(action->inFlight && busy_ && !waiting_);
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
  // The order's kept cancellation, sent from this screen, an earlier one or before a relaunch, settles
  // here too.
  QZCTakingOrderRegisterOrderActionKinds();
  os::NotificationCenter::defaultCenter().addObserver<QZCCancelOrderViewController>(
      shared_from_this_as<QZCCancelOrderViewController>(),
      [](QZCCancelOrderViewController& page, const os::Notification& n) { page.keeperReported(n); },
      kQZCActionKeeperNotification);
  tidyDataSource();
  // An earlier action of this order is still being confirmed: its outcome is read now.
  QZCActionKeeper::shared().readNow(kQZCCancelKind, orderIdText());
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
        if (code == std::to_string(QZCOrderActions::kCannotCancelCode)) {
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
  // A kept action of the order is settled by the keeper, which reads the order now; nothing is refused here.
  if (QZCOrderActions::held(orderId)) return QZCActionKeeper::shared().readNow(kQZCCancelKind, orderId);
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  collectOrderService()->queryOrderDetailInfoByOrderId(order_ ? order_->orderId : std::nullopt, [weak, refusal](QZOrderRef fresh, auto) {
    auto self = weak.lock();
    if (!self) return;
    if (fresh && fresh->orderStatus == QZOrderStatusCanceled) {
      // Cancelled already: the step it is at, not a refusal.
      os::NotificationCenter::defaultCenter().postNotificationName("orderListChange", fresh);
      return self->cancelled(QZCOrderActions::kOrderCancelledMessage, false);
    }
    if (QZCOrderActions::held(self->orderIdText())) return;  // held meanwhile: the keeper tells
    self->refusal_ = refusal;
    self->view()->addSubview(self->orderCanNotCancelView());
  });
}

void QZCCancelOrderViewController::cancelOrderWithCancelReason(const std::string& reason) {
  if (busy_) return;  // the loading indicator may have gone before the answer: one request at a time
  std::string orderId = orderIdText();
  if (QZCOrderActions::held(orderId)) return confirmCancellation();  // nothing sent meanwhile
  // Kept for the courier before it goes out: a relaunch while it is out still knows of it.
  auto begun = QZCActionKeeper::shared().begin(kQZCCancelKind, orderId, {{"reason", reason}});
  switch (begun) {
    case QZCActionKeeper::Begin::held:
      return confirmCancellation();
    case QZCActionKeeper::Begin::notStored:
      return qz_postError(*view(), std::string(QZCCollectOrderService::kOperationFailed));
    case QZCActionKeeper::Begin::send:
      break;
  }
  busy_ = true;
  updateSubmitTitle();
  qz_postLoading(*view(), std::string("加载中..."));
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  collectOrderService()->cancelOrderWithOrderId(
      order_ ? order_->orderId : std::nullopt, order_ ? order_->senderId : std::nullopt, reason,
      [weak, ticket = begun.ticket]() {
        QZCActionKeeper::shared().sent(ticket, nullptr);
        auto self = weak.lock();
        if (!self) return;
        self->busy_ = false;
        self->cancelled(QZCOrderActions::kCancelDoneMessage, false);
      },
      [weak, ticket = begun.ticket](const os::ErrorRef& error) {
        // The keeper learns how it went whether or not the screen is still there: no answer, or the
        // service's word that the order can no longer be cancelled (perhaps because it is), holds it.
        auto fate = QZCActionKeeper::shared().sent(ticket, error);
        auto self = weak.lock();
        if (!self) return;
        self->busy_ = false;
        if (fate != QZCActionKeeper::Fate::held) {
          // A refusal, or a request that never left the phone (no network, refused, host not found,
          // TLS not established), settles it: nothing was cancelled, and the courier may try again.
          qz_cleanUp(*self->view(), true);
          qz_postError(*self->view(), message(error));
          self->updateSubmitTitle();
          // The list shows what the server holds of his orders.
          if (fate == QZCActionKeeper::Fate::plainFailure) {
            os::NotificationCenter::defaultCenter().postNotificationName("RequestMyOrderListData");
          }
          return;
        }
        // The order's state decides, and nothing is sent for it until it has: the keeper's read of it
        // is on its way.
        self->waitForRead();
      });
}

void QZCCancelOrderViewController::confirmCancellation() {
  if (busy_) return;  // a read on its way settles it
  qz_postLoading(*view(), std::string("加载中..."));
  QZCActionKeeper::shared().readNow(kQZCCancelKind, orderIdText());
  waitForRead();
}

void QZCCancelOrderViewController::waitForRead() {
  busy_ = true;
  waiting_ = true;
  updateSubmitTitle();
  // The read's own notifications came before: the next that ends a read counts.
  auto action = QZCOrderActions::held(orderIdText());
  if (!action || !action->reading) endWait(action.has_value());
}

void QZCCancelOrderViewController::endWait(bool stillHeld) {
  waiting_ = false;
  busy_ = false;
  qz_cleanUp(*view(), true);
  updateSubmitTitle();
  if (stillHeld) qz_postMessage(*view(), std::string(kUnconfirmedMessage));
}

void QZCCancelOrderViewController::keeperReported(const os::Notification& notification) {
  auto report = QZCOrderActions::reportOf(notification, orderIdText());
  if (!report) return;
  // A read the courier waited for has ended.
  if (waiting_ && report->endsRead()) endWait(report->state == "held");
  updateSubmitTitle();
  if (!report->settled() || !report->told) return;
  std::string kind = report->kind;
  if (kind == kQZCCancelKind && report->outcome == QZCActionKeeper::kDoneOutcome) return cancelled({}, true);
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  whenOnScreen([weak, kind] {
    auto self = weak.lock();
    if (!self) return;
    if (auto outcome = QZCActionKeeper::shared().takeUntold(kind, self->orderIdText())) {
      qz_postError(*self->view(), outcome->message);
    }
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
    if (!announced) {
      qz_postSuccess(*self->view(), text);
    } else if (auto outcome = QZCActionKeeper::shared().takeUntold(kQZCCancelKind, self->orderIdText())) {
      qz_postSuccess(*self->view(), outcome->message);
    }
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
