#include "QZCTakingOrder/GrabOrder/QZCGrabOrderDutyViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewModel.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "QZCUser/Personel/QZPostmanExtendInfo.h"
#include "QZCUser/Skein/QZSkein.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "os/foundation/URL.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "ui/QZToastView.h"
#include "ui/QZWebViewController.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXImageCategory.h"
#include "ui/QZFonts.h"

namespace {

using namespace os::ui;

constexpr const char* kGrabListPage = "Page_QZDTakingSDK_GrabList";

using qz::faceOr;

// Brings the toasts up on `view` (a modal toast's background with its toast) in front of its other
// subviews, keeping their order.
void bringDutyListToastsToFront(View& view) {
  std::vector<ViewRef> toasts;
  for (const auto& sub : view.subviews()) {
    bool toast = dynamic_cast<QZToastView*>(sub.get()) != nullptr;
    for (const auto& inner : sub->subviews()) {
      auto held = std::dynamic_pointer_cast<QZToastView>(inner);
      toast = toast || (held && held->backgoundView() == sub);
    }
    if (toast) toasts.push_back(sub);
  }
  for (const auto& toast : toasts) view.bringSubviewToFront(toast);
}

}  // namespace

QZCGrabOrderDutyViewController::QZCGrabOrderDutyViewController() = default;

QZCGrabOrderDutyViewController::~QZCGrabOrderDutyViewController() = default;

// ------------------------------------------------------------------------------------ views

std::shared_ptr<os::ui::Button> QZCGrabOrderDutyViewController::onDutyButton() {
  if (!onDutyButton_) {
    onDutyButton_ = std::make_shared<Button>(ButtonType::custom);
    // Styled before anything else reads its frame: the warning button is placed against it.
    auto button = onDutyButton_;
    setButtonBigSize(!isOnDuty_);
    button->setContentHorizontalAlignment(ContentHorizontalAlignment::center);
    button->setClipsToBounds(true);
    button->layer().setShadowColor(Color::black());
    button->layer().setShadowOpacity(0.8);
    button->layer().setShadowOffset({4, 4});
    button->layer().setShadowRadius(4);
    std::weak_ptr<QZCGrabOrderDutyViewController> weak = shared_from_this_as<QZCGrabOrderDutyViewController>();
    button->addTarget(this, [weak](Control&) {
      if (auto self = weak.lock()) self->changeDutyStatus();
    }, ControlEvent::touchUpInside);
  }
  return onDutyButton_;
}

std::shared_ptr<QZOnDutyView> QZCGrabOrderDutyViewController::onDutyView() {
  if (!onDutyView_) onDutyView_ = QZOnDutyView::initWithFrame(view()->bounds());
  return onDutyView_;
}

std::shared_ptr<QZFrozenAccountView> QZCGrabOrderDutyViewController::frozenAccountView() {
  if (!frozenAccountView_) {
    frozenAccountView_ = QZFrozenAccountView::initWithFrame(view()->bounds());
    frozenAccountView_->setDelegate(std::dynamic_pointer_cast<QZFrozenAccountViewDelegate>(shared_from_this()));
    // In front of everything there; toasts up on the list go back in front of it whenever it shows.
    view()->addSubview(frozenAccountView_);
    frozenAccountView_->setHidden(true);
  }
  return frozenAccountView_;
}

std::shared_ptr<os::ui::Button> QZCGrabOrderDutyViewController::warningButton() {
  if (!warningButton_) {
    double y = onDutyButton()->frame().y() - 75;
    warningButton_ = std::make_shared<Button>(Rect(20, y, 65, 65), ButtonType::custom);
    warningButton_->setBackgroundImage(Image::named("floating-warning"), ControlState::normal);
    std::weak_ptr<QZCGrabOrderDutyViewController> weak = shared_from_this_as<QZCGrabOrderDutyViewController>();
    warningButton_->addTarget(this, [weak](Control&) {
      if (auto self = weak.lock()) self->jumpToPunishDetail();
    }, ControlEvent::touchUpInside);
    warningButton_->setHidden(true);
  }
  return warningButton_;
}

std::shared_ptr<os::web::WebView> QZCGrabOrderDutyViewController::helpCenterWebView() {
  if (!helpCenterWebView_) {
    helpCenterWebView_ = std::make_shared<os::web::WebView>(Rect(0, 0, viewFrame_.width(), viewFrame_.height()));
    helpCenterWebView_->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
    helpCenterWebView_->setDelegate(std::dynamic_pointer_cast<os::web::WebViewDelegate>(shared_from_this()));
    helpCenterWebView_->setHidden(true);
  }
  return helpCenterWebView_;
}

void QZCGrabOrderDutyViewController::setUpDutyViews() {
  QZCDutyActionKind::ensureRegistered();
  isOnDuty_ = true;
  setButtonBigSize(false);
  view()->addSubview(onDutyButton());
  view()->addSubview(warningButton());  // made now, while the duty button is small
  view()->addSubview(helpCenterWebView());
  dutyWatch_.onChange([this](const QZCActionWatch::Change& change) { dutyKeeperChanged(change); });
  // A held switch's words: said by the watch when a tap finds one held or the answer is lost.
  dutyWatch_.sayHoldsAsToasts(view(), 1.5);
  // A switch that ended "not made", here or while no list was shown (after a relaunch too), is said once
  // the list is seen.
  dutyWatch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
    for (const auto& outcome : outcomes) QZToastView::presentToastWithin(view(), QZToastIconType::none, outcome.message, 1.5);
  });
  // A switch settled by what this page did not hear (an answer whose echo went to the page that sent it,
  // gone since: sent before a sign-out, answered after the next sign-in) has the state read again; one
  // this page heard the answer of, or a read settled, showed it already.
  dutyWatch_.setReload([this] {
    if (!settledUnheard_) {
      dutyWatch_.stateRead();
      return;
    }
    judgeWorkStatus();
  });
  dutyWatch_.setPage(shared_from_this_as<QZCGrabOrderDutyViewController>());
}

// ------------------------------------------------------------------------------------ duty

void QZCGrabOrderDutyViewController::setButtonBigSize(bool big) {
  auto button = onDutyButton();
  double h = viewFrame_.height();
  if (big) {
    button->setFrame(Rect(0, h - 200, 90, 90));
    button->setCenter({view()->bounds().size.width / 2, button->center().y});
  } else {
    button->setFrame(Rect(20, h - 150, 60, 60));
  }
  button->layer().setCornerRadius(button->frame().width() / 2);
  button->layer().setBorderWidth(0.5);
  button->layer().setBorderColor(qzx_colorWithRGB(0x000000, 0.15));
  button->setBackgroundImage(qzx_imageWithColor(qzx_colorWithRGB(big ? 0x1A87F6 : 0xFFFFFF)), ControlState::normal);
  button->setTitleColor(qzx_colorWithRGB(big ? 0xFFFFFF : 0x1A87F6), ControlState::normal);
  button->setTitle(isDutyUnconfirmed() ? dutyWatch_.hold()->words.title : big ? "上班" : "下班", ControlState::normal);
  button->titleLabel()->setFont(faceOr("PingFang-SC-Light", big ? 17 : 15));
  if (big) {
    view()->bringSubviewToFront(button);
  } else {
    onDutyView()->dismiss();
  }
}

void QZCGrabOrderDutyViewController::showHelpCenterOverList() {
  auto web = helpCenterWebView();
  web->setHidden(false);
  view()->addSubview(web);  // again, so that it lies in front of the list
  view()->bringSubviewToFront(onDutyButton());
  // Words said on the list before the duty state came back (an answer told as he opened it) stay in
  // front of the page: he must see them, as they count as told.
  bringDutyListToastsToFront(*view());
}

bool QZCGrabOrderDutyViewController::isDutyUnconfirmed() const {
  auto hold = dutyWatch_.hold();
  return hold && !hold->action.inFlight;
}

void QZCGrabOrderDutyViewController::showDutyHold() {
  onDutyButton()->setTitle(isDutyUnconfirmed() ? dutyWatch_.hold()->words.title : isOnDuty_ ? "下班" : "上班",
                           ControlState::normal);
}

void QZCGrabOrderDutyViewController::followDutyState(bool online, bool autoOnline) {
  if (online != isOnDuty_) {
    isOnDuty_ = online;
    setButtonBigSize(!online);
    if (!online) {
      showHelpCenterOverList();
    } else {
      helpCenterWebView()->setHidden(true);
      helpCenterWebView()->removeFromSuperview();
    }
  }
  // The centre's automatic switch shows it too.
  QZCAutoOnlineActionKind::noteKnown(autoOnline);
}

void QZCGrabOrderDutyViewController::dutyKeeperChanged(const QZCActionWatch::Change& change) {
  // What the keeper read of a held switch is the state the service holds now: the button shows it,
  // whether the switch is still held or has just settled.
  const auto* state = change.readAs<QZCDutyState>();
  if (state) {
    settledUnheard_ = false;
    followDutyState(state->online, state->autoOnline);
  }
  // Made (a refusal changed nothing), with no state read, and not by this page's own answer (its echo
  // showed it): the watch's reload reads it.
  if (change.settled() && change.outcome == QZCActionKeeper::kDoneOutcome && !state && !switchingDuty_) {
    settledUnheard_ = true;
  }
  showDutyHold();
}

void QZCGrabOrderDutyViewController::judgeWorkStatus() {
  auto model = viewModel();
  if (!model) return;
  if (isDutyUnconfirmed()) {
    // The keeper reads it and judges the held switch by it; the screen follows what it reads.
    QZCActionWatch::readNow(kQZCDutyActionKind, "");
    return;
  }
  std::weak_ptr<QZCGrabOrderDutyViewController> weak = shared_from_this_as<QZCGrabOrderDutyViewController>();
  model->queryOnlineStatusCompletion([weak](bool success, const os::Value& data, const std::optional<std::string>&) {
    auto self = weak.lock();
    // A failure changes nothing and shows nothing.
    if (!self || !success) return;
    self->settledUnheard_ = false;
    self->dutyWatch_.stateRead();
    self->followDutyState(os::boolValue(data.is_object() ? data.value("online", os::Value()) : os::Value()),
                          os::boolValue(data.is_object() ? data.value("auto_online", os::Value()) : os::Value()));
  });
}

void QZCGrabOrderDutyViewController::confirmDutyIfUnconfirmed() {
  if (isDutyUnconfirmed()) QZCActionWatch::readNow(kQZCDutyActionKind, "");
}

void QZCGrabOrderDutyViewController::changeDutyStatus() {
  auto model = viewModel();
  if (switchingDuty_ || !model) return;  // one switch at a time
  QZCDutyActionKind::ensureRegistered();
  bool wasOnDuty = isOnDuty_;
  bool asked = !wasOnDuty;
  // Kept before it is sent; while an earlier one is held nothing is sent (the keeper reads instead):
  // sent late, that one could overtake this one.
  auto begun = dutyWatch_.begin(kQZCDutyActionKind, "", QZCDutyActionKind::asked(asked));
  switch (begun) {
    case QZCActionKeeper::Begin::held:
      showDutyHold();
      return;
    case QZCActionKeeper::Begin::notStored:
      QZToastView::presentToastWithin(view(), QZToastIconType::none, kQZCDutyNotMadeMessage, 1.5);
      return;
    case QZCActionKeeper::Begin::send:
      break;
  }
  switchingDuty_ = true;
  startLoadingIndicator();
  std::string requested = os::format("%d", asked ? 1 : 0);
  QZSkein::eventHit(std::string(kGrabListPage), std::string(wasOnDuty ? "stopWork" : "startWork"));
  std::weak_ptr<QZCGrabOrderDutyViewController> weak = shared_from_this_as<QZCGrabOrderDutyViewController>();
  model->switchOnline(requested, [weak, ticket = begun.ticket](os::Result<os::Value> answer) {
    auto self = weak.lock();
    // A refusal's or a plain failure's words are kept with the keeper for the courier: said once he sees
    // the list (under another page too), or by the next list if this one has gone.
    std::optional<std::string> words = answer ? std::nullopt : message(answer.error());
    // The answer settles the kept switch, or holds it, whether or not the screen is still there.
    // The state the service holds now, as the answer echoes it, shows before the keeper tells the pages
    // the switch is answered: an echo of the old state moves nothing.
    if (self && answer) {
      const os::Value& data = *answer;
      bool echoed = os::boolValue(data.is_object() ? data.value("online", os::Value()) : os::Value());
      if (echoed != self->isOnDuty_) self->dutyEchoed(self->isOnDuty_, echoed);
    }
    auto fate = QZCActionWatch::sent(ticket, answer ? nullptr : answer.error(), words);
    if (!self) return;
    self->switchingDuty_ = false;
    self->hideLoadingIndicator();
    if (!answer) {
      if (fate == QZCActionKeeper::Fate::held) {
        // It may have been made, or may still be: the button says so while the keeper reads the state
        // (and the watch says its words to a courier who sees the list).
        self->showDutyHold();
        return;
      }
      // Refused, or never left the phone (no network, the server unreachable): nothing was switched,
      // and the next tap sends again (its words are the keeper's, told by the list's watch).
      return;
    }
    self->showDutyHold();
  });
}

void QZCGrabOrderDutyViewController::dutyEchoed(bool wasOnDuty, bool nowOnDuty) {
  auto button = onDutyButton();
  std::weak_ptr<QZCGrabOrderDutyViewController> weak = shared_from_this_as<QZCGrabOrderDutyViewController>();
  if (wasOnDuty) {
    preLoadHelpCenterPage();
    View::animate(0.5, [weak] {
      if (auto self = weak.lock()) self->setButtonBigSize(true);
    }, [weak](bool) {
      auto self = weak.lock();
      if (!self) return;
      self->onDutyView()->setHidden(true);
      self->showHelpCenterOverList();
      self->onDutyButton()->layer().removeAllAnimations();
    });
  } else {
    View::animate(0.5, [weak] {
      if (auto self = weak.lock()) self->setButtonBigSize(false);
    }, [weak](bool) {
      auto self = weak.lock();
      if (!self) return;
      self->onDutyView()->dismiss();
      self->helpCenterWebView()->setHidden(true);
      self->helpCenterWebView()->removeFromSuperview();
      self->onDutyButton()->layer().removeAllAnimations();
    });
  }
  // The button spins for the half second of the change; the completion above removes the spin.
  Animation spin;
  spin.keyPath = "transform.rotation.z";
  spin.toValue = 2 * M_PI;
  spin.duration = 0.2;
  spin.repeatCount = std::numeric_limits<float>::max();
  button->layer().addAnimation(spin, "rotation");
  isOnDuty_ = nowOnDuty;
}

// ------------------------------------------------------------------------------------ help centre

std::optional<std::string> QZCGrabOrderDutyViewController::helpCenterAddress(long long environment,
                                                                             const std::optional<std::string>& courierId,
                                                                             const std::optional<std::string>& sessionId) {
  if (environment < 0 || environment > 2) return std::nullopt;
  os::Value hosts = QZCDeploymentSettings::named("web").value("helpCenterHosts", os::Value::object());
  std::string key = std::to_string(environment);
  if (!hosts.is_object() || !hosts.contains(key) || !hosts[key].is_string()) return std::nullopt;
  std::string host = hosts[key].get<std::string>();
  std::string address = os::format("https://%s%s", host.c_str(), kQZCHelpCenterPath);
  // The courier's id and session go only to the service's own hosts.
  if (!QZWebViewController::isServiceURL(address)) return address;
  return address + os::format("?open_id=%s&session_code=%s",
                              os::text::percentEncodeQueryComponent(courierId.value_or("")).c_str(),
                              os::text::percentEncodeQueryComponent(sessionId.value_or("")).c_str());
}

void QZCGrabOrderDutyViewController::preLoadHelpCenterPage() {
  auto web = helpCenterWebView();
  std::weak_ptr<QZCGrabOrderDutyViewController> weak = shared_from_this_as<QZCGrabOrderDutyViewController>();
  std::weak_ptr<os::web::WebView> weakWeb = web;
  web->registerHandler("qzcNavigation", "openURL",
      [weak, weakWeb](const os::Value& params, os::web::WebBridgeCallback callback,
                      const std::shared_ptr<os::web::WebViewController>&) {
        auto self = weak.lock();
        auto page = weakWeb.lock();
        if (!self || !page || !self->helpCenterServicesBound_) {
          if (callback) callback(kQZCHybridException);
          return;
        }
        // Only the service's own pages may open pages of the app.
        std::string status = QZWebViewController::isServiceURL(page->currentURL())
                                 ? QZWebViewController::openURLFromBridge(params, self)
                                 : std::string(kQZCHybridNotAllowed);
        if (callback) callback(status);
      });
  auto profile = QZCSessionFacts::sharedInstance().profile();
  auto context = QZCTrellisContext::currentContext();
  auto address = helpCenterAddress(QZCConfigManager::sharedInstance().environment(), profile ? profile->qzUserId : std::nullopt,
                                   context ? context->sessionId() : std::nullopt);
  if (address) web->loadRequest(*address);
}

void QZCGrabOrderDutyViewController::viewWillAppear(bool animated) {
  QZInternalBaseViewController::viewWillAppear(animated);
  helpCenterServicesBound_ = true;
  refreshPostmanInfo();
}

void QZCGrabOrderDutyViewController::viewWillDisappear(bool animated) {
  QZInternalBaseViewController::viewWillDisappear(animated);
  helpCenterServicesBound_ = false;
}

// ------------------------------------------------------------------------------------ penalties

void QZCGrabOrderDutyViewController::refreshPostmanInfo() {
  auto model = viewModel();
  if (!model) return;
  std::weak_ptr<QZCGrabOrderDutyViewController> weak = shared_from_this_as<QZCGrabOrderDutyViewController>();
  model->getInfo(
      [weak](std::shared_ptr<QZPostmanExtendInfo> info) {
        auto self = weak.lock();
        if (!self) return;
        self->confirmDutyIfUnconfirmed();  // the server answers again
        if (!info) return;
        QZCCache::sharedCache().setObject(info, std::string(kQZPostmanExtendInfoCacheKey));
        long long status = info->handleStatus.value_or(0);
        int32_t score = static_cast<int32_t>(info->score.value_or(0));
        switch (status) {
          case 0:
            self->frozenAccountView()->setHidden(true);
            self->warningButton()->setHidden(true);
            break;
          case 1:
            self->frozenAccountView()->setHidden(true);
            self->warningButton()->setHidden(false);
            break;
          case 2:
          case 3:
            self->frozenAccountView()->refreshFrozenAccountViewState(static_cast<long>(status), score);
            self->frozenAccountView()->setHidden(false);
            self->warningButton()->setHidden(true);
            // Words said on the list before the standing came back (an answer told as he opened it) stay
            // in front of the panel: he must see them, as they count as told.
            bringDutyListToastsToFront(*self->view());
            break;
          default:
            break;
        }
      },
      [weak](const std::optional<std::string>& message) {
        if (auto self = weak.lock())
          QZToastView::presentToastWithin(self->view(), QZToastIconType::none, message.value_or(""), 1.5);
      });
}

void QZCGrabOrderDutyViewController::jumpToPunishDetail() { navigateToPage(std::string("QZPunishDetailViewController"), os::Value()); }

void QZCGrabOrderDutyViewController::frozenAccountViewDidPressDetailButton(QZFrozenAccountView&, os::ui::Button&) {
  jumpToPunishDetail();
}
