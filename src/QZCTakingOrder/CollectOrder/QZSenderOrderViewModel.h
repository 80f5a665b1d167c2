#pragma once
// The state of the pick-up page for one grabbed order, and what the courier does there: take the
// package with the pick-up code (status 20), go on to return the waybill number (status 30), scan a
// code, follow pushed payment and cancellation messages, and load the order by id. The page binds its
// views to the observable properties, commands and subjects below; every navigation, loading indicator
// and toast goes through the page's capability object.
//
// Taking the package is never sent twice by the view model on its own: the commit command stays busy
// (and its button disabled) until the reply is handled. A request that never left the phone (no network,
// the service unreachable) is a plain failure: its message shows and nothing is held. One that ended
// without the server's answer after it may have reached the server is handed to the order-action
// keeper (QZCOrderActionKeeper), which holds it beyond this page until the order's state settles it;
// the service's "already done" answer (2303 for the package, 2308 for the waybill) is handed to it too,
// and settles by the step the order is at. While the order's action is held the commit sends nothing:
// a tap reads the order (loading indicator and, when still unknown, the message), and the keeper reads
// it again by itself (after a growing wait, when the network comes back). Once it settles, the page
// shows the order's new state (30 goes on to "回传运单号"), whichever page sent the action; a lost
// answer this page waited on is told once the page is seen.
//
// Main thread only: commands run on taps, the service and the push service deliver on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/Order/QZCOrderActionKeeper.h"
#include "QZCUser/Push/QZCPushNotificationHandler.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Observable.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Reactive.h"
#include "os/ui/ViewController.h"
#include "scan/QZZBarScanController.h"
#include "ui/QZViewControllerCommonCapability.h"

class QZSenderOrderViewModel : public os::Object, public QZCMessageHandler, public QZZBarScanControllerDelegate {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_ToTake";
  static constexpr const char* kOrderListChange = "orderListChange";
  static constexpr const char* kOrderItemChanged = "orderItemChanged";
  // Shown when a take package ended without the server's answer, once the reload after it told the state.
  static constexpr const char* kNoAnswerMessage = "网络异常，正在刷新订单状态";
  // Shown when that reload failed as well: the order's state is unknown until it is read again.
  static constexpr const char* kUnconfirmedMessage = "订单状态确认中，网络恢复后将自动刷新";
  // Shown when the reload told the order is still to be picked up: the request may still be carried out.
  static constexpr const char* kHeldMessage = "取件结果确认中，请稍候";
  // The same for a waybill number sent from this page.
  static constexpr const char* kWaybillHeldMessage = "回传结果确认中，请稍候";
  static constexpr int kShortestCode = 4;

  // Makes the service, sets keyboardHeight to -0.1, subscribes to the commands' executions, and observes
  // the keyboard, the order pushes and "orderItemChanged", in that order.
  static std::shared_ptr<QZSenderOrderViewModel> create();
  ~QZSenderOrderViewModel() override;

  os::Observable<int32_t> state{0};
  os::Observable<std::optional<std::string>> code;
  os::Observable<std::optional<std::string>> maioNo;
  os::Observable<std::optional<std::string>> phone;
  os::Observable<int64_t> payState{0};
  os::Observable<double> payMoney{0};
  os::Observable<double> keyboardHeight{-0.1};
  os::Observable<std::optional<os::ui::AttributedString>> freightRuleAttributedText;
  os::Observable<QZOrderRef> orderData;

  std::shared_ptr<QZViewControllerCommonCapability> viewControllerCapability;
  std::shared_ptr<QZCCollectOrderService> collectOrderService;
  // The pick-up page showing this view model, held weakly: the waybill step returns to it.
  std::weak_ptr<os::ui::ViewController> pickUpPage;

  os::ui::CommandRef operatingCommand();
  os::ui::CommandRef qrCodeCommand();
  os::ui::CommandRef detailButtonCommand();
  os::ui::CommandRef backButtonCommand();
  os::ui::Subject<std::string>& mailNoSubject() { return mailNoSubject_; }
  os::ui::Subject<os::Value>& textFieldShouldBeginEditingSubject() { return textFieldSubject_; }
  os::ui::Subject<os::Value>& freightRuleSubject() { return freightRuleSubject_; }

  // Loads the order (loading indicator shown meanwhile); the completion gets it, or nil on failure.
  void loadDataById(const std::optional<std::string>& orderId, std::function<void(QZOrderRef order)> complete);

  void onReceiveMessage(const os::Value& message, long long type) override;
  void orderItemChanged(const os::Notification& notification);
  // The scanner's result: "hyresultstring", when present, goes into mailNoSubject and maioNo.
  void didFind(const os::Value& result);
  void didFind(const os::Value& result, QZZBarScanController&) override { didFind(result); }
  // The confirmation of a typed waybill number.
  void showAlertView();
  void alertViewClickedButtonAtIndex(long long index);
  std::shared_ptr<os::ui::View> confirmAlert() const { return confirmAlert_; }

  // Whether a take package or waybill submission is waiting for its reply (or its follow-up reload).
  bool isSubmitting() const { return submitting_; }
  // Whether the order's take package or waybill is held by the keeper (its outcome not known yet).
  bool isStateUnconfirmed() const;

 private:
  QZSenderOrderViewModel() = default;
  void setUp();
  void operate(os::ui::Command::Done done);
  // What a take package or waybill reply brings: the order, a message, or (not `settled`) no answer
  // although the request may have reached the server. A request that never left the phone is settled:
  // its message shows and nothing is held.
  void handleOrderReply(QZOrderRef order, int64_t code, const std::optional<std::string>& message, bool settled,
                        const std::optional<std::string>& sentId, QZCOrderAction action, os::Date sentAt,
                        os::ui::Command::Done done);
  void applyOrder(const QZOrderRef& order);
  // Has the keeper read the held order now; the courier waits for it (loading indicator, and `done` and
  // the read's words when it reports).
  void confirmState(const std::string& orderId, std::function<void()> done);
  // What the keeper reports of an order's held action.
  void keeperReported(const os::Notification& notification);
  std::string orderIdText() const;
  // The detail read behind loadDataById, with or without the loading indicator.
  void readOrder(const std::optional<std::string>& orderId, bool indicator, std::function<void(QZOrderRef order)> complete);
  void updateOperatingEnabled();
  void toast(const std::string& text);
  void back();
  void detail();

  os::ui::CommandRef operatingCommand_, qrCodeCommand_, detailButtonCommand_, backButtonCommand_;
  os::ui::Subject<std::string> mailNoSubject_;
  os::ui::Subject<os::Value> textFieldSubject_, freightRuleSubject_;
  std::vector<os::ObservationTokenRef> tokens_;
  std::shared_ptr<os::ui::View> confirmAlert_;
  bool submitting_ = false;
  // A read the courier waits for: its end runs this and speaks (the lost answer's first read, a tap's).
  std::function<void()> waiting_;
  bool firstRead_ = false;  // the read after the lost answer itself
};
