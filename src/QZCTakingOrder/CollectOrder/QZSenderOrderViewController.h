#pragma once
// The page on which the courier works one grabbed order from grab to waybill return: the sender's card
// with the call button, the three-step progress, the timer panel with the pick-up window and the
// payment, the tips, and the action bar with the pick-up code or waybill-number entry. Opened by the
// grab list right after a grab (setIsGetOrder) and by the my-orders list, with the order's id. All
// order logic lives in its view model; the page builds the views, binds them, places the calls to the
// sender, offers the cancellation entry and reacts to the push of a changed order (19). A page whose
// order ended (done or cancelled: its state read, the service's push) leaves its place to the order's
// detail, moving only itself, so back from the detail is the page below, never this page of an order
// that ended. Such moves wait until the courier sees the page: never behind an alert or sheet over it
// (the call sheets), nor over a page pushed on top.
//
// Calls go to the sender's privacy number only, through the application's "tel://" opening. The
// privacy-number notice shows once per installation (user default "hasCalledShortNumber").
// Main thread only; push messages and service results arrive on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewModel.h"
#include "QZCTakingOrder/CollectOrder/Views/QZOrderOperatingView.h"
#include "QZCTakingOrder/CollectOrder/Views/QZOrderTimerView.h"
#include "QZCTakingOrder/CollectOrder/Views/QZSenderInfoView.h"
#include "QZCTakingOrder/CollectOrder/Views/QZSenderStepsView.h"
#include "os/ui/ScrollView.h"
#include "ui/QZCInternalBaseNavigationViewController.h"
#include "ui/QZFreePhoneView.h"
#include "ui/QZWarningAlertView.h"

class QZSenderOrderViewController : public QZCInternalBaseNavigationViewController,
                                    public QZSenderInfoViewDelegate,
                                    public QZSenderTipsViewDelegate,
                                    public QZFreePhoneDelegate,
                                    public QZCMessageHandler {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_ToTake";
  static constexpr const char* kTitle = "寄件订单";
  static constexpr const char* kCalledShortNumberKey = "hasCalledShortNumber";
  static constexpr const char* kGrabbedTitle = "抢单成功！";

  QZSenderOrderViewController();
  ~QZSenderOrderViewController() override;

  const std::optional<std::string>& orderId() const { return orderId_; }
  void setOrderId(std::optional<std::string> orderId) { orderId_ = std::move(orderId); }
  const QZOrderRef& order() const { return order_; }
  void setOrder(QZOrderRef order) { order_ = std::move(order); }
  bool isGetOrder() const { return isGetOrder_; }
  void setIsGetOrder(bool getOrder) { isGetOrder_ = getOrder; }
  // Runs once the grab's alert ("抢单成功！", isGetOrder) has been in sight a moment
  // (QZCActionWatch::kWordsSeenAfter): the grab has been told.
  void setOnGrabbedAlertShown(std::function<void()> shown) { onGrabbedAlertShown_ = std::move(shown); }

  const std::shared_ptr<QZSenderOrderViewModel>& viewMode() const { return viewMode_; }
  const QZOrderRef& data() const { return data_; }
  int viewHeight() const { return viewHeight_; }
  std::shared_ptr<os::ui::ScrollView> scrollView();
  std::shared_ptr<QZSenderInfoView> infoView() const { return infoView_; }
  std::shared_ptr<QZSenderStepsView> stepsView() const { return stepsView_; }
  std::shared_ptr<QZOrderTimerView> timerView() const { return timerView_; }
  std::shared_ptr<QZSenderTipsView> tipsView() const { return tipsView_; }
  std::shared_ptr<QZOrderOperatingView> operView() const { return operView_; }
  std::shared_ptr<QZWarningAlertView> shownAlert() const { return shownAlert_.lock(); }
  std::shared_ptr<os::ui::Button> orderCancelDropdownButton() const { return dropdownButton_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void touchesBegan(const os::ui::TouchSet& touches) override;
  void touchesEnded(const os::ui::TouchSet& touches) override;

  void onReceiveMessage(const os::Value& message, long long type) override;
  void callFreePhone() override;
  void senderTipsViewDidTapPunishTipButton(QZSenderTipsView& view, os::ui::Button& button) override;
  void navigateToOrderDetailPage(int64_t orderId);
  // Call paths no control of the page opens: the choice between the free call and the phone's own
  // dialler, and what each does.
  void showCallPhoneSheet();
  void actionSheetClickedButtonAtIndex(long index);
  void freePhoneClicked();
  void localPhoneClicked();
  void freeCallViewDidCancelCall(QZFreePhoneView* view, const os::telephony::Call* call) override;
  std::shared_ptr<QZFreePhoneView> freePhoneView() const { return freePhoneView_; }
  void leaveEditMode();
  // The penalty rules page of the current environment; absent for an unknown environment.
  static std::optional<std::string> penaltyRulesAddress();

 private:
  void bindData(const QZOrderRef& order);
  void buildFreightRule(const QZOrder& order);
  void buildViews();
  void bindViews();
  void stateChanged(int32_t state);
  void keyboardChanged(double height);
  void updateUIWithStatChange();
  void setUpCancellationEntry(const QZOrder& order);
  void openDropdown();
  void dismissDropdown();
  void phoneClicked();
  void callShortPhone();
  void call();
  void showAlert(const std::shared_ptr<QZWarningAlertView>& alert, std::function<void()> shown = {});

  std::optional<std::string> orderId_;
  QZOrderRef order_, data_;
  bool isGetOrder_ = false;
  std::function<void()> onGrabbedAlertShown_;
  bool firstCall_ = false;
  bool bound_ = false;
  bool appeared_ = false;  // seen before: a later appearance is a return from a page above
  int viewHeight_ = 0;
  std::shared_ptr<QZSenderOrderViewModel> viewMode_;
  std::shared_ptr<QZViewControllerCommonCapability> capability_;
  std::shared_ptr<os::ui::ScrollView> scrollView_;
  std::shared_ptr<QZSenderInfoView> infoView_;
  std::shared_ptr<QZSenderStepsView> stepsView_;
  std::shared_ptr<QZOrderTimerView> timerView_;
  std::shared_ptr<QZSenderTipsView> tipsView_;
  std::shared_ptr<QZOrderOperatingView> operView_;
  std::shared_ptr<os::ui::View> dropdownBackground_;
  std::shared_ptr<os::ui::Button> dropdownButton_;
  std::weak_ptr<QZWarningAlertView> shownAlert_;
  std::shared_ptr<QZFreePhoneView> freePhoneView_;
  std::shared_ptr<QZCCollectOrderService> collectOrderService_;
  std::vector<os::ObservationTokenRef> tokens_;
};
