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

QZCCancelOrderViewController::QZCCancelOrderViewController() : watch_({kQZCCancelKind, kQZCTakePackageKind, kQZCWaybillKind}) {}

bool QZCCancelOrderViewController::isCancellationUnconfirmed(const std::string& orderId) {
  auto action = QZCOrderActions::held(orderId);
  return action && action->kind == kQZCCancelKind && !action->notMadeYet;
}

std::string QZCCancelOrderViewController::orderIdText() const {
  return order_ && order_->orderId ? *order_->orderId : std::string();
}

void QZCCancelOrderViewController::updateSubmitTitle() {
  if (!canCancelView_ || !canCancelView_->submitButton) return;
  // Any action of the order kept (this cancellation, or a take package or waybill number): nothing is
  // sent for the order until its state is known, and the button names the one kept (its kind's line).
  // This screen's own request on its way shows as the loading indicator.
  watch_.setSubject(orderIdText());
  auto hold = watch_.hold();
  canCancelView_->submitButton->setTitle(hold ? hold->words.line : std::string(kSubmitTitle), ControlState::normal);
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
  // here too, and so does a take package or waybill number of the order: once one settles, whether the
  // order can still be cancelled is asked again.
  QZCTakingOrderRegisterOrderActionKinds();
  watch_.setSubject(orderIdText());
  watch_.onChange([this](const QZCActionWatch::Change& change) { keeperReported(change); });
  watch_.setReload([this] {
    if (!leaving_) tidyDataSource(false);  // quietly: no loading HUD over what the settling says
  });
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) { toldOutcomes(outcomes); });
  // A held action's words (the kept one named as what it is: a take package of the order is no
  // cancellation), on the page's HUD: said by the watch when a wait for the order's read ends still held.
  watch_.sayHoldsWith([this](const std::string& message) { qz_postMessage(*view(), message); });
  watch_.setPage(shared_from_this_as<QZCCancelOrderViewController>());
  tidyDataSource();
  // An earlier action of this order is still being confirmed: its outcome is read now.
  QZCActionWatch::readNow(kQZCCancelKind, orderIdText());
}

void QZCCancelOrderViewController::tidyDataSource(bool loading) {
  if (loading) qz_postLoading(*view(), std::string("加载中..."));
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  collectOrderService()->validateOrderCanBeCancelled(
      order_ ? order_->orderId : std::nullopt,
      [weak, loading](std::vector<QZCOrderCancelReasonModel> reasons) {
        auto self = weak.lock();
        if (!self) return;
        if (loading) qz_cleanUp(*self->view(), true);
        self->watch_.stateRead();
        self->reasons_ = std::move(reasons);
        os::RunLoop::main().async([weak] {
          auto self = weak.lock();
          if (!self) return;
          if (self->canNotCancelView_) self->canNotCancelView_->removeFromSuperview();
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
      [weak, loading](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        if (loading) qz_cleanUp(*self->view(), true);
        std::string code = statusCode(error);
        if (!code.empty() && code != "0") self->watch_.stateRead();
        if (code == std::to_string(QZCOrderActions::kCannotCancelCode)) {
          // The order's state no longer lets it be cancelled: perhaps because it is cancelled already.
          return self->readRefusedOrder(message(error).value_or(""));
        }
        if (!code.empty() && code != "0") {
          std::string text = message(error).value_or("");
          os::RunLoop::main().async([weak, text] {
            if (auto self = weak.lock()) self->showCannotCancel(text);
          });
          return;
        }
        if (loading) qz_postError(*self->view(), message(error));  // a quiet reading again stays quiet
      });
}

void QZCCancelOrderViewController::readRefusedOrder(const std::string& refusal) {
  std::string orderId = orderIdText();
  // A kept action of the order is settled by the keeper, which reads the order now; nothing is refused here.
  if (QZCOrderActions::held(orderId)) return QZCActionWatch::readNow(kQZCCancelKind, orderId);
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  collectOrderService()->queryOrderDetailInfoByOrderId(order_ ? order_->orderId : std::nullopt, [weak, refusal](QZOrderRef fresh, auto) {
    auto self = weak.lock();
    if (!self) return;
    if (fresh && fresh->orderStatus == QZOrderStatusCanceled) {
      // Cancelled already: the step it is at, not a refusal.
      self->watch_.changedByOwnRead(kQZCCancelKind, self->orderIdText(), fresh);
      return self->cancelled(QZCOrderActions::kOrderCancelledMessage);
    }
    if (QZCOrderActions::held(self->orderIdText())) return;  // held meanwhile: the keeper tells
    self->showCannotCancel(refusal);
  });
}

void QZCCancelOrderViewController::showCannotCancel(const std::string& refusal) {
  // The form goes: an order that can no longer be cancelled (taken meanwhile, say) offers no cancellation.
  if (canCancelView_) canCancelView_->removeFromSuperview();
  if (canNotCancelView_ && refusal_ != refusal) {
    canNotCancelView_->removeFromSuperview();
    canNotCancelView_.reset();
  }
  refusal_ = refusal;
  view()->addSubview(orderCanNotCancelView());
}

void QZCCancelOrderViewController::cancelOrderWithCancelReason(const std::string& reason) {
  if (busy_) return;  // the loading indicator may have gone before the answer: one request at a time
  std::string orderId = orderIdText();
  if (QZCActionWatch::stopsSending(kQZCCancelKind, orderId)) return confirmCancellation();  // nothing sent meanwhile
  // Kept for the courier before it goes out: a relaunch while it is out still knows of it.
  auto begun = watch_.begin(kQZCCancelKind, orderId, {{"reason", reason}});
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
        if (auto self = weak.lock()) {
          self->busy_ = false;
          self->leaving_ = true;  // nothing more is asked of an order that is cancelled
        }
        // Told by the watch once the courier sees a page showing the order: this screen, while it is the
        // one he sees; left meanwhile, the page he goes to (the words wait with the keeper).
        QZCActionWatch::sent(ticket, nullptr, std::string(QZCOrderActions::kCancelDoneMessage));
      },
      [weak, ticket = begun.ticket](const os::ErrorRef& error) {
        // The keeper learns how it went whether or not the screen is still there: no answer, or the
        // service's word that the order can no longer be cancelled (perhaps because it is), holds it.
        auto self = weak.lock();
        // A refusal's or a plain failure's words wait the same way (a held one's come with its settling):
        // told by this screen's watch once he sees it, else by the page he sees next. The loading goes
        // first, so that it takes nothing of them down.
        if (self) {
          self->busy_ = false;
          qz_cleanUp(*self->view(), true);
        }
        auto fate = QZCActionWatch::sent(ticket, error, message(error));
        if (!self) return;
        if (fate != QZCActionKeeper::Fate::held) {
          // A refusal, or a request that never left the phone (no network, refused, host not found,
          // TLS not established), settles it: nothing was cancelled, and the courier may try again.
          self->updateSubmitTitle();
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
  busy_ = true;
  waiting_ = true;
  updateSubmitTitle();
  watch_.readAndWait(kQZCCancelKind, orderIdText(), [this](const QZCActionWatch::ReadEnd& end) { endWait(end); });
}

void QZCCancelOrderViewController::waitForRead() {
  busy_ = true;
  waiting_ = true;
  updateSubmitTitle();
  // The read's own notifications came before: the next that ends a read counts.
  watch_.waitForRead(kQZCCancelKind, orderIdText(), [this](const QZCActionWatch::ReadEnd& end) { endWait(end); });
}

void QZCCancelOrderViewController::endWait(const QZCActionWatch::ReadEnd&) {
  waiting_ = false;
  busy_ = false;
  qz_cleanUp(*view(), true);
  updateSubmitTitle();
}

void QZCCancelOrderViewController::keeperReported(const QZCActionWatch::Change& change) {
  updateSubmitTitle();
  // A cancellation made leaves this screen once its words are told (the watch tells them when seen).
  if (change.settled() && change.kind == kQZCCancelKind && change.outcome == QZCActionKeeper::kDoneOutcome) leaving_ = true;
}

void QZCCancelOrderViewController::toldOutcomes(const std::vector<QZCActionOutcome>& outcomes) {
  for (const auto& outcome : outcomes) {
    if (outcome.kind == kQZCCancelKind && outcome.outcome == QZCActionKeeper::kDoneOutcome) {
      cancelled(outcome.message);
      continue;
    }
    qz_postError(*view(), outcome.message);
  }
}

void QZCCancelOrderViewController::cancelled(const std::string& text) {
  qz_cleanUp(*view(), true);
  leaving_ = true;
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  // Told once the courier sees this screen; the return 1.5 s after that, which holds the screen until it
  // has run, and moves only once the screen is seen: never under a page pushed over it meanwhile.
  whenOnScreen([weak, text] {
    auto self = weak.lock();
    if (!self) return;
    qz_postSuccess(*self->view(), text);
    os::RunLoop::main().after(1.5, [self] {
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
