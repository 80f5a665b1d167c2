#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViewController.h"

#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "base/QZXError.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "ui/QZCHUD.h"
#include "ui/QZWebViewController.h"

using namespace os::ui;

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
  qz_postLoading(*view(), std::string("加载中..."));
  auto weak = weak_from_this_as<QZCCancelOrderViewController>();
  collectOrderService()->cancelOrderWithOrderId(
      order_ ? order_->orderId : std::nullopt, order_ ? order_->senderId : std::nullopt, reason,
      [weak]() {
        if (auto self = weak.lock()) self->cancelled();
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        if (QZCCollectOrderService::isServerAnswer(error)) {
          qz_cleanUp(*self->view(), true);
          qz_postError(*self->view(), message(error));
          return;
        }
        // No answer: the server may have cancelled it. The order's state decides what shows, and the
        // my-orders list reads its orders again either way.
        self->collectOrderService()->queryOrderDetailInfoByOrderId(
            self->order_ ? self->order_->orderId : std::nullopt, [weak, error](QZOrderRef fresh, auto) {
              auto self = weak.lock();
              if (!self) return;
              if (fresh && fresh->orderStatus == QZOrderStatusCanceled) return self->cancelled();
              qz_cleanUp(*self->view(), true);
              qz_postError(*self->view(), message(error));
              os::NotificationCenter::defaultCenter().postNotificationName("RequestMyOrderListData");
            });
      });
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
