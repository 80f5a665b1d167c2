/*
 * Drives the wallet page: it reads the bind status first, then the summary with the first
 * statement page, then further pages as the table scrolls. Statement loads all go through
 * tidyDataSourceAndNeedShowLoaing, which stamps each with generation_ so that an overtaken reply
 * changes nothing. The last summary and headerType_ together feed configureHeader. Changes to a
 * withdrawal, a bind or an unbind come in through the callbacks given to watch_ in viewDidLoad,
 * and lead to a new header, a reload or a spoken outcome. The page hands itself out as a shared
 * pointer, so a shared pointer must own it before viewDidLoad runs.
 */
#include "QZCProfile/Wallet/QZMyWalletNewViewController.h"

#include <algorithm>

#include "QZCProfile/Common/QZAccountWebPages.h"
#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "QZCProfile/Withdraw/Service/QZCUnconfirmedWithdrawal.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXError.h"
#include "os/ui/Application.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "ui/QZCHUD.h"
#include "ui/QZPopVerifyMobileView.h"
#include "ui/QZXBarButtonCategory.h"
#include "QZCProfile/Wallet/QZMyWalletNewCellTableViewCell.h"

using namespace os::ui;

namespace {

void event(const char* control) { QZSkein::eventHit(std::string(kQZWalletPageName), std::string(control)); }

}  // namespace

QZMyWalletNewViewController::~QZMyWalletNewViewController() {
  // Tests the member, not the accessor: myWalletTableView() would build a table here and ask for a
  // shared pointer to an object already being destroyed.
  if (myWalletTableView_) {
    myWalletTableView_->setDelegate({});
    myWalletTableView_->setDataSource({});
  }
  os::NotificationCenter::defaultCenter().removeObserver(os::Identity(this));
}

std::shared_ptr<QZMyWalletHeaderView> QZMyWalletNewViewController::walletHeaderView() {
  if (!walletHeaderView_) {
    // The 230 is only a starting height; configureHeader sets the height to kHeight before the
    // view goes into the table.
    walletHeaderView_ = std::make_shared<QZMyWalletHeaderView>(Rect(0, 0, Screen::main().bounds.size.width, 230));
    walletHeaderView_->setBackgroundColor(Color::clear());
    walletHeaderView_->setDelegate(std::static_pointer_cast<QZMyWalletHeaderViewDelegate>(
        shared_from_this_as<QZMyWalletNewViewController>()));
  }
  return walletHeaderView_;
}

std::shared_ptr<TableView> QZMyWalletNewViewController::myWalletTableView() {
  if (!myWalletTableView_) {
    auto self = shared_from_this_as<QZMyWalletNewViewController>();
    myWalletTableView_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::plain);
    myWalletTableView_->setAutoresizingMask(Autoresizing::flexibleHeight | Autoresizing::flexibleWidth);
    myWalletTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    myWalletTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    myWalletTableView_->setBackgroundColor(Color::rgb(0xF2F2F2));
    myWalletTableView_->registerClass<QZMyWalletNewCellTableViewCell>(QZMyWalletNewCellTableViewCell::kReuseIdentifier);
    // Sits directly above the content, from y = -600 to 0 for a 600-point view, so pulling the
    // list down shows the same grey as the table.
    auto backdrop = std::make_shared<View>(Rect(0, -view()->bounds().size.height, view()->bounds().size.width,
                                                view()->bounds().size.height));
    backdrop->setBackgroundColor(Color::rgb(0xF2F2F2));
    myWalletTableView_->addSubview(backdrop);
    myWalletTableView_->setTableFooterView(std::make_shared<View>());
  }
  return myWalletTableView_;
}

std::shared_ptr<QZLoadMoreController> QZMyWalletNewViewController::loadMoreController() {
  if (!loadMoreController_) {
    loadMoreController_ = std::make_shared<QZLoadMoreController>();
    loadMoreController_->setDelegate(std::static_pointer_cast<QZLoadMoreDelegate>(shared_from_this_as<QZMyWalletNewViewController>()));
  }
  return loadMoreController_;
}

void QZMyWalletNewViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  setTitle(std::string("我的钱包"));
  view()->setBackgroundColor(Color::rgb(0xFFFFFF));
  navigationItem()->setRightBarButtonItem(customBarButtonItemWithImage(
      Image::named("问号-正常"), Image::named("问号-选中"), this, [this](Control&) { gotoCommonQuestion(); }));
  view()->addSubview(myWalletTableView());
  auto self = shared_from_this_as<QZMyWalletNewViewController>();
  // binding_ is null until this line. verifyMobileView allows for that, but the header's tap and
  // bindMirelleWithAuthCode use it unchecked, so it has to be set before the page can be used.
  binding_ = std::make_unique<QZCMirelleBinding>(std::static_pointer_cast<QZCMirelleBindingPage>(self), watch_);
  // The withdrawal and the bind as the keeper holds them: the header shows their hold; once one settles
  // the figures are read again (and again when the network comes back, if that read did not come back);
  // what became of one nobody told yet is said once the wallet is seen, after its loading HUD.
  QZCUnconfirmedWithdrawal::ensureRegistered();
  watch_.onChange([this](const QZCActionWatch::Change& change) { actionKeeperChanged(change); });
  watch_.setReload([this] { reloadFromStart(); });
  watch_.setTellWhen([this] { return !loadingWithHUD_; });
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) { sayOutcomes(outcomes); });
  // Goes before setPage on purpose: it sets loadingWithHUD_ before returning, so the tell-when
  // condition is already false by the time the watch gets its page.
  getCurrentAcountMirelleStatus();
  watch_.setPage(self);
  addObserve();
}

void QZMyWalletNewViewController::addObserve() {
  auto self = shared_from_this_as<QZMyWalletNewViewController>();
  auto& center = os::NotificationCenter::defaultCenter();
  center.addObserver<QZMyWalletNewViewController>(self, &QZMyWalletNewViewController::keyboardWillShow,
                                                  os::ui::kKeyboardWillShowNotification);
  center.addObserver<QZMyWalletNewViewController>(self, &QZMyWalletNewViewController::keyboardWillHide,
                                                  os::ui::kKeyboardWillHideNotification);
}

void QZMyWalletNewViewController::sayOutcomes(const std::vector<QZCActionOutcome>& outcomes) {
  // Every one in the order they settled (the HUD shows each in turn): a withdrawal's no page said (the
  // courier left the withdrawal page before he saw it, signed out, or a relaunch came), or settled under
  // a page over the wallet; a bind's or an unbind's.
  for (const auto& outcome : outcomes) {
    // watch_ follows three kinds, so whatever is not a withdrawal here is a bind or an unbind.
    if (outcome.kind == kQZCWithdrawalKind) {
      sayOutcome(outcome.outcome, outcome.message);
    } else {
      QZCMirelleBinding::tellOutcome(*this, outcome);
    }
  }
}

// A settled bind or unbind that carries a status object goes to applyBindStatus, which sees to the
// header itself, hence the early return. A withdrawal's change, a bind still held, or a settled
// one without a readable status leaves headerType_ alone and only refreshes the header's notes.
void QZMyWalletNewViewController::actionKeeperChanged(const QZCActionWatch::Change& change) {
  bool mirelle = change.kind == kQZCMirelleBindActionKind || change.kind == kQZCMirelleUnbindActionKind;
  if (mirelle && change.settled()) {
    if (const auto* status = change.readAs<os::Value>(); status && status->is_object()) {
      applyBindStatus(*status);
      return;
    }
  }
  if (accountIncome_) configureHeader();  // the note says the hold, or no longer
}

// Can move the header either way. From bind first to withdraw it goes through
// didBindPaymentAccount, which configures the header even before a summary has arrived. An unbind,
// or a status that matches the present state, sets the type here and redraws only once there is a
// summary.
void QZMyWalletNewViewController::applyBindStatus(const os::Value& status) {
  unsigned long type = QZCMirelleBindStatus::from(status).offersBind() ? QZMyWalletHeaderTypeBindFirst
                                                                        : QZMyWalletHeaderTypeWithdraw;
  if (type == QZMyWalletHeaderTypeWithdraw && headerType_ == QZMyWalletHeaderTypeBindFirst) {
    didBindPaymentAccount();
    return;
  }
  headerType_ = type;
  if (accountIncome_) configureHeader();
}

// Any state other than "wentThrough" is shown as an error, an empty one included. The fallback
// texts are the withdrawal's, so only withdrawals should be sent here; binds and unbinds are told
// by QZCMirelleBinding.
void QZMyWalletNewViewController::sayOutcome(const std::string& state, const std::string& text) {
  if (state == "wentThrough") {
    qz_postSuccess(*view(), text.empty() ? std::string(kQZCWithdrawSucceededText) : text);
  } else {
    qz_postError(*view(), text.empty() ? std::string(kQZCWithdrawNotTakenText) : text);
  }
}

void QZMyWalletNewViewController::keyboardWillShow(const os::Notification& note) {
  auto popup = verifyMobileView();
  if (!popup) return;
  Rect end = rectFromValue(os::valueForKey(note.userInfo, os::ui::kKeyboardFrameEndUserInfoKey));
  if (auto window = os::ui::Application::sharedApplication().keyWindow()) end = view()->convertRectFromView(end, window.get());
  // d is how far popup and keyboard together exceed the screen's height. With a 300-point popup, a
  // 250-point keyboard and an 800-point screen, d is -250 and y is -230, so the popup's top goes
  // to 230 and its bottom to 530, 20 points above the keyboard's top at 550. If they exceed the
  // screen by 50, y is 50 and the top goes to -50, which puts the popup's bottom exactly on the
  // keyboard's top.
  double d = popup->frame().size.height + end.size.height - Screen::main().bounds.size.height;
  double y = d < 0 ? d + 20 : d;
  double duration = os::doubleValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationDurationUserInfoKey));
  auto curve = static_cast<AnimationOptions>(
      os::longLongValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationCurveUserInfoKey)));
  // The notification gives a plain curve number, while the animation options hold the curve from
  // bit 16 up, hence the shift. With the keyboard's own duration and curve the popup moves in step
  // with it, and beginFromCurrentState lets a new move take over from one still running.
  View::animate(duration, 0, (curve << 16) | AnimationOption::beginFromCurrentState, [popup, y] {
    auto f = popup->frame();
    popup->setFrame({f.origin.x, -y, f.size.width, f.size.height});
  });
}

void QZMyWalletNewViewController::keyboardWillHide(const os::Notification& note) {
  auto popup = verifyMobileView();
  if (!popup) return;
  double duration = os::doubleValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationDurationUserInfoKey));
  auto curve = static_cast<AnimationOptions>(
      os::longLongValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationCurveUserInfoKey)));
  // The popup's place before the keyboard came is not remembered, so it returns to a fixed one:
  // its top at 400 on an 800-point screen.
  double y = Screen::main().bounds.size.height / 2;
  View::animate(duration, 0, (curve << 16) | AnimationOption::beginFromCurrentState, [popup, y] {
    auto f = popup->frame();
    popup->setFrame({f.origin.x, y, f.size.width, f.size.height});
  });
}

void QZMyWalletNewViewController::viewWillAppear(bool animated) {
  QZCInternalBaseNavigationViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kQZWalletPageName);
  // Back from the withdrawal page: whatever happened there, the figures are read again.
  if (withdrawalOpen_) {
    // Cleared at once so that one visit to the withdrawal page gives one reload. Coming back from
    // another page, such as a help page, leaves the list as it is.
    withdrawalOpen_ = false;
    // The header shows at once what the withdrawal page left unconfirmed, whether or not the reading
    // below gets through.
    if (accountIncome_) configureHeader();
    reloadFromStart();
  }
}

void QZMyWalletNewViewController::viewDidAppear(bool animated) {
  QZCInternalBaseNavigationViewController::viewDidAppear(animated);
  // While the first page loads, its HUD is up: the words come once it has gone.
  watch_.tellUntold();
}

void QZMyWalletNewViewController::viewDidDisappear(bool animated) {
  QZCInternalBaseNavigationViewController::viewDidDisappear(animated);
  QZSkein::pageHit(std::string("QZMyWalletViewr"), "wallet_back", std::nullopt);
}

// The first of two chained requests. The bind status decides headerType_, and success and failure
// alike then start the summary load, so the header is configured with its type already settled.
// loadingWithHUD_ stays true across both requests and holds back outcome messages until the second
// one has answered.
void QZMyWalletNewViewController::getCurrentAcountMirelleStatus() {
  loadingWithHUD_ = true;
  qz_postLoading(*view(), "加载中...");
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->getCurrentAccountMirelleInfo(
      [weak, courier = QZCActionWatch::courier()](const os::Value& d) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        QZCMirelleBindStatus status = QZCMirelleBindStatus::from(d);
        // The profile is looked up by the courier captured when the request was built, not by
        // whoever is signed in when the reply comes. If there is no such profile the account is
        // not stored.
        if (auto profile = QZCSessionFacts::sharedInstance().profileOf(courier)) profile->mirelleAccount = status.account;
        self->headerType_ = status.offersBind() ? QZMyWalletHeaderTypeBindFirst : QZMyWalletHeaderTypeWithdraw;
        self->tidyDataSourceAndNeedShowLoaing(true, true);
      },
      [weak](const os::ErrorRef&) {
        auto self = weak.lock();
        if (!self) return;
        qz_cleanUp(*self->view(), true);
        // A failed status read is not reported: the header falls back to the withdraw state and
        // the summary is still loaded.
        self->headerType_ = QZMyWalletHeaderTypeWithdraw;
        self->tidyDataSourceAndNeedShowLoaing(true, true);
      });
}

void QZMyWalletNewViewController::configureHeader() {
  // A withdrawal out now keeps "提现" disabled as a held one does (nothing new goes while it may be
  // carried out); the note names it in its kind's words.
  auto withdrawal = QZCActionWatch::kept(kQZCWithdrawalKind, "");
  // nullopt is passed on as well, so that the header learns when nothing is held any more.
  walletHeaderView()->setUnconfirmedWithdrawal(
      withdrawal ? std::optional<std::string>(QZCActionWatch::words(kQZCWithdrawalKind, *withdrawal).line) : std::nullopt);
  auto binding = watch_.holdOf(kQZCMirelleBindActionKind, "");
  walletHeaderView()->setBindingUnconfirmed(binding ? std::optional<std::string>(binding->words.message) : std::nullopt);
  // accountIncome_ can be null here, because didBindPaymentAccount calls this without checking for
  // a summary.
  walletHeaderView()->configHeaderWithAccountModel(accountIncome_, headerType_);
  // The height is set before the view is handed to the table, which places its rows below the
  // header.
  Rect frame = walletHeaderView()->frame();
  frame.size.height = QZMyWalletHeaderView::kHeight;
  walletHeaderView()->setFrame(frame);
  myWalletTableView()->setTableHeaderView(walletHeaderView());
}

void QZMyWalletNewViewController::tidyDataSourceAndNeedShowLoaing(bool showLoading, bool reload) {
  if (accountListLoading_ && !reload) return;  // a page is on its way; a reload supersedes it instead
  // Raising the counter outdates every earlier load. If load 4 is still out when a reload becomes
  // 5, reply 4 finds that 4 is not 5 and returns before touching the list, the cursors or the
  // flags; accountListLoading_ is then load 5's to clear.
  unsigned long long generation = ++generation_;
  accountListLoading_ = true;
  if (showLoading) qz_postLoading(*view(), "加载中...");
  auto more = loadMoreController();
  // Copied now because the reply is compared with the cursors it was asked with.
  std::int64_t settlement = more->nextCursor, withdraw = more->nextCursorCustom;
  std::weak_ptr<QZMyWalletNewViewController> weak = shared_from_this_as<QZMyWalletNewViewController>();
  QZMyWalletService::sharedInstace()->getDetailFundsFlowingWithStartIndexSettlement(
      settlement, withdraw, kPageSize,
      [weak, generation, showLoading, reload, settlement, withdraw](std::shared_ptr<QZAccoutIncome> m) {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;  // superseded by a reload
        if (showLoading) qz_cleanUp(*self->view(), true);
        self->accountListLoading_ = false;
        self->loadMoreController()->loadMoreControllerDidEndLoading();
        if (std::exchange(self->loadingWithHUD_, false)) self->watch_.tellUntold();  // said after the HUD has gone
        // Checked after the loading flag is cleared, so a reply without a summary still lets the
        // page load again. The earlier summary, list and cursors stay as they were.
        if (!m) {
          qz_postError(*self->view(), "钱包数据异常，请稍后重试");
          return;
        }
        // Reached only when a reload has brought a summary; later pages, failures and replies
        // without one do not report the state as read.
        if (reload) self->watch_.stateRead();
        // Later pages replace the summary too, so the withdrawal page is given the newest balance
        // and limit, though only a reload redraws the header here.
        self->accountIncome_ = m;
        if (reload) self->configureHeader();
        // One moving cursor is enough. Asked with 30 and 12 and answered with 30 and 15, the next
        // page starts from 30 and 15. Answered with 30 and 12 again, paging stops even if is_end
        // is false, but the records of this reply are still added below.
        bool moved = m->nextStartIdSettlement != settlement || m->nextStartIdWithdraw != withdraw;
        if (m->is_end || !moved) {
          self->accountListHasMore_ = false;  // unmoved cursors would ask for the same page again
        } else {
          self->accountListHasMore_ = true;
          self->loadMoreController()->setNextCursor(m->nextStartIdSettlement, m->nextStartIdWithdraw, true);
        }
        // Appends and never replaces, which is why reloadFromStart empties the list before it
        // asks.
        self->dataSource_.insert(self->dataSource_.end(), m->list.begin(), m->list.end());
        self->myWalletTableView()->reloadData();
      },
      [weak, generation, showLoading](const os::ErrorRef& e) {
        auto self = weak.lock();
        if (!self || generation != self->generation_) return;
        if (showLoading) qz_cleanUp(*self->view(), true);
        self->loadingWithHUD_ = false;  // what is untold waits for the next time the wallet is shown
        qz_postError(*self->view(), message(e).value_or(""));
        // The cursors and accountListHasMore_ are left alone, so after a failed later page the
        // next scroll can ask for the same page again. After a failed reloadFromStart the flag is
        // already false, and scrolling loads nothing.
        self->accountListLoading_ = false;
        self->loadMoreController()->loadMoreControllerDidEndLoading();
      });
}

void QZMyWalletNewViewController::loadMoreDataSource() {
  // accountListHasMore_ is false until a page says there is more, so scrolling before the first
  // reply sends nothing.
  if (accountListHasMore_ && !accountListLoading_) tidyDataSourceAndNeedShowLoaing(false);
}

// Steps are ordered: the list and the table are emptied together so that the table holds no rows
// without records, and the cursors are zeroed before the load, which reads them as it starts. A
// load still out needs no cancelling, since the new generation outdates it. The header keeps its
// present figures until the reply comes.
void QZMyWalletNewViewController::reloadFromStart() {
  dataSource_.clear();
  myWalletTableView()->reloadData();
  loadMoreController()->nextCursor = 0;
  loadMoreController()->nextCursorCustom = 0;
  accountListHasMore_ = false;
  tidyDataSourceAndNeedShowLoaing(false, true);
}

void QZMyWalletNewViewController::gotoCommonQuestion() {
  event("help");
  navigateToPage(QZAccountWebPages::walletHelpPage("/pobbleact/courier-rule-01.html"), os::Value());
}

void QZMyWalletNewViewController::myWalletHeaderViewDidTapSentFeeButton(QZMyWalletHeaderView&, Button&) {
  navigateToPage(QZAccountWebPages::walletHelpPage("/pobbleact/jijianfei.html"), os::Value());
}

void QZMyWalletNewViewController::myWalletHeaderViewDidTapRewardButton(QZMyWalletHeaderView&, Button&) {
  event("rewardHelp");
  navigateToPage(QZAccountWebPages::walletHelpPage("/pobble/h5-static-freeze.html"), os::Value());
}

void QZMyWalletNewViewController::myWalletHeaderViewDidTapActionView(QZMyWalletHeaderView&, Button&) {
  if (headerType_ == QZMyWalletHeaderTypeWithdraw) {
    event("withdraw");
    auto page = std::make_shared<QZCDrawMoneyViewController>();
    // Before a summary has arrived, both values go over as nullopt.
    page->setTotalDeposit(accountIncome_ ? accountIncome_->total_deposit : std::nullopt);
    page->setWithdrawLimit(accountIncome_ ? accountIncome_->dailyWithdrawLimit : std::nullopt);
    // The withdrawal page is given no callback to this one; this flag is what makes viewWillAppear
    // reload on the way back.
    withdrawalOpen_ = true;
    if (auto nav = navigationController()) nav->pushViewController(page, true);
    return;
  }
  event("bindMirelle");
  binding_->startBinding();
}

std::shared_ptr<QZPopVerifyMobileView> QZMyWalletNewViewController::verifyMobileView() const {
  return binding_ ? binding_->verifyMobileView() : nullptr;
}

void QZMyWalletNewViewController::bindMirelleWithAuthCode(const std::string& authCode) {
  // An auth code that arrives once the header is in the withdraw state is dropped, not sent as a
  // second bind.
  if (headerType_ == QZMyWalletHeaderTypeWithdraw) return;
  binding_->send(QZMirelleOperationTypeBind, authCode);
}

void QZMyWalletNewViewController::mirelleBindingEvent(const char* control) { event(control); }

void QZMyWalletNewViewController::mirelleBindingAnswered(QZMirelleOperationType operation) {
  if (operation != QZMirelleOperationTypeBind) {
    getCurrentAcountMirelleStatus();  // an unbind from here: the header follows the status
    return;
  }
  didBindPaymentAccount();
}

void QZMyWalletNewViewController::didBindPaymentAccount() {
  // One bind can lead here twice, from mirelleBindingAnswered and from applyBindStatus; this check
  // makes the second call do nothing.
  if (headerType_ == QZMyWalletHeaderTypeWithdraw) return;
  headerType_ = QZMyWalletHeaderTypeWithdraw;
  configureHeader();
  // The summary was read before the binding, when he had no payee and could not withdraw: the watch
  // reads it again after the bind's settling, so the withdrawal is offered as the server now allows it.
}

long QZMyWalletNewViewController::tableViewNumberOfRowsInSection(TableView&, long) {
  return static_cast<long>(dataSource_.size());
}

TableViewCellRef QZMyWalletNewViewController::tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<QZMyWalletNewCellTableViewCell>(
      t.dequeueReusableCellWithIdentifier(QZMyWalletNewCellTableViewCell::kReuseIdentifier, indexPath));
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  // A row outside the list gets its cell back without being configured; the height method below
  // makes the same check.
  if (indexPath.row >= 0 && indexPath.row < static_cast<long>(dataSource_.size())) {
    cell->configCellWithItem(dataSource_[static_cast<std::size_t>(indexPath.row)]);
  }
  return cell;
}

std::optional<double> QZMyWalletNewViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  // With 10 records, rows 0 to 9 are measured from their content, while row 10 would get the fixed
  // 61 points.
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(dataSource_.size())) return 61.0;
  return QZMyWalletNewCellTableViewCell::cellHeightWithItem(dataSource_[static_cast<std::size_t>(indexPath.row)]);
}

// The scroll goes to the load-more controller, which comes back through
// loadMoreControllerWillBeginLoading when it wants the next page; loadMoreDataSource then decides
// whether a request is sent.
void QZMyWalletNewViewController::scrollViewDidScroll(ScrollView& s) { loadMoreController()->runWhenScrollViewDidScroll(s); }

void QZMyWalletNewViewController::loadMoreControllerWillBeginLoading(QZLoadMoreController&) { loadMoreDataSource(); }
