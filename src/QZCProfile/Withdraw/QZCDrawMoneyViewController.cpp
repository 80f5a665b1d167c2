#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"

#include <algorithm>
#include <utility>

#include "QZCProfile/Common/QZCAccountActionKinds.h"
#include "QZCProfile/Common/QZCMirelleBinding.h"
#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Wallet/Service/QZMyWalletService.h"
#include "QZCProfile/Wallet/Service/QZWalletAmount.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXError.h"
#include "base/QZXStringCategory.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Application.h"
#include "os/ui/Font.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "ui/QZCHUD.h"
#include "ui/QZFonts.h"

using namespace os::ui;

namespace {

using qz::regular;

// Takes the page's own words of a hold down when they are up: once it has settled they are no longer
// true, and what is told of it comes at once rather than behind them.
void drawMoneyTakeDownHoldWords(View& view, const std::string& words) {
  auto hud = qz_getExistHUD(view);
  if (hud && hud->superview().get() == &view && hud->alpha() > 0 &&
      (hud->detailsLabelText() == words || hud->labelText() == words)) {
    qz_cleanUp(view, true);
  }
}

}  // namespace

QZCDrawMoneyViewController::QZCDrawMoneyViewController() : withdrawService_(std::make_shared<QZCWithdrawService>()) {}

QZCDrawMoneyViewController::~QZCDrawMoneyViewController() {
  os::RunLoop::main().cancelPerforms(this);
  os::NotificationCenter::defaultCenter().removeObserver(os::Identity(this));
}

std::string QZCDrawMoneyViewController::mobileDesensitization(const std::string& mobile) {
  if (mobile.size() == 11 && mobile[0] == '1') return mobile.substr(0, 3) + "****" + mobile.substr(7);
  return mobile;
}

std::string QZCDrawMoneyViewController::mirelleAccountDesensitization(const std::optional<std::string>& account) {
  if (!account || account->empty()) return "";
  if (qzc_isValidEmail(*account)) {
    auto at = account->find('@');
    std::string name = account->substr(0, at);
    std::string rest = account->substr(at + 1);
    auto second = rest.find('@');
    std::string domain = second == std::string::npos ? rest : rest.substr(0, second);
    return (name.size() < 3 ? name : name.substr(0, 3)) + "***@" + domain;
  }
  return mobileDesensitization(*account);
}

void QZCDrawMoneyViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  setTitle(std::string("提现"));
  view()->setBackgroundColor(Color::rgb(0xF2F2F2));
  loadCompenents();
  auto self = shared_from_this_as<QZCDrawMoneyViewController>();
  auto& center = os::NotificationCenter::defaultCenter();
  center.addObserver<QZCDrawMoneyViewController>(self, &QZCDrawMoneyViewController::keyboardWillShow,
                                                 os::ui::kKeyboardWillShowNotification);
  center.addObserver<QZCDrawMoneyViewController>(self, &QZCDrawMoneyViewController::keyboardWillHide,
                                                 os::ui::kKeyboardWillHideNotification);
  QZCMirelleActionKind::ensureRegistered();
  accountWatch_.onChange([this](const QZCActionWatch::Change& change) {
    updateAccountLine();
    // A bind or an unbind of the account settled while the page is open: where the money would go is
    // read again (the settling's own read when it has one).
    if (!change.settled()) return;
    if (const auto* status = change.readAs<os::Value>(); status && status->is_object()) {
      applyBindStatus(*status);
    } else {
      readBinding();
    }
  });
  // How his withdrawals went (answered in time, or a held one settled), each said in turn once the
  // courier sees the page; a success closes it once said.
  withdrawalWatch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
    for (const auto& outcome : outcomes) say({outcome.outcome == "wentThrough", outcome.message});
  });
  withdrawalWatch_.onChange([this](const QZCActionWatch::Change& change) { withdrawalChanged(change); });
  // A held withdrawal's words, on the page's HUD: said by the watch to a courier who sees the page, and
  // taken down by it once the withdrawal has settled or its outcome is told (no longer true then).
  withdrawalWatch_.sayHoldsWith([this](const std::string& message) { qz_postError(*view(), message); });
  withdrawalWatch_.setHoldWordsTakeDown(
      [this] { drawMoneyTakeDownHoldWords(*view(), QZCActionWatch::words(kQZCWithdrawalKind).message); });
  withdrawalWatch_.setPage(self);
  // The courier's withdrawal still held (from an earlier page or launch; the keeper reads it by itself):
  // this page waits for it.
  if (QZCUnconfirmedWithdrawal::shared().current()) showUnconfirmed();
}

void QZCDrawMoneyViewController::readBinding() {
  std::weak_ptr<QZCDrawMoneyViewController> weak = shared_from_this_as<QZCDrawMoneyViewController>();
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->getCurrentAccountMirelleInfo(
      [weak](const os::Value& status) {
        if (auto self = weak.lock()) self->applyBindStatus(status);
      },
      [](const os::ErrorRef&) {});  // unread: the page keeps what it showed; the service still checks
}

void QZCDrawMoneyViewController::applyBindStatus(const os::Value& read) {
  unbound_ = !QZCMirelleBindStatus::from(read).bound;
  updateAccountLine();
  updateSubmitEnabled();
}

void QZCDrawMoneyViewController::updateAccountLine() {
  AttributedString line("Mirello账号 ", TextAttributes(regular(13), Color::rgb(0x8A9299)));
  if (auto hold = accountWatch_.hold(); hold && !hold->action.inFlight) {
    line.append(hold->words.title, TextAttributes(regular(13), Color::rgb(0x8A9299)));
  } else if (unbound_) {
    line.append(kQZCDrawMoneyUnboundText, TextAttributes(regular(13), Color::rgb(0xFF6600)));
  } else {
    auto profile = QZCSessionFacts::sharedInstance().profile();
    std::string masked = mirelleAccountDesensitization(profile ? profile->mirelleAccount : std::nullopt);
    if (!masked.empty()) line.append(masked, TextAttributes(regular(13), Color::rgb(0x0080FF)));
  }
  mirelleAccountLabel_->setAttributedText(line);
}

void QZCDrawMoneyViewController::loadCompenents() {
  mirelleAccountLabel_ = std::make_shared<Label>();
  mirelleAccountLabel_->setFont(regular(13));
  mirelleAccountLabel_->setLineBreakMode(LineBreakMode::byTruncatingTail);
  updateAccountLine();
  view()->addSubview(mirelleAccountLabel_);

  withdrawView_ = std::make_shared<View>();
  withdrawView_->setBackgroundColor(Color::rgb(0xFFFFFF));
  withdrawDescriptionLabel_ = std::make_shared<Label>();
  withdrawDescriptionLabel_->setText("提现金额");
  withdrawDescriptionLabel_->setFont(regular(16));
  withdrawDescriptionLabel_->setTextColor(Color::rgb(0x333333));
  withdrawTextField_ = std::make_shared<TextField>();
  withdrawTextField_->setFont(regular(16));
  withdrawTextField_->setTextColor(Color::black());
  withdrawTextField_->setKeyboardType(KeyboardType::decimalPad);
  withdrawTextField_->setPlaceholder("当前可提现" + totalDeposit_.value_or(""));
  withdrawTextField_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(shared_from_this_as<QZCDrawMoneyViewController>()));
  withdrawTextField_->addTarget(this, [this](Control&) { withdrawTextFieldTextChanged(); }, ControlEvent::editingChanged);
  withdrawView_->addSubview(withdrawDescriptionLabel_);
  withdrawView_->addSubview(withdrawTextField_);
  view()->addSubview(withdrawView_);

  withdrawLimitLabel_ = std::make_shared<Label>();
  withdrawLimitLabel_->setFont(regular(13));
  withdrawLimitLabel_->setTextColor(Color::rgb(0x8A9299));
  withdrawLimitLabel_->setText("每日提现上限 " + withdrawLimit_.value_or("") + "元");
  view()->addSubview(withdrawLimitLabel_);

  submitButton_ = std::make_shared<Button>(ButtonType::custom);
  submitButton_->setTitle(std::string("提现"), ControlState::normal);
  submitButton_->setTitleColor(Color::rgb(0xFFFFFF), ControlState::normal);
  submitButton_->titleLabel()->setFont(regular(20));
  submitButton_->setBackgroundImage(Image::withColor(Color::rgb(0x0080FF)), ControlState::normal);
  submitButton_->setBackgroundImage(Image::withColor(Color::rgb(0xE1E3E6)), ControlState::disabled);
  submitButton_->layer().setCornerRadius(4);
  submitButton_->setClipsToBounds(true);
  submitButton_->setEnabled(false);
  submitButton_->addTarget(this, [this](Control&) { submitButtonClick(); }, ControlEvent::touchUpInside);
  view()->addSubview(submitButton_);

  unconfirmedLabel_ = std::make_shared<Label>();
  unconfirmedLabel_->setFont(regular(13));
  unconfirmedLabel_->setTextColor(Color::rgb(0xFF6600));
  unconfirmedLabel_->setNumberOfLines(2);
  unconfirmedLabel_->setHidden(true);
  view()->addSubview(unconfirmedLabel_);
}

void QZCDrawMoneyViewController::viewWillAppear(bool animated) {
  QZCInternalBaseNavigationViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kQZWithdrawPageName);
}

void QZCDrawMoneyViewController::viewDidAppear(bool animated) {
  QZCInternalBaseNavigationViewController::viewDidAppear(animated);
  if (state_ == State::idle) withdrawTextField_->becomeFirstResponder();
}

void QZCDrawMoneyViewController::viewWillLayoutSubviews() {
  QZCInternalBaseNavigationViewController::viewWillLayoutSubviews();
  double w = Screen::main().bounds.size.width, h = view()->bounds().size.height;
  mirelleAccountLabel_->setFrame({15, 15, w, 17});
  withdrawView_->setFrame({0, mirelleAccountLabel_->frame().maxY() + 15, w, 53});
  withdrawDescriptionLabel_->setFrame({15, (53 - 20) / 2.0, 64, 20});
  double x = withdrawDescriptionLabel_->frame().maxX() + 14;
  withdrawTextField_->setFrame({x, 0, w - x, 53});
  withdrawLimitLabel_->setFrame({15, withdrawView_->frame().maxY() + 13, w, 17});
  unconfirmedLabel_->setFrame({15, withdrawLimitLabel_->frame().maxY() + 10, w - 30, 36});
  submitButton_->setFrame({18, isKeyboardShow_ ? submitButtonOffsetY_ : h - 18 - 52, w - 36, 52});
}

// The view starts under the bars, so its height is the screen's less the bars' 64 points: the button
// ends right on the keyboard, or 18 points above the bottom edge once the keyboard is gone.
void QZCDrawMoneyViewController::keyboardWillShow(const os::Notification& note) {
  isKeyboardShow_ = true;
  Rect end = rectFromValue(os::valueForKey(note.userInfo, kKeyboardFrameEndUserInfoKey));
  if (auto window = Application::sharedApplication().keyWindow()) end = view()->convertRectFromView(end, window.get());
  moveSubmitButton(note, view()->bounds().size.height - end.size.height - submitButton_->frame().size.height);
}

void QZCDrawMoneyViewController::keyboardWillHide(const os::Notification& note) {
  isKeyboardShow_ = false;
  moveSubmitButton(note, view()->bounds().size.height - 18 - 52);
}

void QZCDrawMoneyViewController::moveSubmitButton(const os::Notification& note, double y) {
  double duration = os::doubleValue(os::valueForKey(note.userInfo, kKeyboardAnimationDurationUserInfoKey));
  auto curve = static_cast<AnimationOptions>(os::longLongValue(os::valueForKey(note.userInfo, kKeyboardAnimationCurveUserInfoKey)));
  // Stored first: a layout pass during the animation keeps the button where it is going.
  submitButtonOffsetY_ = y;
  auto button = submitButton_;
  View::animate(duration, 0, (curve << 16) | AnimationOption::beginFromCurrentState, [button, y] {
    auto f = button->frame();
    button->setFrame({f.origin.x, y, f.size.width, f.size.height});
  });
}

void QZCDrawMoneyViewController::back() {
  QZCInternalBaseNavigationViewController::back();
  QZSkein::pageHit(std::string(kQZWithdrawPageName), "draw_back", std::nullopt);
}

bool QZCDrawMoneyViewController::textFieldShouldChangeCharactersInRange(TextField& f, TextRange range,
                                                                        const std::string& replacement) {
  if (state_ != State::idle) return false;  // locked while a withdrawal is sent or checked
  if (replacement == "\n") f.resignFirstResponder();
  const std::string& text = f.text();
  if (text.find('.') == std::string::npos) isHaveDian_ = false;
  if (replacement.empty()) return true;
  char c = replacement[0];
  if (!(c >= '0' && c <= '9') && c != '.') return false;
  if (text.empty() && (c == '0' || c == '.')) return false;
  if (c == '.') {
    if (isHaveDian_) return false;
    isHaveDian_ = true;
    return true;
  }
  if (!isHaveDian_) return true;
  std::size_t point = text.find('.');
  // A digit at most two places after the point; none before it while the point is there.
  return range.location - point < 3 && range.location > point;
}

void QZCDrawMoneyViewController::textFieldDidBeginEditing(TextField&) {
  QZSkein::eventHit(std::string(kQZWithdrawPageName), std::string("inputMoney"));
}

void QZCDrawMoneyViewController::withdrawTextFieldTextChanged() { updateSubmitEnabled(); }

void QZCDrawMoneyViewController::updateSubmitEnabled() {
  // The whole text must be an amount above 0 with at most two decimals (pastes are judged whole).
  auto cents = QZWalletAmountCents(withdrawTextField_->text());
  submitButton_->setEnabled(state_ == State::idle && !unbound_ && cents && *cents > 0);
}

void QZCDrawMoneyViewController::submitButtonClick() {
  if (state_ != State::idle || unbound_) return;
  submitButton_->setEnabled(false);  // before anything else: one tap, one request
  QZSkein::eventHit(std::string(kQZWithdrawPageName), std::string("comfirm"));
  auto amount = QZWalletAmountCents(withdrawTextField_->text());
  auto balance = QZWalletAmountCents(totalDeposit_.value_or(""));
  auto limit = QZWalletAmountCents(withdrawLimit_.value_or(""));
  auto refuse = [this](const std::string& text) {
    qz_postError(*view(), text);
    updateSubmitEnabled();
  };
  if (!amount || *amount <= 0) return refuse("请输入正确的提现金额");
  if (!balance) return refuse("可提现金额有误，请返回钱包刷新后重试");
  if (!limit) return refuse("每日提现上限有误，请返回钱包刷新后重试");
  if (*amount > *balance) return refuse("提取金额大于可提现金额");
  if (*amount > *limit) return refuse("提取金额大于每日提现上限");
  if (withdrawalWatch_.tapFindsHeld(kQZCWithdrawalKind, "")) {
    // One is held: the tap only reads it (the watch says so).
    showUnconfirmed();
    return;
  }
  // The server's facts before anything is sent: a lost reply is judged against them.
  state_ = State::reading;
  withdrawTextField_->setEnabled(false);
  attemptCents_ = *amount;
  qz_postLoading(*view(), "加载中...");
  std::weak_ptr<QZCDrawMoneyViewController> weak = shared_from_this_as<QZCDrawMoneyViewController>();
  withdrawService_->readFacts([weak](os::Result<QZCWithdrawFacts> facts) {
    auto self = weak.lock();
    if (!self || self->state_ != State::reading) return;
    if (!facts) {
      // Nothing was sent.
      qz_cleanUp(*self->view(), true);
      self->tell({false, message(facts.error()).value_or(kQZCWithdrawFactsUnreadableText)});
      self->backToIdle();
      return;
    }
    if (auto cents = facts->balanceCents) self->totalDeposit_ = QZWalletAmountText(*cents);
    if (facts->balanceCents && self->attemptCents_ > *facts->balanceCents) {
      qz_cleanUp(*self->view(), true);
      self->tell({false, "提取金额大于可提现金额"});
      self->backToIdle();
      return;
    }
    self->send(*facts);
  });
}

void QZCDrawMoneyViewController::send(const QZCWithdrawFacts& before) {
  state_ = State::requesting;
  std::weak_ptr<QZCDrawMoneyViewController> weak = shared_from_this_as<QZCDrawMoneyViewController>();
  QZCUnconfirmedWithdrawal::shared().withdraw(
      withdrawTextField_->text(), attemptCents_, before,
      [weak](QZCWithdrawOutcome outcome, const std::optional<std::string>& message) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        // What is said of an answer is the keeper's untold outcome, which the page's watch says.
        switch (outcome) {
          case QZCWithdrawOutcome::Accepted:
            self->finishAccepted();
            break;
          case QZCWithdrawOutcome::Refused:
            // Words only when nothing was sent (nothing could be kept): the page's own.
            if (message) self->tell({false, *message});
            self->backToIdle();
            break;
          case QZCWithdrawOutcome::Unknown:
            // Kept as the wallet's unconfirmed withdrawal, which is being confirmed now. The note under
            // the amount says so for as long as it lasts; the watch's words only to a courier who sees
            // the page.
            self->withdrawalWatch_.heldAnswer(kQZCWithdrawalKind, "");
            self->showUnconfirmed();
            break;
        }
      });
}

void QZCDrawMoneyViewController::showUnconfirmed() {
  state_ = State::checking;
  submitButton_->setEnabled(false);
  withdrawTextField_->setEnabled(false);
  if (withdrawTextField_->isFirstResponder()) withdrawTextField_->resignFirstResponder();
  auto record = QZCUnconfirmedWithdrawal::shared().current();
  if (record) withdrawTextField_->setText(record->money);
  auto kept = QZCActionWatch::kept(kQZCWithdrawalKind, "");
  std::string line = kept ? QZCActionWatch::words(kQZCWithdrawalKind, *kept).line : QZCActionWatch::words(kQZCWithdrawalKind).line;
  unconfirmedLabel_->setText(line + "，确认前不能再次提现");
  unconfirmedLabel_->setHidden(false);
}

void QZCDrawMoneyViewController::withdrawalChanged(const QZCActionWatch::Change& change) {
  // The balance the service holds, as the keeper's read found it.
  if (const auto* facts = change.readAs<QZCWithdrawFacts>(); facts && facts->balanceCents) {
    totalDeposit_ = QZWalletAmountText(*facts->balanceCents);
  }
  if (change.state == "held" || change.state == "sending") {
    // Another page's withdrawal is out or held: this one waits for it too.
    if (state_ == State::idle && QZCActionWatch::kept(kQZCWithdrawalKind, "")) showUnconfirmed();
    return;
  }
  if (!change.settled() || state_ != State::checking) return;
  unconfirmedLabel_->setHidden(true);
  // Its words are the keeper's untold outcome, said by the watch once the page is seen.
  if (change.outcome == "wentThrough") {
    finishAccepted();
    return;
  }
  backToIdle();
}

void QZCDrawMoneyViewController::backToIdle() {
  state_ = State::idle;
  withdrawTextField_->setEnabled(true);
  updateSubmitEnabled();
}

void QZCDrawMoneyViewController::finishAccepted() {
  state_ = State::done;
  submitButton_->setEnabled(false);
  withdrawTextField_->setEnabled(false);
}

void QZCDrawMoneyViewController::tell(Word word) {
  std::weak_ptr<QZCDrawMoneyViewController> weak = shared_from_this_as<QZCDrawMoneyViewController>();
  // Each word in turn, once the courier sees the page (the HUD queues words told together).
  whenOnScreen([weak, word = std::move(word)] {
    if (auto self = weak.lock()) self->say(word);
  });
}

void QZCDrawMoneyViewController::say(const Word& word) {
  if (!word.wentThrough) {
    qz_postError(*view(), word.text);
    return;
  }
  qz_postSuccess(*view(), word.text);
  // Its work done, the page closes 1.5 s after saying so: only itself, from beneath a page that may
  // cover it by then.
  std::weak_ptr<QZCDrawMoneyViewController> weak = shared_from_this_as<QZCDrawMoneyViewController>();
  os::RunLoop::main().after(1.5, [weak] {
    if (auto self = weak.lock()) self->leavePage();
  }, this);
}
