#include "QZCProfile/PostmanInfo/QZCChangeMobileViewControllers.h"

#include <algorithm>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"
#include "QZCUser/Auth/QZCMobileVerifyView.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXError.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/Font.h"
#include "os/ui/NavigationController.h"
#include "ui/QZCHUD.h"
#include "ui/QZFonts.h"

using namespace os::ui;

namespace {

using qz::regular;

// Takes the page's own words of a held change down when they are up: once it has settled they are no
// longer true, and what is told of it comes at once rather than behind them.
void changeMobileTakeDownHoldWords(View& view) {
  const std::string words = QZCActionWatch::words(kQZCMobileChangeActionKind).message;
  auto hud = qz_getExistHUD(view);
  if (hud && hud->superview().get() == &view && hud->alpha() > 0 &&
      (hud->detailsLabelText() == words || hud->labelText() == words)) {
    qz_cleanUp(view, true);
  }
}

// Dial numbers keep only digits, "+" and "-": a configured value cannot smuggle anything into the URL.
std::string dialable(const std::string& number) {
  std::string out;
  for (char c : number) {
    if ((c >= '0' && c <= '9') || c == '+' || c == '-') out += c;
  }
  return out;
}

// "已向您原手机号138****0001发送验证码，请输入验证码": the old page's note while a code is on its way.
AttributedString sentDescription(const std::optional<std::string>& oldMobile) {
  AttributedString description("已向您原手机号", TextAttributes(regular(14), Color::rgb(0x8A9299)));
  description.append(QZCChangeMobileVerifyOldPhoneViewController::mobileDesensitization(oldMobile.value_or("")),
                     TextAttributes(regular(14), Color::rgb(0x0080FF)));
  description.append("发送验证码，请输入验证码", TextAttributes(regular(14), Color::rgb(0x8A9299)));
  return description;
}

// A send that may have reached the service (its answer lost) may still bring a code: its countdown runs
// on, as after a send answered. Anything else (the service's refusal, a send that never left the phone)
// sent nothing: the form stops counting and can send again. The words are said either way.
bool changeMobileCodeNotSent(QZCMobileVerifyView& form, os::ui::View& view, const os::ErrorRef& error) {
  qz_postError(view, message(error));
  if (QZCTrellisSessionManager::mayHaveBeenCarriedOut(error)) return false;
  form.codeNotSent();
  return true;
}

}  // namespace

// ------------------------------------------------------------------------------------------- old page

QZCChangeMobileVerifyOldPhoneViewController::QZCChangeMobileVerifyOldPhoneViewController()
    : securityService_(std::make_unique<QZCSecurityService>()) {}

QZCChangeMobileVerifyOldPhoneViewController::~QZCChangeMobileVerifyOldPhoneViewController() {
  if (mobileVerifyView_) mobileVerifyView_->invalidateTimer();
}

std::string QZCChangeMobileVerifyOldPhoneViewController::mobileDesensitization(const std::string& mobile) {
  if (mobile.size() != 11 || mobile[0] != '1') return mobile;
  return mobile.substr(0, 3) + "****" + mobile.substr(7);
}

std::shared_ptr<QZCMobileVerifyView> QZCChangeMobileVerifyOldPhoneViewController::mobileVerifyView() {
  if (!mobileVerifyView_) {
    mobileVerifyView_ = QZCMobileVerifyView::initWitStyle(QZCMobileVerifyStyleCurrentMobile, sentDescription(oldMobile_));
  }
  return mobileVerifyView_;
}

void QZCChangeMobileVerifyOldPhoneViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setTitle(std::string("更换手机号"));
  setEdgesForExtendedLayout(RectEdge::none);
  view()->setBackgroundColor(Color::rgb(0xF2F2F2));
  auto form = mobileVerifyView();
  view()->addSubview(form);
  requestSMSCode();
  std::weak_ptr<QZCChangeMobileVerifyOldPhoneViewController> weak =
      shared_from_this_as<QZCChangeMobileVerifyOldPhoneViewController>();
  form->getSmsCodeBlock = [weak](QZCMobileVerifyView&, const std::string&) {
    if (auto self = weak.lock()) self->requestSMSCode();
  };
  form->submitBlock = [weak](QZCMobileVerifyView&, const std::string&, const std::string& code) {
    if (auto self = weak.lock()) self->checkUnbindMobileCode(code);
  };
  form->contactCustomerBlock = [weak](QZCMobileVerifyView&) {
    if (auto self = weak.lock()) self->contactCustomer();
  };
}

void QZCChangeMobileVerifyOldPhoneViewController::requestSMSCode() {
  std::weak_ptr<QZCChangeMobileVerifyOldPhoneViewController> weak =
      shared_from_this_as<QZCChangeMobileVerifyOldPhoneViewController>();
  securityService_->sendUnbindMobileCodeIsChangeMobile(
      true,
      [weak](const std::optional<std::string>& securityCode) {
        auto self = weak.lock();
        if (!self) return;
        self->securityCode_ = securityCode;
        self->mobileVerifyView()->setDescription(sentDescription(self->oldMobile_));
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        // Not sent: the note says the service's words in place of a code that went.
        if (changeMobileCodeNotSent(*self->mobileVerifyView(), *self->view(), error)) {
          self->mobileVerifyView()->setDescription(AttributedString(
              message(error).value_or("验证码发送失败"), TextAttributes(regular(14), Color::rgb(0xFF0000))));
        }
      });
}

void QZCChangeMobileVerifyOldPhoneViewController::checkUnbindMobileCode(const std::string& code) {
  qz_postLoading(*view(), std::string("加载中..."));
  std::weak_ptr<QZCChangeMobileVerifyOldPhoneViewController> weak =
      shared_from_this_as<QZCChangeMobileVerifyOldPhoneViewController>();
  securityService_->checkUnbindMobileCode(
      securityCode_, code,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        if (auto nav = self->navigationController()) {
          nav->pushViewController(std::make_shared<QZCChangeMobileVerifyNewPhoneViewController>(), true);
        }
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        qz_postError(*self->view(), message(error));
      });
}

void QZCChangeMobileVerifyOldPhoneViewController::contactCustomer() {
  os::Value configured = QZXConfigCenterAdapter::shareInstance().queryConfigWithKey(
      "kFerrowConfig", "vendrel_official_tel", std::string(kQZCServiceHotline));
  std::string number = dialable(os::stringValue(configured));
  if (number.empty()) return;
  auto alert = AlertController::alertControllerWithTitle(std::nullopt, "确定要拨打电话\n" + number, AlertControllerStyle::alert);
  alert->addAction(AlertAction::actionWithTitle(std::string("取消"), AlertActionStyle::cancel, nullptr));
  alert->addAction(AlertAction::actionWithTitle(std::string("拨打"), AlertActionStyle::defaultStyle, [number](AlertAction&) {
    os::RunLoop::main().async([number] { Application::sharedApplication().openURL("tel://" + number); });
  }));
  presentViewController(alert, true);
}

// ------------------------------------------------------------------------------------------- new page

QZCChangeMobileVerifyNewPhoneViewController::QZCChangeMobileVerifyNewPhoneViewController()
    : securityService_(std::make_unique<QZCSecurityService>()) {}

QZCChangeMobileVerifyNewPhoneViewController::~QZCChangeMobileVerifyNewPhoneViewController() {
  if (mobileVerifyView_) mobileVerifyView_->invalidateTimer();
  os::NotificationCenter::defaultCenter().removeObserver(os::Identity(this));
}

std::shared_ptr<QZCMobileVerifyView> QZCChangeMobileVerifyNewPhoneViewController::mobileVerifyView() {
  if (!mobileVerifyView_) mobileVerifyView_ = QZCMobileVerifyView::initWitStyle(QZCMobileVerifyStyleNewMobile, std::nullopt);
  return mobileVerifyView_;
}

void QZCChangeMobileVerifyNewPhoneViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setTitle(std::string("更换手机号"));
  setEdgesForExtendedLayout(RectEdge::none);
  view()->setBackgroundColor(Color::rgb(0xF2F2F2));
  auto form = mobileVerifyView();
  view()->addSubview(form);
  std::weak_ptr<QZCChangeMobileVerifyNewPhoneViewController> weak =
      shared_from_this_as<QZCChangeMobileVerifyNewPhoneViewController>();
  form->getSmsCodeBlock = [weak](QZCMobileVerifyView&, const std::string& mobile) {
    if (auto self = weak.lock()) self->requestSMSCode(mobile);
  };
  form->submitBlock = [weak](QZCMobileVerifyView&, const std::string& mobile, const std::string& code) {
    if (auto self = weak.lock()) self->bindNewMobile(mobile, code);
  };
  QZCMobileChangeActionKind::ensureRegistered();
  // The change follows the keeper; what became of it is said when the courier sees the page (the
  // profile page says it if this one went first).
  watch_.onChange([this](const QZCActionWatch::Change&) { showHold(); });
  // A held change's words: said by the watch when a tap finds one held or the answer is lost, and taken
  // down by it once the change has settled or its outcome is told (no longer true then).
  watch_.sayHoldsWith([this](const std::string& message) { qz_postError(*view(), message); });
  watch_.setHoldWordsTakeDown([this] { changeMobileTakeDownHoldWords(*view()); });
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
    for (const auto& outcome : outcomes) {
      if (outcome.outcome == QZCActionKeeper::kDoneOutcome) {
        changed(std::string());
      } else {
        qz_postError(*view(), outcome.message);
      }
    }
  });
  watch_.setPage(shared_from_this_as<QZCChangeMobileVerifyNewPhoneViewController>(), false);
  showHold();  // a change held from before (another visit, a relaunch)
}

void QZCChangeMobileVerifyNewPhoneViewController::requestSMSCode(const std::string& mobile) {
  std::weak_ptr<QZCChangeMobileVerifyNewPhoneViewController> weak =
      shared_from_this_as<QZCChangeMobileVerifyNewPhoneViewController>();
  securityService_->sendBindMobileCode(
      mobile, true,
      [weak](const std::optional<std::string>& securityCode) {
        if (auto self = weak.lock()) self->securityCode_ = securityCode;
      },
      [weak](const os::ErrorRef& error) {
        if (auto self = weak.lock()) changeMobileCodeNotSent(*self->mobileVerifyView(), *self->view(), error);
      });
}

void QZCChangeMobileVerifyNewPhoneViewController::bindNewMobile(const std::string& mobile, const std::string& code) {
  QZCMobileChangeActionKind::ensureRegistered();
  auto asked = QZCMobileChangeActionKind::asked(mobile);
  // Kept before it is sent; while the last change is held nothing is sent (the keeper reads the number).
  auto begun = asked ? watch_.begin(kQZCMobileChangeActionKind, "", *asked) : QZCActionKeeper::Begun{};
  switch (begun) {
    case QZCActionKeeper::Begin::held:
      showHold();
      return;
    case QZCActionKeeper::Begin::notStored:
      qz_postError(*view(), kQZCMobileChangeNotDoneText);
      return;
    case QZCActionKeeper::Begin::send:
      break;
  }
  qz_postLoading(*view(), std::string("加载中..."));
  std::weak_ptr<QZCChangeMobileVerifyNewPhoneViewController> weak =
      shared_from_this_as<QZCChangeMobileVerifyNewPhoneViewController>();
  securityService_->checkBindMobileCode(
      securityCode_, code,
      [weak, mobile, ticket = begun.ticket] {
        // Changed: his profile holds the new number, whether or not the page is still there, before the
        // keeper tells the pages the change is answered (the pages showing it follow that settling);
        // another courier signed in since keeps his own.
        if (auto profile = QZCSessionFacts::sharedInstance().profileOf(ticket.owner)) profile->mobile = mobile;
        // Its words go to the keeper for him whatever became of this page: this page's teller says them
        // ("验证成功", then the return), or, gone before, the profile page does.
        if (auto self = weak.lock()) qz_cleanUp(*self->view(), true);
        QZCActionWatch::sent(ticket, nullptr, std::string(kQZCMobileChangeDoneText));
      },
      [weak, ticket = begun.ticket](const os::ErrorRef& error) {
        auto self = weak.lock();
        // A refusal's or a plain failure's words are kept with the keeper for the courier: this page says
        // them once he sees it (its watch), or, gone before, the profile does.
        if (self) qz_cleanUp(*self->view(), true);
        auto fate = QZCActionWatch::sent(ticket, error, message(error));
        // No answer: the service may have changed the number, or may still. "提交" says so while the
        // keeper reads the number (and the watch says its words to a courier who sees the page).
        if (self && fate == QZCActionKeeper::Fate::held) self->showHold();
      });
}

void QZCChangeMobileVerifyNewPhoneViewController::showHold() {
  auto hold = watch_.hold();
  bool holding = hold && !hold->action.inFlight;
  mobileVerifyView()->submitButton()->setTitle(holding ? hold->words.title : std::string("提交"),
                                               os::ui::ControlState::normal);
}

void QZCChangeMobileVerifyNewPhoneViewController::changed(const std::string&) {
  std::weak_ptr<QZCChangeMobileVerifyNewPhoneViewController> weak =
      shared_from_this_as<QZCChangeMobileVerifyNewPhoneViewController>();
  // Said once the courier sees the page; the return follows 1.5 s after he was told. The hold's own
  // words, still up when a held change settles at once, have given way first (the watch takes them
  // down before its teller): "验证成功" shows now, and the page does not leave before it was seen.
  whenOnScreen([weak] {
    auto self = weak.lock();
    if (!self) return;
    qz_postSuccess(*self->view(), std::string("验证成功"));
    os::RunLoop::main().after(1.5, [weak] {
      if (auto page = weak.lock()) page->returnToProfile();
    });
  });
}

// Back to the profile page: the change's own pages leave, the old one from beneath the new one, then
// the new one (popped when it is on top, taken out from beneath a page that covers it). Without a
// profile page in the stack the page stays.
void QZCChangeMobileVerifyNewPhoneViewController::returnToProfile() {
  auto nav = navigationController();
  if (!nav) return;
  auto stack = nav->viewControllers();
  bool profileBelow = std::any_of(stack.begin(), stack.end(), [](const os::ui::ViewControllerRef& c) {
    return std::dynamic_pointer_cast<QZPostmanInfoNewViewController>(c) != nullptr;
  });
  if (!profileBelow) return;
  for (const auto& controller : stack) {
    if (auto old = std::dynamic_pointer_cast<QZCChangeMobileVerifyOldPhoneViewController>(controller)) old->leavePage(false);
  }
  leavePage(true);
}
