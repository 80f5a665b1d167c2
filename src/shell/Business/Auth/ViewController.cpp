/*
 * Puts one button on the page and runs a chain of asynchronous calls behind it: the auth service
 * signs a request, the payment service takes that signature, and its answer is checked before the
 * auth service binds with it. Each step starts from the callback of the one before. The callbacks
 * hold the page weakly and stop once it is gone, so leaving the page ends the chain.
 */
#include "shell/Business/Auth/ViewController.h"

#include "os/foundation/Bundle.h"
#include "os/pay/PaymentService.h"
#include "os/ui/Color.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/DWKMirelleAuthorizeViewController.h"
#include "shell/Utils/Category/DWKHUD.h"

void ViewController::viewDidLoad() {
  os::ui::ViewController::viewDidLoad();
  xqAuthService_ = std::make_shared<DWKAuthService>();
  auto root = view();
  root->setBackgroundColor(os::ui::Color::rgb(0xFF0000));
  auto size = root->bounds().size;
  // Centres a 150 by 100 button using the bounds at load time: in a view of 390 by 700 its origin
  // is (120, 300).
  testButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{(size.width - 150) / 2, (size.height - 100) / 2, 150, 100});
  testButton_->setTitle(std::string("测试接口"), os::ui::ControlState::normal);
  // The page owns the button and the button keeps this handler, so a strong capture would form a
  // cycle.
  std::weak_ptr<ViewController> weak = shared_from_this_as<ViewController>();
  testButton_->addTarget(
      this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->test(); },
      os::ui::ControlEvent::touchUpInside);
  root->addSubview(testButton_);
}

void ViewController::test() {
  const std::string loading = os::Bundle::mainBundle().localizedString("common.loading");
  dwk_postLoading(*view(), loading);
  std::weak_ptr<ViewController> weak = shared_from_this_as<ViewController>();
  xqAuthService_->mirelleAuthSign(
      DWKAuthService::generatedClusterId(),
      [weak, loading](const std::optional<std::string>& sign) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        if (!sign || sign->empty()) {
          dwk_postError(*self->view(), std::string("加签失败"));
          return;
        }
        os::pay::PaymentService::defaultService().authWithInfo(
            *sign, kDWKAppURLScheme, [weak, loading](const os::Value& result) {
              auto page = weak.lock();
              if (!page) return;
              std::optional<std::string> openId, authCode;
              if (!DWKAuthService::verifyMirelleAuthResult(result, &openId, &authCode)) return;
              // Both values only gate the binding; what is sent on is the "result" text.
              if (!openId || openId->empty() || !authCode || authCode->empty()) return;
              dwk_postLoading(*page->view(), loading);
              // The test sends the payment service's whole result text; the service takes its code.
              page->xqAuthService_->bindMirelle(
                  os::optionalString(result, "result"), [](std::shared_ptr<DWKAuthUserModel>) {},
                  [weak](const os::ErrorRef& error) {
                    auto p = weak.lock();
                    if (!p) return;
                    dwk_cleanUp(*p->view(), true);
                    dwk_postError(*p->view(), DWKError::message(error));
                  });
            });
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        dwk_postError(*self->view(), DWKError::message(error));
      });
}
