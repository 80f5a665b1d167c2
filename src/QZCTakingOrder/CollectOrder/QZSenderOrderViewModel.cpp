#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewModel.h"

#include <utility>

#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCTakingOrder/MyOrder/QZCMyOrderListViewController.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCTakingOrder/FeedbackMailNo/QZFeedBackMailNoBaseViewController.h"
#include "printer/QZBLEPrinterService.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXJSONModel.h"
#include "os/foundation/Text.h"
#include "ui/QZHint.h"
#include "ui/QZInternalBaseViewController.h"
#include "os/ui/AlertView.h"
#include "os/ui/Keyboard.h"

namespace {

// Takes down the passing hint up in the page's window. The page's hints go there one at a time (a new
// text is dropped while one is up), so an outcome told while the page's own "…确认中，请稍候" from a
// tap moments ago is still up would be lost, and that hint is no longer true.
void takeDownSenderOrderHint(const std::shared_ptr<os::ui::ViewController>& page) {
  if (!page || !page->isViewLoaded()) return;
  if (auto window = page->view()->window()) QZHint::dismiss(window);
}

// An order id of a push: decimal digits (as text or a whole number); absent otherwise.
std::optional<int64_t> numericOrderId(const os::Value& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  if (s.empty() || s.size() > 18) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return os::longLongValue(std::string_view(s));
}

std::optional<int64_t> numericOrderId(const std::optional<std::string>& text) {
  return text ? numericOrderId(os::Value(*text)) : std::nullopt;
}

// Delegate of the waybill-number confirmation: hands the button to the view model while it lives.
class ConfirmDelegate : public os::ui::AlertViewDelegate, public os::Object {
 public:
  explicit ConfirmDelegate(std::weak_ptr<QZSenderOrderViewModel> vm) : vm_(std::move(vm)) {}
  void alertViewClickedButtonAtIndex(os::ui::AlertView&, long index) override {
    if (auto vm = vm_.lock()) vm->alertViewClickedButtonAtIndex(index);
  }

 private:
  std::weak_ptr<QZSenderOrderViewModel> vm_;
};

}  // namespace

std::shared_ptr<QZSenderOrderViewModel> QZSenderOrderViewModel::create() {
  std::shared_ptr<QZSenderOrderViewModel> vm(new QZSenderOrderViewModel());
  vm->setUp();
  return vm;
}

QZSenderOrderViewModel::~QZSenderOrderViewModel() {
  os::NotificationCenter::defaultCenter().removeObserver(this);
}

void QZSenderOrderViewModel::setUp() {
  collectOrderService = std::make_shared<QZCCollectOrderService>();
  keyboardHeight.set(-0.1);
  std::weak_ptr<QZSenderOrderViewModel> weak = std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this());
  tokens_.push_back(backButtonCommand()->executionSignals().subscribe([weak](const os::Value&) {
    if (auto self = weak.lock()) self->back();
  }));
  tokens_.push_back(detailButtonCommand()->executionSignals().subscribe([weak](const os::Value&) {
    if (auto self = weak.lock()) self->detail();
  }));
  // The commit's work runs in the command's action, so the command stays busy until the reply is handled.
  tokens_.push_back(operatingCommand()->executionSignals().subscribe([](const os::Value&) {}));
  tokens_.push_back(qrCodeCommand()->executionSignals().subscribe([](const os::Value&) {}));
  // The commit is offered once a code of at least four characters is typed (any time after status 20).
  tokens_.push_back(code.subscribe([weak](const auto&) {
    if (auto self = weak.lock()) self->updateOperatingEnabled();
  }));
  tokens_.push_back(state.subscribe([weak](const auto&) {
    if (auto self = weak.lock()) self->updateOperatingEnabled();
  }));

  auto& center = os::NotificationCenter::defaultCenter();
  auto self = std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this());
  center.addObserver<QZSenderOrderViewModel>(
      self,
      [](QZSenderOrderViewModel& vm, const os::Notification& n) {
        os::ui::Rect begin = os::ui::rectFromValue(os::valueForKey(n.userInfo, os::ui::kKeyboardFrameBeginUserInfoKey));
        vm.keyboardHeight.set(begin.size.height);
        QZSkein::eventHit(kPageName, std::string("codeBox"));
      },
      os::ui::kKeyboardWillShowNotification);
  center.addObserver<QZSenderOrderViewModel>(
      self, [](QZSenderOrderViewModel& vm, const os::Notification&) { vm.keyboardHeight.set(0); },
      os::ui::kKeyboardWillHideNotification);
  QZCPushService::sharedInstance().addMessageObserver(self);
  // The order's kept take package, waybill or cancellation, whichever page sent it, is settled by the
  // keeper; the commit says so meanwhile.
  QZCTakingOrderRegisterOrderActionKinds();
  watch_.onChange([this](const QZCActionWatch::Change& change) { keeperReported(change); });
  // Settled, or its outcome told: the hold's hint this page may still show ("…确认中，请稍候") is no
  // longer true; the watch takes it down while the courier sees the page.
  watch_.setHoldWordsTakeDown([this] { takeDownSenderOrderHint(pickUpPage.lock()); });
  // A held action's words ("…确认中，请稍候"), as the page's hint: said by the watch when a wait for the
  // order's read ends with it still held, or a tap finds it held.
  watch_.sayHoldsWith([this](const std::string& message) { toast(message); });
  // After an action of the order settles (answered in time too, sent from a page over this one, such as
  // the cancellation's), the page reads its order again: an order cancelled above it leaves this page for
  // its detail however the courier comes back (the lists were told by the settling itself).
  watch_.setReload([this] { readAgain(false); });
  // Untold outcomes are told once the page is seen; an order that ended is told on its detail, which
  // takes this page's place. The hold's hint this page may still show ("…确认中，请稍候") is no longer
  // true: the watch takes it down first (one hint shows at a time; a new text would be dropped).
  // While the order is being read again after a settling, the state the page holds may be the one the
  // action has just ended (a cancellation settled by the keeper's read): this page's read decides, and
  // tells them (readAgain), or leaves them to the detail.
  watch_.setTellWhen([this] {
    int status = state.get();
    return status != QZOrderStatusCanceled && status != QZOrderStatusFinished && !watch_.isStale();
  });
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
    for (const auto& outcome : outcomes) toast(outcome.message);
  });
  // Its hints lie on the window: a page pushed over the pick-up page (the cancellation's) leaves them in
  // sight, and they are never said again there.
  watch_.setWordsOnTheWindow();
  tokens_.push_back(orderData.subscribe([weak](const auto&) {
    if (auto self = weak.lock()) self->updateHeldTitle();
  }));
}

void QZSenderOrderViewModel::setPickUpPage(const std::shared_ptr<QZInternalBaseViewController>& page) {
  pickUpPage = page;
  watch_.setSubject(orderIdText());
  if (page) watch_.setPage(page);
}

std::string QZSenderOrderViewModel::orderIdText() const {
  auto order = orderData.get();
  return order && order->orderId ? *order->orderId : std::string();
}

bool QZSenderOrderViewModel::isStateUnconfirmed() const {
  return QZCActionWatch::stopsSending(kQZCTakePackageKind, orderIdText());
}

void QZSenderOrderViewModel::updateHeldTitle() {
  watch_.setSubject(orderIdText());
  // This page's own request on its way shows as the busy commit; anything else kept shows its line.
  auto hold = watch_.hold();
  std::optional<std::string> title = hold ? std::optional<std::string>(hold->words.line) : std::nullopt;
  if (title != heldTitle.get()) heldTitle.set(title);
  updateOperatingEnabled();
}

os::ui::CommandRef QZSenderOrderViewModel::operatingCommand() {
  if (!operatingCommand_) {
    std::weak_ptr<QZSenderOrderViewModel> weak = std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this());
    operatingCommand_ = os::ui::Command::createAsync([weak](const os::Value&, os::ui::Command::Done done) {
      auto self = weak.lock();
      if (!self) return done();
      self->operate(std::move(done));
    });
  }
  return operatingCommand_;
}

os::ui::CommandRef QZSenderOrderViewModel::qrCodeCommand() {
  if (!qrCodeCommand_) {
    std::weak_ptr<QZSenderOrderViewModel> weak = std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this());
    qrCodeCommand_ = os::ui::Command::create([weak](const os::Value&) {
      auto self = weak.lock();
      if (!self || !self->viewControllerCapability) return;
      auto scanner = std::make_shared<QZZBarScanController>();
      scanner->setScanDelegate(std::static_pointer_cast<QZZBarScanControllerDelegate>(self));
      scanner->setTitle("");
      scanner->setHidesBottomBarWhenPushed(true);
      self->viewControllerCapability->pushViewController(scanner, true);
      QZSkein::pageHit(kPageName, "receipt_scan", std::nullopt);
    });
  }
  return qrCodeCommand_;
}

os::ui::CommandRef QZSenderOrderViewModel::detailButtonCommand() {
  if (!detailButtonCommand_) detailButtonCommand_ = os::ui::Command::create();
  return detailButtonCommand_;
}

os::ui::CommandRef QZSenderOrderViewModel::backButtonCommand() {
  if (!backButtonCommand_) backButtonCommand_ = os::ui::Command::create();
  return backButtonCommand_;
}

void QZSenderOrderViewModel::updateOperatingEnabled() {
  if (!operatingCommand_) return;
  // A kept action of the order: a tap reads it, whatever code is typed.
  bool ready = state.get() != QZOrderStatusWaitingForPickUp || heldTitle.get().has_value() ||
               static_cast<int>(os::text::utf16Length(code.get().value_or(""))) >= kShortestCode;
  if (ready != operatingCommand_->enabledCondition()) operatingCommand_->setEnabledCondition(ready);
}

void QZSenderOrderViewModel::operate(os::ui::Command::Done done) {
  auto order = orderData.get();
  if (isStateUnconfirmed()) {
    // Nothing is sent on a state the page does not know: the tap reads the order first.
    if (submitting_) return done();  // a read is on its way already
    return confirmState(orderIdText(), true, std::move(done));
  }
  if (state.get() == QZOrderStatusWaitingForPickUp) {
    std::string typed = code.get().value_or("");
    if (static_cast<int>(os::text::utf16Length(typed)) < kShortestCode || !order) return done();
    std::string sentId = order->orderId.value_or("");
    // Kept for the courier before it goes out: a relaunch while it is out still knows of it. (This
    // page's own request shows as the busy commit, from the keeper's first word on.)
    auto begun = watch_.begin(kQZCTakePackageKind, sentId);
    switch (begun) {
      case QZCActionKeeper::Begin::held:
        return confirmState(sentId, false, std::move(done));
      case QZCActionKeeper::Begin::notStored:
        toast(QZCCollectOrderService::kOperationFailed);
        return done();
      case QZCActionKeeper::Begin::send:
        break;
    }
    submitting_ = true;
    std::weak_ptr<QZSenderOrderViewModel> weak = std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this());
    collectOrderService->takePackageByCode(
        typed, order->orderId, order->senderId,
        [weak, done, ticket = begun.ticket](QZOrderRef order, std::optional<std::string> message, os::ErrorRef error) {
          handleOrderReply(weak.lock(), order, message, error, ticket, done);
        });
    QZSkein::eventHit(kPageName, std::string("toPickup"));
    return;
  }
  if (state.get() == QZOrderStatusWaitingForMailNo) {
    if (QZBLEPrinterService::isSupportBLEPrinter()) {
      // With label printing the courier's favourite way (or the chooser) comes first.
      auto page = QZFeedBackMailNoBaseViewController::feedbackMailNoViewWithType(
          QZLocalConfiguration::sharedInstance().favoriteTakingPackageType());
      page->setOrderInfo(order);
      if (viewControllerCapability) viewControllerCapability->pushViewController(page, true);
      QZSkein::eventHit(kPageName, std::string("toInputMainNo"));
      return done();
    }
    auto scanner = std::make_shared<QZZBarScanController>();
    scanner->setOrderInfo(order);
    scanner->setNeedShowNavigationBar(true);
    scanner->setShowType(1);
    scanner->setBackMailNumberPagePopToViewController(pickUpPage.lock());
    if (viewControllerCapability) viewControllerCapability->pushViewController(scanner, true);
    QZSkein::eventHit(kPageName, std::string("toInputMainNo"));
  }
  done();
}

void QZSenderOrderViewModel::handleOrderReply(const std::shared_ptr<QZSenderOrderViewModel>& self, QZOrderRef order,
                                              const std::optional<std::string>& message, const os::ErrorRef& error,
                                              const QZCActionTicket& ticket, os::ui::Command::Done done) {
  const std::string& sentId = ticket.subject;
  const std::string& kind = ticket.kind;
  // The order the answer carries shows before the keeper tells the pages the action is answered.
  if (order) {
    if (!order->orderId || order->orderId->empty()) order->orderId = sentId;
    if (self) self->applyOrder(order);
  }
  // A refusal's words (a wrong code, a refused number) go to the keeper for the courier, whatever
  // became of the page: its watch says them once he sees it, or the next page showing the order does
  // (my orders, after he went back). So does a number taken: "订单完成", as from the paper page.
  std::optional<std::string> words = !order && message && !message->empty() ? message : std::nullopt;
  if (order && kind == kQZCWaybillKind) words = std::string(QZCOrderActions::kWaybillDoneMessage);
  // An answer without the order is the service's refusal in its own words.
  auto fate = error || order ? QZCActionWatch::sent(ticket, error, words)
                             : QZCActionWatch::sent(ticket, QZCActionKeeper::Fate::answered,
                                                    QZCActionKeeper::kRefusedOutcome, words);
  // The order as answered, to every page following it (whatever became of this one).
  if (order && fate != QZCActionKeeper::Fate::held) QZCActionWatch::changedElsewhere(kind, sentId, order);
  if (!self) {
    if (done) done();
    return;
  }
  self->replied(fate, sentId, std::move(done));
}

void QZSenderOrderViewModel::replied(QZCActionKeeper::Fate fate, const std::string& sentId, os::ui::Command::Done done) {
  if (fate == QZCActionKeeper::Fate::held) {
    // The server may have taken the request, or says it has already been done: the keeper holds it
    // until the order's state tells (its read started at once), and nothing is sent for the order
    // meanwhile. One hint shows at a time: the watch says the lost answer's words once the read has
    // ended, after this page's loading.
    return confirmState(sentId, false, std::move(done));
  }
  submitting_ = false;
  updateHeldTitle();
  done();
}

void QZSenderOrderViewModel::confirmState(const std::string& orderId, bool read, std::function<void()> done) {
  submitting_ = true;
  if (viewControllerCapability) viewControllerCapability->showLoadingIndicator();
  waiting_ = done ? std::move(done) : std::function<void()>([] {});
  updateHeldTitle();
  // The notifications of a read started before came before the wait: the next that ends a read counts.
  auto ended = [this](const QZCActionWatch::ReadEnd&) { finishWait(); };
  if (read) {
    watch_.readAndWait(kQZCTakePackageKind, orderId, ended);
  } else {
    watch_.waitForRead(kQZCTakePackageKind, orderId, ended);
  }
}

void QZSenderOrderViewModel::finishWait() {
  if (viewControllerCapability) viewControllerCapability->hideLoadingIndicator();
  submitting_ = false;
  // The watch says the words of the end once this has run (after the loading has gone): the hold's, or,
  // for this page's own take whose answer was lost, that the order was read again.
  auto done = std::move(waiting_);
  waiting_ = nullptr;
  updateHeldTitle();
  if (done) done();
}

void QZSenderOrderViewModel::keeperReported(const QZCActionWatch::Change& change) {
  // What the service holds of the order: a read shows it, whichever action it was for. An order that
  // ended leaves for its detail, which tells the words; else the watch tells them once the page is seen.
  if (const auto* order = change.readAs<QZOrderRef>(); order && *order) applyOrder(*order);
  updateHeldTitle();
}

void QZSenderOrderViewModel::leavePickUpPage() {
  if (auto page = std::dynamic_pointer_cast<QZInternalBaseViewController>(pickUpPage.lock())) page->leavePage();
}

void QZSenderOrderViewModel::applyOrder(const QZOrderRef& order) {
  orderData.set(order);
  state.set(order->orderStatus);
  payMoney.set(order->realPrice + order->addedPrice);
  payState.set(order->payState);
}

void QZSenderOrderViewModel::toast(const std::string& text) {
  if (viewControllerCapability) viewControllerCapability->showToast(QZToastData::initWithContent(text, 2, std::nullopt));
}

void QZSenderOrderViewModel::loadDataById(const std::optional<std::string>& orderId,
                                          std::function<void(QZOrderRef)> complete) {
  readOrder(orderId, true, std::move(complete));
}

void QZSenderOrderViewModel::readAgain(bool tellsLists) {
  auto order = orderData.get();
  if (!order || !order->orderId) {
    if (firstReadsOut_ > 0) {
      readAgainAfterFirst_ = true;
      readAgainTellsLists_ = readAgainTellsLists_ || tellsLists;
    }
    return;
  }
  std::weak_ptr<QZSenderOrderViewModel> weak = std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this());
  collectOrderService->queryOrderDetailInfoByOrderId(order->orderId, [weak, id = *order->orderId, tellsLists](QZOrderRef fresh, auto) {
    auto self = weak.lock();
    if (!self || !fresh || self->orderIdText() != id) return;
    self->watch_.stateRead();
    if (!fresh->orderId || fresh->orderId->empty()) fresh->orderId = id;
    if (fresh->orderStatus == self->state.get()) return self->watch_.tellUntold();
    self->applyOrder(fresh);
    // The order moved on by an action the keeper did not settle here (an electronic waybill issued for a
    // label, a number whose answer went astray): every page listing it reads it again.
    if (tellsLists) self->watch_.changedByOwnRead(kQZCWaybillKind, id, fresh);
    self->watch_.tellUntold();
  });
}

void QZSenderOrderViewModel::readOrder(const std::optional<std::string>& orderId, bool indicator,
                                       std::function<void(QZOrderRef)> complete) {
  if (indicator && viewControllerCapability) viewControllerCapability->showLoadingIndicator();
  std::weak_ptr<QZSenderOrderViewModel> weak = std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this());
  ++firstReadsOut_;
  collectOrderService->queryOrderDetailInfoByOrderId(orderId, [weak, orderId, indicator, complete](QZOrderRef order, auto) {
    auto self = weak.lock();
    if (!self) return;
    --self->firstReadsOut_;
    if (indicator && self->viewControllerCapability) self->viewControllerCapability->hideLoadingIndicator();
    if (order && (!order->orderId || order->orderId->empty())) order->orderId = orderId;
    // A failed read keeps the order the page already shows (pushes about it still count); only a
    // page that never had one stays empty.
    if (order || !self->orderData.get()) self->orderData.set(order);
    if (order && order->orderId) readKeptActionOf(*order->orderId);
    // The page now shows its order: what became of an action of it that no page has told yet (answered
    // after the courier left its page) is told here, once he sees it.
    if (order) self->watch_.tellUntold();
    if (complete) complete(order);
    if (self->readAgainAfterFirst_ && self->firstReadsOut_ == 0) {
      self->readAgainAfterFirst_ = false;
      bool tells = std::exchange(self->readAgainTellsLists_, false);
      self->readAgain(tells);
    }
  });
}

void QZSenderOrderViewModel::readKeptActionOf(const std::string& orderId) {
  // The order read while the keeper keeps an action of it that its last read showed not made yet (the
  // keeper reads it again only later): the keeper reads it now, so that one the service has made since
  // settles, and every page listing the order reads it again. (A held one the keeper reads by itself.)
  auto kept = QZCOrderActions::held(orderId);
  if (kept && kept->notMadeYet && !kept->inFlight && !kept->reading) QZCActionWatch::readNow(kept->kind, orderId);
}

void QZSenderOrderViewModel::onReceiveMessage(const os::Value& message, long long type) {
  auto order = orderData.get();
  if (!order) return;
  auto mine = numericOrderId(order->orderId);
  if (type == 17) {
    auto theirs = numericOrderId(os::valueForKey(message, "order_id"));
    if (!mine || !theirs || *mine != *theirs || !viewControllerCapability) return;
    // Once the courier sees the page: never behind a sheet or alert over it, nor over a page on top.
    std::weak_ptr<QZSenderOrderViewModel> weak = std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this());
    auto showCancelled = [weak] {
      auto self = weak.lock();
      auto order = self ? self->orderData.get() : nullptr;
      if (!order || !self->viewControllerCapability) return;
      auto stack = self->viewControllerCapability->viewControllers().value_or(std::vector<os::ui::ViewControllerRef>{});
      bool detailShown = false;
      for (const auto& c : stack) {
        if (c && c->className() == "QZOrderDetailViewController") detailShown = true;
      }
      if (!detailShown) {
        auto detail = std::make_shared<QZOrderDetailViewController>();
        detail->setOrderId(order->orderId);
        self->viewControllerCapability->pushViewController(detail, true);
      }
      // The cancelled order's pick-up page leaves, moving only itself: back from the detail is the page
      // below it, never a countdown of an order that is gone.
      self->leavePickUpPage();
    };
    if (auto page = std::dynamic_pointer_cast<QZInternalBaseViewController>(pickUpPage.lock())) {
      page->whenOnScreen(showCancelled);
    } else {
      showCancelled();
    }
  } else if (type == 18) {
    const os::Value& info = os::valueForKey(message, "task_info");
    auto theirs = numericOrderId(os::valueForKey(info, "order_id"));
    if (!mine || !theirs || *mine != *theirs) return;
    payState.set(os::intValue(os::valueForKey(info, "pay_state")));
    payMoney.set(os::doubleValue(os::valueForKey(info, "real_price")) + os::doubleValue(os::valueForKey(info, "added_price")));
  }
}

void QZSenderOrderViewModel::didFind(const os::Value& result) {
  const os::Value& text = os::valueForKey(result, "hyresultstring");
  if (text.is_null()) return;
  std::string number = os::stringValue(text);
  mailNoSubject_.send(number);
  maioNo.set(number);
}

void QZSenderOrderViewModel::showAlertView() {
  auto delegate = std::make_shared<ConfirmDelegate>(
      std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this()));
  auto alert = std::make_shared<os::ui::AlertView>("确认回传运单号？", maioNo.get(), delegate, std::string("取消"),
                                                   std::vector<std::string>{"确认"});
  alert->setAssociatedObject(this, delegate);  // the alert keeps its delegate for as long as it shows
  confirmAlert_ = alert;
  alert->show();
}

void QZSenderOrderViewModel::alertViewClickedButtonAtIndex(long long index) {
  if (index == 0 || submitting_) return;
  auto order = orderData.get();
  if (!order) return;
  if (isStateUnconfirmed()) return confirmState(orderIdText(), true, [] {});
  std::string sentId = order->orderId.value_or("");
  auto begun = watch_.begin(kQZCWaybillKind, sentId, QZCOrderActions::waybillAsked(maioNo.get()));
  switch (begun) {
    case QZCActionKeeper::Begin::held:
      return confirmState(sentId, false, [] {});
    case QZCActionKeeper::Begin::notStored:
      return toast(QZCCollectOrderService::kOperationFailed);
    case QZCActionKeeper::Begin::send:
      break;
  }
  submitting_ = true;
  std::weak_ptr<QZSenderOrderViewModel> weak = std::static_pointer_cast<QZSenderOrderViewModel>(shared_from_this());
  collectOrderService->submitMailNo(maioNo.get(), order->orderId, order->senderId,
                                    [weak, ticket = begun.ticket](QZOrderRef order, std::optional<std::string> message,
                                                                  os::ErrorRef error) {
                                      handleOrderReply(weak.lock(), order, message, error, ticket, [] {});
                                    });
}

void QZSenderOrderViewModel::back() {
  QZSkein::pageHit(kPageName, "receipt_alertback", std::nullopt);
  if (!viewControllerCapability) return;
  auto stack = viewControllerCapability->viewControllers().value_or(std::vector<os::ui::ViewControllerRef>{});
  for (const auto& c : stack) {
    if (!c) continue;
    if (c->className() == "QZCTakingOrderViewController") {
      if (auto home = std::dynamic_pointer_cast<QZCTakingOrderViewController>(c)) home->setSelectionState(1);
      return viewControllerCapability->popToViewController(c, true);
    }
    if (c->className() == "QZCMyOrderListViewController") return viewControllerCapability->popToViewController(c, true);
  }
  viewControllerCapability->popViewControllerAnimated(true);
}

void QZSenderOrderViewModel::detail() {
  QZSkein::pageHit(kPageName, "receipt_alertorderinfo", std::nullopt);
  if (!viewControllerCapability) return;
  auto detail = std::make_shared<QZOrderDetailViewController>();
  auto order = orderData.get();
  detail->setOrderId(order ? order->orderId : std::nullopt);
  viewControllerCapability->pushViewController(detail, true);
}
