#include "QZCProfile/Common/QZCMirelleBinding.h"

#include <algorithm>

#include "QZCUser/Manager/QZCSessionFacts.h"
#include "base/QZXError.h"
#include "os/pay/PaymentService.h"
#include "os/ui/AttributedString.h"
#include "ui/QZCHUD.h"
#include "ui/QZCInternalBaseNavigationViewController.h"
#include "ui/QZCWindowCategory.h"
#include "ui/QZPopVerifyMobileView.h"

using namespace os::ui;

namespace {

bool mirelleBindingMobileFits(const std::optional<std::string>& mobile) {
  return mobile && mobile->size() == 11 && (*mobile)[0] == '1';
}

std::optional<std::string> mirelleBindingMobile() {
  auto profile = QZCSessionFacts::sharedInstance().profile();
  return profile ? profile->mobile : std::nullopt;
}

}  // namespace

QZCMirelleBinding::QZCMirelleBinding(std::weak_ptr<QZCMirelleBindingPage> page, QZCActionWatch& watch)
    : page_(std::move(page)), watch_(watch) {
  QZCMirelleActionKind::ensureRegistered();
  // A held bind's or unbind's words, on the page's HUD: said by the watch when a tap finds one held or
  // the answer is lost.
  std::weak_ptr<QZCMirelleBindingPage> shown = page_;
  watch_.sayHoldsWith([shown](const std::string& message) {
    if (auto page = shown.lock()) qz_postError(*page->mirelleBindingPage().view(), message);
  });
}

bool QZCMirelleBinding::refusedWhileHeld() {
  QZCMirelleActionKind::ensureRegistered();
  // The last one may have been made: no new round until the bind status tells (the watch says so).
  return watch_.tapFindsHeld(kQZCMirelleBindActionKind, "");
}

void QZCMirelleBinding::startBinding() {
  auto page = page_.lock();
  if (!page || refusedWhileHeld()) return;
  std::optional<std::string> mobile = mirelleBindingMobile();
  if (!mirelleBindingMobileFits(mobile)) {
    qz_postError(*page->mirelleBindingPage().view(), "您的手机号码有误，无法绑定Mirello");
    return;
  }
  if (sendingCode_) return;
  page->mirelleBindingEvent("sendCode");
  sendCode(true);
}

void QZCMirelleBinding::resendCode() { sendCode(false); }

void QZCMirelleBinding::sendCode(bool first) {
  auto page = page_.lock();
  if (!page) return;
  std::optional<std::string> mobile = mirelleBindingMobile();
  if (first) {
    sendingCode_ = true;
    qz_postLoading(*page->mirelleBindingPage().view(), "加载中...");
  }
  std::weak_ptr<QZCMirelleBindingPage> weak = page_;
  std::weak_ptr<char> alive = alive_;
  std::weak_ptr<QZPopVerifyMobileView> card = verifyMobileView_;
  auto sent = [this, weak, alive, first, mobile] {
    auto self = weak.lock();
    if (!self || !alive.lock() || !first) return;
    sendingCode_ = false;
    qz_cleanUp(*self->mirelleBindingPage().view(), true);
    if (mirelleBindingMobileFits(mobile)) showCodeCard(*mobile);
  };
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->requestSMSCodeWithMobile(
      mobile, sent, [this, weak, alive, first, card, sent](const os::ErrorRef& e) {
        // No answer after it may have reached the service: the code may still come.
        if (QZCTrellisSessionManager::mayHaveBeenCarriedOut(e)) return sent();
        auto self = weak.lock();
        if (!self || !alive.lock()) return;
        // Refused, or it never left the phone: no code comes, so no countdown runs.
        if (first) {
          sendingCode_ = false;
          qz_cleanUp(*self->mirelleBindingPage().view(), true);
          qz_postError(*self->mirelleBindingPage().view(), message(e).value_or(""));
          return;
        }
        auto popup = card.lock();
        if (!popup) return;
        popup->invalidateTimer();
        popup->smsButton()->setEnabled(true);
        if (auto window = qz_hudWindow()) qz_postError(*window, message(e).value_or(""));
      });
}

void QZCMirelleBinding::showCodeCard(const std::string& mobile) {
  AttributedString content("验证码已发送到你的手机号", TextAttributes(std::nullopt, Color::rgb(0x808080)));
  content.append("\n");
  content.append(mobile.substr(0, 3) + "****" + mobile.substr(7), TextAttributes(std::nullopt, Color::rgb(0x0080FF)));
  content.append("，请输入验证码", TextAttributes(std::nullopt, Color::rgb(0x808080)));
  verifyMobileView_ = QZPopVerifyMobileView::initWithTitle("手机验证", content);
  std::weak_ptr<QZCMirelleBindingPage> weak = page_;
  std::weak_ptr<char> alive = alive_;
  verifyMobileView_->setClickCommitBlcok([this, weak, alive](const std::string& code, QZPopVerifyMobileView& popup) {
    auto self = weak.lock();
    if (self) self->mirelleBindingEvent("codeComfirm");
    if (code.empty()) {
      popup.resetSmsContentViewborderColor();
      popup.smsContentViewShakeAnimation();
      return;
    }
    if (self && alive.lock()) verifyCode(code);
  });
  verifyMobileView_->setClickCancelBlock([weak] {
    if (auto self = weak.lock()) self->mirelleBindingEvent("codeCancel");
  });
  verifyMobileView_->setGetSmsCodeBlock([this, weak, alive] {
    if (weak.lock() && alive.lock()) sendCode(false);
  });
  verifyMobileView_->show();
}

void QZCMirelleBinding::verifyCode(const std::string& code) {
  auto window = qz_hudWindow();
  if (window) qz_postLoading(*window, "加载中...");
  std::weak_ptr<QZCMirelleBindingPage> weak = page_;
  std::weak_ptr<char> alive = alive_;
  std::weak_ptr<QZPopVerifyMobileView> card = verifyMobileView_;
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->verifySMSCodeWithSMSCode(
      code,
      [this, weak, alive, card, window] {
        if (window) qz_cleanUp(*window, true);
        if (!weak.lock() || !alive.lock()) return;
        if (auto popup = card.lock()) {
          popup->invalidateTimer();
          popup->dismiss();
        }
        sign(QZMirelleOperationTypeBind);
      },
      [card, window](const os::ErrorRef&) {
        if (window) qz_cleanUp(*window, true);
        if (auto popup = card.lock()) {
          popup->resetSmsContentViewborderColor();
          popup->smsContentViewShakeAnimation();
        }
      });
}

void QZCMirelleBinding::sign(QZMirelleOperationType operation) {
  auto page = page_.lock();
  if (!page) return;
  qz_postLoading(*page->mirelleBindingPage().view(), "加载中...");
  auto service = QZRealNameVerifiedServiceFactory::defaultServiceIMP();
  std::weak_ptr<QZCMirelleBindingPage> weak = page_;
  std::weak_ptr<char> alive = alive_;
  service->mirelleSignWithTargetId(
      service->generateUniqueString(),
      [this, weak, alive, operation](std::optional<std::string> info) {
        auto self = weak.lock();
        if (!self || !alive.lock()) return;
        qz_cleanUp(*self->mirelleBindingPage().view(), true);
        authorise(info, operation);
      },
      [weak](const os::ErrorRef& e) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->mirelleBindingPage().view(), true);
        qz_postError(*self->mirelleBindingPage().view(), message(e).value_or(""));
      });
}

void QZCMirelleBinding::authorise(const std::optional<std::string>& info, QZMirelleOperationType operation) {
  auto page = page_.lock();
  if (!page) return;
  auto scheme = QZRealNameVerifiedServiceFactory::defaultServiceIMP()->generateHostURLScheme();
  if (!scheme) {
    qz_postError(*page->mirelleBindingPage().view(), "无法打开Mirello，请稍后重试");
    return;
  }
  bool loading = page->mirelleBindingShowsLoadingWhileAuthorising();
  if (loading) qz_postLoading(*page->mirelleBindingPage().view(), "加载中...");
  std::weak_ptr<QZCMirelleBindingPage> weak = page_;
  std::weak_ptr<char> alive = alive_;
  os::pay::PaymentService::defaultService().authWithInfo(
      info.value_or(""), *scheme, [this, weak, alive, operation, loading](const os::Value& result) {
        auto self = weak.lock();
        if (!self || !alive.lock()) return;
        if (loading) qz_cleanUp(*self->mirelleBindingPage().view(), true);
        auto authCode = QZRealNameVerifiedServiceFactory::defaultServiceIMP()->authCodeOfMirelleAuthResult(result);
        if (!authCode) return;
        send(operation, *authCode);
      });
}

void QZCMirelleBinding::send(QZMirelleOperationType operation, const std::string& authCode) {
  auto page = page_.lock();
  if (!page) return;
  QZCMirelleActionKind::ensureRegistered();
  const std::string kind = QZCMirelleActionKind::kindOf(operation);
  auto& view = *page->mirelleBindingPage().view();
  // Kept before it is sent; while one of the group is held nothing is sent (the keeper reads instead).
  auto begun = watch_.begin(kind, "");
  switch (begun) {
    case QZCActionKeeper::Begin::held:
      return;  // the watch says the held one's words
    case QZCActionKeeper::Begin::notStored:
      qz_postError(view, kQZRealNameNotDoneText);
      return;
    case QZCActionKeeper::Begin::send:
      break;
  }
  qz_postLoading(view, "加载中...");
  std::weak_ptr<QZCMirelleBindingPage> weak = page_;
  std::weak_ptr<char> alive = alive_;
  auto failed = [weak, alive, ticket = begun.ticket](const os::ErrorRef& e) {
    // How it went is the keeper's, whether or not the page is still there; so are the words of a
    // refusal or a plain failure, told by the first page showing the bind state that the courier sees.
    // Held (it may have been made, or may still be): the page shows the hold while the bind status is
    // read, and the watch says its words to a courier who sees the page (not for the service's own
    // "already bound" or "not bound": the read settles it at once).
    auto self = alive.lock() ? weak.lock() : nullptr;
    if (self) qz_cleanUp(*self->mirelleBindingPage().view(), true);
    QZCActionWatch::sent(ticket, e, message(e));
  };
  auto service = QZRealNameVerifiedServiceFactory::defaultServiceIMP();
  if (operation == QZMirelleOperationTypeUnbind) {
    service->unBindMirelleWithAuthString(
        authCode,
        [weak, alive, ticket = begun.ticket] {
          // Its words go to the keeper for him whatever became of the page; the teller of the first page
          // showing the bind state that he sees says them.
          // The page starts reading the status first: its words come once that loading has gone.
          auto self = alive.lock() ? weak.lock() : nullptr;
          if (self) {
            qz_cleanUp(*self->mirelleBindingPage().view(), true);
            self->mirelleBindingAnswered(QZMirelleOperationTypeUnbind);
          }
          QZCActionWatch::sent(ticket, nullptr, std::string(kQZCMirelleUnbindDoneText));
        },
        failed);
    return;
  }
  service->bindMirelleWithAuthString(
      authCode,
      [weak, alive, ticket = begun.ticket](std::shared_ptr<QZCCourierBindedMirelleModel> bound) {
        // His profile follows the answer whether or not the page is still there (the withdrawal page
        // shows its account), before the keeper tells the pages it is answered; not another courier's.
        if (auto profile = QZCSessionFacts::sharedInstance().profileOf(ticket.owner)) {
          profile->mirelleAccount = bound ? bound->mirelleLoginAccount : std::nullopt;
          profile->identityCard = bound ? bound->encryptIdentityCard : std::nullopt;
        }
        auto self = alive.lock() ? weak.lock() : nullptr;
        if (self) {
          qz_cleanUp(*self->mirelleBindingPage().view(), true);
          self->mirelleBindingAnswered(QZMirelleOperationTypeBind);
        }
        QZCActionWatch::sent(ticket, nullptr, std::string(kQZCMirelleBindDoneText));
      },
      failed);
}

bool QZCMirelleBinding::tellOutcome(QZCInternalBaseNavigationViewController& page, const QZCActionOutcome& outcome) {
  if (outcome.kind != kQZCMirelleBindActionKind && outcome.kind != kQZCMirelleUnbindActionKind) return false;
  if (outcome.outcome == QZCActionKeeper::kDoneOutcome) {
    qz_postSuccess(*page.view(), outcome.message);
  } else {
    qz_postError(*page.view(), outcome.message);
  }
  return true;
}

void QZCMirelleBinding::tellOutcomes(QZCInternalBaseNavigationViewController& page,
                                     const std::vector<QZCActionOutcome>& outcomes) {
  // Every one, in the order given (the watch gives them as they settled); the HUD shows each in turn.
  for (const auto& outcome : outcomes) tellOutcome(page, outcome);
}
