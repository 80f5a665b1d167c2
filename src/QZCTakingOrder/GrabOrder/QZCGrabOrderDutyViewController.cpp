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
#include "QZCUser/Personel/QZPostmanExtendInfo.h"
#include "QZCUser/Skein/QZSkein.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXLog.h"
#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "os/foundation/URL.h"
#include "os/foundation/UserDefaults.h"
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
constexpr const char* kAutoOnlineStatusKey = "AUTO_ONLINE_STATUS_KEY";

using qz::faceOr;


}  // namespace

QZCGrabOrderDutyViewController::QZCGrabOrderDutyViewController() = default;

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
    view()->addSubview(frozenAccountView_);  // in front of everything there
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
  isOnDuty_ = true;
  setButtonBigSize(false);
  view()->addSubview(onDutyButton());
  view()->addSubview(warningButton());  // made now, while the duty button is small
  view()->addSubview(helpCenterWebView());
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
  button->setTitle(big ? "上班" : "下班", ControlState::normal);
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
}

void QZCGrabOrderDutyViewController::restoreAskedDuty() {
  if (askedDuty_) return;
  std::string courier = QZCGrabOrderService::courierId().value_or("");
  if (courier.empty()) return;
  auto text = os::UserDefaults::standardUserDefaults().stringForKey(kQZCUnconfirmedDutyKeyPrefix + courier);
  if (!text) return;
  bool ok = false;
  os::Value kept = os::parseJSON(*text, &ok);
  if (!ok || !kept.is_object() || kept.value("courier_id", os::Value()) != os::Value(courier) ||
      !kept.value("online", os::Value()).is_boolean() || !kept.value("sent_at_ms", os::Value()).is_number_integer()) {
    QZLogError("the unconfirmed duty switch kept for the courier does not read");
    os::UserDefaults::standardUserDefaults().removeObjectForKey(kQZCUnconfirmedDutyKeyPrefix + courier);
    return;
  }
  askedDuty_ = kept["online"].get<bool>();
  // A clock set back since then must not keep it from ever counting as too old to be carried out.
  askedAt_ = os::Date(std::min(static_cast<double>(kept["sent_at_ms"].get<std::int64_t>()) / 1000,
                               os::Date::now().timeIntervalSince1970()));
}

void QZCGrabOrderDutyViewController::keepAskedDuty() {
  std::string courier = QZCGrabOrderService::courierId().value_or("");
  if (courier.empty()) return;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  std::string key = kQZCUnconfirmedDutyKeyPrefix + courier;
  if (askedDuty_) {
    auto ms = static_cast<std::int64_t>(askedAt_.timeIntervalSince1970() * 1000);
    defaults.setObject(os::Value(os::jsonText({{"courier_id", courier}, {"online", *askedDuty_}, {"sent_at_ms", ms}})), key);
  } else {
    defaults.removeObjectForKey(key);
  }
  defaults.synchronize();
}

void QZCGrabOrderDutyViewController::judgeWorkStatus() {
  auto model = viewModel();
  if (!model) return;
  restoreAskedDuty();
  std::weak_ptr<QZCGrabOrderDutyViewController> weak = shared_from_this_as<QZCGrabOrderDutyViewController>();
  if (!dutyRetry_) {
    dutyRetry_ = std::make_unique<QZCConfirmRetry>([weak] {
      if (auto self = weak.lock()) self->confirmDutyIfUnconfirmed();
    });
  }
  readingDuty_ = true;
  model->queryOnlineStatusCompletion([weak](bool success, const os::Value& data, const std::optional<std::string>&) {
    auto self = weak.lock();
    if (!self) return;
    self->readingDuty_ = false;
    if (!success) {
      // A failure changes nothing and shows nothing; a state left unknown by a failed switch is read
      // again later.
      if (self->askedDuty_) self->dutyRetry_->schedule();
      return;
    }
    bool online = os::boolValue(data.is_object() ? data.value("online", os::Value()) : os::Value());
    // A state other than the one asked for proves nothing while the request may still be carried out.
    bool settled = !self->askedDuty_ || online == *self->askedDuty_ ||
                   os::Date::now().timeIntervalSince(self->askedAt_) > QZCConfirmRetry::kStampLifetime;
    if (settled) {
      bool wasHeld = self->askedDuty_.has_value();
      self->askedDuty_.reset();
      self->dutyRetry_->stop();
      if (wasHeld) self->keepAskedDuty();
    } else {
      self->dutyRetry_->schedule();
    }
    if (online != self->isOnDuty_) {
      self->isOnDuty_ = online;
      self->setButtonBigSize(!online);
      if (!online) {
        self->showHelpCenterOverList();
      } else {
        self->helpCenterWebView()->setHidden(true);
        self->helpCenterWebView()->removeFromSuperview();
      }
    }
    bool autoOnline = os::boolValue(data.is_object() ? data.value("auto_online", os::Value()) : os::Value());
    auto& defaults = os::UserDefaults::standardUserDefaults();
    defaults.setBool(autoOnline, kAutoOnlineStatusKey);
    defaults.synchronize();
  });
}

void QZCGrabOrderDutyViewController::confirmDutyIfUnconfirmed() {
  if (askedDuty_ && !readingDuty_ && !switchingDuty_) judgeWorkStatus();
}

void QZCGrabOrderDutyViewController::changeDutyStatus() {
  auto model = viewModel();
  if (switchingDuty_ || !model) return;  // one switch at a time
  restoreAskedDuty();
  if (askedDuty_) {
    // The last switch may have been made: nothing is sent until the server's state is known.
    QZToastView::presentToastWithin(view(), QZToastIconType::none, kDutyUnconfirmedMessage, 1.5);
    confirmDutyIfUnconfirmed();
    return;
  }
  switchingDuty_ = true;
  startLoadingIndicator();
  bool wasOnDuty = isOnDuty_;
  std::string requested = os::format("%d", wasOnDuty ? 0 : 1);
  QZSkein::eventHit(std::string(kGrabListPage), std::string(wasOnDuty ? "stopWork" : "startWork"));
  std::weak_ptr<QZCGrabOrderDutyViewController> weak = shared_from_this_as<QZCGrabOrderDutyViewController>();
  os::Date sentAt = os::Date::now();
  model->switchOnline(requested, [weak, requested, sentAt](bool success, const os::Value& data,
                                                           const std::optional<std::string>& message, bool settled) {
    auto self = weak.lock();
    if (!self) return;
    self->switchingDuty_ = false;
    self->hideLoadingIndicator();
    bool asked = os::boolValue(os::Value(requested));
    if (!success) {
      std::string text = message.value_or("");
      // Refused, or never left the phone (no network, the server unreachable): nothing was switched,
      // and the next tap sends again. Said once the courier sees the list, under another page too.
      if (settled) {
        self->whenOnScreen([page = self.get(), text] {
          QZToastView::presentToastWithin(page->view(), QZToastIconType::none, text, 1.5);
        });
        return;
      }
      // The state read next tells what came of it; the transport's word only to a courier who sees it.
      if (self->isPageOnScreen()) QZToastView::presentToastWithin(self->view(), QZToastIconType::none, text, 1.5);
      // The answer may have been lost after the server switched, or the server may still switch: what
      // it holds is read and shown, and nothing is switched until a read shows the state asked for.
      self->askedDuty_ = asked;
      self->askedAt_ = sentAt;
      self->keepAskedDuty();
      self->judgeWorkStatus();
      return;
    }
    bool echoed = os::boolValue(data.is_object() ? data.value("online", os::Value()) : os::Value());
    if (echoed != asked) {
      QZLogError("On duty status update failed, but we don't know what happened.");
      return;
    }
    self->dutyEchoed(self->isOnDuty_, echoed);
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
