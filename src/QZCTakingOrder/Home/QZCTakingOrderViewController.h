#pragma once
// The order-taking home screen: the courier module's first screen after sign-in, a frame around the
// grab list (tab "待抢单") and the courier's own orders (tab "我的订单"). Above the tabs runs the
// incentive tip in a marquee (a tap opens the tip's web page); the navigation bar carries the personal
// centre and the message box with its unread bubble. Each home screen object asks once for the tip and
// for the server's announcement, shows alert (99) and warning (200) pushes, and presents the beginner
// tutorial (over the window, once the screen has appeared there) until the courier has closed it once.
//
// Made by name ("QZCTakingOrderViewController") through create(), which also starts the two queries.
// Main thread only; every asynchronous answer holds the screen weakly and is dropped once it is gone.
// The push service and the message box hold the screen weakly too, so a screen that goes away leaves
// both lists by itself.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QZCUser/Manager/QZCMessageBoxManager.h"
#include "QZCUser/Push/QZCPushNotificationHandler.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/MarqueeLabel.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZNavigationBarLook.h"

#include "QZCTakingOrder/GrabOrder/QZCGrabOrderService.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"

// The page name of the home screen (and of the grab list inside it) for usage tracking.
inline constexpr const char* kQZCTakingOrderPageName = "Page_QZDTakingSDK_GrabList";

class QZCTakingOrderViewController : public QZInternalBaseViewController,
                                     public os::ui::AlertViewDelegate,
                                     public QZCMessageHandler,
                                     public QZCMessageBoxManagerDelegate,
                                     public QZCTakingOrderTabSwitching {
 public:
  static constexpr const char* kClassName = "QZCTakingOrderViewController";
  static constexpr const char* kTitle = "Tesmo";
  static constexpr const char* kDefaultAwardTips = "暂时没有新的奖励政策";
  static constexpr const char* kGrabTabTitle = "待抢单";
  static constexpr const char* kMyOrderTabTitle = "我的订单";
  static constexpr long kGrabTabTag = 100, kMyOrderTabTag = 101;
  // An alert with this tag (never an announcement) makes the screen leave when pressed.
  static constexpr long kLeaveAlertTag = 10000;
  static constexpr double kBarHeight = 45;
  static constexpr double kChildrenTop = 90;

  // A new home screen that has started the tip and announcement queries.
  static std::shared_ptr<QZCTakingOrderViewController> create();
  // The screen object without its queries (create() starts them): no extended layout, the title, its
  // own grab service, and the last cached tip (or the default text and an empty address).
  QZCTakingOrderViewController();

  // ---- Tabs ----
  long long selectionState() const { return selectionState_; }
  // Shows tab 0 (grab list) or 1 (my orders): colours, underline and the child transition, applied
  // whether or not the state changes. Callable any time after the view has loaded.
  void setSelectionState(long long state) override;
  // Transitions from one child to the other exactly as the tab switch does.
  void replaceController(const os::ui::ViewControllerRef& from, const os::ui::ViewControllerRef& to);
  os::ui::ViewControllerRef grabOrderViewController() const { return grabOrderViewController_; }
  os::ui::ViewControllerRef myOrderListViewController() const { return myOrderListViewController_; }

  // ---- Queries ----
  void updateIncentivePolicy();
  void showPardoAnnounce();
  const std::string& awardTips() const { return awardTips_; }
  const std::string& awardTipsUrl() const { return awardTipsUrl_; }

  // ---- Message box ----
  void onUpdateMessageBoxWithModel(const std::shared_ptr<QZCMessageBoxModel>& model) override;
  void updateMessageBoxBubbleLabel(long long count);

  // ---- Pushes and alerts ----
  void onReceiveMessage(const os::Value& message, long long type) override;
  void alertViewClickedButtonAtIndex(os::ui::AlertView& alert, long buttonIndex) override;

  // ---- Buttons ----
  void profileButtonPressed();
  void messgeBoxButtonPressed();
  void selectionButtonPressed(os::ui::Button& sender);
  void marqueeButtonPressed();
  // To the navigation root when needPopToRootViewController is set, else one screen back; animated.
  void back() override;

  // ---- Views (made at load) ----
  std::shared_ptr<os::ui::View> selectionView() const { return selectionView_; }
  std::shared_ptr<os::ui::View> selectionLine() const { return selectionLine_; }
  std::shared_ptr<os::ui::View> marqueeContentView() const { return marqueeContentView_; }
  std::shared_ptr<os::ui::ImageView> rightArrowImageView() const { return rightArrowImageView_; }
  std::shared_ptr<os::ui::MarqueeLabel> marqueeLabel() const { return marqueeLabel_; }
  std::shared_ptr<os::ui::Button> marqueeButton() const { return marqueeButton_; }
  std::shared_ptr<os::ui::Label> bubbleLabel() const { return bubbleLabel_; }
  std::shared_ptr<os::ui::Button> messageBoxButton() const { return messageBoxButton_; }
  std::shared_ptr<os::ui::Button> profileButton() const { return profileButton_; }
  // The bar's look as it was when this screen appeared.
  const QZNavigationBarLook& savedNavigationBarLook() const { return savedBarLook_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Presents the beginner tutorial (once per loaded view, while it has never been closed) once this
  // screen is on the window.
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // Whether the tutorial is still to be presented over this screen.
  bool isTutorialPending() const { return tutorialPending_; }

 private:
  long long selectionState_ = 0;
  // Set at each view load while the tutorial has never been closed; cleared when it is presented.
  bool tutorialPending_ = false;
  QZNavigationBarLook savedBarLook_;
  os::ui::ViewControllerRef grabOrderViewController_;
  os::ui::ViewControllerRef myOrderListViewController_;
  std::shared_ptr<os::ui::View> selectionView_, selectionLine_, marqueeContentView_;
  std::shared_ptr<os::ui::ImageView> rightArrowImageView_;
  std::shared_ptr<os::ui::MarqueeLabel> marqueeLabel_;
  std::shared_ptr<os::ui::Button> marqueeButton_, messageBoxButton_, profileButton_;
  std::shared_ptr<os::ui::Label> bubbleLabel_;
  std::shared_ptr<QZCGrabOrderService> grabOrderService_;
  std::string awardTips_, awardTipsUrl_;
  // The announcement shown by each announcement alert: its id travels with the alert here, never as
  // the alert's tag, so no announcement id can be taken for another alert's meaning.
  std::map<const os::ui::AlertView*, long long> announcementIds_;

  void setUpNavigationBarItems();
  void setUpSelectionView();
  void setUpMarqueeView();
  void setUpChildren();
  void showWarning(const os::Value& message);
  void showAlertMessage(const os::Value& message);
  void pushPage(const std::string& className);
  void presentTutorialIfOnWindow();
  std::weak_ptr<QZCTakingOrderViewController> weakSelf() { return weak_from_this_as<QZCTakingOrderViewController>(); }
};
