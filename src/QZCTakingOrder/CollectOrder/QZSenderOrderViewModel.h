#pragma once
// The state of the pick-up page for one grabbed order, and what the courier does there: take the
// package with the pick-up code (status 20), go on to return the waybill number (status 30), scan a
// code, follow pushed payment and cancellation messages, and load the order by id. The page binds its
// views to the observable properties, commands and subjects below; every navigation, loading indicator
// and toast goes through the page's capability object.
//
// Taking the package (and the waybill number of the confirmation path) is an action of the one keeper
// (QZCActionKeeper, kinds of QZCOrderActionKinds.h): stored for the courier before it is sent, and
// never sent twice by the view model on its own: the commit command stays busy (and its button
// disabled) until the reply is handled. A request that never left the phone (no network, the service
// unreachable) is a plain failure: its message shows and nothing is held. One that ended without the
// service's answer after it may have reached it, or the service's "already done" answer (2303 for the
// package, 2308 for the waybill), is held by the keeper beyond this page until the order's state
// settles it, after a relaunch too. While any action of the order is kept (a take package, a waybill
// number or a cancellation, sent from another page, before a relaunch, or from this page with its
// answer lost: the page's QZCActionWatch) the commit sends nothing and says so (heldTitle: the kind's
// line, "取件结果确认中", "回传结果确认中", "取消结果确认中"): a tap reads the order (loading indicator
// and, when still unknown, the kind's message), and the keeper reads it again by itself (after a
// growing wait, when the network comes back). Once it settles, the page shows the order's new state (30
// goes on to "回传运单号"), whichever page sent the action; the outcome's words are told once the page is
// seen, unless another page told them first.
//
// Main thread only: commands run on taps, the service and the push service deliver on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCUser/Push/QZCPushNotificationHandler.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Observable.h"
#include "os/ui/AttributedString.h"
#include "os/ui/Reactive.h"
#include "os/ui/ViewController.h"
#include "scan/QZZBarScanController.h"
#include "ui/QZInternalBaseViewController.h"
#include "ui/QZViewControllerCommonCapability.h"

class QZSenderOrderViewModel : public os::Object, public QZCMessageHandler, public QZZBarScanControllerDelegate {
 public:
  static constexpr const char* kPageName = "Page_QZDTakingSDK_ToTake";
  // Said when a take package ended without the server's answer, once the read after it told the state
  // (the take package's words for that, QZCActionKind::lostAnswerMessage, said by the page's watch).
  static constexpr const char* kNoAnswerMessage = QZCOrderActions::kTakeLostAnswerMessage;
  // Shown when that reload failed as well: the order's state is unknown until it is read again (the take
  // package's words for a read that could not tell, QZCActionKind::unreadMessage, said by the page's watch).
  static constexpr const char* kUnconfirmedMessage = QZCOrderActions::kTakeUnreadMessage;
  static constexpr int kShortestCode = 4;

  // Makes the service, sets keyboardHeight to -0.1, subscribes to the commands' executions, and observes
  // the keyboard and the order pushes, in that order.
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
  // What the commit says while an action of the order is kept by the keeper; absent otherwise.
  os::Observable<std::optional<std::string>> heldTitle;

  std::shared_ptr<QZViewControllerCommonCapability> viewControllerCapability;
  std::shared_ptr<QZCCollectOrderService> collectOrderService;
  // The pick-up page showing this view model, held weakly: the waybill step returns to it.
  std::weak_ptr<os::ui::ViewController> pickUpPage;
  // Sets pickUpPage: the page the order's untold outcomes are told on once the courier sees it.
  void setPickUpPage(const std::shared_ptr<QZInternalBaseViewController>& page);

  os::ui::CommandRef operatingCommand();
  os::ui::CommandRef qrCodeCommand();
  os::ui::CommandRef detailButtonCommand();
  os::ui::CommandRef backButtonCommand();
  os::ui::Subject<std::string>& mailNoSubject() { return mailNoSubject_; }
  os::ui::Subject<os::Value>& textFieldShouldBeginEditingSubject() { return textFieldSubject_; }
  os::ui::Subject<os::Value>& freightRuleSubject() { return freightRuleSubject_; }

  // Loads the order (loading indicator shown meanwhile); the completion gets it, or nil on failure.
  void loadDataById(const std::optional<std::string>& orderId, std::function<void(QZOrderRef order)> complete);
  // Reads the order shown again, quietly, and shows the state the service holds (a failed read keeps
  // what the page shows).
  // `tellsLists`: a change found is one no settling told the pages listing the order (they read again).
  void readAgain(bool tellsLists = true);

  void onReceiveMessage(const os::Value& message, long long type) override;
  // The scanner's result: "hyresultstring", when present, goes into mailNoSubject and maioNo.
  void didFind(const os::Value& result);
  void didFind(const os::Value& result, QZZBarScanController&) override { didFind(result); }
  // The confirmation of a typed waybill number.
  void showAlertView();
  void alertViewClickedButtonAtIndex(long long index);
  std::shared_ptr<os::ui::View> confirmAlert() const { return confirmAlert_; }

  // Whether a take package or waybill submission is waiting for its reply (or its follow-up reload).
  bool isSubmitting() const { return submitting_; }
  // Whether an action of the order (take package, waybill or cancellation) is kept by the keeper: its
  // outcome is not known yet.
  bool isStateUnconfirmed() const;

 private:
  QZSenderOrderViewModel() = default;
  void setUp();
  void operate(os::ui::Command::Done done);
  // What a take package or waybill reply brings: the order or a message (error null), or the failure,
  // whose fate the keeper judges. A request that never left the phone, or one refused: its words go to
  // the keeper (told by the page's watch) and nothing is held.
  // `self`: the page's model, or none once it has gone (the keeper is told all the same, with the words).
  static void handleOrderReply(const std::shared_ptr<QZSenderOrderViewModel>& self, QZOrderRef order,
                               const std::optional<std::string>& message, const os::ErrorRef& error,
                               const QZCActionTicket& ticket, os::ui::Command::Done done);
  void replied(QZCActionKeeper::Fate fate, const std::string& sentId, os::ui::Command::Done done);
  void applyOrder(const QZOrderRef& order);
  // The courier waits for the keeper's read of the order (loading indicator, and `done` and the read's
  // words when it ends). `read`: asks the keeper for one (a tap); else one was started already.
  void confirmState(const std::string& orderId, bool read, std::function<void()> done);
  void finishWait();
  static void readKeptActionOf(const std::string& orderId);
  // What the keeper reports of the order's kept action.
  void keeperReported(const QZCActionWatch::Change& change);
  void updateHeldTitle();
  // The pick-up page leaves its stack (the detail stands in its place).
  void leavePickUpPage();
  std::string orderIdText() const;
  // The detail read behind loadDataById, with or without the loading indicator.
  void readOrder(const std::optional<std::string>& orderId, bool indicator, std::function<void(QZOrderRef order)> complete);
  void updateOperatingEnabled();
  void toast(const std::string& text);
  void back();
  void detail();

  // The page's first read is out when it is asked to read again (a push, a page above it gone): the
  // read again is sent once that answer is in, since the first may have been made before the change.
  int firstReadsOut_ = 0;
  bool readAgainAfterFirst_ = false;
  bool readAgainTellsLists_ = false;
  os::ui::CommandRef operatingCommand_, qrCodeCommand_, detailButtonCommand_, backButtonCommand_;
  os::ui::Subject<std::string> mailNoSubject_;
  os::ui::Subject<os::Value> textFieldSubject_, freightRuleSubject_;
  std::vector<os::ObservationTokenRef> tokens_;
  std::shared_ptr<os::ui::View> confirmAlert_;
  bool submitting_ = false;
  // The order's take package, waybill number and cancellation as the page shows them.
  QZCActionWatch watch_{{kQZCTakePackageKind, kQZCWaybillKind, kQZCCancelKind}};
  // A read the courier waits for: its end runs this (the lost answer's first read, a tap's).
  std::function<void()> waiting_;
};
