// The pick-up page's actions: the cancellation entry and its drop-down, touches outside the code field,
// the order pushes, the penalty rules link and the calls to the sender (free call, privacy number, the
// phone's own dialler).
#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"

#include "QZCTakingOrder/CancelOrder/QZCCancelOrderViewController.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXDeviceCategory.h"
#include "os/foundation/Format.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Screen.h"
#include "ui/QZToastView.h"
#include "ui/QZFonts.h"

using os::ui::Color;
using os::ui::Rect;

namespace {

using qz::faceOr;

// Joined directly between the host and the page's file name, so it must keep both its leading and
// its trailing slash.
const char* const kPenaltyRulesPath = "/pobble/deredov-ivod-urezed/";

}  // namespace

// Reads the status from the order itself, because viewDidLoad calls this before bindData has set
// the view model's state. Any status but 20 gets no entry.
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
  // The animation changes nothing and serves as a 0.2 delay; the drop-down is built in its
  // completion. The test for an existing background is made there too, so two quick taps still
  // give one drop-down.
  os::ui::View::animate(0.2, [] {}, [weak](bool) {
    auto s = weak.lock();
    if (!s || s->dropdownBackground_) return;
    auto nav = s->navigationController();
    Rect area = nav ? nav->view()->bounds() : s->view()->bounds();
    s->dropdownBackground_ = std::make_shared<os::ui::View>(area);
    s->dropdownBackground_->setBackgroundColor(Color::white(1, 0.2));
    s->view()->addSubview(s->dropdownBackground_);
    double W = s->view()->bounds().size.width;
    // Keeps 10 points free at the right: in a width of 375 the button runs from 267 to 365.
    s->dropdownButton_ = std::make_shared<os::ui::Button>(Rect(W - 98 - 10, 0, 98, 53), os::ui::ButtonType::custom);
    s->dropdownButton_->setBackgroundImage(os::ui::Image::named("qzc_order_cancel_dropdown_icon"), os::ui::ControlState::normal);
    s->dropdownButton_->setTitle(std::string("取消订单"), os::ui::ControlState::normal);
    s->dropdownButton_->setTitleColor(Color::rgb(0x333333), os::ui::ControlState::normal);
    s->dropdownButton_->titleLabel()->setFont(faceOr("PingFang-SC-Regular", 15));
    s->dropdownButton_->setTitleEdgeInsets(os::ui::EdgeInsets{8, 4, 0, 0});
    s->dropdownButton_->addTarget(s.get(), [weak](os::ui::Control&) {
      auto page = weak.lock();
      if (!page) return;
      // Drops the page's references to the very button whose handler is running. The fade still
      // holds the background, and with it the button, until the animation ends.
      page->dismissDropdown();
      auto cancel = std::make_shared<QZCCancelOrderViewController>();
      cancel->setOrder(page->order());
      if (auto nav = page->navigationController()) nav->pushViewController(cancel, true);
    }, os::ui::ControlEvent::touchUpInside);
    s->dropdownBackground_->addSubview(s->dropdownButton_);
  });
}

// The members are cleared before the fade starts, so a second call returns at once and a new
// drop-down can be opened meanwhile. The captured pointer keeps the old background alive until it
// is removed.
void QZSenderOrderViewController::dismissDropdown() {
  auto background = dropdownBackground_;
  if (!background) return;
  dropdownBackground_.reset();
  dropdownButton_.reset();
  os::ui::View::animate(0.2, [background] { background->setAlpha(0); }, [background](bool) { background->removeFromSuperview(); });
}

// Apart from its own button, the drop-down is closed by a touch that reaches the page, so the
// background needs no recognizer.
void QZSenderOrderViewController::touchesBegan(const os::ui::TouchSet& touches) {
  QZCInternalBaseNavigationViewController::touchesBegan(touches);
  dismissDropdown();
}

void QZSenderOrderViewController::touchesEnded(const os::ui::TouchSet& touches) {
  QZCInternalBaseNavigationViewController::touchesEnded(touches);
  leaveEditMode();
}

void QZSenderOrderViewController::leaveEditMode() {
  // There is no bar until an order has been bound, and a tap on the still empty page must do
  // nothing.
  if (operView_) operView_->hideKeyBoard();
}

// Takes only messages of type 19 for this page's order. One that arrives before the order is
// loaded, or that carries no order id, is dropped.
void QZSenderOrderViewController::onReceiveMessage(const os::Value& message, long long type) {
  if (type != 19 || !order_) return;
  const os::Value& id = os::valueForKey(message, "order_id");
  if (id.is_null() || !order_->orderId) return;
  int64_t theirs = os::longLongValue(id);
  // Both ids are compared as integers, so 1024 in the message matches the order's text "1024".
  if (theirs != os::longLongValue(std::string_view(*order_->orderId))) return;
  // An order that ended (done or cancelled) leaves no pick-up page beneath its detail.
  const os::Value& status = os::valueForKey(message, "order_status");
  // A message without a status counts as not ended: the detail then opens on top and this page
  // stays beneath it.
  bool ended = !status.is_null() && (os::longLongValue(status) == 40 || os::longLongValue(status) == -1);
  // Once the courier sees the page: never behind a sheet or alert over it, nor over a page on top.
  auto weak = weak_from_this_as<QZSenderOrderViewController>();
  // The id and the outcome are copied now, because the move may run long after the message is
  // gone.
  whenOnScreen([weak, theirs, ended] {
    auto self = weak.lock();
    if (!self) return;
    self->navigateToOrderDetailPage(theirs);
    if (ended) self->leavePage();
  });
}

// This detail is marked to pop to the root page, unlike the one stateChanged opens. Without a
// navigation controller nothing is shown.
void QZSenderOrderViewController::navigateToOrderDetailPage(int64_t orderId) {
  auto detail = std::make_shared<QZOrderDetailViewController>();
  detail->setOrderId(std::to_string(orderId));
  detail->setNeedPopToRootViewController(true);
  if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

// Environment 0 uses https and courier-pub.html, while 1 and 2 use http and publishment.html. Any
// other number gives no address even if a host is set for it.
std::optional<std::string> QZSenderOrderViewController::penaltyRulesAddress() {
  long long env = QZCConfigManager::sharedInstance().environment();
  // Hosts are keyed by the environment number as text, such as "1". A missing setting falls back
  // to an empty object, which leads to an empty host and no address.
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

// Before the first call, if the sender's phone equals korvcomTinyPhoneNo, the order is read again
// so that the call uses current numbers. firstCall_ is cleared before the load starts, so another
// tap during it goes straight to phoneClicked.
void QZSenderOrderViewController::callFreePhone() {
  const auto& sender = order_ ? order_->sender : std::nullopt;
  if (firstCall_ && sender && sender->phone && sender->phone == sender->korvcomTinyPhoneNo) {
    firstCall_ = false;
    std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
    viewMode_->loadDataById(orderId_, [weak](QZOrderRef order) {
      auto s = weak.lock();
      if (!s) return;
      // A failed load keeps the order already held, and the call goes on with it.
      if (order) s->order_ = order;
      s->phoneClicked();
    });
    return;
  }
  phoneClicked();
}

// Ends in one of three ways: a direct call when both numbers are the same, a call by way of the
// privacy notice when they differ, or an alert when there is no sender or the number is no longer
// valid.
void QZSenderOrderViewController::phoneClicked() {
  QZSkein::eventHit(kPageName, std::string("nativeCall"));
  const auto& sender = order_ ? order_->sender : std::nullopt;
  if (sender && sender->tinyPhoneNoValid) {
    // Two absent numbers also compare equal; call() then finds nothing to dial and returns.
    if (sender->phone == sender->korvcomTinyPhoneNo) return call();
    return callShortPhone();
  }
  showAlert(QZWarningAlertView::initAlertWithTitle(std::string("不能拨打消费者电话了"), std::string("订单已结束，如需联系消费者，可联系客服帮忙"),
                                                   std::string("warning"), std::nullopt, std::string("关闭"), nullptr, nullptr));
}

void QZSenderOrderViewController::callShortPhone() {
  auto& defaults = os::UserDefaults::standardUserDefaults();
  // With the flag set there is no notice and the call starts at once. The first time, dialling
  // waits for the notice's button, while the flag is stored without waiting for it.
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

// Dials korvcomTinyPhoneNo whichever way phoneClicked took, and does nothing if that number is
// absent.
void QZSenderOrderViewController::call() {
  if (!order_ || !order_->sender || !order_->sender->korvcomTinyPhoneNo) return;
  std::string address = "tel://" + *order_->sender->korvcomTinyPhoneNo;
  auto& app = os::ui::Application::sharedApplication();
  // The form with options and a completion is used from system version 10 on, the older one before
  // that. The result of opening is ignored in both.
  if (qz_systemMajorVersion() >= 10) app.openURL(address, os::Value::object(), [](bool) {});
  else app.openURL(address);
}

void QZSenderOrderViewController::showAlert(const std::shared_ptr<QZWarningAlertView>& alert, std::function<void()> shown) {
  // Held weakly, so the page does not keep a closed alert alive and shownAlert() yields null once
  // it is gone.
  shownAlert_ = alert;
  alert->showInView(view(), std::move(shown));
}

void QZSenderOrderViewController::showCallPhoneSheet() {
  leaveEditMode();
  std::weak_ptr<QZSenderOrderViewController> weak = std::static_pointer_cast<QZSenderOrderViewController>(shared_from_this());
  std::string phone = order_ && order_->sender ? order_->sender->phone.value_or("") : std::string();
  auto sheet = os::ui::AlertController::alertControllerWithTitle(std::nullopt, std::nullopt,
                                                               os::ui::AlertControllerStyle::actionSheet);
  // Makes a handler that carries the button's number: 0 is the free call and 1 the phone's own
  // dialler, as actionSheetClickedButtonAtIndex expects. The cancel button has no handler and no
  // number.
  auto pick = [weak](long index) {
    return [weak, index](os::ui::AlertAction&) {
      if (auto s = weak.lock()) s->actionSheetClickedButtonAtIndex(index);
    };
  };
  sheet->addAction(os::ui::AlertAction::actionWithTitle(std::string("取消"), os::ui::AlertActionStyle::cancel, nullptr));
  sheet->addAction(os::ui::AlertAction::actionWithTitle(std::string("免费电话(推荐)"), os::ui::AlertActionStyle::defaultStyle, pick(0)));
  // Without a sender or phone the number is empty and the title ends after the words;
  // localPhoneClicked then dials nothing.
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
  // The call view is made before the request but shown only if the request succeeds. Each new
  // attempt replaces the previous view.
  freePhoneView_ = QZFreePhoneView::initWithFrame(os::ui::Screen::main().bounds, name);
  freePhoneView_->setDelegate(std::weak_ptr<QZFreePhoneDelegate>(self));
  startLoadingIndicator();
  // Created on the first free call and kept by the page for later ones.
  if (!collectOrderService_) collectOrderService_ = std::make_shared<QZCCollectOrderService>();
  std::weak_ptr<QZSenderOrderViewController> weak = self;
  collectOrderService_->callFreePhone(order_ ? order_->orderId : std::nullopt,
                                      [weak](bool ok, const os::Value&, std::optional<std::string> message) {
                                        auto s = weak.lock();
                                        if (!s) return;
                                        // Comes before the outcome is looked at, so the indicator
                                        // goes away on failure as well.
                                        s->hideLoadingIndicator();
                                        if (ok) {
                                          s->leaveEditMode();
                                          auto nav = s->navigationController();
                                          // The call view is laid over the navigation controller's
                                          // view, so it covers the bar too; without a controller
                                          // it is not shown.
                                          if (nav && s->freePhoneView_) s->freePhoneView_->showInView(nav->view());
                                        } else {
                                          QZToastView::presentToastWithin(s->view(), QZToastIconType::none,
                                                                          message.value_or(""), 1.5);
                                        }
                                      });
}

// Dials the sender's phone, the number named on the sheet, where call() dials korvcomTinyPhoneNo.
// The event is recorded before the checks, so it counts taps that dial nothing too.
void QZSenderOrderViewController::localPhoneClicked() {
  QZSkein::eventHit(kPageName, std::string("nativeCall"));
  if (!order_ || !order_->sender || !order_->sender->phone) return;
  os::ui::Application::sharedApplication().openURL("tel://" + *order_->sender->phone);
}

// Dismisses the view that reported the cancellation. freePhoneView_ still holds its view until the
// next free call replaces it.
void QZSenderOrderViewController::freeCallViewDidCancelCall(QZFreePhoneView* view, const os::telephony::Call*) {
  if (view) view->dismiss();
}
