#include "shell/Business/Auth/DWKAuthIdentificationViewController.h"

#include "QZCUser/Skein/QZSkein.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "shell/Business/Auth/DWKAuthHandOver.h"
#include "shell/Business/Auth/DWKBindMobileViewController.h"
#include "shell/Business/Auth/DWKCompanyChooseViewController.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/DWKManualAuthenticateViewController.h"
#include "shell/Business/Auth/DWKManualVerificationKind.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/UI/Common/DWKWebImageView.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "ui/QZXBarButtonCategory.h"
#include "base/QZLocalizedText.h"

namespace {
constexpr const char* kIdentifyPageName = "Page_Crowdsource_Identify";
constexpr double kLongHUDSeconds = 120;
// Shown under review until the service's own note arrives.
constexpr const char* kUnderReviewNote = "您的认证资料正在审核中";
using qz::text;
}  // namespace

DWKAuthIdentificationViewController::DWKAuthIdentificationViewController() {
  setTitle(text("auth.identification.title"));
}

void DWKAuthIdentificationViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  // The page lays out below the navigation bar.
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  auto root = view();
  root->setBackgroundColor(os::ui::Color::rgb(0xF2F2F2));
  xqAuthService_ = std::make_shared<DWKAuthService>();
  authService_ = std::make_shared<DWKAuthenticateService>();
  accountId_ = os::longLongValue(DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey));
  const double v = root->bounds().size.width, vh = root->bounds().size.height;
  auto window = DWKUIEntry::window();
  const double w = window ? window->bounds().size.width : v;
  std::weak_ptr<DWKAuthIdentificationViewController> weak = shared_from_this_as<DWKAuthIdentificationViewController>();

  actionButton_ = std::make_shared<os::ui::Button>(os::ui::Rect{15, vh - 135, w - 30, 50});
  actionButton_->setBackgroundImage(os::ui::Image::withColor(os::ui::Color::rgb(0x0080FF)), os::ui::ControlState::normal);
  actionButton_->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
  actionButton_->titleLabel()->setFont(os::ui::Font::systemFont(20));
  actionButton_->layer().setCornerRadius(4);
  actionButton_->setClipsToBounds(true);
  actionButton_->setHidden(true);
  actionButton_->addTarget(
      this,
      [weak](os::ui::Control&) {
        auto self = weak.lock();
        if (!self) return;
        switch (self->action_) {
          case Action::start: self->initSDK(); break;
          case Action::manual: self->manualAuthenticate(); break;
          case Action::reauthenticate: self->pushToAuthViewController(); break;
          case Action::none: break;
        }
      },
      os::ui::ControlEvent::touchUpInside);

  errorBtn_ = std::make_shared<os::ui::Button>(os::ui::Rect{(v - 200) / 2, actionButton_->frame().origin.y - 50 - 40, 200, 40});
  errorBtn_->setTitle(text("auth.identification.error.manual.authenticate"), os::ui::ControlState::normal);
  errorBtn_->setTitleColor(os::ui::Color::rgb(0xFFA265), os::ui::ControlState::normal);
  errorBtn_->setHidden(true);
  errorBtn_->addTarget(
      this,
      [weak](os::ui::Control&) {
        if (auto self = weak.lock()) self->wrongAuthenticate();
      },
      os::ui::ControlEvent::touchUpInside);

  statusScrollView_ = std::make_shared<os::ui::ScrollView>(
      os::ui::Rect{15, 15, v - 30, actionButton_->frame().origin.y - 30});
  statusScrollView_->setBackgroundColor(os::ui::Color::clear());
  statusScrollView_->setShowsVerticalScrollIndicator(false);
  statusScrollView_->setShowsHorizontalScrollIndicator(false);
  statusScrollView_->setContentSize(statusScrollView_->bounds().size);
  statusView_ = DWKAuthStatusView::create(
      os::ui::Rect{0, 0, statusScrollView_->bounds().size.width, statusScrollView_->bounds().size.height}, name_);
  statusScrollView_->addSubview(statusView_);
  // Just above the action button (below the link to the form): the line that says a submission of his
  // is being confirmed, while it is.
  confirmingLabel_ = std::make_shared<os::ui::Label>(os::ui::Rect{15, actionButton_->frame().origin.y - 30, w - 30, 22});
  confirmingLabel_->setFont(os::ui::Font::systemFont(14));
  confirmingLabel_->setTextColor(os::ui::Color::rgb(0xFF8A00));
  confirmingLabel_->setTextAlignment(os::ui::TextAlignment::center);
  confirmingLabel_->setText(std::string(kDWKVerificationConfirmingLine));
  confirmingLabel_->setHidden(true);
  root->addSubview(statusScrollView_);
  root->addSubview(actionButton_);
  root->addSubview(errorBtn_);
  root->addSubview(confirmingLabel_);

  navigationItem()->setRightBarButtonItem(customBarButtonItemWithImage(
      os::ui::Image::named("refresh"), os::ui::Image::named("refresh"), this, [weak](os::ui::Control&) {
        if (auto self = weak.lock()) self->refreshStatusView();
      }));
  DWKAuthRegisterActionKinds();
  watch_.onChange([this](const QZCActionWatch::Change& change) { submissionChanged(change); });
  // While the page's own status read is out its end clears the HUD: told when it is back.
  watch_.setTellWhen([this] { return !refreshing_; });
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
    for (const auto& told : outcomes) dwk_postError(*view(), told.message);
  });
  // A held submission's words, on the page's HUD: said by the watch when the read the courier waits for
  // comes back with it still held.
  watch_.sayHoldsWith([this](const std::string& message) { dwk_postMessage(*view(), message); });
  watch_.setPage(shared_from_this_as<DWKAuthIdentificationViewController>(), false);
  showHold();
  // An outcome nobody has told yet (settled with no verification page in sight, before a relaunch too)
  // is told once the page's own status read is back (refreshStatusView, on each appearance).
  if (isMobileVerify_) {
    loadDataSource();
  } else {
    refreshStatusView();
  }
}

bool DWKAuthIdentificationViewController::isSubmissionUnconfirmed() const {
  return QZCActionWatch::stopsSending(kDWKManualVerificationKind, "");
}

void DWKAuthIdentificationViewController::submissionChanged(const QZCActionWatch::Change& change) {
  const std::string& state = change.state;
  showHold();
  if (state == "held" && (change.reading || !waitingForConfirmation_)) return;
  if (state != "held" && state != "settled") return;
  waitingForConfirmation_ = false;
  if (state == "held") {  // the read he waits for came back without settling it
    // Still held: the watch says its words once the loading has gone; not made yet: nothing to say, the
    // page offers the submission again.
    dwk_cleanUp(*view(), true);
    return;
  }
  // Settled: the page follows the service's state, and what it said of the hold goes (the page's own
  // status read, when one is out, clears its indicator itself).
  if (!refreshing_) dwk_cleanUp(*view(), true);
  if (change.outcome == QZCActionKeeper::kDoneOutcome) {
    // His submission is under review: the page shows the review, with the service's note as read.
    const auto* review = change.readAs<std::shared_ptr<DWKReviewModel>>();
    if (review && *review && (*review)->status == DWKManualVerificationKind::kStatusUnderReview) {
      reviewModel_ = *review;
      showReviewing((*review)->remark);
      return;
    }
    // Answered in time: seen now, the review shows and its note is read at once; under another page, the
    // status is read when this one appears again.
    if (isPageOnScreen()) {
      showReviewing(std::string(kUnderReviewNote));
      refreshStatusView();
    }
    return;
  }
  // Not made: said once, by whichever verification page the courier sees first (the watch's rule).
}

void DWKAuthIdentificationViewController::showHold() {
  auto hold = watch_.hold();
  confirmingLabel_->setHidden(!hold);
  if (hold) confirmingLabel_->setText(hold->words.line);
  // The actions that open the form read the held submission's outcome instead.
  const bool opensForm = action_ == Action::manual || action_ == Action::reauthenticate;
  actionButton_->setTitle(opensForm && hold ? hold->words.title : actionTitle_, os::ui::ControlState::normal);
}

void DWKAuthIdentificationViewController::viewWillAppear(bool animated) {
  DWKViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kIdentifyPageName);
  refreshStatusView();
}

void DWKAuthIdentificationViewController::leftButtonClicked(os::ui::Control*) {
  if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void DWKAuthIdentificationViewController::setAction(Action action, const std::string& title) {
  action_ = action;
  actionTitle_ = title;
  showHold();
  actionButton_->setHidden(false);
}

void DWKAuthIdentificationViewController::loadDataSource() {
  std::weak_ptr<DWKAuthIdentificationViewController> weak = shared_from_this_as<DWKAuthIdentificationViewController>();
  xqAuthService_->authenticateIdentificationWithAccountId(
      accountId_,
      [weak](const os::Value& data) {
        auto self = weak.lock();
        if (!self) return;
        self->postmanInfo_.cpCode = os::optionalString(data, "cp_code");
        self->postmanInfo_.postmanId = os::optionalString(data, "postman_id");
        self->postmanInfo_.postmanInfoArray = DWKAuthPostmanInfo::linesFromJSON(os::valueForKey(data, "display_info"));
        self->postmanInfo_.cpLogoUrl = os::optionalString(data, "cp_url");
        self->errorBtn_->setHidden(false);
        self->showSuccess();
      },
      [weak](const os::ErrorRef&) {
        if (auto self = weak.lock()) self->showFailed();
      });
}

void DWKAuthIdentificationViewController::refreshStatusView() {
  if (!authService_) return;
  // A submission of his being confirmed is settled by what the service holds: the keeper reads it too.
  QZCActionWatch::readNow(kDWKManualVerificationKind, "");
  dwk_postLoading(*view(), text("common.loading"), kLongHUDSeconds);
  refreshing_ = true;
  std::weak_ptr<DWKAuthIdentificationViewController> weak = shared_from_this_as<DWKAuthIdentificationViewController>();
  authService_->manualAuthenticateIdentificationReviewStatus(
      accountId_, [weak](const std::shared_ptr<DWKReviewModel>& review, const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        self->refreshing_ = false;
        dwk_cleanUp(*self->view(), true);
        if (error || !review) {
          dwk_postError(*self->view(), error ? error->localizedDescription() : std::nullopt);
          return;
        }
        self->watch_.tellUntold();
        self->reviewModel_ = review;
        long long status = review->status.value_or(0);
        if (status == 7) {
          self->postmanInfo_.cpCode = review->cpCode;
          self->postmanInfo_.postmanInfoArray =
              DWKAuthPostmanInfo::linesFromJSON(review->remark ? os::Value(*review->remark) : os::Value());
          self->postmanInfo_.cpLogoUrl = review->cpUrl;
          self->showSuccess();
        } else if (status == 6) {
          self->showRefused(review->remark);
        } else if (status == 5) {
          self->showReviewing(review->remark);
        }
      });
}

void DWKAuthIdentificationViewController::showSuccess() {
  statusView_->resetAuthView(DWKAuthStatusViewStateVerified, std::nullopt, postmanInfo_);
  statusScrollView_->setContentSize(statusView_->frame().size);
  const double v = view()->bounds().size.width;
  double y = 15;
  if (postmanInfo_.cpLogoUrl && !postmanInfo_.cpLogoUrl->empty()) {
    // The company's badge of the chooser, with the logo at its address; a later answer naming another
    // logo gets a badge of its own.
    auto badge = std::dynamic_pointer_cast<DWKAuthCompanyIconView>(logoView_);
    if (!badge || badge->iconUrl() != postmanInfo_.cpLogoUrl) {
      if (logoView_) logoView_->removeFromSuperview();
      auto window = DWKUIEntry::window();
      const double w = window ? window->bounds().size.width : v;
      logoView_ = DWKAuthCompanyIconView::create(os::ui::Rect{15, 15, w - 30, 45}, postmanInfo_.cpLogoUrl);
      view()->addSubview(logoView_);
    }
    y = logoView_->frame().maxY();
  } else if (logoView_) {
    logoView_->removeFromSuperview();
    logoView_.reset();
  }
  double bottom = errorBtn_->isHidden() ? actionButton_->frame().origin.y : errorBtn_->frame().origin.y;
  statusScrollView_->setFrame({15, y, v - 30, bottom - 15 - y});
  setAction(Action::start, text("auth.identification.succeed.manual.authenticate"));
}

void DWKAuthIdentificationViewController::showFailed() {
  statusView_->resetAuthView(DWKAuthStatusViewStateFailed, std::nullopt, postmanInfo_);
  const double v = view()->bounds().size.width;
  statusScrollView_->setFrame({15, 15, v - 30, actionButton_->frame().origin.y - 30});
  statusScrollView_->setContentSize(statusView_->frame().size);
  setAction(Action::manual, text("auth.identification.failed.manual.authenticate"));
}

void DWKAuthIdentificationViewController::showRefused(const std::optional<std::string>& remark) {
  statusView_->resetAuthView(DWKAuthStatusViewStateRefused, remark, postmanInfo_);
  const double v = view()->bounds().size.width;
  // The remark scrolls above the button "重新认证" (and the link above it, when shown), never under it.
  double bottom = errorBtn_->isHidden() ? actionButton_->frame().origin.y : errorBtn_->frame().origin.y;
  statusScrollView_->setFrame({15, 15, v - 30, bottom - 30});
  statusScrollView_->setContentSize(statusView_->frame().size);
  setAction(Action::reauthenticate, text("auth.identification.manual.reauthenticate"));
}

void DWKAuthIdentificationViewController::showReviewing(const std::optional<std::string>& remark) {
  statusView_->resetAuthView(DWKAuthStatusViewStateReviewing, remark, postmanInfo_);
  const double v = view()->bounds().size.width, vh = view()->bounds().size.height;
  statusScrollView_->setFrame({15, 15, v - 30, vh - 30});
  statusScrollView_->setContentSize(statusView_->frame().size);
  actionButton_->setHidden(true);
  action_ = Action::none;
  // Under review there is nothing to verify by hand: the link to the form goes too.
  errorBtn_->setHidden(true);
}

void DWKAuthIdentificationViewController::initSDK() {
  QZSkein::eventHit(std::string(kIdentifyPageName), std::string("start"));
  dwk_postLoading(*view(), text("common.loading"), kLongHUDSeconds);
  std::weak_ptr<DWKAuthIdentificationViewController> weak = shared_from_this_as<DWKAuthIdentificationViewController>();
  xqAuthService_->getPostmanInfoWithCpCode(
      postmanInfo_.cpCode, accountId_,
      [weak](std::shared_ptr<DWKUserInfoTrellisModel> record) {
        if (auto self = weak.lock()) DWKAuthHandOver{DWKAuthHandOver::Page::identification}(self, record);
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        // Verified, but his number went to another account: he binds one, and the registration goes on.
        if (DWKBindMobileViewController::openForNoMobileBound(self, error, self->name_, [weak] {
              if (auto page = weak.lock()) page->initSDK();
            })) {
          return;
        }
        dwk_postError(*self->view(), DWKError::message(error));
      });
}

void DWKAuthIdentificationViewController::manualAuthenticate() {
  QZSkein::eventHit(std::string(kIdentifyPageName), std::string("artficialIdentify"));
  pushToAuthViewController();
}

void DWKAuthIdentificationViewController::wrongAuthenticate() {
  QZSkein::eventHit(std::string(kIdentifyPageName), std::string("reportWrong"));
  pushToAuthViewController();
}

void DWKAuthIdentificationViewController::pushToAuthViewController() {
  // His last submission is being confirmed: its outcome is read, and no form opens meanwhile.
  if (isSubmissionUnconfirmed()) {
    waitingForConfirmation_ = true;
    dwk_postLoading(*view(), text("common.loading"), kLongHUDSeconds);
    watch_.readAndWait(kDWKManualVerificationKind, "", nullptr);
    return;
  }
  // The page queries the status again when the form returns (viewWillAppear).
  auto form = std::make_shared<DWKManualAuthenticateViewController>();
  form->setName(name_);
  if (auto nav = navigationController()) nav->pushViewController(form, true);
}
