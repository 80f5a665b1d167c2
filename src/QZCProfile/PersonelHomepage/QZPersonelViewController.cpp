#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"

#include <algorithm>
#include <cstdint>

#include "QZCProfile/Punishment/QZPunishDetailViewController.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Skein/QZSkein.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXLog.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/Font.h"
#include "os/ui/NavigationController.h"
#include "ui/QZToastView.h"
#include "ui/QZViewControllerCommonCapabilityConcrete.h"

using namespace os::ui;

QZPersonelViewController::~QZPersonelViewController() {
  if (viewModel_) {
    QZXConfigCenterAdapter::shareInstance().unregisterObserver(kQZFerrowConfigKey, viewModel_.get());
    os::NotificationCenter::defaultCenter().removeObserver(os::Identity(viewModel_));
  }
}

void QZPersonelViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  auto self = shared_from_this_as<QZPersonelViewController>();
  tableView_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::plain);
  tableView_->registerClass<QZActionSheetViewCell>(QZActionSheetViewCell::kReuseIdentifier);
  tableView_->registerClass<QZPersonalTopCell>(QZPersonalTopCell::kReuseIdentifier);
  viewModel_ = QZPersonelViewModel::make();
  viewModel_->setUrlNavigator(std::static_pointer_cast<QZUrlNavigator>(self));
  QZXConfigCenterAdapter::shareInstance().registerObserver(kQZFerrowConfigKey, viewModel_);
  tableView_->setShowsHorizontalScrollIndicator(false);
  tableView_->setShowsVerticalScrollIndicator(false);
  tableView_->setAllowsSelection(false);
  tableView_->setBounces(true);
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::none);
  tableView_->setBackgroundColor(Color::rgb(0xF2F2F2));
  tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  view()->addSubview(tableView_);
  bindViewModel();
  view()->addSubview(returnButton());
  os::NotificationCenter::defaultCenter().addObserver<QZPersonelViewModel>(
      viewModel_, [](QZPersonelViewModel& model, const os::Notification&) { model.reloadData(); },
      kQZCWithDrawCashSuccessNotification);
  tableView_->reloadData();
  restoreAskedAutoOnline();
  if (os::UserDefaults::standardUserDefaults().boolForKey(kQZAutoOnlineUnsettledKey)) readAutoOnlineStatus();
}

namespace {
std::string signedInCourier() {
  auto context = QZCTrellisContext::currentContext();
  return context ? context->userId().value_or("") : "";
}
}  // namespace

void QZPersonelViewController::restoreAskedAutoOnline() {
  if (askedAutoOnline_) return;
  auto& defaults = os::UserDefaults::standardUserDefaults();
  auto text = defaults.stringForKey(kAutoOnlineAskedKey);
  std::string courier = signedInCourier();
  if (!text || courier.empty()) return;
  bool ok = false;
  os::Value kept = os::parseJSON(*text, &ok);
  if (!ok || !kept.is_object() || !kept.value("auto_online", os::Value()).is_boolean() ||
      !kept.value("sent_at_ms", os::Value()).is_number_integer() || !kept.value("courier_id", os::Value()).is_string()) {
    QZLogError("the unconfirmed automatic on-duty switch kept does not read");
    defaults.removeObjectForKey(kAutoOnlineAskedKey);
    return;
  }
  // Another courier's switch tells nothing of this one's state (his own page reads it unsettled).
  if (kept["courier_id"].get<std::string>() != courier) return;
  askedAutoOnline_ = kept["auto_online"].get<bool>();
  // A clock set back since then must not keep it from ever counting as too old to be carried out.
  askedAt_ = os::Date(std::min(static_cast<double>(kept["sent_at_ms"].get<std::int64_t>()) / 1000,
                               os::Date::now().timeIntervalSince1970()));
  defaults.setBool(true, kQZAutoOnlineUnsettledKey);
}

void QZPersonelViewController::keepAskedAutoOnline() {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  std::string courier = signedInCourier();
  if (askedAutoOnline_ && !courier.empty()) {
    auto ms = static_cast<std::int64_t>(askedAt_.timeIntervalSince1970() * 1000);
    defaults.setObject(os::Value(os::jsonText({{"courier_id", courier}, {"auto_online", *askedAutoOnline_}, {"sent_at_ms", ms}})),
                       kAutoOnlineAskedKey);
  } else if (!askedAutoOnline_) {
    defaults.removeObjectForKey(kAutoOnlineAskedKey);
  }
  defaults.synchronize();
}

void QZPersonelViewController::bindViewModel() {
  auto capability = QZViewControllerCommonCapabilityConcrete::create();
  capability->bindWithViewController(shared_from_this_as<ViewController>());
  capability->setPullToRefreshScrollView(tableView_);
  viewModel_->setViewControllerCapability(capability);
  std::weak_ptr<QZPersonelViewController> weak = shared_from_this_as<QZPersonelViewController>();
  std::weak_ptr<QZViewControllerCommonCapability> weakCapability = capability;
  viewModel_->setOnSuccessTimesChanged([weak, weakCapability] {
    auto self = weak.lock();
    if (!self) return;
    self->tableView_->reloadData();
    if (auto c = weakCapability.lock()) c->endPullToRefresh();
  });
  viewModel_->setOnFailedTimesChanged([weakCapability] {
    if (auto c = weakCapability.lock()) c->endPullToRefresh();
  });
  viewModel_->setConfirmDial([weak](const std::string& number, const std::string& address) {
    if (auto self = weak.lock()) self->confirmDial(number, address);
  });
  viewModel_->setConfirmLogout([weak] {
    if (auto self = weak.lock()) self->confirmLogout();
  });
}

std::shared_ptr<Button> QZPersonelViewController::returnButton() {
  if (!returnButton_) {
    returnButton_ = std::make_shared<Button>(ButtonType::custom);
    returnButton_->setFrame({0, 20, 44, 44});
    returnButton_->setImage(Image::named("return_white"), ControlState::normal);
    returnButton_->addTarget(this, [this](Control&) { returnAction(); }, ControlEvent::touchUpInside);
  }
  return returnButton_;
}

std::shared_ptr<QZCPersonelService> QZPersonelViewController::orderService() {
  if (!orderService_) orderService_ = std::make_shared<QZCPersonelService>();
  return orderService_;
}

void QZPersonelViewController::viewDidLayoutSubviews() {
  QZCInternalBaseNavigationViewController::viewDidLayoutSubviews();
  if (tableView_) tableView_->setFrame(view()->bounds());
}

void QZPersonelViewController::viewWillAppear(bool animated) {
  QZCInternalBaseNavigationViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kQZPersonelPageName);
  if (auto nav = navigationController()) {
    auto bar = nav->navigationBar();
    look_ = QZNavigationBarLook::of(*bar);
    QZNavigationBarLook mine{TextAttributes(Font::named("PingFang-SC-Regular", 20).value_or(Font::systemFont(20)),
                                            Color::rgb(0xFFFFFF)),
                             Color::clear(), Image::withColor(Color::rgb(0x0080FF)), Image::withColor(Color::rgb(0x0080FF))};
    mine.applyTo(*bar);
    Application::sharedApplication().setStatusBarStyle(StatusBarStyle::lightContent);
    nav->setNavigationBarHidden(true);
  }
}

void QZPersonelViewController::viewWillDisappear(bool animated) {
  QZCInternalBaseNavigationViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) {
    look_.applyTo(*nav->navigationBar());
    nav->setNavigationBarHidden(false);
  }
  Application::sharedApplication().setStatusBarStyle(StatusBarStyle::defaultStyle);
}

void QZPersonelViewController::refreshPage() {
  if (tableView_) tableView_->reloadData();
}

void QZPersonelViewController::returnAction() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void QZPersonelViewController::changeSwitchStatus(bool on) {
  QZSkein::eventHit(std::string(kQZPersonelPageName), std::string(on ? "autoWorkOn" : "autoWorkOff"));
  restoreAskedAutoOnline();
  if (autoOnlineBusy_ || askedAutoOnline_) {
    // Nothing is sent while an earlier switch is on its way or its outcome unknown (sent late, it could
    // overtake this one): the switch shows the state last read, and an unknown state is read.
    QZToastView::presentToastWithin(view(), QZToastIconType::none, kAutoOnlineUnconfirmedMessage, 1.5);
    refreshPage();
    if (askedAutoOnline_) readAutoOnlineStatus();
    return;
  }
  autoOnlineBusy_ = true;
  auto self = shared_from_this_as<QZPersonelViewController>();  // held until the reply
  os::Date sentAt = os::Date::now();
  orderService()->switchAutoOnline(on ? "1" : "0", [self, on, sentAt](bool success, const os::Value& data,
                                                                      const std::optional<std::string>& message,
                                                                      bool settled) {
    self->autoOnlineBusy_ = false;
    if (!success) {
      std::string text = message.value_or("");
      if (settled) {
        // Refused, or never left the phone: nothing was switched, and the switch shows the stored state.
        // Said once the courier sees the page, under another page too.
        self->whenOnScreen([page = self.get(), text] {
          QZToastView::presentToastWithin(page->view(), QZToastIconType::none, text, 1.5);
        });
        self->refreshPage();
        return;
      }
      // The state read next tells what came of it; the transport's word only to a courier who sees it.
      if (self->isPageOnScreen()) QZToastView::presentToastWithin(self->view(), QZToastIconType::none, text, 1.5);
      // The answer may have been lost after the server switched, or the server may still switch: what
      // it holds is read, and the switch stays unconfirmed until a read shows the asked state.
      self->askedAutoOnline_ = on;
      self->askedAt_ = sentAt;
      self->keepAskedAutoOnline();
      self->readAutoOnlineStatus();
      return;
    }
    bool held = os::boolValue(data.is_object() ? data.value("auto_online", os::Value()) : os::Value());
    if (held != on) {
      QZLogError("Update auto online status failed.");
      return;
    }
    auto& defaults = os::UserDefaults::standardUserDefaults();
    defaults.setBool(held, kQZAutoOnlineStatusKey);
    defaults.synchronize();
  });
}

void QZPersonelViewController::readAutoOnlineStatus() {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // Until the server has answered, the stored switch may be wrong: a later opening asks again.
  defaults.setBool(true, kQZAutoOnlineUnsettledKey);
  if (autoOnlineBusy_) return;  // the switch or read on its way settles it
  autoOnlineBusy_ = true;
  if (!autoOnlineRetry_) {
    std::weak_ptr<QZPersonelViewController> weakPage = shared_from_this_as<QZPersonelViewController>();
    autoOnlineRetry_ = std::make_unique<QZCConfirmRetry>([weakPage] {
      if (auto self = weakPage.lock()) self->readAutoOnlineStatus();
    });
  }
  std::weak_ptr<QZPersonelViewController> weak = shared_from_this_as<QZPersonelViewController>();
  orderService()->queryAutoOnlineStatus([weak](bool success, const os::Value& data, const std::optional<std::string>&) {
    auto self = weak.lock();
    if (!self) return;
    self->autoOnlineBusy_ = false;
    if (!success || !data.is_object() || !data.contains("auto_online")) {
      if (self->askedAutoOnline_) self->autoOnlineRetry_->schedule();
      return;
    }
    bool held = os::boolValue(data["auto_online"]);
    auto& defaults = os::UserDefaults::standardUserDefaults();
    defaults.setBool(held, kQZAutoOnlineStatusKey);
    // A state other than the one asked for proves nothing while the request may still be carried out.
    bool settled = !self->askedAutoOnline_ || held == *self->askedAutoOnline_ ||
                   os::Date::now().timeIntervalSince(self->askedAt_) > kAutoOnlineStampLifetime;
    if (settled) {
      bool wasHeld = self->askedAutoOnline_.has_value();
      self->askedAutoOnline_.reset();
      self->autoOnlineRetry_->stop();
      defaults.removeObjectForKey(kQZAutoOnlineUnsettledKey);
      if (wasHeld) self->keepAskedAutoOnline();
    } else {
      self->autoOnlineRetry_->schedule();
    }
    defaults.synchronize();
    self->refreshPage();
  });
}

void QZPersonelViewController::personelTopCellDidPressPunishView() {
  if (auto nav = navigationController()) nav->pushViewController(std::make_shared<QZPunishDetailViewController>(), true);
}

void QZPersonelViewController::confirmDial(const std::string& number, const std::string& address) {
  QZSkein::eventHit(std::string(kQZPersonelPageName), std::string("contactQZ"));
  auto alert = AlertController::alertControllerWithTitle(std::nullopt, "确定要拨打电话\n" + number, AlertControllerStyle::alert);
  alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::cancel, [](AlertAction&) {
    QZSkein::eventHit(std::string(kQZPersonelPageName), std::string("contactQZCancel"));
  }));
  alert->addAction(AlertAction::actionWithTitle("拨打", AlertActionStyle::defaultStyle, [address](AlertAction&) {
    QZSkein::eventHit(std::string(kQZPersonelPageName), std::string("contactQZCall"));
    Application::sharedApplication().openURL(address);
  }));
  presentViewController(alert, true);
}

void QZPersonelViewController::confirmLogout() {
  auto alert = AlertController::alertControllerWithTitle(std::nullopt, std::string("确定要退出?"), AlertControllerStyle::alert);
  alert->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::cancel, nullptr));
  alert->addAction(AlertAction::actionWithTitle("退出", AlertActionStyle::defaultStyle, [](AlertAction&) {
    QZCAuthService::sharedInstance().logoutWithCompletion([] {});
  }));
  presentViewController(alert, true);
}

long QZPersonelViewController::tableViewNumberOfRowsInSection(TableView&, long) {
  return viewModel_ ? viewModel_->numberOfRows() : 0;
}

TableViewCellRef QZPersonelViewController::tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  auto row = viewModel_->dataAtRow(indexPath.row);
  auto self = shared_from_this_as<QZPersonelViewController>();
  if (row && std::holds_alternative<std::shared_ptr<QZPostmanDisplayInfo>>(*row)) {
    auto cell = std::static_pointer_cast<QZPersonalTopCell>(
        t.dequeueReusableCellWithIdentifier(QZPersonalTopCell::kReuseIdentifier, indexPath));
    cell->setDelegate(std::static_pointer_cast<QZPersonalTopCellDelegate>(self));
    cell->setUrlNavigator(std::static_pointer_cast<QZUrlNavigator>(self));
    cell->setItem(std::get<std::shared_ptr<QZPostmanDisplayInfo>>(*row));
    return cell;
  }
  auto cell = std::static_pointer_cast<QZActionSheetViewCell>(
      t.dequeueReusableCellWithIdentifier(QZActionSheetViewCell::kReuseIdentifier, indexPath));
  cell->setDelegate(std::static_pointer_cast<QZActionSheetViewCellDelegate>(self));
  cell->setUrlNavigator(std::static_pointer_cast<QZUrlNavigator>(self));
  if (row) cell->setItem(std::get<std::shared_ptr<QZActionSheetItem>>(*row));
  return cell;
}

std::optional<double> QZPersonelViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  auto row = viewModel_->dataAtRow(indexPath.row);
  if (!row) return 0.0;
  if (std::holds_alternative<std::shared_ptr<QZPostmanDisplayInfo>>(*row)) return QZPersonalTopCell::cellHeight();
  return QZActionSheetViewCell::cellHight(*std::get<std::shared_ptr<QZActionSheetItem>>(*row));
}
