#include "QZCProfile/Wallet/QZMyWalletNewViewController.h"

#include <algorithm>

#include "QZCProfile/Common/QZAccountWebPages.h"
#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXError.h"
#include "os/foundation/Clock.h"
#include "os/ui/Application.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "ui/QZCHUD.h"
#include "ui/QZCWindowCategory.h"
#include "ui/QZPopVerifyMobileView.h"
#include "ui/QZXBarButtonCategory.h"
#include "os/pay/PaymentService.h"
#include "os/ui/AttributedString.h"
#include "QZCProfile/Wallet/QZMyWalletNewCellTableViewCell.h"

using namespace os::ui;

namespace {

bool walletBindableMobile(const std::optional<std::string>& mobile) { return mobile && mobile->size() == 11 && (*mobile)[0] == '1'; }

std::string maskedMobile(const std::string& mobile) { return mobile.substr(0, 3) + "****" + mobile.substr(7); }

void event(const char* control) { QZSkein::eventHit(std::string(kQZWalletPageName), std::string(control)); }

}  // namespace

QZMyWalletNewViewController::~QZMyWalletNewViewController() {
  if (myWalletTableView_) {
    myWalletTableView_->setDelegate({});
    myWalletTableView_->setDataSource({});
  }
  os::NotificationCenter::defaultCenter().removeObserver(os::Identity(this));
}

std::shared_ptr<QZMyWalletHeaderView> QZMyWalletNewViewController::walletHeaderView() {
  if (!walletHeaderView_) {
    walletHeaderView_ = std::make_shared<QZMyWalletHeaderView>(Rect(0, 0, Screen::main().bounds.size.width, 230));
    walletHeaderView_->setBackgroundColor(Color::clear());
    walletHeaderView_->setDelegate(std::static_pointer_cast<QZMyWalletHeaderViewDelegate>(
        shared_from_this_as<QZMyWalletNewViewController>()));
  }
  return walletHeaderView_;
}

std::shared_ptr<TableView> QZMyWalletNewViewController::myWalletTableView() {
  if (!myWalletTableView_) {
    auto self = shared_from_this_as<QZMyWalletNewViewController>();
    myWalletTableView_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::plain);
    myWalletTableView_->setAutoresizingMask(Autoresizing::flexibleHeight | Autoresizing::flexibleWidth);
    myWalletTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    myWalletTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    myWalletTableView_->setBackgroundColor(Color::rgb(0xF2F2F2));
    myWalletTableView_->registerClass<QZMyWalletNewCellTableViewCell>(QZMyWalletNewCellTableViewCell::kReuseIdentifier);
    auto backdrop = std::make_shared<View>(Rect(0, -view()->bounds().size.height, view()->bounds().size.width,
                                                view()->bounds().size.height));
    backdrop->setBackgroundColor(Color::rgb(0xF2F2F2));
    myWalletTableView_->addSubview(backdrop);
    myWalletTableView_->setTableFooterView(std::make_shared<View>());
  }
  return myWalletTableView_;
}

std::shared_ptr<QZLoadMoreController> QZMyWalletNewViewController::loadMoreController() {
  if (!loadMoreController_) {
    loadMoreController_ = std::make_shared<QZLoadMoreController>();
    loadMoreController_->setDelegate(std::static_pointer_cast<QZLoadMoreDelegate>(shared_from_this_as<QZMyWalletNewViewController>()));
  }
  return loadMoreController_;
}

void QZMyWalletNewViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  setTitle(std::string("我的钱包"));
  view()->setBackgroundColor(Color::rgb(0xFFFFFF));
  navigationItem()->setRightBarButtonItem(customBarButtonItemWithImage(
      Image::named("问号-正常"), Image::named("问号-选中"), this, [this](Control&) { gotoCommonQuestion(); }));
  view()->addSubview(myWalletTableView());
  getCurrentAcountMirelleStatus();
  addObserve();
}

void QZMyWalletNewViewController::addObserve() {
  auto self = shared_from_this_as<QZMyWalletNewViewController>();
  auto& center = os::NotificationCenter::defaultCenter();
  center.addObserver<QZMyWalletNewViewController>(self, &QZMyWalletNewViewController::keyboardWillShow,
                                                  os::ui::kKeyboardWillShowNotification);
  center.addObserver<QZMyWalletNewViewController>(self, &QZMyWalletNewViewController::keyboardWillHide,
                                                  os::ui::kKeyboardWillHideNotification);
  center.addObserver<QZMyWalletNewViewController>(self, &QZMyWalletNewViewController::withDrawSucceed,
                                                  kQZCWithDrawCashSuccessNotification);
  center.addObserver<QZMyWalletNewViewController>(self, &QZMyWalletNewViewController::unconfirmedWithdrawalChanged,
                                                  kQZCUnconfirmedWithdrawalNotification);
  center.addObserver<QZMyWalletNewViewController>(self, &QZMyWalletNewViewController::withdrawalOutcomeUntold,
                                                  kQZCWithdrawalOutcomeUntoldNotification);
  unconfirmedHold_ = QZCUnconfirmedWithdrawal::shared().hold();
}

void QZMyWalletNewViewController::unconfirmedWithdrawalChanged(const os::Notification& note) {
  std::string state = os::stringValue(os::valueForKey(note.userInfo, "state"));
  if (state == "unconfirmed") {
    if (accountIncome_) configureHeader();
    return;
  }
  // Settled: the wallet says how, as the withdrawal page does, before its figures are read again. On
  // screen it says it now; under another page it says it once it is shown again, so that the note and
  // the greyed "提现" do not just go without a word. A withdrawal page shown over it says so itself.
  std::string text = os::stringValue(os::valueForKey(note.userInfo, "message"));
  if (isPageOnScreen() || !withdrawalPageAbove()) sayOrKeep(state, text);
  // Went through: the success notice that follows reloads the page.
  if (state == "wentThrough") return;
  reloadFromStart();
}

void QZMyWalletNewViewController::withdrawalOutcomeUntold(const os::Notification& note) {
  auto stack = note.objectAs<std::shared_ptr<NavigationController>>();
  if (!stack || stack != navigationController()) return;
  sayOrKeep(os::stringValue(os::valueForKey(note.userInfo, "state")),
            os::stringValue(os::valueForKey(note.userInfo, "message")));
}

void QZMyWalletNewViewController::sayOrKeep(const std::string& state, const std::string& text) {
  untoldOutcome_ = std::make_pair(state, text);
  // Each queued turn says whatever is untold then: the latest outcome, once.
  whenOnScreen([this] {
    if (auto outcome = std::exchange(untoldOutcome_, std::nullopt)) sayOutcome(outcome->first, outcome->second);
  });
}

bool QZMyWalletNewViewController::withdrawalPageAbove() {
  auto nav = navigationController();
  if (!nav) return false;
  auto stack = nav->viewControllers();
  auto self = std::find_if(stack.begin(), stack.end(), [this](const ViewControllerRef& c) { return c.get() == this; });
  if (self == stack.end()) return false;
  return std::any_of(std::next(self), stack.end(), [](const ViewControllerRef& c) {
    return std::dynamic_pointer_cast<QZCDrawMoneyViewController>(c) != nullptr;
  });
}

void QZMyWalletNewViewController::sayOutcome(const std::string& state, const std::string& text) {
  if (state == "wentThrough") {
    qz_postSuccess(*view(), text.empty() ? std::string(kQZCWithdrawSucceededText) : text);
  } else {
    qz_postError(*view(), text.empty() ? std::string(kQZCWithdrawNotTakenText) : text);
  }
}

void QZMyWalletNewViewController::keyboardWillShow(const os::Notification& note) {
  if (!verifyMobileView_) return;
  Rect end = rectFromValue(os::valueForKey(note.userInfo, os::ui::kKeyboardFrameEndUserInfoKey));
  if (auto window = os::ui::Application::sharedApplication().keyWindow()) end = view()->convertRectFromView(end, window.get());
  double d = verifyMobileView_->frame().size.height + end.size.height - Screen::main().bounds.size.height;
  double y = d < 0 ? d + 20 : d;
  double duration = os::doubleValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationDurationUserInfoKey));
  auto curve = static_cast<AnimationOptions>(
      os::longLongValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationCurveUserInfoKey)));
  auto popup = verifyMobileView_;
  View::animate(duration, 0, (curve << 16) | AnimationOption::beginFromCurrentState, [popup, y] {
    auto f = popup->frame();
    popup->setFrame({f.origin.x, -y, f.size.width, f.size.height});
  });
}

void QZMyWalletNewViewController::keyboardWillHide(const os::Notification& note) {
  if (!verifyMobileView_) return;
  double duration = os::doubleValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationDurationUserInfoKey));
  auto curve = static_cast<AnimationOptions>(
      os::longLongValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationCurveUserInfoKey)));
  auto popup = verifyMobileView_;
  double y = Screen::main().bounds.size.height / 2;
  View::animate(duration, 0, (curve << 16) | AnimationOption::beginFromCurrentState, [popup, y] {
    auto f = popup->frame();
    popup->setFrame({f.origin.x, y, f.size.width, f.size.height});
  });
}

void QZMyWalletNewViewController::viewWillAppear(bool animated) {
  QZCInternalBaseNavigationViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kQZWalletPageName);
  // Back from the withdrawal page: whatever happened there, the figures are read again.
  if (withdrawalOpen_) {
    withdrawalOpen_ = false;
    // The header shows at once what the withdrawal page left unconfirmed, whether or not the reading
    // below gets through.
    if (accountIncome_) configureHeader();
    reloadFromStart();
  }
}

void QZMyWalletNewViewController::viewDidDisappear(bool animated) {
  QZCInternalBaseNavigationViewController::viewDidDisappear(animated);
  QZSkein::pageHit(std::string("QZMyWalletViewr"), "wallet_back", std::nullopt);
}

void QZMyWalletNewViewController::getCurrentAcountMirelleStatus() {
  qz_postLoading(*view(), "加载中...");
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->getCurrentAccountMirelleInfo(
      [weak](const os::Value& d) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        if (auto profile = QZCSessionFacts::sharedInstance().profile()) {
          const os::Value& account = os::valueForKey(d, "mirelle_login_account");
          profile->mirelleAccount = account.is_string() ? std::optional<std::string>(account.get<std::string>()) : std::nullopt;
        }
        bool opened = os::boolValue(os::valueForKey(d, "opened"));
        bool authLogin = os::boolValue(os::valueForKey(d, "mirelle_auth_login"));
        bool bound = os::boolValue(os::valueForKey(d, "binded"));
        self->headerType_ = opened && !authLogin && !bound ? QZMyWalletHeaderTypeBindFirst : QZMyWalletHeaderTypeWithdraw;
        self->tidyDataSourceAndNeedShowLoaing(true, true);
      },
      [weak](const os::ErrorRef&) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        self->headerType_ = QZMyWalletHeaderTypeWithdraw;
        self->tidyDataSourceAndNeedShowLoaing(true, true);
      });
}

void QZMyWalletNewViewController::configureHeader() {
  walletHeaderView()->setUnconfirmedWithdrawal(QZCUnconfirmedWithdrawal::shared().currentAmountText());
  walletHeaderView()->configHeaderWithAccountModel(accountIncome_, headerType_);
  Rect frame = walletHeaderView()->frame();
  frame.size.height = QZMyWalletHeaderView::kHeight;
  walletHeaderView()->setFrame(frame);
  myWalletTableView()->setTableHeaderView(walletHeaderView());
}

void QZMyWalletNewViewController::tidyDataSourceAndNeedShowLoaing(bool showLoading, bool reload) {
  if (accountListLoading_ && !reload) return;  // a page is on its way; a reload supersedes it instead
  unsigned long long generation = ++generation_;
  accountListLoading_ = true;
  if (showLoading) qz_postLoading(*view(), "加载中...");
  auto more = loadMoreController();
  std::int64_t settlement = more->nextCursor, withdraw = more->nextCursorCustom;
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  QZMyWalletService::sharedInstace()->getDetailFundsFlowingWithStartIndexSettlement(
      settlement, withdraw, kPageSize,
      [weak, generation, showLoading, reload, settlement, withdraw](std::shared_ptr<QZAccoutIncome> m) {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;  // superseded by a reload
        if (showLoading) qz_cleanUp(*self->view(), true);
        self->accountListLoading_ = false;
        self->loadMoreController()->loadMoreControllerDidEndLoading();
        if (!m) {
          qz_postError(*self->view(), "钱包数据异常，请稍后重试");
          return;
        }
        self->accountIncome_ = m;
        if (reload) self->configureHeader();
        bool moved = m->nextStartIdSettlement != settlement || m->nextStartIdWithdraw != withdraw;
        if (m->is_end || !moved) {
          self->accountListHasMore_ = false;  // unmoved cursors would ask for the same page again
        } else {
          self->accountListHasMore_ = true;
          self->loadMoreController()->setNextCursor(m->nextStartIdSettlement, m->nextStartIdWithdraw, true);
        }
        self->dataSource_.insert(self->dataSource_.end(), m->list.begin(), m->list.end());
        self->myWalletTableView()->reloadData();
      },
      [weak, generation, showLoading](const os::ErrorRef& e) {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;
        if (showLoading) qz_cleanUp(*self->view(), true);
        qz_postError(*self->view(), message(e).value_or(""));
        self->accountListLoading_ = false;
        self->loadMoreController()->loadMoreControllerDidEndLoading();
      });
}

void QZMyWalletNewViewController::loadMoreDataSource() {
  if (accountListHasMore_ && !accountListLoading_) tidyDataSourceAndNeedShowLoaing(false);
}

void QZMyWalletNewViewController::reloadFromStart() {
  dataSource_.clear();
  myWalletTableView()->reloadData();
  loadMoreController()->nextCursor = 0;
  loadMoreController()->nextCursorCustom = 0;
  accountListHasMore_ = false;
  tidyDataSourceAndNeedShowLoaing(false, true);
}

void QZMyWalletNewViewController::withDrawSucceed(const os::Notification&) { reloadFromStart(); }

void QZMyWalletNewViewController::gotoCommonQuestion() {
  event("help");
  navigateToPage(QZAccountWebPages::walletHelpPage("/pobbleact/courier-rule-01.html"), os::Value());
}

void QZMyWalletNewViewController::myWalletHeaderViewDidTapSentFeeButton(QZMyWalletHeaderView&, Button&) {
  navigateToPage(QZAccountWebPages::walletHelpPage("/pobbleact/jijianfei.html"), os::Value());
}

void QZMyWalletNewViewController::myWalletHeaderViewDidTapRewardButton(QZMyWalletHeaderView&, Button&) {
  event("rewardHelp");
  navigateToPage(QZAccountWebPages::walletHelpPage("/pobble/h5-static-freeze.html"), os::Value());
}

void QZMyWalletNewViewController::myWalletHeaderViewDidTapActionView(QZMyWalletHeaderView&, Button&) {
  if (headerType_ == QZMyWalletHeaderTypeWithdraw) {
    event("withdraw");
    auto page = std::make_shared<QZCDrawMoneyViewController>();
    page->setTotalDeposit(accountIncome_ ? accountIncome_->total_deposit : std::nullopt);
    page->setWithdrawLimit(accountIncome_ ? accountIncome_->dailyWithdrawLimit : std::nullopt);
    withdrawalOpen_ = true;
    if (auto nav = navigationController()) nav->pushViewController(page, true);
    return;
  }
  event("bindMirelle");
  if (bindAskedAt_) {
    // The last binding may have been made: no new round until the bind status tells.
    qz_postError(*view(), kQZRealNameUnconfirmedText);
    if (!readingBinding_) confirmBinding();
    return;
  }
  auto profile = QZCSessionFacts::sharedInstance().profile();
  std::optional<std::string> mobile = profile ? profile->mobile : std::nullopt;
  if (!walletBindableMobile(mobile)) {
    qz_postError(*view(), "您的手机号码有误，无法绑定Mirello");
    return;
  }
  if (sendingCode_) return;
  event("sendCode");
  sendCode(true);
}

void QZMyWalletNewViewController::showCodeCard(const std::string& mobile) {
  AttributedString content("验证码已发送到你的手机号", TextAttributes(std::nullopt, Color::rgb(0x808080)));
  content.append("\n");
  content.append(maskedMobile(mobile), TextAttributes(std::nullopt, Color::rgb(0x0080FF)));
  content.append("，请输入验证码", TextAttributes(std::nullopt, Color::rgb(0x808080)));
  verifyMobileView_ = QZPopVerifyMobileView::initWithTitle("手机验证", content);
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  verifyMobileView_->setClickCommitBlcok([weak](const std::string& code, QZPopVerifyMobileView& popup) {
    event("codeComfirm");
    if (code.empty()) {
      popup.resetSmsContentViewborderColor();
      popup.smsContentViewShakeAnimation();
      return;
    }
    if (auto self = weak.lock()) self->verifySMSCode(code);
  });
  verifyMobileView_->setClickCancelBlock([] { event("codeCancel"); });
  verifyMobileView_->setGetSmsCodeBlock([weak] {
    if (auto self = weak.lock()) self->sendCode(false);
  });
  verifyMobileView_->show();
}

void QZMyWalletNewViewController::requestSMSCode() { sendCode(false); }

void QZMyWalletNewViewController::sendCode(bool first) {
  auto profile = QZCSessionFacts::sharedInstance().profile();
  std::optional<std::string> mobile = profile ? profile->mobile : std::nullopt;
  if (first) {
    sendingCode_ = true;
    qz_postLoading(*view(), "加载中...");
  }
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  std::weak_ptr<QZPopVerifyMobileView> card = verifyMobileView_;
  auto sent = [weak, first, mobile] {
    auto self = weak.lock();
    if (!self || !first) return;
    self->sendingCode_ = false;
    qz_cleanUp(*self->view(), true);
    if (walletBindableMobile(mobile)) self->showCodeCard(*mobile);
  };
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->requestSMSCodeWithMobile(
      mobile, sent, [weak, first, card, sent](const os::ErrorRef& e) {
        // No answer after it may have reached the service: the code may still come.
        if (QZCTrellisSessionManager::mayHaveBeenCarriedOut(e)) return sent();
        auto self = weak.lock();
        if (!self) return;
        // Refused, or it never left the phone: no code comes, so no countdown runs.
        if (first) {
          self->sendingCode_ = false;
          qz_cleanUp(*self->view(), true);
          qz_postError(*self->view(), message(e).value_or(""));
          return;
        }
        auto popup = card.lock();
        if (!popup) return;
        popup->invalidateTimer();
        popup->smsButton()->setEnabled(true);
        if (auto window = qz_hudWindow()) qz_postError(*window, message(e).value_or(""));
      });
}

void QZMyWalletNewViewController::verifySMSCode(const std::string& code) {
  auto window = qz_hudWindow();
  if (window) qz_postLoading(*window, "加载中...");
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->verifySMSCodeWithSMSCode(
      code,
      [weak, window] {
        if (window) qz_cleanUp(*window, true);
        auto self = weak.lock();
        if (!self || !self->verifyMobileView_) return;
        self->verifyMobileView_->invalidateTimer();
        self->verifyMobileView_->dismiss();
        self->mirelleSign();
      },
      [weak, window](const os::ErrorRef&) {
        if (window) qz_cleanUp(*window, true);
        auto self = weak.lock();
        if (!self || !self->verifyMobileView_) return;
        self->verifyMobileView_->resetSmsContentViewborderColor();
        self->verifyMobileView_->smsContentViewShakeAnimation();
      });
}

void QZMyWalletNewViewController::mirelleSign() {
  qz_postLoading(*view(), "加载中...");
  auto service = QZRealNameVerifiedServiceFactory::defaultServiceIMP();
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  service->mirelleSignWithTargetId(
      service->generateUniqueString(),
      [weak](std::optional<std::string> info) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        self->mirelleAuth(info.value_or(""));
      },
      [weak](const os::ErrorRef& e) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        qz_postError(*self->view(), message(e).value_or(""));
      });
}

void QZMyWalletNewViewController::mirelleAuth(const std::string& info) {
  auto service = QZRealNameVerifiedServiceFactory::defaultServiceIMP();
  auto scheme = service->generateHostURLScheme();
  if (!scheme) {
    qz_postError(*view(), "无法打开Mirello，请稍后重试");
    return;
  }
  qz_postLoading(*view(), "加载中...");
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  os::pay::PaymentService::defaultService().authWithInfo(info, *scheme, [weak](const os::Value& result) {
    auto self = weak.lock();
    if (!self) return;
    qz_cleanUp(*self->view(), true);
    auto authCode = QZRealNameVerifiedServiceFactory::defaultServiceIMP()->authCodeOfMirelleAuthResult(result);
    if (!authCode) return;
    self->bindMirelleWithAuthCode(*authCode);
  });
}

void QZMyWalletNewViewController::bindMirelleWithAuthCode(const std::string& authCode) {
  if (headerType_ == QZMyWalletHeaderTypeWithdraw || bindAskedAt_) return;
  qz_postLoading(*view(), "加载中...");
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  double sentAt = os::Date::now().timeIntervalSince1970();
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->bindMirelleWithAuthString(
      authCode,
      [weak](std::shared_ptr<QZCCourierBindedMirelleModel> bound) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        self->didBindPaymentAccount();
        if (auto profile = QZCSessionFacts::sharedInstance().profile()) {
          profile->mirelleAccount = bound->mirelleLoginAccount;
          profile->identityCard = bound->encryptIdentityCard;
        }
      },
      [weak, sentAt](const os::ErrorRef& e) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        bool alreadyBound = e && e->domain() == kQZDovovezIVEErrorDomain && e->code() == kQZRealNameAlreadyBoundCode;
        if (alreadyBound || QZCTrellisSessionManager::mayHaveBeenCarriedOut(e)) {
          // Bound already, or perhaps now or later: the bind status tells, and nothing is asked again
          // meanwhile.
          if (!alreadyBound) self->tell(false, kQZRealNameUnconfirmedText);
          self->bindAskedAt_ = sentAt;
          self->confirmBinding();
          return;
        }
        self->tell(false, message(e).value_or(""));
      });
}

void QZMyWalletNewViewController::tell(bool success, const std::string& text) {
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  whenOnScreen([weak, success, text] {
    auto self = weak.lock();
    if (!self) return;
    if (success) {
      qz_postSuccess(*self->view(), text);
    } else {
      qz_postError(*self->view(), text);
    }
  });
}

void QZMyWalletNewViewController::confirmBinding() {
  if (!bindAskedAt_) return;
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  if (!bindRetry_) {
    bindRetry_ = std::make_unique<QZCConfirmRetry>([weak] {
      auto self = weak.lock();
      if (self && !self->readingBinding_) self->confirmBinding();
    });
  }
  readingBinding_ = true;
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->getCurrentAccountMirelleInfo(
      [weak](const os::Value& d) {
        auto self = weak.lock();
        if (!self) return;
        self->readingBinding_ = false;
        if (!self->bindAskedAt_) return;
        bool opened = os::boolValue(os::valueForKey(d, "opened"));
        bool authLogin = os::boolValue(os::valueForKey(d, "mirelle_auth_login"));
        bool bound = os::boolValue(os::valueForKey(d, "binded"));
        if (opened && !authLogin && !bound) {
          // Not bound (yet): the request may still be carried out while the gateway accepts its stamp.
          if (os::Date::now().timeIntervalSince1970() - *self->bindAskedAt_ <= QZCConfirmRetry::kStampLifetime) {
            self->bindRetry_->schedule();
            return;
          }
          self->bindAskedAt_.reset();
          self->bindRetry_->stop();
          self->tell(false, kQZRealNameNotDoneText);
          return;
        }
        self->bindAskedAt_.reset();
        self->bindRetry_->stop();
        if (auto profile = QZCSessionFacts::sharedInstance().profile()) {
          const os::Value& account = os::valueForKey(d, "mirelle_login_account");
          if (account.is_string()) profile->mirelleAccount = account.get<std::string>();
        }
        self->didBindPaymentAccount();
        self->tell(true, "绑定成功");
      },
      [weak](const os::ErrorRef&) {
        auto self = weak.lock();
        if (!self) return;
        self->readingBinding_ = false;
        if (self->bindAskedAt_) self->bindRetry_->schedule();
      });
}

void QZMyWalletNewViewController::didBindPaymentAccount() {
  if (headerType_ == QZMyWalletHeaderTypeWithdraw) return;
  headerType_ = QZMyWalletHeaderTypeWithdraw;
  configureHeader();
  // The summary was read before the binding, when he had no payee and could not withdraw: read it
  // again, so the withdrawal is offered as the server now allows it.
  reloadFromStart();
}

long QZMyWalletNewViewController::tableViewNumberOfRowsInSection(TableView&, long) {
  return static_cast<long>(dataSource_.size());
}

TableViewCellRef QZMyWalletNewViewController::tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<QZMyWalletNewCellTableViewCell>(
      t.dequeueReusableCellWithIdentifier(QZMyWalletNewCellTableViewCell::kReuseIdentifier, indexPath));
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  if (indexPath.row >= 0 && indexPath.row < static_cast<long>(dataSource_.size())) {
    cell->configCellWithItem(dataSource_[static_cast<std::size_t>(indexPath.row)]);
  }
  return cell;
}

std::optional<double> QZMyWalletNewViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(dataSource_.size())) return 61.0;
  return QZMyWalletNewCellTableViewCell::cellHeightWithItem(dataSource_[static_cast<std::size_t>(indexPath.row)]);
}

void QZMyWalletNewViewController::scrollViewDidScroll(ScrollView& s) { loadMoreController()->runWhenScrollViewDidScroll(s); }

void QZMyWalletNewViewController::loadMoreControllerWillBeginLoading(QZLoadMoreController&) { loadMoreDataSource(); }
