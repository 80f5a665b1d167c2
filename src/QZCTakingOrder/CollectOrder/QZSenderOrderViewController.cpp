/*
 * Brings one grabbed order onto the screen and keeps it in step with its view model. viewDidLoad
 * takes the order from setOrder or loads it by id, and bindData then seeds the view model, builds
 * the views and subscribes them, in that order, because building reads the seeded state and the
 * subscriptions use the built views. From then on a change of state arrives through stateChanged
 * and a change of keyboard height through keyboardChanged; both move the bar. order_ holds the
 * order as given or loaded, while data_ follows the view model's order.
 */
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"

#include <utility>

#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Skein/QZSkein.h"
#include "os/foundation/Format.h"
#include "os/foundation/RunLoop.h"
#include "os/foundation/Text.h"
#include "os/ui/Font.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZViewControllerCommonCapabilityConcrete.h"
#include "ui/QZFonts.h"

// The page's views, their binding to the view model and its states; the actions (cancellation entry,
// calls, pushes, links) are in QZSenderOrderViewControllerActions.cpp, so neither file takes long to build.

QZC_REGISTER_PAGE(QZSenderOrderViewController);

using os::ui::Color;
using os::ui::Rect;

namespace {

using qz::faceOr;

}  // namespace

// One capability object is shared by the page and the view model. The page itself is bound to it
// only in viewDidLoad, since shared_from_this cannot be used inside a constructor.
QZSenderOrderViewController::QZSenderOrderViewController() : viewMode_(QZSenderOrderViewModel::create()) {
  auto capability = QZViewControllerCommonCapabilityConcrete::create();
  capability_ = capability;
  viewMode_->viewControllerCapability = capability;
}

QZSenderOrderViewController::~QZSenderOrderViewController() {
  os::NotificationCenter::defaultCenter().removeObserver(this);
}

// Created on first use with the page's bounds; updateUIWithStatChange later gives it its real
// frame. The page must already be owned by a shared_ptr, because the tap handler is made from
// shared_from_this.
std::shared_ptr<os::ui::ScrollView> QZSenderOrderViewController::scrollView() {
  if (!scrollView_) {
    scrollView_ = std::make_shared<os::ui::ScrollView>(view()->bounds());
    scrollView_->setBackgroundColor(Color::rgb(0xEFEFEF));
    auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
    std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
    // The page owns the scroll view, which owns the recognizer and this closure, so a strong
    // capture would keep the page alive for good.
    tap->addTarget([weak](os::ui::GestureRecognizer&) {
      if (auto self = weak.lock()) self->leaveEditMode();
    });
    scrollView_->addGestureRecognizer(tap);
  }
  return scrollView_;
}

void QZSenderOrderViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  auto self = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
  std::weak_ptr<QZSenderOrderViewController> weak = self;
  // The capability and the view model hold the page weakly.
  capability_->bindWithViewController(self);
  viewMode_->setPickUpPage(self);
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  setTitle(kTitle);
  firstCall_ = true;
  QZCPushService::sharedInstance().addMessageObserver(self);
  if (!navigationController()) {
    // Without a navigation bar the page draws its own back button and title. They end at 20 + 44 =
    // 64, and content starts at 66, two points below them.
    viewHeight_ = 66;
    auto back = std::make_shared<os::ui::Button>(Rect(10, 20, 44, 44), os::ui::ButtonType::custom);
    back->setImage(os::ui::Image::named("返回-正常"), os::ui::ControlState::normal);
    back->addTarget(this, [weak](os::ui::Control&) {
      if (auto s = weak.lock()) s->dismissViewControllerAnimated(true);
    }, os::ui::ControlEvent::touchUpInside);
    view()->addSubview(back);
    auto title = std::make_shared<os::ui::Label>(Rect((view()->bounds().size.width - 100) / 2, 20, 100, 44));
    title->setText(kTitle);
    title->setTextColor(Color::rgb(0x0080FF));
    title->setFont(faceOr("PingFang-SC-Regular", 20));
    title->setTextAlignment(os::ui::TextAlignment::center);
    view()->addSubview(title);
  } else {
    viewHeight_ = 0;
  }
  view()->addSubview(scrollView());
  // An order handed over by setOrder is shown at once and nothing is loaded; orderId_ is needed
  // for loading only on the other route.
  if (order_) {
    setUpCancellationEntry(*order_);
    viewMode_->orderData.set(order_);
    bindData(order_);
    return;
  }
  viewMode_->loadDataById(orderId_, [weak](QZOrderRef order) {
    auto s = weak.lock();
    // An answer that finds the page already bound is dropped: a second bindData would add a second
    // set of views and subscriptions.
    if (!s || !order || s->bound_) return;  // a failed load leaves the page empty
    s->order_ = order;
    s->setUpCancellationEntry(*order);
    s->viewMode_->orderData.set(order);
    s->bindData(order);
  });
}

void QZSenderOrderViewController::viewDidAppear(bool animated) {
  QZCInternalBaseNavigationViewController::viewDidAppear(animated);
  QZSkein::updatePage(this, kPageName);
  // Returns at once while the order is still loading and no bar exists; otherwise it fits the bar
  // and the scroll view to the bounds the page has now.
  updateUIWithStatChange();
  // Back from a page above while the order waits for its number: that page may have returned one (an
  // electronic waybill issued for a label that never printed). The page shows what the service holds,
  // and a done order's detail takes its place; it never offers a waybill step the order is past.
  if (std::exchange(appeared_, true) && bound_ && viewMode_->state.get() == QZOrderStatusWaitingForMailNo &&
      !viewMode_->isStateUnconfirmed()) {
    // The exchange stands first in the condition, so appeared_ becomes true even when a later test
    // fails. It yields false on the first appearance, which therefore does not read again.
    viewMode_->readAgain();
  }
}

// Needs a non-null order; both callers check it. The view model's values are set before
// buildViews, which picks the bar's height from state, and before bindViews subscribes to them.
void QZSenderOrderViewController::bindData(const QZOrderRef& order) {
  bound_ = true;
  data_ = order;
  viewMode_->orderData.set(order);
  viewMode_->state.set(order->orderStatus);
  viewMode_->payState.set(order->payState);
  // The amount shown is the sum of both prices: 12 and 3 give 15.
  viewMode_->payMoney.set(order->realPrice + order->addedPrice);
  buildFreightRule(*order);
  buildViews();
  bindViews();
}

void QZSenderOrderViewController::buildFreightRule(const QZOrder& order) {
  if (!order.firstWeightVisible) {
    viewMode_->freightRuleAttributedText.set(std::nullopt);
    return;
  }
  std::string tag = order.sourceTag && !order.sourceTag->empty() ? *order.sourceTag : std::string("寄件费参考");
  std::string text = os::format("%@：首重%.f元(%.f公斤)  续重%.f元", tag, order.firstWeightPrice, order.firstWeight,
                                order.addedWeightPrice);
  auto font = faceOr("PingFang-SC-Light", 16);
  os::ui::AttributedString rule(text, os::ui::TextAttributes(font, Color::rgb(0x0587FF)));
  std::string weight = os::format("%.f公斤", order.firstWeight);
  auto at = text.find(weight);
  if (at != std::string::npos) {
    // find counts UTF-8 bytes, but the text range counts UTF-16 units. In "寄件费参考：首重12元(1公斤)" the
    // weight starts at byte 30, which is unit 12, and is 3 units long rather than 7 bytes.
    size_t from = os::text::utf16Length(std::string_view(text).substr(0, at));
    rule.addAttributes(os::ui::TextAttributes(font, Color::rgb(0xFA641F)),
                       os::ui::TextRange{from, os::text::utf16Length(weight)});
  }
  viewMode_->freightRuleAttributedText.set(rule);
}

void QZSenderOrderViewController::buildViews() {
  auto self = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
  double W = view()->bounds().size.width, H = os::ui::Screen::main().bounds.size.height;
  double viewH = view()->bounds().size.height;
  infoView_ = QZSenderInfoView::create(Rect(0, viewHeight_, W, 229));
  infoView_->delegate = self;
  infoView_->setData(*data_);
  infoView_->setClose(true);
  if (!data_->sender || !data_->sender->tinyPhoneNoValid) infoView_->canCallPhone(false);
  // Read back from the card after it has been configured, so the steps, timer and tips below
  // follow the height it really has.
  double cardBottom = infoView_->frame().origin.y + infoView_->frame().size.height;
  stepsView_ = QZSenderStepsView::create(Rect(0, cardBottom + 10, W, 15));
  double stepsBottom = cardBottom + 10 + 15;
  // H is the screen's height and picks the spacing, while viewH places the bar. With the steps
  // ending at 254, a 568 screen puts the timer at 264 to 439, and a 667 screen puts it at 309 to
  // 509.
  double timerY = stepsBottom + (H <= 568 ? 10 : 55);
  double timerH = H == 480 ? 150 : H == 568 ? 175 : 200;
  timerView_ = std::make_shared<QZOrderTimerView>(Rect(0, timerY, W, timerH));
  timerView_->setState(data_->orderStatusDesc);
  timerView_->setPayState(data_->payState);
  timerView_->setBookingOrder(data_->bookingOrder);
  // A recorded pick-up time wins over a reservation, and a reservation's window wins over the
  // plain time of application.
  if (auto taken = data_->takePackageTimeDate()) {
    timerView_->setApplyOrderTime(data_->applyOrderTimeDate(), *taken);
  } else if (data_->bookingOrder && data_->bookingOrder->type == QZCBookingTypeReservation) {
    timerView_->setResverationTimeFromStart(data_->bookingOrder->reservationStartDate(),
                                            data_->bookingOrder->reservationEndDate());
  } else {
    timerView_->setApplyTime(data_->applyOrderTimeDate());
  }
  tipsView_ = QZSenderTipsView::create();
  tipsView_->delegate = self;
  tipsView_->setTips(std::string("我们将根据您确认取件时间来评判是否按时取件"));
  std::string title = "超时未取件将被扣减1分 处罚规则>";
  os::ui::AttributedString punish(title, os::ui::TextAttributes(faceOr("PingFang-SC-Regular", 13), Color::rgb(0xA5A5A5)));
  // The range is counted by hand: units 11 to 16 are the space and "处罚规则>", up to the end of the
  // 17-unit title. A change of wording needs a new count.
  punish.addAttributes(os::ui::TextAttributes(std::nullopt, Color::rgb(0x3879F4)), os::ui::TextRange{11, 6});
  tipsView_->showPunishButton(punish);
  double timerBottom = timerY + timerH;
  // The tips view reports its own size, so it is placed only after its text and the penalty button
  // are set.
  tipsView_->setFrame(Rect((W - tipsView_->getViewWidth()) / 2, timerBottom + 10, tipsView_->getViewWidth(),
                           tipsView_->getViewHeight()));
  scrollView()->addSubview(stepsView_);
  scrollView()->addSubview(timerView_);
  scrollView()->addSubview(tipsView_);
  scrollView()->setContentSize(os::ui::Size{W, timerBottom + 10 + tipsView_->getViewHeight()});
  // The bar is 70 high in state 30 and 140 otherwise. keyboardChanged and updateUIWithStatChange
  // repeat this choice, so the three must be changed together.
  double barH = viewMode_->state.get() == 30 ? 70 : 140;
  operView_ = QZOrderOperatingView::create(Rect(0, viewH - barH, W, barH));
  operView_->setOperatingCommand(viewMode_->operatingCommand());
  operView_->setQrCodeCommand(viewMode_->qrCodeCommand());
  view()->addSubview(operView_);
  // Added after the bar, so the card lies above it until keyboardChanged swaps them.
  view()->addSubview(infoView_);
  if (isGetOrder_) {
    std::weak_ptr<QZSenderOrderViewController> weak = self;
    os::ui::AttributedString content("为避免寄件人取消订单，请尽快电话联系。",
                                     os::ui::TextAttributes(faceOr("PingFang-SC-Regular", 14), Color::rgb(0x808080)));
    auto alert = QZWarningAlertView::initAlertWithTitleColorfulContent(kGrabbedTitle, content, std::nullopt, std::string("暂不呼叫"),
                                                                     std::string("呼叫寄件人"), nullptr, [weak] {
                                                                       if (auto s = weak.lock()) s->callFreePhone();
                                                                     });
    std::function<void()> inSight;
    // The exchange empties the member, so the callback can be handed on only once. Without a
    // callback inSight stays empty and no timer is started.
    if (auto told = std::exchange(onGrabbedAlertShown_, nullptr)) {
      // The grab is told once the alert has stayed in sight a moment: a page left as it came never showed it.
      std::weak_ptr<QZWarningAlertView> shown = alert;
      inSight = [shown, told] {
        os::RunLoop::main().after(QZCActionWatch::kWordsSeenAfter, [shown, told] {
          auto a = shown.lock();
          if (a && a->superview() && a->window()) told();
        });
      };
    }
    showAlert(alert, std::move(inSight));
  }
}

// Must follow buildViews, since the handlers use the bar and the timer without checking them. Code
// and waybill number flow from the bar to the view model, the rest from the view model to the
// page. The captures are weak because the page owns both sides.
void QZSenderOrderViewController::bindViews() {
  std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
  auto vm = viewMode_;
  std::weak_ptr<QZSenderOrderViewModel> weakVM = vm;
  tokens_.push_back(operView_->code.subscribe([weakVM](const std::optional<std::string>& code) {
    if (auto v = weakVM.lock()) v->code.set(code);
  }));
  vm->phone.set(data_->sender ? data_->sender->phone : std::nullopt);
  tokens_.push_back(operView_->mailNo.subscribe([weakVM](const std::optional<std::string>& number) {
    if (auto v = weakVM.lock()) v->maioNo.set(number);
  }));
  // The waybill number travels both ways: what the bar holds goes to maioNo above, and a number
  // from the view model is written back into the bar here.
  tokens_.push_back(vm->mailNoSubject().subscribe([weak](const std::string& number) {
    if (auto s = weak.lock()) s->operView_->setMailNoText(number);
  }));
  // Only data_ is refreshed here. order_ keeps the order given or loaded, and the push, call and
  // cancellation code reads that one.
  tokens_.push_back(vm->orderData.subscribe([weak](const QZOrderRef& order) {
    if (auto s = weak.lock(); s && order) s->data_ = order;
  }));
  tokens_.push_back(vm->state.subscribe([weak](const int32_t& state) {
    if (auto s = weak.lock()) s->stateChanged(state);
  }));
  tokens_.push_back(vm->keyboardHeight.subscribe([weak](const double& height) {
    if (auto s = weak.lock()) s->keyboardChanged(height);
  }));
  tokens_.push_back(vm->payState.subscribe([weak](const int64_t& payState) {
    if (auto s = weak.lock()) s->timerView_->setPayState(payState);
  }));
  tokens_.push_back(vm->payMoney.subscribe([weak](const double& money) {
    if (auto s = weak.lock()) s->timerView_->setPayMoney(money);
  }));
  // An action of the order kept by the keeper: the commit says so, as long as it lasts.
  tokens_.push_back(vm->heldTitle.subscribe([weak](const std::optional<std::string>& title) {
    if (auto s = weak.lock()) s->operView_->setHeldTitle(title);
  }));
  tokens_.push_back(vm->freightRuleAttributedText.subscribe([weak](const std::optional<os::ui::AttributedString>& text) {
    if (auto s = weak.lock()) s->operView_->setFreightRuleAttributedText(text);
  }));
}

// Each state redraws the steps and the bar. State 30 with a pick-up time also changes the tips and
// timer, and 40 or -1 ends the page; state 30 without that time leaves tips and timer as they are.
void QZSenderOrderViewController::stateChanged(int32_t state) {
  stepsView_->setState(state);
  operView_->setState(state);
  auto taken = data_ ? data_->takePackageTimeDate() : std::nullopt;
  if (state == 30 && taken) {
    tipsView_->setTips(std::string("• 回传运单号后以获取得时效奖励资格\n• 虚假回传我们将给予处罚"));
    tipsView_->hiddenPunishButton();
    double W = view()->bounds().size.width;
    auto t = timerView_->frame();
    double timerBottom = t.origin.y + t.size.height;
    // The new text changes the tips view's size, so its centring and the scrollable height are
    // worked out again from the timer's bottom.
    tipsView_->setFrame(Rect((W - tipsView_->getViewWidth()) / 2, timerBottom + 10, tipsView_->getViewWidth(),
                             tipsView_->getViewHeight()));
    scrollView()->setContentSize(os::ui::Size{W, timerBottom + 10 + tipsView_->getViewHeight()});
    timerView_->setTakePackageTime(*taken);
  } else if (state == 40 || state == -1) {
    // Until its detail has taken its place (the page still sliding in, or covered), the page offers no
    // step of an order that has ended: its bar goes at once.
    operView_->hideKeyBoard();
    operView_->setHidden(true);
    // An order that ended while another page covers this one (its waybill or cancellation page, whose
    // own return comes later) shows its detail once the courier is back here, never over that page; the
    // detail takes this page's place, so back from it is the page below, not this page of an order that
    // ended.
    auto weak = weak_from_this_as<QZSenderOrderViewController>();
    whenOnScreen([weak] {
      auto self = weak.lock();
      if (!self) return;
      auto detail = std::make_shared<QZOrderDetailViewController>();
      // A page opened with setOrder may have no orderId_, so the id then comes from the order
      // shown.
      detail->setOrderId(self->orderId_ ? self->orderId_ : (self->data_ ? self->data_->orderId : std::nullopt));
      auto nav = self->navigationController();
      // Without a navigation controller the page stays where it is, with its bar already hidden.
      if (!nav) return;
      nav->pushViewController(detail, true);
      self->leavePage();
    });
  }
  updateUIWithStatChange();
}

// A positive height raises the bar, zero brings it back down, and a negative one is ignored. In a
// view 603 high, a 140 bar over a 260 keyboard starts at 203, above the bottom of a card ending at
// 229, so the bar has to come to the front first.
void QZSenderOrderViewController::keyboardChanged(double k) {
  if (!operView_ || !infoView_) return;
  if (k > 0) {
    view()->bringSubviewToFront(infoView_);
    view()->bringSubviewToFront(operView_);
  } else if (k == 0) {
    view()->bringSubviewToFront(operView_);
    view()->bringSubviewToFront(infoView_);
  } else {
    return;
  }
  double W = view()->bounds().size.width, H = view()->bounds().size.height;
  double barH = viewMode_->state.get() == 30 ? 70 : 140;
  auto bar = operView_;
  os::ui::View::animate(0.25, 0, os::ui::AnimationOption::curveLinear, [bar, W, H, barH, k] {
    bar->setFrame(Rect(0, H - barH - k, W, barH));
  });
}

void QZSenderOrderViewController::updateUIWithStatChange() {
  if (!operView_) return;
  double W = view()->bounds().size.width, H = view()->bounds().size.height;
  double barH = viewMode_->state.get() == 30 ? 70 : 140;
  // Moves the bar only if it would run past the bottom or has the wrong height, so one raised by
  // the keyboard stays up. From state 20 to 30 in a view 603 high, the height differs, and the bar
  // goes from 463 to 533 and from 140 to 70.
  if (H < operView_->frame().origin.y + barH) operView_->setFrame(Rect(0, H - barH, W, barH));
  else if (operView_->frame().size.height != barH) operView_->setFrame(Rect(0, H - barH, W, barH));
  scrollView()->setFrame(Rect(0, viewHeight_, W, H - barH));
}
