/*
 * Lays out a sign-in form and takes the courier from account and password to the hand-over. The
 * button and the password field's return key both end in loginQuery, which checks the fields and
 * asks the login manager. Its answer fills userInfo_, and the status in it picks registration or
 * the session login; both read userInfo_, so they must run after it is filled. Either one fetches
 * a courier record and passes it to initSDKWithPostmanInfo. The callbacks hold the page weakly and
 * do nothing once it has gone.
 */
#include "shell/Business/Auth/DWKHLLoginViewController.h"

#include "QZCUser/Skein/QZSkein.h"
#include "os/foundation/Bundle.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationItem.h"
#include "shell/Business/Auth/DWKAuthHandOver.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/DWKHalvardLoginManager.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "base/QZLocalizedText.h"
#include "ui/QZFonts.h"

namespace {
using qz::text;
using qz::light;
// Two minutes for the registration's loading view; the other loading views here use the default
// duration.
constexpr double kLoginRegistrationHUDSeconds = 120;
}  // namespace

DWKHLLoginViewController::DWKHLLoginViewController() = default;

// Needs the page to be owned by a shared_ptr already, so it cannot be called from the constructor.
std::weak_ptr<DWKHLLoginViewController> DWKHLLoginViewController::weakSelf() {
  return shared_from_this_as<DWKHLLoginViewController>();
}

void DWKHLLoginViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  // Both objects must exist before a sign-in: its answer writes to userInfo_ and then calls the
  // service.
  userInfo_ = std::make_shared<QZCUserInfo>();
  xqAuthService_ = std::make_shared<DWKAuthService>();
  auto root = view();
  root->setBackgroundColor(os::ui::Color::white());
  auto window = DWKUIEntry::window();
  // Falls back to the page's own width when there is no window.
  const double w = window ? window->bounds().size.width : root->bounds().size.width;
  auto delegate = std::static_pointer_cast<os::ui::TextFieldDelegate>(weakSelf().lock());

  titleLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{0, 70, w, 35});
  titleLabel_->setText("使用Halvardo账号登录");
  titleLabel_->setFont(light(22));
  titleLabel_->setTextAlignment(os::ui::TextAlignment::center);
  root->addSubview(titleLabel_);

  accountLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{15, 160, 35, 30});
  accountLabel_->setText("账号");
  accountLabel_->setFont(light(17));
  accountLabel_->setTextAlignment(os::ui::TextAlignment::right);
  root->addSubview(accountLabel_);
  // The label ends at 15 + 35 = 50, so the fields start at 65. On a page 375 wide they are 375 -
  // 50 - 30 = 295 wide and end at 360, leaving the same margin of 15 as on the left.
  double fieldX = accountLabel_->frame().maxX() + 15, fieldW = w - accountLabel_->frame().maxX() - 30;
  nameTextField_ = std::make_shared<os::ui::TextField>(os::ui::Rect{fieldX, 160, fieldW, 30});
  nameTextField_->setPlaceholder(std::string("请输入您的Halvardo账号"));
  nameTextField_->setClearButtonMode(os::ui::TextFieldViewMode::whileEditing);
  nameTextField_->setDelegate(delegate);
  root->addSubview(nameTextField_);
  // The rows are placed from one another: the account label ends at 190, this line lies at 200 and
  // the password row starts at 210. Moving the account label moves all that follows, except the
  // account field, whose y is its own 160.
  auto line1 = std::make_shared<os::ui::View>(os::ui::Rect{15, accountLabel_->frame().maxY() + 10, w - 30, 1});
  line1->setBackgroundColor(os::ui::Color::white(0.8, 0.5));
  root->addSubview(line1);

  passwordLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{15, accountLabel_->frame().maxY() + 20, 35, 20});
  passwordLabel_->setText("密码");
  passwordLabel_->setFont(light(17));
  passwordLabel_->setTextAlignment(os::ui::TextAlignment::right);
  root->addSubview(passwordLabel_);
  passwordTextField_ = std::make_shared<os::ui::TextField>(os::ui::Rect{fieldX, passwordLabel_->frame().origin.y, fieldW, 30});
  passwordTextField_->setPlaceholder(std::string("请填写密码"));
  passwordTextField_->setSecureTextEntry(true);
  passwordTextField_->setClearButtonMode(os::ui::TextFieldViewMode::whileEditing);
  passwordTextField_->setDelegate(delegate);
  root->addSubview(passwordTextField_);
  auto line2 = std::make_shared<os::ui::View>(os::ui::Rect{15, passwordTextField_->frame().maxY() + 10, w - 30, 1});
  line2->setBackgroundColor(os::ui::Color::white(0.8, 0.5));
  root->addSubview(line2);

  // Measured from the password label, not the taller field: 210 + 20 + 45 = 275, which is 24 below
  // the second line's lower edge at 251.
  commitButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{15, passwordLabel_->frame().maxY() + 45, w - 30, 42});
  commitButton_->setTitle(std::string("登录"), os::ui::ControlState::normal);
  commitButton_->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
  commitButton_->titleLabel()->setFont(os::ui::Font::systemFont(20));
  commitButton_->setBackgroundColor(os::ui::Color::rgb(0x0080FF));
  commitButton_->layer().setCornerRadius(4);
  commitButton_->setClipsToBounds(true);
  auto weak = weakSelf();
  // The page owns the button and the button keeps this handler, so a strong pointer here would
  // keep the page alive for good.
  commitButton_->addTarget(
      this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->loginQuery(); },
      os::ui::ControlEvent::touchUpInside);
  root->addSubview(commitButton_);
}

void DWKHLLoginViewController::viewWillAppear(bool animated) {
  DWKViewController::viewWillAppear(animated);
  // Done after the base class and on each appearance, so an item set there or in between is
  // cleared too.
  navigationItem()->setLeftBarButtonItem(nullptr);
}

// A touch that ends on the page itself puts the keyboard away, whichever field has it.
void DWKHLLoginViewController::touchesEnded(const os::ui::TouchSet& touches) {
  nameTextField_->resignFirstResponder();
  passwordTextField_->resignFirstResponder();
  DWKViewController::touchesEnded(touches);
}

void DWKHLLoginViewController::showHUDWithText(const std::string& message) {
  dwk_postMessage(*view(), message, 1.0);
}

bool DWKHLLoginViewController::checkTextField(os::ui::TextField& field, bool isAccount) {
  // Only an empty text is refused; one made of spaces passes. The focus is left to the caller:
  // loginQuery moves it to the empty field, while the return key leaves it where it is.
  if (!field.text().empty()) return true;
  showHUDWithText(text(isAccount ? "auth.login.error.username.null" : "auth.login.error.password.null"));
  return false;
}

bool DWKHLLoginViewController::textFieldShouldReturn(os::ui::TextField& field) {
  // Compared by address, as both fields share this delegate; any field but the account is treated
  // as the password.
  if (&field == nameTextField_.get()) {
    if (!checkTextField(field, true)) return false;
    passwordTextField_->becomeFirstResponder();
    return true;
  }
  if (!checkTextField(field, false)) return false;
  field.resignFirstResponder();
  // Checks both fields again, so return in the password field with an empty account shows the
  // account message and moves the focus there.
  loginQuery();
  return true;
}

void DWKHLLoginViewController::loginQuery() {
  // The account is checked first and each failure returns, so one message shows at a time.
  if (!checkTextField(*nameTextField_, true)) {
    nameTextField_->becomeFirstResponder();
    return;
  }
  if (!checkTextField(*passwordTextField_, false)) {
    passwordTextField_->becomeFirstResponder();
    return;
  }
  dwk_postLoading(*view(), text("common.loading"));
  auto weak = weakSelf();
  DWKHalvardLoginManager::sharedInstance().loginWithAccount(
      nameTextField_->text(), passwordTextField_->text(),
      [weak](bool success, const os::Value& data, const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        // Must come before the status is handled, since the next step puts up a loading view of
        // its own that this would remove.
        dwk_cleanUp(*self->view(), true);
        if (!success) {
          dwk_postError(*self->view(), DWKError::message(error));
          return;
        }
        // Kept in userInfo_ because the status alone decides the next call, and that call reads
        // the id, and for registration the company code, from there.
        self->userInfo_->qzUserId = os::optionalString(data, "account_id");
        self->userInfo_->cpCode = os::optionalString(data, "cp_code");
        long long status = os::longLongValue(os::valueForKey(data, "status"));
        // Status 1 registers and 10 logs in; for any other value nothing more is started and the
        // form stays as it is.
        if (status == 1) self->registerAccount();
        if (status == 10) self->oldUserLogInWithAccountId();
      });
}

void DWKHLLoginViewController::registerAccount() {
  QZSkein::eventHit(std::string("Page_Crowdsource_Identify"), std::string("start"));
  // Only the failure branch takes this loading view away here; on success the record goes on to
  // the hand-over with it still showing.
  dwk_postLoading(*view(), text("common.loading"), kLoginRegistrationHUDSeconds);
  auto weak = weakSelf();
  xqAuthService_->getPostmanInfoWithCpCode(
      userInfo_->cpCode, os::longLongValue(userInfo_->qzUserId.value_or("")),
      [weak](std::shared_ptr<DWKUserInfoTrellisModel> record) {
        if (auto self = weak.lock()) self->initSDKWithPostmanInfo(record);
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        dwk_postError(*self->view(), DWKError::message(error));
      });
}

// Unlike registration, this asks by account id alone, without the company code. Success and
// failure are then handled in the same way.
void DWKHLLoginViewController::oldUserLogInWithAccountId() {
  dwk_postLoading(*view(), text("common.loading"));
  auto weak = weakSelf();
  xqAuthService_->getPostManInfoWhenAutoLogInWitchAccountId(
      os::longLongValue(userInfo_->qzUserId.value_or("")),
      [weak](std::shared_ptr<DWKUserInfoTrellisModel> record) {
        if (auto self = weak.lock()) self->initSDKWithPostmanInfo(record);
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        dwk_postError(*self->view(), DWKError::message(error));
      });
}

void DWKHLLoginViewController::initSDKWithPostmanInfo(const std::shared_ptr<DWKUserInfoTrellisModel>& record) {
  // Both routes end here. The hand-over gets a strong pointer to the page and is told that the
  // password page is the one calling.
  DWKAuthHandOver{DWKAuthHandOver::Page::password}(shared_from_this_as<DWKHLLoginViewController>(), record);
}
