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
// without the server's answer after it may have reached the server shows a message and reloads the
// order's detail before the courier can try again, so whatever
// the server already took shows on the page. When that reload fails too, the page keeps the order it
// had (pushes still reach it), says the state is being confirmed, and reads the order again until it
// knows it: after a growing wait (QZCConfirmRetry: 2 s, doubling to at most 60 s), when the phone's
// network comes back, and at the next tap of the commit, which sends nothing until the state is known.
// Those reads show neither the loading indicator nor the message again (a tap's read shows both).
//
// Main thread only: commands run on taps, the service and the push service deliver on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "base/QZCConfirmRetry.h"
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
  // Whether a submission ended without an answer and no reload has told the state since.
  bool isStateUnconfirmed() const { return stateUnconfirmed_; }

 private:
  QZSenderOrderViewModel() = default;
  void setUp();
  void operate(os::ui::Command::Done done);
  // What a take package or waybill reply brings: the order, a message, or (not `settled`) no answer
  // although the request may have reached the server. A request that never left the phone is settled:
  // its message shows and nothing is held.
  void handleOrderReply(QZOrderRef order, const std::optional<std::string>& message, bool settled,
                        const std::optional<std::string>& sentId, os::ui::Command::Done done);
  void applyOrder(const QZOrderRef& order);
  // Reads the order again after an unanswered submission; `done` runs when the read ends. A quiet read
  // (the page's own retries) shows no loading indicator and, when it fails, no message.
  void confirmState(const std::optional<std::string>& orderId, std::function<void()> done, bool quiet = false);
  // A retry's read: only while the state is unconfirmed and no read or submission is on its way.
  void readUnconfirmedStateAgain();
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
  bool stateUnconfirmed_ = false;
  std::uint64_t reachabilityObserver_ = 0;
  std::unique_ptr<QZCConfirmRetry> retry_;
};
