#pragma once
// The personal centre's data: the status card (the signed-in courier's profile with his extended info)
// followed by the action rows, rebuilt whole by reloadData and refreshed by user-info queries.
// Main thread only; gateway replies arrive on the main queue and hold the view model weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QZCUser/ConfigCenter/QZXConfigCenterAdapter.h"
#include "QZCUser/Manager/QZCUserInfo.h"
#include "QZCUser/Personel/QZCAutoOnlineActionKind.h"
#include "QZCUser/Personel/QZCPersonelService.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Object.h"
#include "ui/QZUrlNavigator.h"
#include "ui/QZViewControllerCommonCapability.h"

inline constexpr const char* kQZPersonelPageName = "Page_QZDTakingSDK_Me";
inline constexpr const char* kQZFerrowConfigKey = "kFerrowConfig";
inline constexpr const char* kQZOfficialTelKey = "vendrel_official_tel";
inline constexpr const char* kQZOfficialTelTitleKey = "vendrel_official_tel_title";
inline constexpr const char* kQZOfficialTelDefault = "4008008888";
inline constexpr const char* kQZOfficialTelTitleDefault = "联系Pobblet";
inline constexpr const char* kQZAutoOnlineStatusKey = "AUTO_ONLINE_STATUS_KEY";
inline constexpr const char* kQZCWithDrawCashSuccessNotification = "QZCWithDrawCashSuccessNotification";

// The status card's data.
struct QZPostmanDisplayInfo {
  std::shared_ptr<QZCUserInfo> basicInfo;
  std::shared_ptr<QZPostmanExtendInfo> extendInfo;  // may be absent
};

// One row of the personal centre.
struct QZActionSheetItem {
  std::string title;
  std::optional<std::string> subTitle;
  bool hasExtendInfo = false;
  std::optional<std::string> datailInfo1;  // the wallet balance; its presence shows the detail labels
  std::optional<std::string> datailInfo2;  // the unit
  bool isSwitchItem = false;
  std::optional<std::string> switchItemKey;  // which switch the row is
  bool switchOn = false;                     // what its switch shows (the page sets it as it draws the row)
  std::optional<std::string> jumpUrl;       // page class name, https address or "tel://<number>"
  std::function<void()> action;             // run on tap instead of navigating
  bool isBolderEnd = false;                 // ends a group
  bool isActionInCurrentPageEntry = false;  // acts on this page: no arrow
};

using QZPersonelRow = std::variant<std::shared_ptr<QZPostmanDisplayInfo>, std::shared_ptr<QZActionSheetItem>>;

class QZPersonelViewModel : public os::Object, public QZXConfigChangeObserver {
 public:
  QZPersonelViewModel();
  // Makes the rows (the first refresh request goes nowhere: no navigator yet).
  static std::shared_ptr<QZPersonelViewModel> make();

  void setUrlNavigator(std::weak_ptr<QZUrlNavigator> navigator) { urlNavigator_ = std::move(navigator); }
  long long failedTimes() const { return failedTimes_; }
  long long successTimes() const { return successTimes_; }
  // Told after each finished query (the page reloads or ends its pull).
  void setOnSuccessTimesChanged(std::function<void()> f) { onSuccess_ = std::move(f); }
  void setOnFailedTimesChanged(std::function<void()> f) { onFailed_ = std::move(f); }
  // Stores the capability and sends a user-info query on every pull.
  void setViewControllerCapability(std::shared_ptr<QZViewControllerCommonCapability> capability);
  std::shared_ptr<QZCPersonelService> service() const { return service_; }
  std::shared_ptr<QZActionSheetItem> myWallet() const { return myWallet_; }
  std::shared_ptr<QZPostmanDisplayInfo> displayInfo() const { return displayInfo_; }
  const std::string& officalPhone() const { return officalPhone_; }
  const std::string& officalPhoneTitle() const { return officalPhoneTitle_; }

  void reloadData();
  std::shared_ptr<QZPostmanDisplayInfo> loadPostmanInfo();
  void initializePersonelActions();
  void queryUserInfo();
  bool needShowProfileBluetoothPrinter() const { return false; }
  long numberOfRows() const { return static_cast<long>(dataList_.size()); }
  std::optional<QZPersonelRow> dataAtRow(long row) const;

  // Configuration change of "kFerrowConfig": a new number or title rebuilds the rows.
  void update(const std::string& majorKey, const os::Value& data) override;

  // What the dial and log-out rows ask the page to confirm (the page shows the alerts).
  void setConfirmDial(std::function<void(const std::string& number, const std::string& address)> f) { confirmDial_ = std::move(f); }
  void setConfirmLogout(std::function<void()> f) { confirmLogout_ = std::move(f); }

 private:
  std::weak_ptr<QZUrlNavigator> urlNavigator_;
  long long failedTimes_ = 0, successTimes_ = 0;
  std::shared_ptr<QZViewControllerCommonCapability> viewControllerCapability_;
  std::vector<QZPersonelRow> dataList_;
  std::shared_ptr<QZCPersonelService> service_;
  std::shared_ptr<QZActionSheetItem> myWallet_;
  std::shared_ptr<QZPostmanDisplayInfo> displayInfo_;
  std::string officalPhone_, officalPhoneTitle_;
  std::function<void()> onSuccess_, onFailed_;
  std::function<void(const std::string&, const std::string&)> confirmDial_;
  std::function<void()> confirmLogout_;
  // The wallet row shows the newest balance the app has read for the courier (its own user-info query
  // or any read of the wallet's summary), by when each was sent: an older answer coming later is not
  // shown over it.
  void showBalance(const std::optional<std::string>& balance, double sentAt);
  double balanceSentAt_ = 0;
  std::shared_ptr<os::ObserverToken> walletReadObserver_;
  // The card shows the newest read of the courier's information (its own query or one made by another
  // page), by when each was sent.
  void showInfo(std::shared_ptr<QZPostmanExtendInfo> info, double sentAt);
  double infoSentAt_ = 0;
  std::shared_ptr<os::ObserverToken> infoReadObserver_;
};
