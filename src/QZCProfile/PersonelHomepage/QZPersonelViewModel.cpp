/*
 * Builds the rows of the personal centre, the status card first and the action rows after it, and
 * keeps the values they show current. `make()` connects the model to reads done elsewhere and then
 * runs `reloadData()`, which rebuilds the list and starts a user-info query. Answers and notices
 * meet in `showInfo()` and `showBalance()`, which write into the rows already listed and ask the
 * page to redraw. Two send times, one for the courier's information and one for the balance,
 * decide which read wins.
 */
#include "QZCProfile/PersonelHomepage/QZPersonelViewModel.h"

#include "QZCProfile/Common/QZAccountWebPages.h"
#include "QZCProfile/Wallet/Service/QZMyWalletService.h"
#include "QZCUser/Manager/QZCCache.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/Manager/QZCUIEntryService.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "base/QZXStringCategory.h"
#include "os/foundation/Clock.h"

namespace {

// A configured value that is not a string counts as missing, so the caller gets the fallback
// instead of a failed conversion.
std::string configText(const char* subKey, const char* fallback) {
  os::Value v = QZXConfigCenterAdapter::shareInstance().queryConfigWithKey(kQZFerrowConfigKey, subKey, os::Value(fallback));
  return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

}  // namespace

// Both texts must be set before the first `reloadData()`, which builds the dial row from them;
// `update()` replaces them later.
QZPersonelViewModel::QZPersonelViewModel() : service_(std::make_shared<QZCPersonelService>()) {
  officalPhoneTitle_ = configText(kQZOfficialTelTitleKey, kQZOfficialTelTitleDefault);
  officalPhone_ = configText(kQZOfficialTelKey, kQZOfficialTelDefault);
}

// Create the model here and not by its constructor alone: the observers and the query callbacks
// hold weak references to it, which need a shared owner to exist first.
std::shared_ptr<QZPersonelViewModel> QZPersonelViewModel::make() {
  auto model = std::make_shared<QZPersonelViewModel>();
  // A read of the wallet's summary elsewhere (the wallet, a withdrawal's facts) is the newest balance
  // the app knows: the centre shows it, never its own older copy.
  std::weak_ptr<QZPersonelViewModel> weak = model;
  model->walletReadObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZMyWalletReadNotification, {}, [weak](const os::Notification& note) {
        auto self = weak.lock();
        if (!self) return;
        auto profile = QZCSessionFacts::sharedInstance().profile();
        std::string user = os::stringValue(os::valueForKey(note.userInfo, "user_id"));
        // A notice counts only for the courier signed in now; with nobody signed in it is dropped.
        if (!profile || !profile->qzUserId || user != *profile->qzUserId) return;
        self->showBalance(os::stringValue(os::valueForKey(note.userInfo, "total_deposit")),
                          os::doubleValue(os::valueForKey(note.userInfo, "sent_at")));
      });
  // So is a read of the courier's information elsewhere (the penalties' page): its score, state and
  // balance are the newest the app knows.
  model->infoReadObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
      kQZCPostmanInfoReadNotification, {}, [weak](const os::Notification& note) {
        auto self = weak.lock();
        if (!self) return;
        auto profile = QZCSessionFacts::sharedInstance().profile();
        std::string user = os::stringValue(os::valueForKey(note.userInfo, "user_id"));
        if (!profile || !profile->qzUserId || user != *profile->qzUserId) return;
        // The pointer form of `any_cast` gives null for an object of another type instead of
        // throwing; `showInfo()` then receives no record.
        const auto* info = std::any_cast<std::shared_ptr<QZPostmanExtendInfo>>(&note.object);
        self->showInfo(info ? *info : nullptr, os::doubleValue(os::valueForKey(note.userInfo, "sent_at")));
      });
  // No navigator is set yet at this point, so this first build redraws nothing; the page loads its
  // table itself.
  model->reloadData();
  return model;
}

void QZPersonelViewModel::showInfo(std::shared_ptr<QZPostmanExtendInfo> info, double sentAt) {
  // Reads are ordered by when they were sent, not by when they arrive: after one sent at 105, an
  // answer to one sent at 100 is dropped. An equal time passes, so the same read may be applied
  // twice with the same result.
  if (sentAt < infoSentAt_) return;
  infoSentAt_ = sentAt;
  if (displayInfo_) displayInfo_->extendInfo = info;
  // A null record clears the card's information but leaves the cached record in place.
  if (info) QZCCache::sharedCache().setObject(info, std::string(kQZPostmanExtendInfoCacheKey));
  // The balance has its own time because wallet reads move it too. With information sent at 100
  // and a wallet read sent at 103, the score and state are taken from the former while the balance
  // of 103 stays.
  if (myWallet_ && sentAt >= balanceSentAt_) {
    balanceSentAt_ = sentAt;
    myWallet_->datailInfo1 = info ? info->totalDeposit : std::nullopt;
  }
  // The page owns this model, so the model holds the page weakly to avoid a cycle.
  if (auto navigator = urlNavigator_.lock()) navigator->refreshPage();
}

void QZPersonelViewModel::showBalance(const std::optional<std::string>& balance, double sentAt) {
  // Without a wallet row the read is dropped before its time is noted, so it cannot block a later
  // one.
  if (sentAt < balanceSentAt_ || !myWallet_) return;
  balanceSentAt_ = sentAt;
  myWallet_->datailInfo1 = balance;
  if (auto navigator = urlNavigator_.lock()) navigator->refreshPage();
}

void QZPersonelViewModel::setViewControllerCapability(std::shared_ptr<QZViewControllerCommonCapability> capability) {
  viewControllerCapability_ = std::move(capability);
  if (!viewControllerCapability_) return;
  // The model owns the capability that receives this callback; a strong capture would keep both
  // alive.
  viewControllerCapability_->setPullToRefreshBeginCallback([weak = weak_from_this_as<QZPersonelViewModel>()] {
    if (auto self = weak.lock()) self->queryUserInfo();
  });
}

void QZPersonelViewModel::reloadData() {
  dataList_.clear();
  dataList_.push_back(loadPostmanInfo());
  initializePersonelActions();
  if (auto navigator = urlNavigator_.lock()) navigator->refreshPage();
}

std::shared_ptr<QZPostmanDisplayInfo> QZPersonelViewModel::loadPostmanInfo() {
  // `showInfo()` writes to the current card through the member, so an answer to a query begun
  // before a rebuild still lands on the new card.
  displayInfo_ = std::make_shared<QZPostmanDisplayInfo>();
  displayInfo_->basicInfo = QZCSessionFacts::sharedInstance().profile();
  auto cached = QZCCache::sharedCache().objectForKey<QZPostmanExtendInfo>(std::string(kQZPostmanExtendInfoCacheKey));
  if (!cached) {
    cached = std::make_shared<QZPostmanExtendInfo>();
    cached->rateOfGoodRemarks = "---";
    cached->rateOfTakePackagePerWeak = "---";
  }
  // A record cached for another courier never reaches the card.
  std::optional<std::string> mine = displayInfo_->basicInfo ? displayInfo_->basicInfo->qzUserId : std::nullopt;
  if (qzTwoStringIngorecaseEqual(cached->userId, mine)) displayInfo_->extendInfo = cached;
  queryUserInfo();
  return displayInfo_;
}

void QZPersonelViewModel::queryUserInfo() {
  std::weak_ptr<QZPersonelViewModel> weak = weak_from_this_as<QZPersonelViewModel>();
  // Taken before the request leaves, as the order of reads depends on it.
  double sentAt = os::Date::now().timeIntervalSince1970();
  service_->getInfo(
      [weak, sentAt](std::shared_ptr<QZPostmanExtendInfo> info) {
        auto self = weak.lock();
        if (!self) return;
        self->showInfo(info, sentAt);  // taken already where the read's notice reached the centre
        // Counted and reported even when `showInfo()` dropped the answer as older, so a running
        // pull still ends.
        ++self->successTimes_;
        if (self->onSuccess_) self->onSuccess_();
      },
      [weak](const std::optional<std::string>& message) {
        auto self = weak.lock();
        if (!self) return;
        // The rows keep their last values on a failure; the pull ends first, then the message
        // shows.
        ++self->failedTimes_;
        if (self->onFailed_) self->onFailed_();
        if (auto navigator = self->urlNavigator_.lock()) navigator->showFailedToastWithMessage(message.value_or(""));
      });
}

void QZPersonelViewModel::initializePersonelActions() {
  auto profile = QZCSessionFacts::sharedInstance().profile();
  auto field = [&](std::optional<std::string> QZCUserInfo::*member) {
    return profile ? (*profile).*member : std::nullopt;
  };
  // The identifiers are put into the page addresses now, so a changed session or courier reaches
  // the links only with the next rebuild. With nobody signed in they are empty.
  std::string userId = field(&QZCUserInfo::qzUserId).value_or("");
  auto context = QZCTrellisContext::currentContext();
  std::string session = context && context->sessionId() ? *context->sessionId() : "";
  long long environment = QZCConfigManager::sharedInstance().environment();
  // Returns the very object placed in the list, so later changes to it show at the next redraw.
  auto add = [&](QZActionSheetItem item) {
    auto row = std::make_shared<QZActionSheetItem>(std::move(item));
    dataList_.push_back(row);
    return row;
  };
  if (needShowProfileBluetoothPrinter()) {
    QZActionSheetItem printer;
    printer.title = "绑定蓝牙打印机";
    printer.jumpUrl = "QZProfileBluetoothPrinterViewController";
    add(printer);
  }
  QZActionSheetItem wallet;
  wallet.title = "我的钱包";
  // Shown after every rebuild until a read brings the balance.
  wallet.datailInfo1 = "--.--";
  wallet.datailInfo2 = "元";
  wallet.jumpUrl = "QZMyWalletNewViewController";
  // Kept so that reads can write the balance without searching the list; each rebuild points it at
  // the new row.
  myWallet_ = add(wallet);
  QZActionSheetItem profileRow;
  profileRow.title = "个人资料";
  profileRow.jumpUrl = "QZPostmanInfoNewViewController";
  profileRow.isBolderEnd = true;
  add(profileRow);
  QZActionSheetItem autoOnline;
  autoOnline.title = "自动上班";
  autoOnline.subTitle = "每天早上8点自动开始上班";
  autoOnline.isSwitchItem = true;
  // The page finds the switch row by this key and shows a copy with the state the service holds,
  // so this item never carries it.
  autoOnline.switchItemKey = kQZAutoOnlineStatusKey;
  autoOnline.isBolderEnd = true;
  add(autoOnline);
  QZActionSheetItem invite;
  invite.title = "邀请新用户拿奖励";
  invite.jumpUrl = QZAccountWebPages::invitePage(userId);
  add(invite);
  QZActionSheetItem reward;
  reward.title = "奖励机制";
  reward.jumpUrl = QZAccountWebPages::helpPage(environment, "reward.html", userId, session);
  reward.isBolderEnd = true;
  add(reward);
  QZActionSheetItem tutorial;
  tutorial.title = "新手入门";
  tutorial.jumpUrl = "QZCTakingOrderTutorialViewController";
  add(tutorial);
  QZActionSheetItem guide;
  guide.title = "服务指南";
  guide.jumpUrl = QZAccountWebPages::helpPage(environment, "service-intro.html", userId, session);
  add(guide);
  QZActionSheetItem help;
  help.title = "帮助中心";
  help.jumpUrl = QZAccountWebPages::helpPage(environment, "help-center.html", userId, session);
  add(help);
  QZActionSheetItem feedback;
  feedback.title = "问题反馈";
  feedback.jumpUrl = QZAccountWebPages::feedbackPage(userId, field(&QZCUserInfo::cpCode).value_or(""),
                                                     field(&QZCUserInfo::cpUserId).value_or(""),
                                                     field(&QZCUserInfo::mobile).value_or(""));
  feedback.isBolderEnd = true;
  add(feedback);
  QZActionSheetItem dial;
  dial.title = officalPhoneTitle_;
  dial.jumpUrl = QZAccountWebPages::dialAddress(officalPhone_);
  dial.isBolderEnd = true;
  dial.isActionInCurrentPageEntry = true;
  auto dialRow = add(dial);
  std::string number = officalPhone_;
  // Set after `add()` because the action refers to its own row, and weakly, since a row owning
  // itself would never be freed. The page shows `number` in its question and opens the row's
  // address.
  dialRow->action = [weak = weak_from_this_as<QZPersonelViewModel>(), row = std::weak_ptr<QZActionSheetItem>(dialRow), number] {
    auto self = weak.lock();
    auto item = row.lock();
    if (!self || !item || !item->jumpUrl) return;  // a number of other characters is never dialled
    if (self->confirmDial_) self->confirmDial_(number, *item->jumpUrl);
  };
  // This row and the printer's are optional, so positions in the list are not fixed.
  if (!QZCUIEntryService::sharedInstance().isLogoutButtonHidden()) {
    QZActionSheetItem logout;
    logout.title = "退出登录";
    logout.isBolderEnd = true;
    logout.isActionInCurrentPageEntry = true;
    logout.action = [weak = weak_from_this_as<QZPersonelViewModel>()] {
      auto self = weak.lock();
      if (self && self->confirmLogout_) self->confirmLogout_();
    };
    add(logout);
  }
}

// A negative row or one past the end gives no value, which the page turns into a height of 0.
std::optional<QZPersonelRow> QZPersonelViewModel::dataAtRow(long row) const {
  if (row < 0 || row >= numberOfRows()) return std::nullopt;
  return dataList_[static_cast<std::size_t>(row)];
}

void QZPersonelViewModel::update(const std::string& majorKey, const os::Value& data) {
  if (majorKey != kQZFerrowConfigKey || !data.is_object()) return;
  const os::Value& tel = os::valueForKey(data, kQZOfficialTelKey);
  const os::Value& title = os::valueForKey(data, kQZOfficialTelTitleKey);
  // Both texts must be present as strings; a configuration with only one of them changes nothing.
  if (!tel.is_string() || !title.is_string()) return;
  // An unchanged pair stops here, as a rebuild would also send another user-info query.
  if (tel.get<std::string>() == officalPhone_ && title.get<std::string>() == officalPhoneTitle_) return;
  officalPhone_ = tel.get<std::string>();
  officalPhoneTitle_ = title.get<std::string>();
  reloadData();
}
