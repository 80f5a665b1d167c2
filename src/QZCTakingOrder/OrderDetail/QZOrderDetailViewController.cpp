#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"

#include <cmath>
#include <cstdlib>

#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCTakingOrder/FeedbackMailNo/QZWaybillPrinting.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "printer/QZBLEPrinterService.h"
#include "QZCUser/Manager/QZCDeploymentSettings.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZDateUtil.h"
#include "os/foundation/DateFormatter.h"
#include "os/foundation/Format.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/Text.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Screen.h"
#include "ui/QZCHUD.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZToastView.h"
#include "ui/QZWarningAlertView.h"
#include "ui/QZWebViewController.h"
#include "ui/QZXColorCategory.h"

QZC_REGISTER_PAGE(QZOrderDetailViewController);

using namespace os::ui;

namespace {

constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm";
constexpr double kDetailHoldLineHeight = 36;

// The judgement as a 32-bit integer, read as the platform reads a number from text: leading blanks,
// a sign and digits; anything else gives 0.
int32_t judgement(const std::optional<std::string>& text) {
  if (!text) return 0;
  long long v = std::strtoll(text->c_str(), nullptr, 10);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

// Money in double: single precision loses cents on larger amounts (1234567.89 would print 1234567.88).
std::string amount(double value) { return os::format("%.02f", value); }

// The first `word` of the text in the 14-point system font.
void smaller(AttributedString& styled, const std::string& text, const std::string& word) {
  size_t at = text.find(word);
  if (at == std::string::npos) return;
  TextRange range{os::text::utf16Length(text.substr(0, at)), os::text::utf16Length(word)};
  styled.addAttributes(TextAttributes(Font::systemFont(14)), range);
}

}  // namespace

std::string QZOrderDetailViewController::moneyText(double value) { return amount(value) + "元"; }

std::string QZOrderDetailViewController::durationText(long long s) {
  long long m = (s / 60) % 60;
  if (s < 3600) return os::format("%lld 分钟", m);
  return os::format("%lld小时 %lld分钟", s / 3600, m);
}

std::string QZOrderDetailViewController::courierRulesPage() {
  os::Value web = QZCDeploymentSettings::named("web");
  return web.value("courierRulesPage", std::string("https://rule.courier.example/courier"));
}

std::shared_ptr<ScrollView> QZOrderDetailViewController::scrollView() {
  if (!scrollView_) {
    scrollView_ = std::make_shared<ScrollView>(view()->bounds());
    scrollView_->setBackgroundColor(qzx_colorWithRGB(0xEFEFEF));
  }
  return scrollView_;
}

void QZOrderDetailViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setTitle(std::string(kTitle));
  view()->addSubview(scrollView());
  viewModel_ = std::make_shared<QZOrderDetailViewModel>();
  if (!order_) order_ = std::make_shared<QZOrder>();
  holdLine_ = std::make_shared<Label>(Rect(0, 0, view()->bounds().width(), kDetailHoldLineHeight));
  holdLine_->setBackgroundColor(qzx_colorWithRGB(0xFFF4E0));
  holdLine_->setTextColor(qzx_colorWithRGB(0xE07B00));
  holdLine_->setFont(Font::systemFont(14));
  holdLine_->setTextAlignment(TextAlignment::center);
  holdLine_->setHidden(true);
  view()->addSubview(holdLine_);
  load();
  orderDetailService_ = std::make_shared<QZCOrderDetailService>();
  QZCTakingOrderRegisterOrderActionKinds();
  watch_.setSubject(orderId_.value_or(""));
  watch_.onChange([this](const QZCActionWatch::Change&) { updateHoldLine(); });
  // Settled: the order as the service holds it now (the label data with it).
  watch_.setReload([this] { load(); });
  // The page that shows the order tells what became of an action of it that nobody told yet (the
  // pick-up page it replaced, say). Each toast settles its outcome by its own sight: the detail may
  // come in just as the courier taps back, and words gone with it within their second are told again
  // by the next page showing the order.
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) {
    for (const auto& outcome : outcomes) {
      QZToastView::presentOwnToastWithin(view(), QZToastIconType::none, outcome.message, 2, QZCActionWatch::owedTo(outcome));
    }
  });
  watch_.setPage(shared_from_this_as<QZOrderDetailViewController>());
  updateHoldLine();
}

void QZOrderDetailViewController::load() {
  auto weak = weak_from_this_as<QZOrderDetailViewController>();
  viewModel_->loadDataById(orderId_, [weak](std::shared_ptr<QZOrder> order, std::shared_ptr<QZBLEPrinterWayBillDataModel> waybill) {
    auto self = weak.lock();
    if (!self) return;
    if (order) self->watch_.stateRead();
    self->waybillData_ = waybill;
    self->order_ = order;
    self->displayDetail(order);
  });
}

void QZOrderDetailViewController::viewDidAppear(bool animated) {
  QZCInternalBaseNavigationViewController::viewDidAppear(animated);
  QZSkein::updatePage(this, kPageName);
}

void QZOrderDetailViewController::updateHoldLine() {
  if (!holdLine_) return;
  auto hold = watch_.hold();
  holdLine_->setHidden(!hold);
  if (hold) holdLine_->setText(hold->words.line + kHoldLineSuffix);
  view()->setNeedsLayout();
}

// The page lies under a translucent bar: its sections start below the bar, as the platform adjusts the
// insets of a screen's scroll view.
void QZOrderDetailViewController::viewDidLayoutSubviews() {
  QZCInternalBaseNavigationViewController::viewDidLayoutSubviews();
  // The hold's line stands at the foot of the page, the sections scrolling above it.
  Rect b = view()->bounds();
  bool line = holdLine_ && !holdLine_->isHidden();
  if (holdLine_) holdLine_->setFrame(Rect(0, b.height() - kDetailHoldLineHeight, b.width(), kDetailHoldLineHeight));
  scrollView()->setFrame(Rect(0, 0, b.width(), b.height() - (line ? kDetailHoldLineHeight : 0)));
  auto nav = navigationController();
  if (!nav || !automaticallyAdjustsScrollViewInsets()) return;
  double barBottom = nav->isNavigationBarHidden() ? 0 : nav->navigationBar()->frame().maxY();
  double top = std::max(0.0, barBottom - view()->frame().y());
  EdgeInsets inset = scrollView()->contentInset();
  if (inset.top == top) return;
  inset.top = top;
  scrollView()->setContentInset(inset);
  scrollView()->setContentOffset({0, -top}, false);
}

bool QZOrderDetailViewController::showBLEPrinterIfNeeded() const {
  if (!waybillData_ || !QZBLEPrinterService::isSupportBLEPrinter()) return false;
  // Label data naming another number than the order's own is no label of this order: it would print
  // that number under the electronic waybill's mark.
  const std::string number = waybillData_->waybillCode.value_or("");
  return !number.empty() && order_ && order_->packageMailNo == number;
}

std::shared_ptr<QZOrderDetailListView> QZOrderDetailViewController::section(const std::string& title, double width, double top) {
  auto list = std::make_shared<QZOrderDetailListView>(Rect(0, top, width, 0));
  list->addTitleView(title);
  return list;
}

void QZOrderDetailViewController::displayDetail(const std::shared_ptr<QZOrder>& o) {
  auto scroll = scrollView();
  for (auto& v : std::vector<ViewRef>(scroll->subviews())) v->removeFromSuperview();
  headView_.reset();
  cancelView_.reset();
  earningsView_.reset();
  takeTimeView_.reset();
  punishmentView_.reset();
  mailNoView_.reset();
  if (!o) return;
  double W = view()->bounds().width();
  const QZCustom sender = o->sender.value_or(QZCustom());
  viewModel_->phone = sender.phone;

  headView_ = QZNibLoadView::make<QZOrderDetailHeadView>();
  headView_->setFrame(Rect(0, 0, W, 70));
  headView_->delegate = std::static_pointer_cast<QZOrderDetailHeadViewDelegate>(shared_from_this_as<QZOrderDetailViewController>());
  headView_->setName(sender.name);
  if (!sender.tinyPhoneNoValid) headView_->canCallPhone(false);
  scroll->addSubview(headView_);
  scroll->setContentSize(Size{W, headView_->frame().maxY()});

  if (o->orderStatus == -1) {
    cancelView_ = QZNibLoadView::make<QZOrderDetailCancelView>();
    cancelView_->setFrame(Rect(0, headView_->frame().maxY(), W, 300));
    scroll->addSubview(cancelView_);
    scroll->setContentSize(Size{W, cancelView_->frame().maxY()});
    return;
  }

  double bottom = headView_->frame().maxY();
  addEarnings(*o, W, bottom);
  addTakeTime(*o, W, bottom);

  auto delegate = std::static_pointer_cast<QZOrderDetailListViewDelegate>(shared_from_this_as<QZOrderDetailViewController>());
  if (o->punishList && !o->punishList->empty()) {
    punishmentView_ = section("处罚扣分", W, bottom);
    punishmentView_->delegate = delegate;
    std::vector<QZOrderDetailRow> rows;
    for (const auto& p : *o->punishList) {
      rows.push_back({p.actionTypeInfo.value_or(""), os::format("扣%@分", p.actionScore.value_or(""))});
    }
    punishmentView_->addKeyValues(rows);
    punishmentView_->addPunishRoleButton();
    punishmentView_->addHeight(30);
    scroll->addSubview(punishmentView_);
    bottom = punishmentView_->frame().maxY();
  }

  mailNoView_ = section("寄件详情", W, bottom);
  mailNoView_->delegate = delegate;
  std::string company = o->packageCpName && !o->packageCpName->empty() ? *o->packageCpName : "快递公司未知";
  std::string number = o->packageMailNo.value_or("");
  bool printable = showBLEPrinterIfNeeded();
  mailNoView_->addTextLabel(os::format("订单编号:%@", orderId_.value_or("")), !printable);
  mailNoView_->addTextLabel(os::format("%@:%@", company, number), !printable);
  mailNoView_->addHeight(30);
  if (printable) mailNoView_->addPrintButton();
  scroll->addSubview(mailNoView_);
  bottom = mailNoView_->frame().maxY();

  addressInfoView_ = QZNibLoadView::make<QZOrderDetailAddressInfoView>();
  addressInfoView_->setFrame(Rect(0, bottom, W, addressHeight_));
  addressInfoView_->setData(*o);
  addressInfoView_->layoutIfNeeded();
  addressHeight_ = addressInfoView_->getViewHeight();
  addressInfoView_->setFrame(Rect(0, bottom, W, addressHeight_));
  scroll->addSubview(addressInfoView_);
  scroll->setContentSize(Size{W, addressInfoView_->frame().maxY()});
}

void QZOrderDetailViewController::addEarnings(const QZOrder& o, double W, double& bottom) {
  int32_t j = judgement(o.validateStatusCode);
  double total = o.realPrice + o.addedPrice;
  if (o.showReward && static_cast<uint32_t>(j) >= 2) total += o.reward;
  std::vector<QZOrderDetailRow> rows;
  if (o.realPrice > 0) rows.push_back({"寄件费", moneyText(o.realPrice)});
  if (o.addedPrice > 0) rows.push_back({"用户加价", moneyText(o.addedPrice)});
  std::string rewardTitle = o.rewardDesc.value_or("取件奖励");
  if (o.showReward && o.reward > 0) {
    std::string value = j == 1 ? amount(o.reward) + "Pobmi(判定中)" : j == 0 ? "0.00Pobmi(无效订单)" : amount(o.reward) + "Pobmi";
    rows.push_back({rewardTitle, value});
  } else if (o.showReward && o.reward <= 0 && !o.haveReward) {
    rows.push_back({rewardTitle, o.nullRewardDesc.value_or("此单无奖励")});
  }
  std::string totalText = moneyText(total);
  AttributedString styled(totalText, TextAttributes(Font::systemFont(36)));
  size_t length = os::text::utf16Length(totalText);
  styled.addAttributes(TextAttributes(Font::systemFont(14)), TextRange{length - 1, 1});

  earningsView_ = section("收益详情", W, bottom);
  switch (o.payState) {
    case 0:
      earningsView_->addDigitalView("用户尚未支付", qzx_colorWithRGB(0x555555));
      earningsView_->addTextLabel("您可以电话联系用户确认付费", true);
      break;
    case 1:
      earningsView_->addDigitalView(totalText, qzx_colorWithRGB(0xCBCBCB), styled);
      earningsView_->addKeyValues(rows);
      break;
    case 2:
      earningsView_->addDigitalView("用户已现金支付", qzx_colorWithRGB(0x555555));
      earningsView_->addKeyValues(rows);
      break;
    default:
      break;
  }
  earningsView_->addHeight(30);
  scrollView()->addSubview(earningsView_);
  bottom = earningsView_->frame().maxY();
}

void QZOrderDetailViewController::addTakeTime(const QZOrder& o, double W, double& bottom) {
  // Both times count to the minute, as shown without seconds. The shown texts are in the courier's
  // locale, so the minutes are cut from the dates themselves, not read back from the texts.
  std::optional<std::string> grab, take;
  double grabMinute = 0, takeMinute = 0;
  auto minuteOf = [](os::Date d) { return std::floor(d.timeIntervalSince1970() / 60) * 60; };
  // Shown as the service's wall time, as the server wrote it and as the order list shows the grab time,
  // whatever zone the phone is set to.
  const os::DateFormatter shown(kDateFormat, QZDateUtil::kServiceTimeZone);
  if (auto d = o.applyOrderTimeDate()) {
    grab = shown.stringFromDate(*d);
    grabMinute = minuteOf(*d);
  }
  if (auto d = o.takePackageTimeDate()) {
    take = shown.stringFromDate(*d);
    takeMinute = minuteOf(*d);
  }
  std::vector<QZOrderDetailRow> rows;
  if (grab) rows.push_back({"抢单时间", *grab});
  if (take) rows.push_back({"取件时间", *take});

  takeTimeView_ = section("取件耗时", W, bottom);
  if (grab && take) {
    auto s = static_cast<long long>(std::trunc(takeMinute - grabMinute));
    std::string text = durationText(s);
    AttributedString styled(text, TextAttributes(Font::systemFont(36)));
    smaller(styled, text, "分钟");
    if (s >= 3600) smaller(styled, text, "小时");
    takeTimeView_->addDigitalViewAttributed(text, styled);
  } else {
    takeTimeView_->addDigitalViewAttributed("", std::nullopt);
  }
  takeTimeView_->addKeyValues(rows);
  takeTimeView_->addHeight(30);
  scrollView()->addSubview(takeTimeView_);
  bottom = takeTimeView_->frame().maxY();
}

// ------------------------------------------------------------------------------------ actions

void QZOrderDetailViewController::callFreePhone() {
  QZSkein::eventHit(std::string(kPageName), std::string("nativeCall"));
  const QZCustom sender = order_ && order_->sender ? *order_->sender : QZCustom();
  if (sender.tinyPhoneNoValid) {
    Application::sharedApplication().openURL(os::format("tel://%@", sender.korvcomTinyPhoneNo.value_or("")),
                                             os::Value::object(), nullptr);
    return;
  }
  auto alert = QZWarningAlertView::initAlertWithTitle(std::string("不能拨打消费者电话了"),
                                                     std::string("订单已结束，如需联系消费者，可联系客服帮忙"),
                                                     std::string("warning"), std::string("关闭"), std::nullopt, nullptr, nullptr);
  alert->showInView(view());
}

void QZOrderDetailViewController::printWaybillData(Button&) {
  if (!showBLEPrinterIfNeeded()) {
    qz_postError(*view(), std::string("获取电子面单信息失败"));
    return;
  }
  // One label asked for: a press while it is asked for and not printed yet asks for no second one.
  printAsked_ = true;
  if (!printerStateWatch_) printerStateWatch_ = QZBLEPrinterAdaptor::sharedInstance().watchPrinterState();
  if (!observingPrinter_) {
    observingPrinter_ = true;
    os::NotificationCenter::defaultCenter().addObserver<QZOrderDetailViewController>(
        shared_from_this_as<QZOrderDetailViewController>(),
        [](QZOrderDetailViewController& self, const os::Notification&) { self.printerChanged(); },
        kBLEPrinterStatusChangeNotification);
  }
  if (printing_) return;
  if (QZBLEPrinterAdaptor::sharedInstance().printerStatus() != QZBLEPrinterStatusConnected) {
    // No printer connected: the printer page finds one, and the label goes out once it is connected
    // and the courier is back here.
    printerWasUnready_ = true;
    qz_pushPrinterPage(navigationController());
    return;
  }
  printAskedLabel();
}

void QZOrderDetailViewController::printerChanged() {
  if (!printAsked_ || printing_) return;
  auto& adaptor = QZBLEPrinterAdaptor::sharedInstance();
  if (adaptor.printerStatus() != QZBLEPrinterStatusConnected || adaptor.printerFaultText()) {
    printerWasUnready_ = true;
    return;
  }
  // The printer can print again after something kept it from printing: the label asked for goes out
  // when the courier sees the page. A printer that never changed is not tried again (the courier's
  // next press does), so a failure the printer's state does not show is not repeated over and over.
  if (printerWasUnready_) printAskedLabel();
}

void QZOrderDetailViewController::printAskedLabel() {
  if (!printAsked_ || printing_ || !waybillData_) return;
  if (!isPageOnScreen()) {
    if (printWaitsForScreen_) return;
    printWaitsForScreen_ = true;
    auto weak = weak_from_this_as<QZOrderDetailViewController>();
    whenOnScreen([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->printWaitsForScreen_ = false;
      self->printAskedLabel();
    });
    return;
  }
  if (QZBLEPrinterAdaptor::sharedInstance().printerStatus() != QZBLEPrinterStatusConnected) {
    printerWasUnready_ = true;
    return;
  }
  printing_ = true;
  printerWasUnready_ = false;
  auto weak = weak_from_this_as<QZOrderDetailViewController>();
  qz_printWaybillCheckingPaper(
      view(), *waybillData_,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->printing_ = false;
        self->printAsked_ = false;
        self->printerStateWatch_.reset();
      },
      [weak](const std::string& message) {
        auto self = weak.lock();
        if (!self) return;
        self->printing_ = false;
        // Still asked for; said where the courier reads it: here, now or once he is back.
        auto& adaptor = QZBLEPrinterAdaptor::sharedInstance();
        if (adaptor.printerStatus() != QZBLEPrinterStatusConnected || adaptor.printerFaultText()) {
          self->printerWasUnready_ = true;
        }
        self->whenOnScreen([weak, message] {
          if (auto page = weak.lock()) qz_postError(*page->view(), message);
        });
      });
}

void QZOrderDetailViewController::gotoPunishRolePage() {
  auto web = std::make_shared<QZWebViewController>();
  web->setLoadURL(courierRulesPage());
  if (auto nav = navigationController()) nav->pushViewController(web, true);
}

void QZOrderDetailViewController::showCallPhoneSheet() {
  view()->endEditing(true);
  const QZCustom sender = order_ && order_->sender ? *order_->sender : QZCustom();
  auto sheet = AlertController::alertControllerWithTitle(std::nullopt, std::nullopt, AlertControllerStyle::actionSheet);
  auto weak = weak_from_this_as<QZOrderDetailViewController>();
  sheet->addAction(AlertAction::actionWithTitle("取消", AlertActionStyle::cancel, nullptr));
  sheet->addAction(AlertAction::actionWithTitle("免费电话(推荐)", AlertActionStyle::defaultStyle, [weak](AlertAction&) {
    if (auto self = weak.lock()) self->freePhoneClicked();
  }));
  sheet->addAction(AlertAction::actionWithTitle(os::format("自带拨号拨打%@", sender.phone.value_or("")),
                                                AlertActionStyle::defaultStyle, [weak](AlertAction&) {
                                                  if (auto self = weak.lock()) self->localPhoneClicked();
                                                }));
  presentViewController(sheet, true);
}

std::shared_ptr<QZFreePhoneView> QZOrderDetailViewController::freePhoneView() {
  if (!freePhoneView_) {
    const QZCustom sender = order_ && order_->sender ? *order_->sender : QZCustom();
    freePhoneView_ = QZFreePhoneView::initWithFrame(Screen::main().bounds, sender.name.value_or(""));
    freePhoneView_->setDelegate(std::static_pointer_cast<QZFreePhoneDelegate>(shared_from_this_as<QZOrderDetailViewController>()));
  }
  return freePhoneView_;
}

void QZOrderDetailViewController::freePhoneClicked() {
  QZSkein::eventHit(std::string(kPageName), std::string("freeCall"));
  freePhoneView_.reset();  // a new prompt for every call
  freePhoneView();
  startLoadingIndicator();
  auto weak = weak_from_this_as<QZOrderDetailViewController>();
  orderDetailService_->callFreePhone(orderId_, [weak](bool success, const os::Value&, std::optional<std::string> message) {
    auto self = weak.lock();
    if (!self) return;
    self->hideLoadingIndicator();
    if (!success) {
      self->showToastWithMessage(message.value_or(""), 0, 1.5);
      return;
    }
    self->view()->endEditing(true);
    if (auto nav = self->navigationController()) self->freePhoneView()->showInView(nav->view());
  });
}

void QZOrderDetailViewController::localPhoneClicked() {
  QZSkein::eventHit(std::string(kPageName), std::string("nativeCall"));
  const QZCustom sender = order_ && order_->sender ? *order_->sender : QZCustom();
  Application::sharedApplication().openURL(os::format("tel://%@", sender.phone.value_or("")), os::Value::object(), nullptr);
}

void QZOrderDetailViewController::freeCallViewDidCancelCall(QZFreePhoneView*, const os::telephony::Call*) {
  if (freePhoneView_) freePhoneView_->dismiss();
}

void QZOrderDetailViewController::back() {
  auto nav = navigationController();
  if (!nav) return;
  if (!needPopToRootViewController()) {
    nav->popViewControllerAnimated(true);
    return;
  }
  for (const auto& c : nav->viewControllers()) {
    if (std::dynamic_pointer_cast<QZCTakingOrderViewController>(c)) {
      nav->popToViewController(c, true);
      return;
    }
  }
  // No home screen in the stack: one level back rather than a page the courier cannot leave.
  nav->popViewControllerAnimated(true);
}
