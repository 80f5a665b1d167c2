/*
 * Runs a paged order list whose two arrays, pending groups and handled orders, are the single
 * source for the table's sections, rows, heights and taps. Pulls, certain pushes and settled
 * actions all go through one restart, which empties the arrays and asks for the first page; the
 * footer asks for the next page with the stored cursor. A reply is applied only if its generation
 * is still the latest, then the table is reloaded and the watches are told of the read. Between
 * loads, a repeating timer refreshes the visible badges and the watch updates the hold words in
 * place.
 */
#include "QZCTakingOrder/MyOrder/QZCMyOrderListViewController.h"

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabActionKind.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderCell.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderGroupHeaderCell.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXError.h"
#include "os/foundation/NotificationCenter.h"
#include "os/ui/Font.h"
#include "os/ui/NavigationController.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Refresh.h"
#include "ui/QZToastView.h"

namespace {

using os::ui::IndexPath;

// A reload empties the list and goes back to the first page, so a type not named here leaves the
// rows and the cursor as they are.
bool reloadsOnPush(long long type) {
  switch (type) {
    case QZCMessageTypeDispatchedOrder:
    case QZCMessageTypeAppendedOrder:
    case QZCMessageTypeCancelledOrder:
    case QZCMessageTypePaidOrder:
    case QZCMessageTypeChangedOrder:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Two watches split the kinds because they are wired differently in viewDidLoad: watch_ gets
// change, reload and telling callbacks and a page, while grabs_ gets a reload callback alone.
QZCMyOrderListViewController::QZCMyOrderListViewController()
    : watch_({kQZCTakePackageKind, kQZCWaybillKind, kQZCCancelKind}), grabs_({kQZCGrabActionKind}) {}

// Gives nothing both for an order without an id and for one without a hold; the row takes that as
// the sign to show the order's own status again.
std::optional<std::string> QZCMyOrderListViewController::holdLineOf(const std::optional<std::string>& orderId) const {
  auto hold = orderId ? watch_.hold(*orderId) : std::nullopt;
  if (!hold) return std::nullopt;
  return hold->words.line;
}

QZCMyOrderListViewController::~QZCMyOrderListViewController() {
  // The timer holds the screen weakly; it stops with it. Push and notification observations are weak
  // and end with the screen, but are taken off at once so nothing is left in the lists.
  if (updateTimer_) updateTimer_->invalidate();
  os::NotificationCenter::defaultCenter().removeObserver(this);
}

void QZCMyOrderListViewController::viewDidLoad() {
  QZInternalBaseViewController::viewDidLoad();
  setTitle("我的订单");
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  myOrderService_ = std::make_shared<QZCMyOrderService>();
  // shared_from_this needs an owning shared_ptr, which does not exist yet in the constructor, so
  // observers, table delegate and callbacks are wired here.
  auto self = shared_from_this_as<QZCMyOrderListViewController>();
  QZCPushService::sharedInstance().addMessageObserver(self);

  view()->setFrame(viewFrame_);
  tableView_ = std::make_shared<os::ui::TableView>(os::ui::Rect{0, 0, viewFrame_.size.width, viewFrame_.size.height},
                                                   os::ui::TableViewStyle::grouped);
  tableView_->setAutoresizingMask(os::ui::Autoresizing::flexibleWidth | os::ui::Autoresizing::flexibleHeight);
  tableView_->setSeparatorStyle(os::ui::TableViewCellSeparatorStyle::singleLine);
  tableView_->setBackgroundColor(os::ui::Color::rgb(0xF2F2F2));
  tableView_->registerClass<QZCMyOrderCell>(QZCMyOrderCell::kReuseIdentifier);
  tableView_->registerClass<QZCMyOrderGroupHeaderCell>(QZCMyOrderGroupHeaderCell::kReuseIdentifier);
  tableView_->setDataSource(self);
  tableView_->setDelegate(self);
  view()->addSubview(tableView_);

  emptyResultView_ = QZCEmptyResultView::create(1);
  emptyResultView_->setFrame({0, 0, viewFrame_.size.width, viewFrame_.size.height});
  // Starts hidden, since nothing is known of his orders before the first reply; a successful read
  // decides through updateEmptyView.
  emptyResultView_->setHidden(true);
  tableView_->addSubview(emptyResultView_);

  // The screen owns the table and the table keeps these closures, so a strong pointer in them
  // would form a cycle and the screen would never be destroyed.
  std::weak_ptr<QZCMyOrderListViewController> weak = self;
  os::ui::setRefreshFooter(tableView_, os::ui::RefreshFooter::create([weak] {
                             if (auto s = weak.lock()) s->pullUpRequestOrderListData();
                           }));
  os::ui::setRefreshHeader(tableView_, os::ui::RefreshHeader::create([weak] {
                             auto s = weak.lock();
                             if (!s) return;
                             s->pullDownRefreshOrderListData();
                             // Progress shows in the HUD, not in the header.
                             os::ui::refreshHeader(*s->tableView_)->endRefreshing();
                           }));

  pullDownRefreshOrderListData();
  QZCTakingOrderRegisterOrderActionKinds();
  QZCGrabActionKind::ensureRegistered();
  // The rows of an order follow its kept action; once an action of his orders settles (a grab, a take
  // package, a waybill number, a cancellation, answered in time or settled by a read) the list is read
  // again, and what became of an order action nobody told yet is told once the list is seen. (A grab's
  // outcome is the grab list's to tell.)
  watch_.onChange([this](const QZCActionWatch::Change& change) { showHoldOf(change.subject); });
  watch_.setReload([this] { pullDownRefreshOrderListData(); });
  grabs_.setReload([this] { pullDownRefreshOrderListData(); });
  // One toast, a line an outcome, settling them by its own sight (gone with the list within its second,
  // they are told again).
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
    std::string words;
    for (const auto& outcome : outcomes) words += (words.empty() ? "" : "\n") + outcome.message;
    QZToastView::presentOwnToastWithin(view(), QZToastIconType::none, words, 2, QZCActionWatch::owedTo(outcomes));
  });
  // Every read of the list puts up its HUD over the page: words said under it would be gone before it.
  // They are said once the list (or the words of its failure) has gone.
  watch_.setTellWhen([this] { return !loading_; });
  // The page is handed over last, when the change, reload and telling callbacks are already in
  // place.
  watch_.setPage(self);
}

// Changes only the cells on screen and needs no reload; a row scrolled in later asks for its hold
// line when its cell is filled. Group head rows have no order pointer and are skipped, as are
// orders without an id. An absent title is passed on too, which ends the hold words.
void QZCMyOrderListViewController::showHoldOf(const std::string& orderId) {
  if (!tableView_ || orderId.empty()) return;
  std::optional<std::string> title = holdLineOf(orderId);
  for (const auto& indexPath : tableView_->indexPathsForVisibleRows()) {
    const QZCMyOrder* order = orderPointer(indexPath);
    if (!order || order->orderId != orderId) continue;
    if (auto cell = std::dynamic_pointer_cast<QZCMyOrderCell>(tableView_->cellForRowAtIndexPath(indexPath))) {
      cell->setHoldTitle(title);
    }
  }
}

void QZCMyOrderListViewController::viewWillAppear(bool animated) {
  QZInternalBaseViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kPageName);
}

void QZCMyOrderListViewController::viewDidAppear(bool animated) {
  QZInternalBaseViewController::viewDidAppear(animated);
  // Must be set before the start call, which does nothing while the screen is not shown.
  shown_ = true;
  startUpdateTimerIfNeeded();
}

void QZCMyOrderListViewController::viewDidDisappear(bool animated) {
  QZInternalBaseViewController::viewDidDisappear(animated);
  // Cleared so that a cell filled while the screen is away, for instance after a push reload, does
  // not start the timer again.
  shown_ = false;
  stopUpdateTimer();
}

// ------------------------------------------------------------------------------------------ loading

void QZCMyOrderListViewController::pullDownRefreshOrderListData() {
  // Cursor and arrays are reset together: pages are appended, so keeping the old rows while asking
  // from 1 would list orders twice. The table is reloaded at once because its section and row
  // counts come from the emptied arrays. A footer left at "no more data" is reset, as the new run
  // may have further pages.
  nextStartId_ = 1;
  unCompleteOrderArray_.clear();
  completeOrderArray_.clear();
  if (tableView_) {
    if (auto footer = os::ui::refreshFooter(*tableView_); footer && footer->state() == os::ui::RefreshState::noMoreData) {
      footer->resetNoMoreData();
    }
    tableView_->reloadData();
  }
  pullUpRequestOrderListData();
}

std::shared_ptr<QZCMyOrderListViewController> QZCMyOrderListViewController::ownerOfReply(
    const std::weak_ptr<QZCMyOrderListViewController>& weak, uint64_t generation) {
  auto self = weak.lock();
  if (!self) return nullptr;
  // If load 4 is still out when a push starts load 5, the reply of 4 is counted and dropped here.
  // It touches neither loading_ nor the HUD, which by then belong to load 5.
  if (generation != self->loadGeneration_) {
    ++self->droppedReplies_;
    return nullptr;
  }
  return self;
}

void QZCMyOrderListViewController::pullUpRequestOrderListData() {
  if (!myOrderService_) return;  // before the view has loaded there is nothing to fill
  // Each call supersedes the load before it, a next-page load included, so at most one reply can
  // change the arrays.
  uint64_t generation = ++loadGeneration_;
  // Raised before the old HUD is hidden: should that HUD's completion block run now, the tellWhen
  // condition already holds the words back. Hiding first also clears a failure text still standing
  // from the last load, so HUDs do not pile up.
  loading_ = true;
  os::ui::ProgressHUD::hideHUDForView(*view(), false);
  os::ui::ProgressHUD::showHUDAddedTo(view(), true);
  std::weak_ptr<QZCMyOrderListViewController> weak = shared_from_this_as<QZCMyOrderListViewController>();
  myOrderService_->getMyOrderList(
      nextStartId_, kPageSize,
      [weak, generation](bool isEnd, int64_t nextStartId, std::vector<QZCMyOrderListModel> unComplete,
                         std::vector<QZCMyOrder> complete) {
        auto self = ownerOfReply(weak, generation);
        if (!self) return;
        // Lowered before tellUntold below, because the tellWhen condition reads it and would
        // otherwise refuse.
        self->loading_ = false;
        os::ui::ProgressHUD::hideHUDForView(*self->view(), true);
        if (auto footer = os::ui::refreshFooter(*self->tableView_)) {
          if (isEnd) {
            footer->endRefreshingWithNoMoreData();
          } else {
            if (footer->state() == os::ui::RefreshState::noMoreData) footer->resetNoMoreData();
            footer->endRefreshing();
          }
        }
        // The page is added behind what is there; a restart has already emptied both arrays. New
        // pending groups therefore push the handled sections down, and the full table reload that
        // follows brings the index paths back in line.
        for (auto& g : unComplete) self->unCompleteOrderArray_.push_back(std::move(g));
        for (auto& o : complete) self->completeOrderArray_.push_back(std::move(o));
        self->nextStartId_ = nextStartId;
        self->updateEmptyView();
        self->tableView_->reloadData();
        // Both watches hear of the read only after the arrays and the table hold the new state;
        // telling comes last.
        self->watch_.stateRead();
        self->grabs_.stateRead();
        self->watch_.tellUntold();
      },
      [weak, generation](const os::ErrorRef& error) {
        auto self = ownerOfReply(weak, generation);
        if (!self) return;
        self->loading_ = false;
        auto hud = os::ui::ProgressHUD::HUDForView(*self->view());
        // The loading HUD is turned into the message where it still stands; a new one is put up
        // otherwise. A missing error leaves the text absent.
        if (!hud) hud = os::ui::ProgressHUD::showHUDAddedTo(self->view(), true);
        hud->setMode(os::ui::ProgressHUDMode::text);
        hud->setLabelText(error ? message(*error) : std::nullopt);
        // Untold outcomes wait for the message to go, three seconds on, and the weak pointer
        // covers a screen closed in the meantime.
        hud->setCompletionBlock([weak] {
          if (auto self = weak.lock()) self->watch_.tellUntold();
        });
        hud->hide(true, 3);
        // The lists and the cursor stay; the footer goes back to idle so the courier can try again.
        if (auto footer = os::ui::refreshFooter(*self->tableView_); footer && footer->isRefreshing()) {
          footer->endRefreshing();
        }
        // A read that failed says nothing of his orders: a list emptied for it (a pull-down) does not
        // claim "当前没有订单" while the service may hold some; the HUD says why it is empty.
        self->emptyResultView_->setHidden(true);
      });
}

void QZCMyOrderListViewController::updateEmptyView() {
  emptyResultView_->setHidden(!(unCompleteOrderArray_.empty() && completeOrderArray_.empty()));
}

void QZCMyOrderListViewController::onReceiveMessage(const os::Value&, long long type) {
  if (reloadsOnPush(type)) pullDownRefreshOrderListData();
}

// -------------------------------------------------------------------------------------------- table

long QZCMyOrderListViewController::numberOfSectionsInTableView(os::ui::TableView&) {
  // Sections 0 to pendingCount() - 1 are groups and the rest handled orders, so with 2 groups and
  // 3 handled orders section 2 is the first handled one. Any change to the arrays needs a table
  // reload to keep this count true.
  return pendingCount() + static_cast<long>(completeOrderArray_.size());
}

long QZCMyOrderListViewController::tableViewNumberOfRowsInSection(os::ui::TableView&, long section) {
  if (section < pendingCount()) {
    size_t n = unCompleteOrderArray_[section].myOrders.size();
    // A group of 3 orders gives 4 rows, a single order 1 row without a head, and an empty group
    // none.
    return n >= 2 ? static_cast<long>(n) + 1 : static_cast<long>(n);
  }
  return 1;
}

bool QZCMyOrderListViewController::isGroupHeadRow(const IndexPath& indexPath) const {
  // The section test comes first because it keeps a handled section's number from indexing the
  // pending array.
  return indexPath.section < pendingCount() && indexPath.row == 0 &&
         unCompleteOrderArray_[indexPath.section].myOrders.size() >= 2;
}

// Maps a path to its order, or to null for a head row or a path outside the arrays. In a group of
// 3, row 0 gives index -1 and so null, while row 2 gives orders[1]; with 2 groups, section 4 is
// handled order 2. The pointer goes into the arrays and is good only until they change, so it must
// not be kept across a load.
const QZCMyOrder* QZCMyOrderListViewController::orderPointer(const IndexPath& indexPath) const {
  if (indexPath.section < 0) return nullptr;
  if (indexPath.section < pendingCount()) {
    const auto& orders = unCompleteOrderArray_[indexPath.section].myOrders;
    if (orders.size() == 1) return &orders[0];
    long index = indexPath.row - 1;
    if (index >= 0 && index < static_cast<long>(orders.size())) return &orders[index];
    return nullptr;
  }
  long handled = indexPath.section - pendingCount();
  if (handled < static_cast<long>(completeOrderArray_.size())) return &completeOrderArray_[handled];
  return nullptr;
}

QZCMyOrder QZCMyOrderListViewController::orderAtIndexPath(const IndexPath& indexPath) const {
  const QZCMyOrder* order = orderPointer(indexPath);
  return order ? *order : QZCMyOrder();
}

os::ui::TableViewCellRef QZCMyOrderListViewController::tableViewCellForRowAtIndexPath(os::ui::TableView& t,
                                                                                     const IndexPath& indexPath) {
  // Remembers the visible paths for the badge timer, which works from this list and not from the
  // table.
  showCellArray_ = t.indexPathsForVisibleRows();
  startUpdateTimerIfNeeded();
  if (isGroupHeadRow(indexPath)) {
    auto cell = std::static_pointer_cast<QZCMyOrderGroupHeaderCell>(
        t.dequeueReusableCellWithIdentifier(QZCMyOrderGroupHeaderCell::kReuseIdentifier, indexPath));
    const auto& group = unCompleteOrderArray_[indexPath.section];
    cell->refreshContentViewWithGroupName(group.groupAddr, group.groupSenderName);
    return cell;
  }
  auto cell = std::static_pointer_cast<QZCMyOrderCell>(
      t.dequeueReusableCellWithIdentifier(QZCMyOrderCell::kReuseIdentifier, indexPath));
  // The same size rule as for the head row: members leave out the address and name because the
  // head row already shows them.
  bool isGroup = indexPath.section < pendingCount() && unCompleteOrderArray_[indexPath.section].myOrders.size() >= 2;
  QZCMyOrder order = orderAtIndexPath(indexPath);
  cell->refreshContentView(order, isGroup);
  // Set even when there is no hold, since a reused cell may still carry the hold words of another
  // order.
  cell->setHoldTitle(holdLineOf(order.orderId));
  return cell;
}

std::optional<double> QZCMyOrderListViewController::tableViewHeightForRowAtIndexPath(os::ui::TableView&,
                                                                                    const IndexPath& indexPath) {
  return isGroupHeadRow(indexPath) ? QZCMyOrderGroupHeaderCell::kHeight : QZCMyOrderCell::kHeight;
}

std::optional<double> QZCMyOrderListViewController::tableViewHeightForHeaderInSection(os::ui::TableView&, long section) {
  // The first section of each part has a titled header of 40 points, the others a plain gap of 15.
  // With 2 groups, sections 0 and 2 are titled; without groups both tests meet at section 0. The
  // header view below repeats this test and must stay in step with it.
  return section == 0 || section == pendingCount() ? 40.0 : 15.0;
}

std::optional<double> QZCMyOrderListViewController::tableViewHeightForFooterInSection(os::ui::TableView&, long) {
  // Next to nothing, so the space between sections comes from the headers.
  return 0.01;
}

os::ui::ViewRef QZCMyOrderListViewController::tableViewViewForHeaderInSection(os::ui::TableView& t, long section) {
  double width = t.bounds().size.width;
  if (section != 0 && section != pendingCount()) return std::make_shared<os::ui::View>(os::ui::Rect{0, 0, width, 15});
  auto header = std::make_shared<os::ui::View>(os::ui::Rect{0, 0, width, 40});
  auto label = std::make_shared<os::ui::Label>(os::ui::Rect{0, 0, width, 40});
  label->setFont(os::ui::Font::named("PingFang-SC-Light", 14).value_or(os::ui::Font::systemFont(14)));
  label->setTextColor(os::ui::Color::rgb(0xA5A5A5));
  label->setTextAlignment(os::ui::TextAlignment::center);
  // Section 0 is titled as pending only if there are groups; with none, it is already the first
  // handled order.
  label->setText(section == 0 && pendingCount() > 0 ? "待处理订单" : "已处理订单");
  header->addSubview(label);
  return header;
}

void QZCMyOrderListViewController::tableViewDidSelectRowAtIndexPath(os::ui::TableView&, const IndexPath& indexPath) {
  // Counted before the head row check, so a tap on a head row is logged although it opens nothing.
  QZSkein::eventHit(std::string(kPageName), std::string("cellClick"));
  if (isGroupHeadRow(indexPath)) return;
  QZCMyOrder order = orderAtIndexPath(indexPath);
  std::shared_ptr<QZInternalBaseViewController> page;
  if (order.statusCode == 2 || order.statusCode == 5) {
    auto pickUp = std::make_shared<QZSenderOrderViewController>();
    pickUp->setOrderId(order.orderId);
    page = pickUp;
  } else {
    auto detail = std::make_shared<QZOrderDetailViewController>();
    detail->setOrderId(order.orderId);
    page = detail;
  }
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// ------------------------------------------------------------------------------------------- badges

void QZCMyOrderListViewController::startUpdateTimerIfNeeded() {
  // Called on appearing and for each cell filled, so it must be harmless to repeat: a running
  // timer is kept, and a screen not shown starts none.
  if (updateTimer_ || !shown_) return;
  std::weak_ptr<QZCMyOrderListViewController> weak = shared_from_this_as<QZCMyOrderListViewController>();
  updateTimer_ = os::RunLoop::main().scheduleTimer(kBadgeRefreshInterval, true, [weak](os::Timer& timer) {
    if (auto self = weak.lock()) self->refreshTimeView();
    else timer.invalidate();
  });
}

void QZCMyOrderListViewController::stopUpdateTimer() {
  if (updateTimer_) updateTimer_->invalidate();
  // Dropping the pointer is what lets the next start create a new timer.
  updateTimer_.reset();
}

void QZCMyOrderListViewController::refreshTimeView() {
  if (!tableView_) return;
  // These paths may be older than the arrays after a reload, so each is looked up again and passed
  // over when it has no cell or no order. Head rows drop out at the cast.
  for (const auto& indexPath : showCellArray_) {
    auto cell = std::dynamic_pointer_cast<QZCMyOrderCell>(tableView_->cellForRowAtIndexPath(indexPath));
    if (!cell) continue;
    const QZCMyOrder* row = orderPointer(indexPath);
    if (!row) continue;
    const QZCMyOrder& order = *row;
    int64_t windowType = order.bookingOrder ? order.bookingOrder->type : 0;
    auto badge = cell->timeView();
    // A reservation in status 2 is counted by its booking. A timed order, or a reservation in
    // another status, is counted by its expected pick-up time, but only while the badge is in its
    // normal or soon-due state; in other states it is left as it stands. Orders without a booking
    // get type 0.
    if (windowType == QZCBookingTypeReservation && order.statusCode == 2) {
      badge->refreshReservationTime(*order.bookingOrder);
    } else if (windowType != QZCBookingTypeTimed && windowType != QZCBookingTypeReservation) {
      continue;
    } else if (badge->showTimeStatus() == QZCShowTimeStatusTimeoutSoon ||
               badge->showTimeStatus() == QZCShowTimeStatusNormal) {
      badge->refreshTime(order.expectGotDateLong);
    }
  }
}
