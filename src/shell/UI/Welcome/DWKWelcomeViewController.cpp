/*
 * Takes the app from launch to its first working screen. viewDidLoad builds the views and then
 * runs autoLogin, whose success block goes on to loginVeverurEDI and whose failure block swaps in
 * the sign-in root. loginVeverurEDI gives the stored token and profile to the session service; the
 * answer replaces the window's root, signs the courier out, or raises an alert whose confirm
 * button calls loginVeverurEDI again. Until one of these replaces the root, the spinner started in
 * setupContentView stays up.
 */
#include "shell/UI/Welcome/DWKWelcomeViewController.h"

#include "QZCUser/Auth/QZCAuthService.h"
#include "base/QZXLog.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/AlertView.h"
#include "os/ui/Color.h"
#include "os/ui/Image.h"
#include "os/ui/LayoutConstraint.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/Manager/DWKAuthPostmanInfoStorgageManager.h"
#include "shell/Business/Auth/Manager/DWKAuthTokenStore.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/UI/Welcome/DWKActivitySpinner.h"
#include "shell/Utils/Config/DWKMultiChannelManager.h"
#include "base/QZLocalizedText.h"

namespace {
using qz::text;
}  // namespace

DWKWelcomeViewController::DWKWelcomeViewController() { setTitle(text("welcome.page.title")); }

void DWKWelcomeViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  view()->setBackgroundColor(os::ui::Color::white());
  // The service must exist before autoLogin, which calls it without a null check. The views are
  // built first, so the picture and spinner are in place whatever autoLogin answers.
  xqAuthService_ = std::make_shared<DWKAuthService>();
  setupContentView();
  autoLogin();
}

void DWKWelcomeViewController::viewWillAppear(bool animated) {
  DWKViewController::viewWillAppear(animated);
  // A controller shown outside a navigation stack has no navigation controller, so the bar is
  // touched only when there is one. This runs at every appearance, not just the first.
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
  navigationItem()->setLeftBarButtonItem(nullptr);
}

void DWKWelcomeViewController::setupContentView() {
  using os::ui::LayoutConstraint;
  auto root = view();
  contentView_ = std::make_shared<os::ui::View>();
  // Autoresizing is switched off on each view made here, as its implied constraints would clash
  // with the explicit ones. Each view also joins its parent before its constraints are activated,
  // because a constraint needs both views in one hierarchy.
  contentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(contentView_);
  LayoutConstraint::activate({contentView_->topAnchor().equalTo(root->topAnchor()),
                              contentView_->leftAnchor().equalTo(root->leftAnchor()),
                              contentView_->bottomAnchor().equalTo(root->bottomAnchor()),
                              contentView_->rightAnchor().equalTo(root->rightAnchor())});

  backgroundImageView_ = std::make_shared<os::ui::ImageView>(os::ui::Image::named("welcome_loading"));
  backgroundImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  contentView_->addSubview(backgroundImageView_);
  LayoutConstraint::activate({backgroundImageView_->centerXAnchor().equalTo(contentView_->centerXAnchor()),
                              backgroundImageView_->centerYAnchor().equalTo(contentView_->centerYAnchor()),
                              backgroundImageView_->widthAnchor().equalToConstant(120),
                              backgroundImageView_->heightAnchor().equalToConstant(150)});

  // Added after the picture and centred on it, so the spinner is drawn on top. dwk_startSpinner
  // acts only on views made by dwk_makeLargeWhiteSpinner; it ignores other views.
  auto spinner = dwk_makeLargeWhiteSpinner();
  spinner_ = spinner;
  spinner->setTranslatesAutoresizingMaskIntoConstraints(false);
  contentView_->addSubview(spinner);
  LayoutConstraint::activate({spinner->centerXAnchor().equalTo(backgroundImageView_->centerXAnchor()),
                              spinner->centerYAnchor().equalTo(backgroundImageView_->centerYAnchor())});
  dwk_startSpinner(spinner);
}

void DWKWelcomeViewController::autoLogin() {
  // shared_from_this needs a controller already owned by a shared_ptr, so this cannot run from the
  // constructor. The capture is weak because the controller owns the service: a strong one would
  // make a cycle if the service kept the block. When the controller is gone, a success is dropped.
  auto weak = std::weak_ptr<DWKWelcomeViewController>(
      std::static_pointer_cast<DWKWelcomeViewController>(shared_from_this()));
  xqAuthService_->autoLoginWithSuccessBlock(
      [weak] {
        if (auto self = weak.lock()) self->loginVeverurEDI();
      },
      [](const os::ErrorRef&) {
        // Nothing stored to log in with: the sign-in screen, without a word. The swap waits for the
        // turn after this screen's own arrival as the root, which is still under way here.
        os::RunLoop::main().async([] {
          if (auto w = DWKUIEntry::window()) w->setRootViewController(DWKUIEntry::loginNavigationController());
        });
      });
}

void DWKWelcomeViewController::loginVeverurEDI() {
  // Profile and token are read afresh on each call, so a retry from the alert uses whatever is
  // stored by then.
  auto profile = DWKAuthPostmanInfoStorgageManager::shareInstanced().readUserInfo();
  // The screen stays alive until the answer: the retry alert needs it.
  auto self = std::static_pointer_cast<DWKWelcomeViewController>(shared_from_this());
  // The token goes in before the login call, so the service already holds it when the login
  // starts.
  QZCAuthService::sharedInstance().setAccessToken(DWKAuthTokenStore::token());
  QZCAuthService::sharedInstance().loginWithUserInfo(
      profile,
      [self](std::shared_ptr<QZCUserInfo> userInfo) {
        // The next screen is fetched before anything is changed: if there is none, channel and
        // root stay as they were and the alert offers another try.
        auto navigation = DWKUIEntry::snatchOrderNavigationController();
        if (!navigation) {
          QZLogError("get snatch order failed.");
          self->showAlertView();
          return;
        }
        // An answer without user info passes an absent code to loginChannel. The channel is set
        // before the root is swapped, so it is in place when the new screen appears.
        DWKMultiChannelManager::setSKNChannel(
            DWKMultiChannelManager::loginChannel(userInfo ? userInfo->cpCode : std::nullopt));
        if (auto w = DWKUIEntry::window()) w->setRootViewController(navigation);
      },
      [self](const os::ErrorRef& error) {
        QZLogError("auto login failed. error = %@", error ? error->description() : std::string("(null)"));
        // Only a refused token ends the session. Other codes, and a failure that comes without an
        // error object, fall through to the retry alert.
        if (error && error->code() == QZCAuthErrorTokenRefused) {
          // The service no longer takes his token (he signed out, on this phone or on the one it was
          // copied from, or it ran out): no retry helps. The phone forgets him as at a sign-out, and
          // the sign-out's notification brings the sign-in page.
          QZCAuthService::sharedInstance().logoutWithCompletion(nullptr);
          return;
        }
        self->showAlertView();
      });
}

// Asks whether to try the login again. The delegate is left empty because the tap block handles
// the buttons; the block holds the controller strongly, so it can still start the login when the
// answer comes late.
void DWKWelcomeViewController::showAlertView() {
  auto alert = std::make_shared<os::ui::AlertView>(text("welcome.page.autologin.error.title"),
                                                   text("welcome.page.autologin.error.description"),
                                                   std::weak_ptr<os::ui::AlertViewDelegate>(),
                                                   text("common.cancel"),
                                                   std::vector<std::string>{text("common.confirm")});
  auto self = std::static_pointer_cast<DWKWelcomeViewController>(shared_from_this());
  alert->setTapBlock([self](os::ui::AlertView& a, long index) {
    // Confirm is the one button besides cancel, so any other index means retry. Cancel starts
    // nothing and leaves the current root in place.
    if (index != a.cancelButtonIndex()) self->loginVeverurEDI();
  });
  alert->show();
}
