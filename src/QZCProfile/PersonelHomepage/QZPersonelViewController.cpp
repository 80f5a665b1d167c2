#include "QZCProfile/PersonelHomepage/QZPersonelViewController.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "QZCProfile/Punishment/QZPunishDetailViewController.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Skein/QZSkein.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/Font.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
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
  QZCAutoOnlineActionKind::ensureRegistered();
  // The switch shows what the service holds (every read the keeper makes), its row the hold; a switch
  // that ended "not made", here or while the centre was closed, is said once the centre is seen.
  autoOnlineWatch_.onChange([this](const QZCActionWatch::Change&) { refreshPage(); });
  // A held switch's words: said by the watch when a tap finds one held or the answer is lost.
  autoOnlineWatch_.sayHoldsAsToasts(view(), 1.5);
  autoOnlineWatch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
    for (const auto& outcome : outcomes) QZToastView::presentToastWithin(view(), QZToastIconType::none, outcome.message, 1.5);
  });
  autoOnlineWatch_.setPage(self);
  // A held switch is read now; so is the state when none is known yet for this courier.
  if (isAutoOnlineUnconfirmed() || !QZCAutoOnlineActionKind::known()) readAutoOnlineStatus();
}

bool QZPersonelViewController::isAutoOnlineUnconfirmed() const {
  auto hold = autoOnlineWatch_.hold();
  return hold && !hold->action.inFlight;
}

bool QZPersonelViewController::shownAutoOnline() const {
  // While the centre's own switch is out, too: what was asked is no state of the service's until the
  // answer tells it; the page's loading says meanwhile that it is being sent (as the duty button's).
  return QZCAutoOnlineActionKind::known().value_or(false);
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
  QZCAutoOnlineActionKind::ensureRegistered();
  // Kept before it is sent. Nothing is sent while an earlier switch is on its way or its outcome
  // unknown (sent late, it could overtake this one): the switch shows the state the service holds, and
  // the keeper reads it.
  auto begun = autoOnlineWatch_.begin(kQZCAutoOnlineActionKind, "", QZCAutoOnlineActionKind::asked(on));
  switch (begun) {
    case QZCActionKeeper::Begin::held:
      refreshPage();
      return;
    case QZCActionKeeper::Begin::notStored:
      QZToastView::presentToastWithin(view(), QZToastIconType::none, kQZCAutoOnlineNotMadeMessage, 1.5);
      refreshPage();
      return;
    case QZCActionKeeper::Begin::send:
      break;
  }
  // Until the answer the switch stays at the state the service holds (the tap moved it) under the page's
  // loading: nothing looks switched before the service says so. The loading lets touches through: back,
  // the other rows, and a second tap, which sends nothing while this one is out.
  switchLoading_ = os::ui::ProgressHUD::showHUDAddedTo(view(), false);
  if (switchLoading_) switchLoading_->setUserInteractionEnabled(false);
  refreshPage();
  auto self = shared_from_this_as<QZPersonelViewController>();  // held until the reply
  orderService()->switchAutoOnline(on ? "1" : "0", [self, ticket = begun.ticket](os::Result<os::Value> answer) {
    // The answer tells the state the service holds for the courier who switched (its echo), known
    // before the keeper tells the pages the switch is answered, so that they show it; another courier
    // signed in since keeps his own.
    if (answer) {
      const os::Value& data = *answer;
      QZCAutoOnlineActionKind::noteKnown(os::boolValue(data.is_object() ? data.value("auto_online", os::Value()) : os::Value()),
                                         ticket.owner);
    }
    if (auto loading = std::exchange(self->switchLoading_, nullptr)) loading->hide(false);
    // A refusal's or a plain failure's words are kept with the keeper for the courier: said once he sees
    // the centre (under another page too), or by the next centre if this one has gone.
    std::optional<std::string> words = answer ? std::nullopt : message(answer.error());
    QZCActionWatch::sent(ticket, answer ? nullptr : answer.error(), words);
    // Held (it may have been made, or may still be): its row says so while the keeper reads the state,
    // and the watch says its words to a courier who sees the centre. Refused, or never left the phone:
    // nothing was switched, and the switch shows the stored state (its words are the keeper's, told by
    // the centre's watch).
    self->refreshPage();
  });
}

void QZPersonelViewController::readAutoOnlineStatus() {
  if (isAutoOnlineUnconfirmed()) {
    QZCActionWatch::readNow(kQZCAutoOnlineActionKind, "");  // the page follows what it reads
    return;
  }
  std::weak_ptr<QZPersonelViewController> weak = shared_from_this_as<QZPersonelViewController>();
  orderService()->queryAutoOnlineStatus([weak, courier = QZCActionWatch::courier()](
                                            bool success, const os::Value& data, const std::optional<std::string>&) {
    if (!success || !data.is_object() || !data.contains("auto_online")) return;
    QZCAutoOnlineActionKind::noteKnown(os::boolValue(data["auto_online"]), courier);
    if (auto self = weak.lock()) self->refreshPage();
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
  if (row) {
    auto item = std::get<std::shared_ptr<QZActionSheetItem>>(*row);
    if (item && item->isSwitchItem && item->switchItemKey == kQZAutoOnlineStatusKey) {
      // The switch shows what the service holds; its second line, that a switch is being confirmed.
      auto shown = std::make_shared<QZActionSheetItem>(*item);
      shown->switchOn = shownAutoOnline();
      if (auto hold = autoOnlineWatch_.hold(); hold && !hold->action.inFlight) shown->subTitle = hold->words.line;
      item = shown;
    }
    cell->setItem(item);
  }
  return cell;
}

std::optional<double> QZPersonelViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  auto row = viewModel_->dataAtRow(indexPath.row);
  if (!row) return 0.0;
  if (std::holds_alternative<std::shared_ptr<QZPostmanDisplayInfo>>(*row)) return QZPersonalTopCell::cellHeight();
  return QZActionSheetViewCell::cellHight(*std::get<std::shared_ptr<QZActionSheetItem>>(*row));
}
