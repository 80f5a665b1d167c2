#pragma once
// What the account centre's road tests share: nothing of one test left for the next (the keeper's
// actions and outcomes, a card left up), a look at the change of mobile the keeper holds, and the steps
// their roads take alike (the walk to the new number's page, the unbind prompt, the payment app).
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/PostmanInfo/QZCChangeMobileViewControllers.h"
#include "QZCProfile/QZCProfilePages.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/pay/PaymentService.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/src/QZCUser/KeptActions.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "ui/QZPopPromptView.h"
#include "ui/QZPopVerifyMobileView.h"
#include "ui/QZShowWindow.h"

namespace accountroad {

// Nothing kept by the action keeper, in memory or in the defaults (its kinds register again when a page
// asks for them): no action or untold outcome one test left is read or said in the next. And no card
// left up: it keeps its window, and so the pages in it, alive, and a page left over from another test
// (shown, never told it went) would say this test's outcomes.
inline void resetBetweenTests() {
  QZShowWindow::reset();
  keepertest::forgetKeptActions();
}

// The signed-in courier's change of mobile the keeper holds (the number itself is kept only as a digest).
struct HeldMobileChange {
  std::optional<QZCKeptAction> mobile() const {
    QZCMobileChangeActionKind::ensureRegistered();
    auto held = QZCActionKeeper::shared().held(kQZCMobileChangeActionKind, "");
    if (held && held->inFlight) return std::nullopt;  // out now: not held yet
    return held;
  }
};

// The account centre's road on the sandbox, the courier signed in.
class AccountRoadTest : public grabroad::GrabRoadTest {
 protected:
  // Every request out answered, the clock on a little, and what that sent answered too.
  void settle() {
    waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
    os::RunLoop::main().advance(0.1);
    waitFor([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
  }
  // How many requests of `api` the sandbox has logged.
  size_t requests(const std::string& api) const {
    size_t n = 0;
    for (const auto& line : logLines()) n += line.find(" " + api + " ") != std::string::npos;
    return n;
  }
  // Whether the sandbox has carried out a request of `api` held back by "fault.slow-reply".
  bool carriedOutLate(const std::string& api) const {
    for (const auto& line : logLines()) {
      if (line.find(" " + api + " ") != std::string::npos && line.find("ms late)") != std::string::npos) return true;
    }
    return false;
  }
  // The payment app approves as the payment user the courier signed in with.
  void installPaymentApp() {
    os::pay::sim::setPaymentApp(sandbox_->state().setting("payment.app.secret").value_or(""), "2088000000000001");
  }
  // A road through the profile's pages and the payment app: the pages registered, nothing kept of
  // another test, the payment app installed afresh.
  void freshPaymentRoad() {
    QZCProfileRegisterPages();
    resetBetweenTests();
    os::pay::sim::reset();
    installPaymentApp();
  }
  // From the mobile row's button ("更换") through the old number's page, its code read from the sandbox
  // and checked, to the new number's page with a code sent to 13800000099. Call it under
  // ASSERT_NO_FATAL_FAILURE: `old` and `fresh` are set once their pages are on top.
  void walkToTheNewNumber(const std::shared_ptr<os::ui::Button>& mobileButton,
                          std::shared_ptr<QZCChangeMobileVerifyOldPhoneViewController>& old,
                          std::shared_ptr<QZCChangeMobileVerifyNewPhoneViewController>& fresh) {
    ASSERT_TRUE(os::ui::driver::tap(mobileButton));
    os::RunLoop::main().advance(0.5);
    old = std::dynamic_pointer_cast<QZCChangeMobileVerifyOldPhoneViewController>(navigation_->viewControllers().back());
    ASSERT_TRUE(old);
    ASSERT_TRUE(waitFor([&] { return old->securityCode().has_value(); }));
    old->checkUnbindMobileCode(sandbox_->state().lastSmsCodeForMobile("13800000001")->code);
    ASSERT_TRUE(waitFor([&] { return navigation_->viewControllers().back() != old; }));
    os::RunLoop::main().advance(0.5);
    fresh = std::dynamic_pointer_cast<QZCChangeMobileVerifyNewPhoneViewController>(navigation_->viewControllers().back());
    ASSERT_TRUE(fresh);
    fresh->requestSMSCode("13800000099");
    ASSERT_TRUE(waitFor([&] { return fresh->securityCode().has_value(); }));
  }
  // The code card of a bind (the wallet's or the profile's): the code read from the sandbox, confirmed;
  // then the sign step and the payment app's approval. Call it under ASSERT_NO_FATAL_FAILURE.
  void passTheCardAndApprove(const std::shared_ptr<QZPopVerifyMobileView>& card) {
    ASSERT_TRUE(card);
    auto code = sandbox_->state().lastSmsCodeForMobile("13800000001");
    ASSERT_TRUE(code);
    size_t approvals = os::pay::sim::requests().size();
    card->smsTextField()->setText(code->code);
    card->commitBtnClick(*card->commitButton());
    ASSERT_TRUE(waitFor([&] { return os::pay::sim::requests().size() == approvals + 1; }));
    ASSERT_TRUE(os::pay::sim::approve());
  }
  // The unbind prompt shown in any window (nullptr without one).
  static std::shared_ptr<QZPopPromptView> shownPrompt() {
    std::shared_ptr<QZPopPromptView> prompt;
    for (const auto& window : os::ui::Application::sharedApplication().windows()) {
      if (!prompt) prompt = os::ui::driver::find<QZPopPromptView>(window);
    }
    return prompt;
  }
  // The prompt's "确定", and the payment app's approval of the first request it is asked. Call it under
  // ASSERT_NO_FATAL_FAILURE.
  void commitAndApproveTheFirst(QZPopPromptView& prompt) {
    prompt.commitBtnClick(*prompt.commitButton());
    ASSERT_TRUE(waitFor([&] { return os::pay::sim::requests().size() == 1; }));
    ASSERT_TRUE(os::pay::sim::approve());
  }
};

}  // namespace accountroad
