/*
 * Takes a signed-in courier through an SMS check and on to his first working screen. The form
 * reports taps through two blocks; the page asks QZCSecurityService for a code, keeps the
 * securityCode_ that comes back, and hands it in again with the digits typed. Binding ends by
 * clearing the mobile marker and resuming the held-back services, while a changed device logs in
 * once more and goes on only if no marker is left. verifyStyle_ picks the path, so it must be set
 * before the form is first made.
 */
#include "QZCUser/Auth/QZCBindMobileViewController.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Auth/QZCSecurityService.h"
#include "QZCUser/Manager/QZCCourierManager.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "base/QZXError.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Color.h"
#include "os/ui/Font.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "ui/QZCHUD.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZFonts.h"

namespace {
using qz::regular;
}  // namespace

QZCBindMobileViewController::QZCBindMobileViewController() { setTitle(std::string("手机绑定")); }

// Needs the page to be owned by a shared_ptr already, so it can't serve the constructor. The
// form's blocks take this weak pointer because the page owns the form: a strong one would keep
// both alive.
std::weak_ptr<QZCBindMobileViewController> QZCBindMobileViewController::weakSelf() {
  return shared_from_this_as<QZCBindMobileViewController>();
}

std::shared_ptr<QZCUserInfo> QZCBindMobileViewController::userInfo() const {
  return QZCAuthService::sharedInstance().userInfo();
}

// Masks the middle four digits of an 11-character number starting with 1: 13800000000 becomes
// 138****0000. Any other text comes back unchanged.
std::string QZCBindMobileViewController::mobileDesensitization(const std::string& mobile) {
  if (mobile.size() != 11 || mobile[0] != '1') return mobile;
  return mobile.substr(0, 3) + "****" + mobile.substr(7);
}

// The binding style gets one sentence and ignores oldMobile. For the other styles the masked
// number is put inside the sentence when it is known; when it is missing or empty, the sentence
// simply runs on without it.
os::ui::AttributedString QZCBindMobileViewController::generateDescriptionString(long style,
                                                                                const std::optional<std::string>& oldMobile) {
  using os::ui::Color;
  using os::ui::TextAttributes;
  os::ui::AttributedString out;
  if (style == QZCMobileVerifyStyleBindMobile) {
    out.append("为了保障您的账号安全，请先绑定手机号", TextAttributes(regular(14), Color::rgb(0xFF0000)));
    return out;
  }
  out.append("检测到您的账号在非常用设备登陆，需要验证手机号\n", TextAttributes(regular(14), Color::rgb(0xFF0000)));
  out.append("验证码已发送至您手机号", TextAttributes(regular(13), Color::rgb(0x8A9299)));
  if (oldMobile && !oldMobile->empty()) {
    out.append(mobileDesensitization(*oldMobile), TextAttributes(regular(13), Color::rgb(0x0080FF)));
  }
  out.append("，请输入验证码", TextAttributes(regular(13), Color::rgb(0x8A9299)));
  TextAttributes spacing;
  os::ui::ParagraphStyle paragraph;
  paragraph.lineSpacing = 5;
  spacing.paragraphStyle = paragraph;
  // Added last, over the range from 0 to the full length, so that the spacing covers every part
  // appended above.
  out.addAttributes(spacing, os::ui::TextRange{0, out.length()});
  return out;
}

// Makes the form on first use and keeps it. The form holds the style and description it was made
// with, so a later change of either shows only in a new form.
std::shared_ptr<QZCMobileVerifyView> QZCBindMobileViewController::mobileVerifyView() {
  if (!mobileVerifyView_) {
    mobileVerifyView_ = QZCMobileVerifyView::initWitStyle(verifyStyle_, generateDescriptionString(verifyStyle_, oldMobile_));
  }
  return mobileVerifyView_;
}

// Both blocks must be set here for each new form, since a replaced form takes its blocks with it.
// A form without a mobile field passes an empty number, which the changed-device path doesn't use.
void QZCBindMobileViewController::installForm(std::shared_ptr<QZCMobileVerifyView> form) {
  auto weak = weakSelf();
  form->getSmsCodeBlock = [weak](QZCMobileVerifyView&, const std::string& mobile) {
    if (auto self = weak.lock()) self->requestSMSCode(mobile);
  };
  form->submitBlock = [weak](QZCMobileVerifyView&, const std::string& mobile, const std::string& code) {
    auto self = weak.lock();
    if (!self) return;
    // Kept before the check starts: the success answer writes this number into the profile.
    self->bindMobile_ = mobile;
    self->bindMobile(code);
  };
  view()->addSubview(form);
}

void QZCBindMobileViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  view()->setBackgroundColor(os::ui::Color::rgb(0xF2F2F2));
  auto form = mobileVerifyView();
  view()->addSubview(form);
  // A changed device has no number to type, so its code is asked for as the page opens; the form's
  // countdown has been running since it was built.
  if (verifyStyle_ == QZCMobileVerifyStyleVerifyDevice) requestSMSCode(std::nullopt);
  installForm(form);
}

void QZCBindMobileViewController::requestSMSCode(const std::optional<std::string>& mobile) {
  auto weak = weakSelf();
  auto& security = QZCSecurityService::sharedIntance();
  auto failed = [weak](const os::ErrorRef& error) {
    if (auto self = weak.lock()) self->codeNotSent(error);
  };
  if (verifyStyle_ == QZCMobileVerifyStyleBindMobile) {
    security.sendBindMobileCode(
        mobile, false,
        [weak](const std::optional<std::string>& securityCode) {
          if (auto self = weak.lock()) self->securityCode_ = securityCode;
        },
        failed);
    return;
  }
  if (verifyStyle_ != QZCMobileVerifyStyleVerifyDevice) return;
  // His number went to another account: no code can go to it. The host binds one (the module has no
  // session to do so), and the code is asked for again, to the number bound.
  auto deviceFailed = [weak](const os::ErrorRef& error) {
    auto self = weak.lock();
    if (!self) return;
    auto& entry = QZCCourierManager::sharedInstance().uiEntryService();
    // True means the binding page took over, and the error is not shown here.
    if (entry.openBindingForNoMobileBound(self, error, [weak] {
          if (auto page = weak.lock()) page->requestSMSCode(std::nullopt);
        })) {
      return;
    }
    self->codeNotSent(error);
  };
  auto profile = userInfo();
  security.sendDeviceChangedCheckCodeWithLoginId(
      profile ? profile->loginId : std::nullopt, profile ? profile->deviceId : std::nullopt,
      [weak](const std::optional<std::string>& securityCode, const std::optional<std::string>& sentTo) {
        auto self = weak.lock();
        if (!self) return;
        self->securityCode_ = securityCode;
        self->oldMobile_ = sentTo;
        // A new form with the number the code went to, and a new countdown.
        if (self->mobileVerifyView_) {
          self->mobileVerifyView_->invalidateTimer();
          self->mobileVerifyView_->removeFromSuperview();
        }
        // Building a form of this style starts its 60 seconds afresh, so the old form's timer is
        // stopped first.
        self->mobileVerifyView_ = QZCMobileVerifyView::initWitStyle(
            self->verifyStyle_, generateDescriptionString(self->verifyStyle_, self->oldMobile_));
        self->installForm(self->mobileVerifyView_);
      },
      deviceFailed);
}

void QZCBindMobileViewController::codeNotSent(const os::ErrorRef& error) {
  // The error is shown in either case; only what happens to the countdown depends on whether the
  // code may still arrive.
  qz_postError(*view(), message(error));
  // A send whose answer was lost may still bring its code: the countdown runs on. Refused, or never out
  // of the phone, nothing went: the countdown stops, and the changed device's note no longer says a code
  // was sent but the service's words.
  if (QZCTrellisSessionManager::mayHaveBeenCarriedOut(error)) return;
  auto form = mobileVerifyView();
  form->codeNotSent();
  if (verifyStyle_ != QZCMobileVerifyStyleVerifyDevice) return;
  using os::ui::Color;
  using os::ui::TextAttributes;
  // Keeps the first line of the usual description and puts the error's words, or a fixed text when
  // it has none, in place of the line saying a code was sent.
  os::ui::AttributedString note("检测到您的账号在非常用设备登陆，需要验证手机号\n", TextAttributes(regular(14), Color::rgb(0xFF0000)));
  note.append(message(error).value_or("验证码发送失败"), TextAttributes(regular(13), Color::rgb(0xFF0000)));
  form->setDescription(note);
}

void QZCBindMobileViewController::bindMobile(const std::string& code) {
  qz_postLoading(*view(), std::string("加载中..."));
  auto weak = weakSelf();
  auto& security = QZCSecurityService::sharedIntance();
  auto failed = [weak](const os::ErrorRef& error) {
    auto self = weak.lock();
    if (!self) return;
    qz_cleanUp(*self->view(), true);
    qz_postError(*self->view(), message(error));
  };
  if (verifyStyle_ == QZCMobileVerifyStyleBindMobile) {
    security.checkBindMobileCode(
        securityCode_, code,
        [weak] {
          auto self = weak.lock();
          if (!self) return;
          qz_cleanUp(*self->view(), true);
          // The marker goes first: resumeServicesAfterVerification starts nothing while one is
          // set.
          QZCSecurityService::sharedIntance().clearBindOrVerifyMobileIdentifier();
          if (auto profile = self->userInfo()) profile->mobile = self->bindMobile_;
          QZCAuthService::sharedInstance().resumeServicesAfterVerification();
          self->pushNextPage();
        },
        failed);
    return;
  }
  if (verifyStyle_ != QZCMobileVerifyStyleVerifyDevice) return;
  auto profile = userInfo();
  security.checkDeviceChangedCode(
      securityCode_, code, profile ? profile->loginId : std::nullopt,
      [weak, failed] {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        auto current = self->userInfo();
        if (!current) return;
        // The login normalises the profile it is given in place, so it gets a copy. An answer of
        // 203 also arrives at the success handler, without a profile, which is why the handler
        // looks at the marker and not at its argument.
        QZCCourierManager::sharedInstance().authService().loginWithUserInfo(
            current->copyUserInfo(),
            [weak](std::shared_ptr<QZCUserInfo>) {
              auto page = weak.lock();
              if (!page) return;
              // Only a login the server accepted lifts the marker: answered 203 again, the courier stays
              // here and sees why.
              if (QZCSecurityService::sharedIntance().ifNeedVerifyMobile()) {
                auto refusal = QZCAuthService::sharedInstance().lastDeviceRefusal();
                qz_postError(*page->view(), refusal ? message(refusal) : std::optional<std::string>("设备验证未通过，请重试"));
                return;
              }
              page->pushNextPage();
            },
            failed);
      },
      failed);
}

void QZCBindMobileViewController::pushNextPage() {
  auto& entry = QZCCourierManager::sharedInstance().uiEntryService();
  os::ui::ViewControllerRef next;
  if (pushPageType_ == QZCBindMobilePushPageTakingOrder) next = entry.takingOrderViewController();
  if (pushPageType_ == QZCBindMobilePushPageDelivery) next = entry.deliveryOrderViewController();
  // An unknown page type, or an entry service that gives no controller, leaves the courier on this
  // page.
  if (!next) return;
  // The verified courier's first screen replaces this page and every page under it (the sign-in's):
  // it is the root of its stack, with nothing to go back to.
  next->navigationItem()->setHidesBackButton(true);
  if (auto nav = navigationController()) nav->setViewControllers({next}, true);
}
