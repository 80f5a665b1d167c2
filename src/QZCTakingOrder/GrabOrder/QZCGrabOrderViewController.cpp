#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"

#include <algorithm>

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Push/QZLocalNotification.h"
#include "QZCUser/Skein/QZSkein.h"
#include "QZCUser/Voice/QZVoiceAlertManager.h"
#include "base/QZXError.h"
#include "base/QZXLog.h"
#include "os/foundation/Format.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Refresh.h"
#include "ui/QZToastView.h"
#include "ui/QZAutolayoutHelpers.h"
#include "ui/QZXColorCategory.h"

namespace {

using namespace os::ui;

// An order id of a row as decimal text; absent when the task had none.
std::optional<std::string> orderIdText(const os::Value& id) {
  if (id.is_number_integer()) return std::to_string(id.get<long long>());
  if (id.is_number()) return os::format("%.0f", id.get<double>());
  if (id.is_string() && !id.get<std::string>().empty()) return id.get<std::string>();
  return std::nullopt;
}

// What a grab of the row asks, as the keeper keeps it.
QZCGrabAsked askedGrab(const QZCGrabOrderCellViewModel& row) {
  QZCGrabAsked grab;
  if (row.orderIds().is_array()) {
    for (const auto& id : row.orderIds()) {
      if (auto text = orderIdText(id)) grab.orderIds.push_back(*text);
    }
  }
  grab.tasks = row.receiverAddresses().size();
  return grab;
}

}  // namespace

QZCGrabOrderViewController::QZCGrabOrderViewController()
    : QZCGrabOrderViewController(QZCGrabOrderViewModel::emptyViewModel()) {}

QZCGrabOrderViewController::QZCGrabOrderViewController(std::shared_ptr<QZCGrabOrderViewModel> viewModel)
    : viewModel_(std::move(viewModel)) {
  setTitle(std::string("等待抢单"));
  setEdgesForExtendedLayout(RectEdges{});
}

QZCGrabOrderViewController::~QZCGrabOrderViewController() {
  // The push service holds observers weakly and drops gone ones; the notification centre is told.
  if (foregroundObserver_) os::NotificationCenter::defaultCenter().removeObserver(foregroundObserver_);
}

std::weak_ptr<QZCGrabOrderViewController> QZCGrabOrderViewController::weakSelf() {
  return shared_from_this_as<QZCGrabOrderViewController>();
}

std::shared_ptr<QZXApplyOrderConfirmMaskView> QZCGrabOrderViewController::applyOrderConfirmView() {
  if (!applyOrderConfirmView_) {
    applyOrderConfirmView_ = QZNibLoadView::make<QZXApplyOrderConfirmMaskView>();
    applyOrderConfirmView_->setDelegate(
        std::static_pointer_cast<QZXApplyOrderConfirmMaskViewDelegate>(shared_from_this_as<QZCGrabOrderViewController>()));
  }
  return applyOrderConfirmView_;
}

std::shared_ptr<QZCEmptyResultView> QZCGrabOrderViewController::emptyResultView() {
  if (!emptyResultView_) {
    emptyResultView_ = QZCEmptyResultView::create(0);
    emptyResultView_->setFrame(Rect(0, 0, viewFrame().width(), viewFrame().height()));
    emptyResultView_->setHidden(true);
  }
  return emptyResultView_;
}

// ------------------------------------------------------------------------------------ set-up

void QZCGrabOrderViewController::viewDidLoad() {
  QZCGrabOrderDutyViewController::viewDidLoad();
  view()->setFrame(viewFrame());
  view()->setBackgroundColor(qzx_colorWithRGB(0xF4F4F4));
  configureData();
  setupTableView();
  setUpDutyViews();
  if (auto table = tableView()) table->addSubview(emptyResultView());
  preLoadHelpCenterPage();
  QZCGrabActionKind::ensureRegistered();
  auto weak = weakSelf();
  grabWatch_.onChange([this](const QZCActionWatch::Change& change) { grabKeeperChanged(change); });
  grabWatch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) { tellGrabOutcomes(outcomes); });
  // A held grab's words ("抢单结果确认中，请稍候"), as the list's toasts: said by the watch when a tap finds
  // one held and when this list's own grab is still held after the read that follows its lost answer;
  // taken down once it is no longer being confirmed.
  grabWatch_.sayHoldsAsToasts(view(), 1.5);
  requestGrabOrdersData();
  grabWatch_.setPage(weak.lock());
  // Grabs kept from before (a relaunch) are being read by the keeper: their rows say so, and so does a
  // message once the list is seen; outcomes settled while no list was there are told after it.
  grabWatch_.sayKeptHoldsWhenSeen();
  judgeWorkStatus();
  foregroundObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
      kApplicationWillEnterForegroundNotification, {}, [weak](const os::Notification&) {
        if (auto self = weak.lock()) self->refreshDataAfterEnterForeground();
      });
}

void QZCGrabOrderViewController::viewWillAppear(bool animated) {
  QZCGrabOrderDutyViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kQZCGrabListPageName);
}

void QZCGrabOrderViewController::configureData() {
  operationInProgress_ = false;
  if (!observingPushes_) {
    QZCPushService::sharedInstance().addMessageObserver(
        std::static_pointer_cast<QZCMessageHandler>(shared_from_this_as<QZCGrabOrderViewController>()));
    observingPushes_ = true;
  }
}

void QZCGrabOrderViewController::setupTableView() {
  auto table = std::make_shared<TableView>(view()->bounds(), TableViewStyle::plain);
  table->setShowsHorizontalScrollIndicator(false);
  table->setShowsVerticalScrollIndicator(false);
  table->setAllowsSelection(false);
  table->setBounces(true);
  table->setSeparatorStyle(TableViewCellSeparatorStyle::none);
  auto self = shared_from_this_as<QZCGrabOrderViewController>();
  table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  table->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  table->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  table->setKeyboardDismissMode(ScrollViewKeyboardDismissMode::onDrag);
  table->setTableFooterView(std::make_shared<View>());
  view()->addSubview(table);
  QZAutolayoutHelpers::layoutView(table, view());
  tableView_ = table;

  auto weak = weakSelf();
  auto header = RefreshHeader::create([weak] {
    auto s = weak.lock();
    if (!s) return;
    s->requestGrabOrdersData();
    s->judgeWorkStatus();  // the courier's pull asks for the duty state the server holds too
  });
  header->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  setRefreshHeader(table, header);
  // The list is never paged: the footer says so from the start and stays so.
  auto footer = RefreshFooter::create([] {});
  setRefreshFooter(table, footer);
  footer->endRefreshingWithNoMoreData();
}

void QZCGrabOrderViewController::refreshUI() {
  if (auto table = tableView()) table->reloadData();
}

void QZCGrabOrderViewController::refreshDataAfterEnterForeground() {
  if (auto table = tableView()) {
    if (auto header = refreshHeader(*table)) header->beginRefreshing();
  }
}

// ------------------------------------------------------------------------------------ loading

void QZCGrabOrderViewController::requestGrabOrdersData() { loadGrabOrders(false, nullptr); }

void QZCGrabOrderViewController::loadGrabOrders(bool quiet,
                                                std::function<void(std::shared_ptr<QZCGrabOrderViewModel>)> then) {
  auto endRefreshing = [](const std::shared_ptr<TableView>& table) {
    if (!table) return;
    if (auto header = refreshHeader(*table)) header->endRefreshing();
  };
  if (viewModel_->isMock()) {
    QZLogWarn("用了Mock对象: %@", viewModel_->description());
    endRefreshing(tableView());
    if (then) then(nullptr);
    return;
  }
  std::uint64_t generation = ++loadsStarted_;
  auto weak = weakSelf();
  viewModel_->queryAvailableOrdersWithSuccess(
      [weak, generation, endRefreshing, then](std::shared_ptr<QZCGrabOrderViewModel> list) {
        auto self = weak.lock();
        if (!self) return;
        QZLogInfo("刷新抢单列表成功. count = %lu", static_cast<unsigned long>(list->count()));
        endRefreshing(self->tableView());
        // A newer load has already put its list on screen: this older one is out of date.
        if (generation >= self->listGeneration_) {
          self->listGeneration_ = generation;
          self->viewModel_ = list;
          self->emptyResultView()->setHidden(list->count() > 0);
          self->refreshUI();
        }
        self->confirmDutyIfUnconfirmed();  // the server answers again
        if (then) then(list);
      },
      [weak, generation, endRefreshing, quiet, then](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        endRefreshing(self->tableView());
        if (generation >= self->listGeneration_ && !quiet) {
          self->showFailedToastWithMessage(message(error).value_or(""));
          // The previous rows stay behind the placeholder until the next load succeeds.
          self->emptyResultView()->setHidden(false);
        }
        if (then) then(nullptr);
      });
}

// ------------------------------------------------------------------------------------ grabbing

std::shared_ptr<QZCGrabOrderCellViewModel> QZCGrabOrderViewController::rowAt(long index) const {
  const auto& rows = viewModel_->orders();
  if (!rows || index < 0 || index >= static_cast<long>(rows->size())) return nullptr;
  return (*rows)[static_cast<std::size_t>(index)];
}

void QZCGrabOrderViewController::tableViewCellDidPressGrabButton(QZCGrabOrderTableViewCell& cell, os::ui::Button&) {
  auto table = tableView();
  if (!table) return;
  auto indexPath = table->indexPathForCell(cell);
  if (!indexPath) return;
  auto row = rowAt(indexPath->row);
  if (!row) return;
  QZLogInfo("Grab button pressed. groupId = %@", row->groupId());
  grabOrder(row);
}

void QZCGrabOrderViewController::grabOrder(const std::shared_ptr<QZCGrabOrderCellViewModel>& row) {
  if (holdUnconfirmedGroup(*row)) return;
  auto window = row->bookingOrder();
  if (window && window->carryOutTimeInterval() > kQZCGrabWithoutConfirmInterval) {
    confirmToGrabOrder(row);
    return;
  }
  auto mask = applyOrderConfirmView();
  mask->setConfirmApplyOrder(false);
  mask->setFrame(view()->bounds());
  view()->addSubview(mask);
  view()->bringSubviewToFront(mask);
  mask->startTimer();
  mask->setViewModel(row);
}

void QZCGrabOrderViewController::confirmMaskViewDidPressCofirmButton(QZXApplyOrderConfirmMaskView& maskView,
                                                                     os::ui::Button&) {
  maskView.stopTimer();
  if (auto row = maskView.viewModel()) confirmToGrabOrder(row);
}

void QZCGrabOrderViewController::confirmToGrabOrder(const std::shared_ptr<QZCGrabOrderCellViewModel>& row) {
  QZSkein::eventHit(std::string(kQZCGrabListPageName), std::string("grab"));
  auto mask = applyOrderConfirmView();
  mask->setConfirmApplyOrder(false);
  mask->removeFromSuperview();
  if (operationInProgress_ || !row) return;
  if (holdUnconfirmedGroup(*row)) return;
  QZCGrabActionKind::ensureRegistered();
  std::string groupId = row->groupId().value_or("");
  QZCGrabAsked asked = askedGrab(*row);
  // Kept before it is sent: an app killed while the grab is out still holds it at the next start.
  auto begun = grabWatch_.begin(kQZCGrabActionKind, groupId, asked.value());
  switch (begun) {
    case QZCActionKeeper::Begin::held:  // out from another list of the same courier: its answer tells (the watch says so)
      return;
    case QZCActionKeeper::Begin::notStored:
      showFailedToastWithMessage(kQZCGrabNotMadeMessage);
      return;
    case QZCActionKeeper::Begin::send:
      break;
  }
  operationInProgress_ = true;
  startLoadingIndicator();
  auto profile = QZCAuthService::sharedInstance().userInfo();
  auto weak = weakSelf();
  row->grabOrderWithCpCode(
      profile ? profile->cpCode : std::nullopt,
      [weak, ticket = begun.ticket](const os::Value&) {
        // Answered: its words go to the keeper for the courier, whatever became of this page; the
        // teller says them and opens the pick-up page where he is (this list's watch while it is there,
        // else the next list he sees, after a sign-out too). The pages listing his orders read them again.
        if (auto self = weak.lock()) {
          self->hideLoadingIndicator();
          self->operationInProgress_ = false;
        }
        QZCActionWatch::sent(ticket, nullptr, std::string(kQZCGrabMadeMessage));
      },
      [weak, groupId, ticket = begun.ticket](const os::ErrorRef& error) {
        // Without the server's answer, after the request may have reached it, the grab may have been
        // made, or may still be; and "taken" may be his own grab from his other phone: the keeper holds
        // it, also when the page has gone, and the server's state decides (the loading indicator stays
        // until its first read has come back). A refusal, or a grab that never left the phone, is a plain
        // failure: nothing is held, the courier taps again.
        auto self = weak.lock();
        // A refusal's or a plain failure's words are kept with the keeper for the courier: said by the
        // list once he sees it, or by the next list if this one has gone.
        auto fate = QZCActionWatch::sent(ticket, error, message(error));
        if (!self) return;
        // (Held for a courier who has signed out since: his next sign-in reads it; this page just ends.)
        if (fate == QZCActionKeeper::Fate::held && self->isGrabUnconfirmed(groupId)) {
          // Its first read has come back (one that started at the hold is still on its way while it
          // reads): the row is ready again, or held still (the watch says so then).
          self->grabWatch_.waitForRead(kQZCGrabActionKind, groupId, [weak](const QZCActionWatch::ReadEnd&) {
            auto self = weak.lock();
            if (!self) return;
            self->hideLoadingIndicator();
            self->operationInProgress_ = false;
          });
          self->refreshUI();
          return;
        }
        self->hideLoadingIndicator();
        self->operationInProgress_ = false;
        // The group may be gone: the list is read again.
        self->requestGrabOrdersData();
      });
}

bool QZCGrabOrderViewController::isGrabUnconfirmed(const std::string& groupId) const {
  auto hold = grabWatch_.hold(groupId);
  return hold && !hold->action.inFlight;
}

bool QZCGrabOrderViewController::holdUnconfirmedGroup(const QZCGrabOrderCellViewModel& row) {
  if (!row.groupId() || !isGrabUnconfirmed(*row.groupId())) return false;
  return grabWatch_.tapFindsHeld(kQZCGrabActionKind, *row.groupId());
}

void QZCGrabOrderViewController::grabKeeperChanged(const QZCActionWatch::Change& change) {
  if (const auto* read = change.readAs<QZCGrabStateRead>(); read && read->list) adoptList(read->list);
  // A grab made opens its pick-up page over whatever page is on top, which says so itself; any other
  // outcome is said once the list is seen (the watch's rule).
  if (change.settled() && change.told && change.outcome == QZCActionKeeper::kDoneOutcome) grabWatch_.tellNow();
  refreshUI();  // the rows' buttons follow
}

void QZCGrabOrderViewController::tellGrabOutcomes(const std::vector<QZCActionOutcome>& outcomes) {
  // Every one, in the order they settled (the toasts show each in turn); the first grab made opens its
  // pick-up page.
  bool opened = false;
  for (const auto& outcome : outcomes) {
    if (outcome.outcome != QZCActionKeeper::kDoneOutcome) {
      tellFailure(outcome.message);
      continue;
    }
    if (opened) {
      QZToastView::presentOwnToastWithin(view(), QZToastIconType::success, outcome.message, 2,
                                         QZCActionWatch::owedTo(outcome));
      continue;
    }
    opened = true;
    grabSucceeded(outcome);
  }
  if (opened) requestGrabOrdersData();
}

void QZCGrabOrderViewController::adoptList(std::shared_ptr<QZCGrabOrderViewModel> list) {
  if (viewModel_->isMock() || !list) return;
  // The newest reply: a load started before it is out of date when it comes.
  listGeneration_ = ++loadsStarted_;
  viewModel_ = std::move(list);
  emptyResultView()->setHidden(viewModel_->count() > 0);
  refreshUI();
}

void QZCGrabOrderViewController::tellFailure(const std::string& text) {
  whenOnScreen([this, text] { showFailedToastWithMessage(text); });
}

void QZCGrabOrderViewController::grabSucceeded(const QZCActionOutcome& outcome) {
  QZCGrabAsked grab = QZCGrabAsked::from(outcome.asked);
  std::optional<std::string> orderId;
  if (!grab.orderIds.empty()) orderId = grab.orderIds.front();
  const std::string& words = outcome.message;
  if (grab.tasks == 1) {
    // An order without an id cannot be opened: the courier finds it under his orders instead.
    if (orderId) {
      // The pick-up page says the grab itself (its alert over it). Each grab made is a toast of its own:
      // two told while the list is covered wait there as two, never folded into one. One still waiting
      // (behind another toast as the page came over the list) when the page's alert has been in sight is
      // taken out of its line: the alert told the grab. It stays for a page left before its alert came,
      // and the keeper keeps the grab until one of them has been seen. Shown at once, with the pick-up
      // page coming over it, the grab is told: he meets its page.
      auto toast = QZToastView::presentOwnToastWithin(view(), QZToastIconType::success, words, 2,
                                                      QZCActionWatch::owedTo(outcome));
      auto page = std::make_shared<QZSenderOrderViewController>();
      if (toast && toast->isWaiting()) {
        std::weak_ptr<QZToastView> waiting = toast;
        page->setOnGrabbedAlertShown([waiting, outcome] {
          if (auto t = waiting.lock(); t && t->isWaiting()) t->dismissToast();
          QZCActionWatch::seenElsewhere(outcome);
        });
      } else {
        QZCActionWatch::seenElsewhere(outcome);
      }
      page->setIsGetOrder(true);
      page->setOrderId(orderId);
      if (auto nav = navigationController()) nav->pushViewController(page, true);
      return;
    }
  }
  auto parent = parentViewController();
  if (auto home = std::dynamic_pointer_cast<QZCTakingOrderTabSwitching>(parent)) {
    home->setSelectionState(1);
    // The list's tab has gone from the screen: the words are said over the tabs, where he now is.
    QZToastView::presentOwnToastWithin(parent->view(), QZToastIconType::success, words, 2, QZCActionWatch::owedTo(outcome));
    return;
  }
  QZToastView::presentOwnToastWithin(view(), QZToastIconType::success, words, 2, QZCActionWatch::owedTo(outcome));
}

// ------------------------------------------------------------------------------------ pushes

void QZCGrabOrderViewController::onReceiveMessage(const os::Value& message, long long type) {
  if (Application::sharedApplication().applicationState() == ApplicationState::active) playAudio(type, message);
  requestGrabOrdersData();
}

void QZCGrabOrderViewController::onPushChannelRestored() { requestGrabOrdersData(); }

void QZCGrabOrderViewController::playAudio(long long type, const os::Value& message) {
  const char* prompt = nullptr;
  switch (type) {
    case QZCMessageTypeNewOrder:
      prompt = "new_order";
      break;
    case QZCMessageTypeDispatchedOrder:
      prompt = "company_order";
      break;
    case QZCMessageTypeAppendedOrder:
      prompt = "appending_order";
      break;
    case 17:
      if (os::boolValue(os::valueForKey(message, "cancel_type"))) prompt = "cancel_order";
      break;
    default:
      break;
  }
  if (prompt) QZVoiceAlertManager::sharedInstance().playVoiceMessage(prompt);
}

std::optional<std::pair<std::optional<std::string>, os::Value>> QZCGrabOrderViewController::localNotificationFor(
    const os::Value& message, long long msgType) {
  std::optional<std::string> text;
  os::Value orderId, taskId;
  std::string groupId = os::optionalString(message, "task_group_id").value_or("");
  switch (msgType) {
    case 10:
    case 11:
    case 12: {
      const os::Value& tasks = os::valueForKey(os::valueForKey(message, "task_list"), "task_dto");
      if (tasks.is_array() && !tasks.empty()) {
        auto task = QZXJSONModel::modelWithJSON<QZCGrabOrderTaskListTrellisModel>(tasks[0]);
        if (task) {
          std::optional<std::string> package = task->packageType;
          if (package == "其他") package = "包裹";
          text = os::format(msgType == 10 ? "%@需要寄%@，请快速响应。" : "[公司派单]%@需要寄%@，请快速响应。",
                            task->senderUserName, package);
          if (task->orderId) orderId = *task->orderId;
          if (task->taskId) taskId = *task->taskId;
        }
      }
      break;
    }
    case 17:
      if (os::boolValue(os::valueForKey(message, "cancel_type"))) {
        text = os::format("%@取消了寄件订单。", os::optionalString(message, "cancel_user_name"));
      }
      orderId = os::valueForKey(message, "order_id");
      taskId = os::valueForKey(message, "task_id");
      break;
    case 18: {
      const os::Value& info = os::valueForKey(message, "task_info");
      double paid = os::doubleValue(os::valueForKey(info, "real_price")) + os::doubleValue(os::valueForKey(info, "added_price"));
      text = os::format("%@支付了寄件订单，支付金额为%.02f元。", os::optionalString(info, "sender_user_name"), paid);
      orderId = os::valueForKey(info, "order_id");
      taskId = os::valueForKey(info, "task_id");
      groupId = "";
      break;
    }
    default:
      return std::nullopt;
  }
  os::Value userInfo = {{"QZOrderStatusChangeType", msgType},
                        {"orderId", orderId.is_null() ? os::Value(0) : orderId},
                        {"status", 0},
                        {"taskGroupId", groupId},
                        {"taskId", taskId.is_null() ? os::Value(0) : taskId}};
  return std::make_pair(text, userInfo);
}

void QZCGrabOrderViewController::sendLocalNotification(const os::Value& message, long long msgType) {
  if (auto notice = localNotificationFor(message, msgType)) {
    QZLocalNotification::sharedInstance().sendLocalNotification(notice->first, notice->second);
  }
}

// ------------------------------------------------------------------------------------ table

long QZCGrabOrderViewController::tableViewNumberOfRowsInSection(TableView&, long) {
  return static_cast<long>(viewModel_->count());
}

TableViewCellRef QZCGrabOrderViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                            const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<QZCGrabOrderTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kQZCGrabOrderTableViewCellIdentifier));
  if (!cell) {
    cell = QZCGrabOrderTableViewCell::initWithStyle(TableViewCellStyle::defaultStyle, kQZCGrabOrderTableViewCellIdentifier);
  }
  configureCell(*cell, indexPath);
  return cell;
}

std::optional<double> QZCGrabOrderViewController::tableViewHeightForRowAtIndexPath(TableView& tableView,
                                                                                  const IndexPath& indexPath) {
  auto row = rowAt(indexPath.row);
  return row ? QZCGrabOrderTableViewCell::heightForViewModel(*row, tableView.bounds().width()) : 0.0;
}

void QZCGrabOrderViewController::configureCell(QZCGrabOrderTableViewCell& cell, const IndexPath& indexPath) {
  auto row = rowAt(indexPath.row);
  if (!row) return;
  cell.setDelegate(std::static_pointer_cast<QZCGrabOrderTableViewCellDelegate>(
      shared_from_this_as<QZCGrabOrderViewController>()));
  auto table = tableView();
  cell.configureWithViewModel(*row, table ? table->bounds().width() : 0);
  if (row->groupId() && isGrabUnconfirmed(*row->groupId())) cell.grabLabel->setText(grabWatch_.hold(*row->groupId())->words.title);
}
