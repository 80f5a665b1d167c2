#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"

#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViewController.h"

#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "QZCUser/Push/QZCPushService.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXDeviceCategory.h"
#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/Application.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Font.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Screen.h"
#include "os/ui/AlertController.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZToastView.h"
#include "ui/QZViewControllerCommonCapabilityConcrete.h"

QZC_REGISTER_PAGE(QZSenderOrderViewController);

using os::ui::Color;
using os::ui::Rect;

namespace {

os::ui::Font face(const char* name, double size) {
  return os::ui::Font::named(name, size).value_or(os::ui::Font::systemFont(size));
}

const char* const kPenaltyRulesPath = "/pobble/deredov-ivod-urezed/";

}  // namespace

QZSenderOrderViewController::QZSenderOrderViewController() : viewMode_(QZSenderOrderViewModel::create()) {
  auto capability = QZViewControllerCommonCapabilityConcrete::create();
  capability_ = capability;
  viewMode_->viewControllerCapability = capability;
}

QZSenderOrderViewController::~QZSenderOrderViewController() {
  os::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<os::ui::ScrollView> QZSenderOrderViewController::scrollView() {
  if (!scrollView_) {
    scrollView_ = std::make_shared<os::ui::ScrollView>(view()->bounds());
    scrollView_->setBackgroundColor(Color::rgb(0xEFEFEF));
    auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
    std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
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
  viewMode_->pickUpPage = self;
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  setTitle(kTitle);
  firstCall_ = true;
  QZCPushService::sharedInstance().addMessageObserver(self);
  if (!navigationController()) {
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
    title->setFont(face("PingFang-SC-Regular", 20));
    title->setTextAlignment(os::ui::TextAlignment::center);
    view()->addSubview(title);
  } else {
    viewHeight_ = 0;
  }
  view()->addSubview(scrollView());
  if (order_) {
    setUpCancellationEntry(*order_);
    viewMode_->orderData.set(order_);
    bindData(order_);
    return;
  }
  viewMode_->loadDataById(orderId_, [weak](QZOrderRef order) {
    auto s = weak.lock();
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
  updateUIWithStatChange();
}

void QZSenderOrderViewController::bindData(const QZOrderRef& order) {
  bound_ = true;
  data_ = order;
  viewMode_->orderData.set(order);
  viewMode_->state.set(order->orderStatus);
  viewMode_->payState.set(order->payState);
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
  auto font = face("PingFang-SC-Light", 16);
  os::ui::AttributedString rule(text, os::ui::TextAttributes(font, Color::rgb(0x0587FF)));
  std::string weight = os::format("%.f公斤", order.firstWeight);
  auto at = text.find(weight);
  if (at != std::string::npos) {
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
  double cardBottom = infoView_->frame().origin.y + infoView_->frame().size.height;
  stepsView_ = QZSenderStepsView::create(Rect(0, cardBottom + 10, W, 15));
  double stepsBottom = cardBottom + 10 + 15;
  double timerY = stepsBottom + (H <= 568 ? 10 : 55);
  double timerH = H == 480 ? 150 : H == 568 ? 175 : 200;
  timerView_ = std::make_shared<QZOrderTimerView>(Rect(0, timerY, W, timerH));
  timerView_->setState(data_->orderStatusDesc);
  timerView_->setPayState(data_->payState);
  timerView_->setBookingOrder(data_->bookingOrder);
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
  os::ui::AttributedString punish(title, os::ui::TextAttributes(face("PingFang-SC-Regular", 13), Color::rgb(0xA5A5A5)));
  punish.addAttributes(os::ui::TextAttributes(std::nullopt, Color::rgb(0x3879F4)), os::ui::TextRange{11, 6});
  tipsView_->showPunishButton(punish);
  double timerBottom = timerY + timerH;
  tipsView_->setFrame(Rect((W - tipsView_->getViewWidth()) / 2, timerBottom + 10, tipsView_->getViewWidth(),
                           tipsView_->getViewHeight()));
  scrollView()->addSubview(stepsView_);
  scrollView()->addSubview(timerView_);
  scrollView()->addSubview(tipsView_);
  scrollView()->setContentSize(os::ui::Size(W, timerBottom + 10 + tipsView_->getViewHeight()));
  double barH = viewMode_->state.get() == 30 ? 70 : 140;
  operView_ = QZOrderOperatingView::create(Rect(0, viewH - barH, W, barH));
  operView_->setOperatingCommand(viewMode_->operatingCommand());
  operView_->setQrCodeCommand(viewMode_->qrCodeCommand());
  view()->addSubview(operView_);
  view()->addSubview(infoView_);
  if (isGetOrder_) {
    std::weak_ptr<QZSenderOrderViewController> weak = self;
    os::ui::AttributedString content("为避免寄件人取消订单，请尽快电话联系。",
                                     os::ui::TextAttributes(face("PingFang-SC-Regular", 14), Color::rgb(0x808080)));
    showAlert(QZWarningAlertView::initAlertWithTitleColorfulContent(kGrabbedTitle, content, std::nullopt, std::string("暂不呼叫"),
                                                                   std::string("呼叫寄件人"), nullptr, [weak] {
                                                                     if (auto s = weak.lock()) s->callFreePhone();
                                                                   }));
  }
}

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
  tokens_.push_back(vm->mailNoSubject().subscribe([weak](const std::string& number) {
    if (auto s = weak.lock()) s->operView_->setMailNoText(number);
  }));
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
  tokens_.push_back(vm->freightRuleAttributedText.subscribe([weak](const std::optional<os::ui::AttributedString>& text) {
    if (auto s = weak.lock()) s->operView_->setFreightRuleAttributedText(text);
  }));
}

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
    tipsView_->setFrame(Rect((W - tipsView_->getViewWidth()) / 2, timerBottom + 10, tipsView_->getViewWidth(),
                             tipsView_->getViewHeight()));
    scrollView()->setContentSize(os::ui::Size(W, timerBottom + 10 + tipsView_->getViewHeight()));
    timerView_->setTakePackageTime(*taken);
  } else if (state == 40 || state == -1) {
    auto detail = std::make_shared<QZOrderDetailViewController>();
    detail->setOrderId(orderId_ ? orderId_ : (data_ ? data_->orderId : std::nullopt));
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
  }
  updateUIWithStatChange();
}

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
  if (H < operView_->frame().origin.y + barH) operView_->setFrame(Rect(0, H - barH, W, barH));
  else if (operView_->frame().size.height != barH) operView_->setFrame(Rect(0, H - barH, W, barH));
  scrollView()->setFrame(Rect(0, viewHeight_, W, H - barH));
}

void QZSenderOrderViewController::setUpCancellationEntry(const QZOrder& order) {
  if (order.orderStatus != 20) return;
  std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
  navigationItem()->setRightBarButtonItem(
      os::ui::BarButtonItem::withTitle(std::string("更多"), os::ui::BarButtonItemStyle::bordered, this,
                                       [weak](os::ui::BarButtonItem&) {
                                         if (auto s = weak.lock()) s->openDropdown();
                                       }));
}

void QZSenderOrderViewController::openDropdown() {
  std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
  os::ui::View::animate(0.2, [] {}, [weak](bool) {
    auto s = weak.lock();
    if (!s || s->dropdownBackground_) return;
    auto nav = s->navigationController();
    Rect area = nav ? nav->view()->bounds() : s->view()->bounds();
    s->dropdownBackground_ = std::make_shared<os::ui::View>(area);
    s->dropdownBackground_->setBackgroundColor(Color::white(1, 0.2));
    s->view()->addSubview(s->dropdownBackground_);
    double W = s->view()->bounds().size.width;
    s->dropdownButton_ = std::make_shared<os::ui::Button>(Rect(W - 98 - 10, 0, 98, 53), os::ui::ButtonType::custom);
    s->dropdownButton_->setBackgroundImage(os::ui::Image::named("qzc_order_cancel_dropdown_icon"), os::ui::ControlState::normal);
    s->dropdownButton_->setTitle(std::string("取消订单"), os::ui::ControlState::normal);
    s->dropdownButton_->setTitleColor(Color::rgb(0x333333), os::ui::ControlState::normal);
    s->dropdownButton_->titleLabel()->setFont(face("PingFang-SC-Regular", 15));
    s->dropdownButton_->setTitleEdgeInsets(os::ui::EdgeInsets{8, 4, 0, 0});
    s->dropdownButton_->addTarget(s.get(), [weak](os::ui::Control&) {
      auto page = weak.lock();
      if (!page) return;
      page->dismissDropdown();
      auto cancel = std::make_shared<QZCCancelOrderViewController>();
      cancel->setOrder(page->order());
      if (auto nav = page->navigationController()) nav->pushViewController(cancel, true);
    }, os::ui::ControlEvent::touchUpInside);
    s->dropdownBackground_->addSubview(s->dropdownButton_);
  });
}

void QZSenderOrderViewController::dismissDropdown() {
  auto background = dropdownBackground_;
  if (!background) return;
  dropdownBackground_.reset();
  dropdownButton_.reset();
  os::ui::View::animate(0.2, [background] { background->setAlpha(0); }, [background](bool) { background->removeFromSuperview(); });
}

void QZSenderOrderViewController::touchesBegan(const os::ui::TouchSet& touches) {
  QZCInternalBaseNavigationViewController::touchesBegan(touches);
  dismissDropdown();
}

void QZSenderOrderViewController::touchesEnded(const os::ui::TouchSet& touches) {
  QZCInternalBaseNavigationViewController::touchesEnded(touches);
  leaveEditMode();
}

void QZSenderOrderViewController::leaveEditMode() {
  if (operView_) operView_->hideKeyBoard();
}

void QZSenderOrderViewController::onReceiveMessage(const os::Value& message, long long type) {
  if (type != 19 || !order_) return;
  const os::Value& id = os::valueForKey(message, "order_id");
  if (id.is_null() || !order_->orderId) return;
  int64_t theirs = os::longLongValue(id);
  if (theirs != os::longLongValue(std::string_view(*order_->orderId))) return;
  navigateToOrderDetailPage(theirs);
}

void QZSenderOrderViewController::navigateToOrderDetailPage(int64_t orderId) {
  auto detail = std::make_shared<QZOrderDetailViewController>();
  detail->setOrderId(std::to_string(orderId));
  detail->setNeedPopToRootViewController(true);
  if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

std::optional<std::string> QZSenderOrderViewController::penaltyRulesAddress() {
  long long env = QZCConfigManager::sharedInstance().environment();
  os::Value hosts = QZCDeploymentSettings::named("web").value("helpCenterHosts", os::Value::object());
  std::string host = os::stringValue(os::valueForKey(hosts, std::to_string(env)));
  if (host.empty()) return std::nullopt;
  if (env == 0) return "https://" + host + kPenaltyRulesPath + "courier-pub.html";
  if (env == 1 || env == 2) return "http://" + host + kPenaltyRulesPath + "publishment.html";
  return std::nullopt;
}

void QZSenderOrderViewController::senderTipsViewDidTapPunishTipButton(QZSenderTipsView&, os::ui::Button&) {
  if (auto address = penaltyRulesAddress()) navigateToPage(*address, os::Value());
}

void QZSenderOrderViewController::callFreePhone() {
  const auto& sender = order_ ? order_->sender : std::nullopt;
  if (firstCall_ && sender && sender->phone && sender->phone == sender->korvcomTinyPhoneNo) {
    firstCall_ = false;
    std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
    viewMode_->loadDataById(orderId_, [weak](QZOrderRef order) {
      auto s = weak.lock();
      if (!s) return;
      if (order) s->order_ = order;
      s->phoneClicked();
    });
    return;
  }
  phoneClicked();
}

void QZSenderOrderViewController::phoneClicked() {
  QZSkein::eventHit(kPageName, std::string("nativeCall"));
  const auto& sender = order_ ? order_->sender : std::nullopt;
  if (sender && sender->tinyPhoneNoValid) {
    if (sender->phone == sender->korvcomTinyPhoneNo) return call();
    return callShortPhone();
  }
  showAlert(QZWarningAlertView::initAlertWithTitle(std::string("不能拨打消费者电话了"), std::string("订单已结束，如需联系消费者，可联系客服帮忙"),
                                                   std::string("warning"), std::nullopt, std::string("关闭"), nullptr, nullptr));
}

void QZSenderOrderViewController::callShortPhone() {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  if (os::boolValue(defaults.objectForKey(kCalledShortNumberKey))) return call();
  std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
  showAlert(QZWarningAlertView::initAlertWithTitle(
      std::string("沟通须知"), std::string("为保护寄件人隐私，Pobblet为本次通话分配了专属小号。您将通过专属小号联系寄件人。"), std::nullopt,
      std::nullopt, std::string("知道了"), nullptr, [weak] {
        if (auto s = weak.lock()) s->call();
      }));
  // Shown once per installation, whether or not the courier goes on to call.
  defaults.setBool(true, kCalledShortNumberKey);
  defaults.synchronize();
}

void QZSenderOrderViewController::call() {
  if (!order_ || !order_->sender || !order_->sender->korvcomTinyPhoneNo) return;
  std::string address = "tel://" + *order_->sender->korvcomTinyPhoneNo;
  auto& app = os::ui::Application::sharedApplication();
  if (qz_systemMajorVersion() >= 10) app.openURL(address, os::Value::object(), [](bool) {});
  else app.openURL(address);
}

void QZSenderOrderViewController::showAlert(const std::shared_ptr<QZWarningAlertView>& alert) {
  shownAlert_ = alert;
  alert->showInView(view());
}

void QZSenderOrderViewController::showCallPhoneSheet() {
  leaveEditMode();
  std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
  std::string phone = order_ && order_->sender ? order_->sender->phone.value_or("") : std::string();
  auto sheet = os::ui::AlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                               os::ui::AlertControllerStyle::actionSheet);
  auto pick = [weak](long index) {
    return [weak, index](os::ui::AlertAction&) {
      if (auto s = weak.lock()) s->actionSheetClickedButtonAtIndex(index);
    };
  };
  sheet->addAction(os::ui::AlertAction::actionWithTitle(std::string("取消"), os::ui::AlertActionStyle::cancel, nullptr));
  sheet->addAction(os::ui::AlertAction::actionWithTitle(std::string("免费电话(推荐)"), os::ui::AlertActionStyle::defaultStyle, pick(0)));
  sheet->addAction(os::ui::AlertAction::actionWithTitle(os::format("自带拨号拨打%@", phone),
                                                        os::ui::AlertActionStyle::defaultStyle, pick(1)));
  presentViewController(sheet, true);
}

void QZSenderOrderViewController::actionSheetClickedButtonAtIndex(long index) {
  if (index == 0) freePhoneClicked();
  else if (index == 1) localPhoneClicked();
}

void QZSenderOrderViewController::freePhoneClicked() {
  QZSkein::eventHit(kPageName, std::string("freeCall"));
  std::string name = order_ && order_->sender ? order_->sender->name.value_or("") : std::string();
  auto self = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
  freePhoneView_ = QZFreePhoneView::initWithFrame(os::ui::Screen::main().bounds, name);
  freePhoneView_->setDelegate(std::weak_ptr<QZFreePhoneDelegate>(self));
  startLoadingIndicator();
  if (!collectOrderService_) collectOrderService_ = std::make_shared<QZCCollectOrderService>();
  std::weak_ptr<QZSenderOrderViewController> weak = self;
  collectOrderService_->callFreePhone(order_ ? order_->orderId : std::nullopt,
                                      [weak](bool ok, const os::Value&, std::optional<std::string> message) {
                                        auto s = weak.lock();
                                        if (!s) return;
                                        s->hideLoadingIndicator();
                                        if (ok) {
                                          s->leaveEditMode();
                                          auto nav = s->navigationController();
                                          if (nav && s->freePhoneView_) s->freePhoneView_->showInView(nav->view());
                                        } else {
                                          QZToastView::presentToastWithin(s->view(), QZToastIconType::none,
                                                                          message.value_or(""), 1.5);
                                        }
                                      });
}

void QZSenderOrderViewController::localPhoneClicked() {
  QZSkein::eventHit(kPageName, std::string("nativeCall"));
  if (!order_ || !order_->sender || !order_->sender->phone) return;
  os::ui::Application::sharedApplication().openURL("tel://" + *order_->sender->phone);
}

void QZSenderOrderViewController::freeCallViewDidCancelCall(QZFreePhoneView* view, const os::telephony::Call*) {
  if (view) view->dismiss();
}
