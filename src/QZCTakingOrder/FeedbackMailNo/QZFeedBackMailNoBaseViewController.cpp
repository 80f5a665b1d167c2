/*
 * Implements the page factory, the shared back, the electronic waybill page and the chooser. On
 * the electronic page, printer notifications lead to updateViewWithPrinterStatus, which redraws
 * the card and the print button from the adaptor's current status. A print press fetches the
 * waybill data, keeps it in wayBillData_, hands it to the printer and then opens the order detail.
 * The chooser and the "更换" button push new pages that share the same order object, so these pages
 * pile up on the navigation stack and back has to step over them.
 */
#include "QZCTakingOrder/FeedbackMailNo/QZFeedBackMailNoBaseViewController.h"

#include "QZCTakingOrder/FeedbackMailNo/QZSendBackMailNumberViewController.h"
#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/FeedbackMailNo/QZWaybillPrinting.h"
#include "QZCTakingOrder/Order/QZCOrderActionKinds.h"
#include "QZCUser/Keeper/QZCActionWatch.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Screen.h"
#include "printer/QZBLEPrinterAdaptor.h"
#include "printer/QZBLEPrinterService.h"
#include "ui/QZCHUD.h"
#include "ui/QZCURLRouteProtocols.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/Layer.h"
#include "os/ui/NavigationController.h"
#include "ui/QZDottedLineView.h"
#include "ui/QZStyle.h"
#include "ui/QZXColorCategory.h"
#include "ui/QZXLabelCategory.h"

using namespace os::ui;

// The new page carries no order yet; the caller has to pass one with setOrderInfo before the page
// is used.
std::shared_ptr<QZFeedBackMailNoBaseViewController> QZFeedBackMailNoBaseViewController::feedbackMailNoViewWithType(
    QZTakingPackageMethod method) {
  if (method == QZTakingPackageMethodPaper) return std::make_shared<QZSendBackMailNumberViewController>();
  if (method == QZTakingPackageMethodElectronic) return std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
  return std::make_shared<QZFeedBackMailMethodSelectionViewController>();
}

// With no favourite stored the configuration answers 0, which matches neither method and so opens
// the chooser.
std::shared_ptr<QZFeedBackMailNoBaseViewController> QZFeedBackMailNoBaseViewController::feedbackMailNoView() {
  return feedbackMailNoViewWithType(QZLocalConfiguration::sharedInstance().favoriteTakingPackageType());
}

// Walks down from the page just below the top. For a stack of root, list, chooser, paper it skips
// the chooser at index 2 and pops to the list at index 1. For root, chooser, paper the loop finds
// nothing, and the single pop at the end shows the chooser.
void QZFeedBackMailNoBaseViewController::back() {
  auto nav = navigationController();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  if (stack.size() >= 3) {
    // Stopping at 1 also keeps the unsigned index from wrapping below zero. The size check
    // guarantees that the start index is at least 1.
    for (size_t i = stack.size() - 2; i >= 1; --i) {
      if (!std::dynamic_pointer_cast<QZFeedBackMailNoBaseViewController>(stack[i])) {
        nav->popToViewController(stack[i], true);
        return;
      }
    }
  }
  nav->popViewControllerAnimated(true);
}

// ------------------------------------------------------------------------------------ electronic

QZFeedBackMailNoWithBillwayViewController::QZFeedBackMailNoWithBillwayViewController() {
  setTitle(std::string(kTitle));
  setHidesBottomBarWhenPushed(true);
}

QZFeedBackMailNoWithBillwayViewController::~QZFeedBackMailNoWithBillwayViewController() {
  // The observer is registered in viewDidLoad, so a page whose view was never loaded has nothing
  // to remove.
  if (statusObserver_) os::NotificationCenter::defaultCenter().removeObserver(statusObserver_);
}

// Read from the adaptor on each call and not cached here, so the icon, the text and the buttons
// follow the printer's present state.
int64_t QZFeedBackMailNoWithBillwayViewController::printerStatus() const {
  return QZBLEPrinterAdaptor::sharedInstance().printerStatus();
}

std::string QZFeedBackMailNoWithBillwayViewController::imageForPrinterStatus() const {
  switch (printerStatus()) {
    // Connected, but out of paper, with its cover open or a fault: no tick while that lasts.
    case 3: return QZBLEPrinterAdaptor::sharedInstance().printerFaultText() ? "qz_printer_fault" : "qz_printer_connected";
    case 4: return "qz_printer_connecting";
    default: return "qz_printer_unconnected";
  }
}

// Uses the same status and fault text as imageForPrinterStatus; change both together, or the
// picture and the words will disagree.
std::string QZFeedBackMailNoWithBillwayViewController::textForPrinterStatus() const {
  switch (printerStatus()) {
    case 3: return QZBLEPrinterAdaptor::sharedInstance().printerFaultText().value_or("打印机正常连接");
    case 4: return "打印机连接中";
    default: return "打印机未连接";
  }
}

void QZFeedBackMailNoWithBillwayViewController::viewDidLoad() {
  QZFeedBackMailNoBaseViewController::viewDidLoad();
  view()->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  setEdgesForExtendedLayout(RectEdge::none);
  // Needs the page to be owned by a shared_ptr already, so this wiring could not move into the
  // constructor. The weak pointer keeps the button and the observer from holding the page alive.
  auto weak = weak_from_this_as<QZFeedBackMailNoWithBillwayViewController>();
  navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle(std::string("更换"), BarButtonItemStyle::plain, this,
                                                                   [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->onFeadBackMethodSwitchButtonClick();
  }));
  setupMainContentView();
  setupPrintButton();
  // Opening the page is enough to make it the favourite, whether or not anything is printed;
  // feedbackMailNoView then leads straight here next time.
  QZLocalConfiguration::sharedInstance().setFavoriteTakingPackageType(QZTakingPackageMethodElectronic);
  statusObserver_ = os::NotificationCenter::defaultCenter().addObserverForName(
      kBLEPrinterStatusChangeNotification, {}, [weak](const os::Notification&) {
        if (auto self = weak.lock()) self->updateViewWithPrinterStatus();
      });
  // The returned token is kept in a member so that the watch lasts as long as the page does.
  printerStateWatch_ = QZBLEPrinterAdaptor::sharedInstance().watchPrinterState();
  // Started last, when the views and the observer exist, so that a status change caused by the
  // scan reaches the card.
  QZBLEPrinterAdaptor::sharedInstance().startBleScan();
}

// Can run again: the card view is reused and its contents are rebuilt from nothing.
void QZFeedBackMailNoWithBillwayViewController::setupMainContentView() {
  if (!mainContentView_) {
    mainContentView_ = std::make_shared<View>();
    view()->addSubview(mainContentView_);
  }
  // Loops over a copy of the list, because removing a view changes the card's own list of
  // subviews.
  for (auto& v : std::vector<ViewRef>(mainContentView_->subviews())) v->removeFromSuperview();
  double W = view()->bounds().width();
  mainContentView_->setBackgroundColor(Color::white());
  mainContentView_->layer().setCornerRadius(5);
  mainContentView_->setFrame(Rect(15, 15, W - 30, kCardHeight));
  double cw = W - 30;
  printerStatusIcon_ = std::make_shared<ImageView>(Rect((cw - 78) / 2, 60, 78, 78));
  mainContentView_->addSubview(printerStatusIcon_);
  double scale = Screen::main().scale;
  auto line = std::make_shared<QZDottedLineView>();
  // One device pixel thick, for example a third of a point at scale 3. A scale of 0 falls back to
  // one point instead of dividing by zero.
  line->setFrame(Rect(0, printerStatusIcon_->frame().maxY() + 45, cw, 1 / (scale > 0 ? scale : 1)));
  mainContentView_->addSubview(line);
  printerStatusLabel_ = qz_commonOneLineLabelWithFont(19, qzx_colorWithRGB(0x001A33));
  printerStatusLabel_->setTextAlignment(TextAlignment::center);
  printerStatusLabel_->setFrame(Rect(0, printerStatusIcon_->frame().maxY() + 90, cw, 22));
  mainContentView_->addSubview(printerStatusLabel_);
  // The icon ends at 138, the label spans 228 to 250, and this button spans 327 to 355. That is
  // below the normal card height of 302, which is why the card grows to 420 while the button is
  // shown.
  connectPrinterButton_ = std::make_shared<Button>(Rect((cw - 80) / 2, printerStatusLabel_->frame().maxY() + 77, 80, 28));
  connectPrinterButton_->setTitle(std::string("立即连接"), ControlState::normal);
  connectPrinterButton_->setTitleColor(qzx_colorWithRGB(0x0080FF), ControlState::normal);
  connectPrinterButton_->titleLabel()->setFont(Font::systemFont(14));
  connectPrinterButton_->setBackgroundColor(Color::white());
  connectPrinterButton_->layer().setBorderWidth(1);
  connectPrinterButton_->layer().setBorderColor(qzx_colorWithRGB(0x0080FF));
  connectPrinterButton_->layer().setCornerRadius(5);
  connectPrinterButton_->layer().setMasksToBounds(true);
  auto weak = weak_from_this_as<QZFeedBackMailNoWithBillwayViewController>();
  connectPrinterButton_->addTarget(this, [weak](Control&) { if (auto s = weak.lock()) s->connectPrinter(); },
                                   ControlEvent::touchUpInside);
  mainContentView_->addSubview(connectPrinterButton_);
  // The print button does not exist yet on the first run, so this call relies on the null checks
  // in updateViewWithPrinterStatus.
  updateViewWithPrinterStatus();
}

void QZFeedBackMailNoWithBillwayViewController::setupPrintButton() {
  Rect b = view()->bounds();
  printButton_ = std::make_shared<Button>(Rect(15, b.height() - 15 - 42, b.width() - 30, 42));
  // The flexible top margin keeps the button 15 points above the bottom edge when the view's
  // height changes after loading.
  printButton_->setAutoresizingMask(Autoresizing::flexibleTopMargin | Autoresizing::flexibleWidth);
  printButton_->layer().setCornerRadius(5);
  printButton_->setTitle(std::string("打印面单"), ControlState::normal);
  printButton_->setTitleColor(Color::white(), ControlState::normal);
  auto weak = weak_from_this_as<QZFeedBackMailNoWithBillwayViewController>();
  printButton_->addTarget(this, [weak](Control&) { if (auto s = weak.lock()) s->printBillway(); },
                          ControlEvent::touchUpInside);
  view()->addSubview(printButton_);
  // Repeated here so that the new button gets its enabled state and colour at once, without
  // waiting for a printer notification.
  updateViewWithPrinterStatus();
}

// Safe to call at any stage of the set-up, as each view is checked first. Status 3 hides the
// connect button and enables printing, even while a fault text is shown. Status 4 hides the
// connect button and disables printing. Any other value, known or not, shows the connect button
// and the tall card, with printing disabled.
void QZFeedBackMailNoWithBillwayViewController::updateViewWithPrinterStatus() {
  int64_t status = printerStatus();
  if (printerStatusIcon_) printerStatusIcon_->setImage(Image::named(imageForPrinterStatus()));
  if (printerStatusLabel_) printerStatusLabel_->setText(textForPrinterStatus());
  bool connected = status == 3;
  bool unconnected = status != 3 && status != 4;
  if (connectPrinterButton_) connectPrinterButton_->setHidden(!unconnected);
  if (mainContentView_) {
    Rect f = mainContentView_->frame();
    f.size.height = unconnected ? 420 : kCardHeight;
    mainContentView_->setFrame(f);
  }
  if (printButton_) {
    printButton_->setEnabled(connected);
    printButton_->setBackgroundColor(connected ? qzx_colorWithRGB(0x0080FF) : Color::gray());
  }
}

void QZFeedBackMailNoWithBillwayViewController::connectPrinter() { qz_pushPrinterPage(navigationController()); }

void QZFeedBackMailNoBaseViewController::onFeadBackMethodSwitchButtonClick() {
  auto chooser = std::make_shared<QZFeedBackMailMethodSelectionViewController>();
  chooser->setOrderInfo(orderInfo());
  if (auto nav = navigationController()) nav->pushViewController(chooser, true);
}

// The first successful fetch is kept for the life of the page, so later presses print the same
// data again without asking the service. A failed fetch leaves wayBillData_ empty, and the next
// press asks again.
void QZFeedBackMailNoWithBillwayViewController::printBillway() {
  printButton_->setTitle(std::string("重新打印"), ControlState::normal);
  if (wayBillData_) return pritWayBill(wayBillData_);
  auto order = orderInfo();
  // A missing order ends up the same way as an unusable id: both optionals stay empty and the
  // error below is shown.
  auto orderId = order ? QZCCollectOrderService::numericId(order->orderId) : std::nullopt;
  auto senderId = order ? QZCCollectOrderService::numericId(order->senderId) : std::nullopt;
  // Ids that are no decimal numbers are never sent as 0.
  if (!orderId || !senderId) {
    qz_postError(*view(), std::string(QZBLEPrinterService::kWayBillDataFailedText));
    return;
  }
  qz_postLoading(*view(), std::string("加载中..."));
  auto weak = weak_from_this_as<QZFeedBackMailNoWithBillwayViewController>();
  // The order is captured along with the request, so the change is reported for the order that was
  // asked about even if setOrderInfo has replaced it since. If the page is gone, the answer is
  // dropped.
  QZBLEPrinterService::sharedInstance().getWayBillData(*orderId, *senderId, [weak, order](os::Result<QZBLEPrinterWayBillDataModel> data) {
    auto self = weak.lock();
    if (!self) return;
    // Comes before the error check so that the loading state ends on success and on failure alike.
    qz_cleanUp(*self->view(), true);
    if (!data) {
      qz_postError(*self->view(), data.error()->localizedDescription());
      return;
    }
    // Stored before printing, so a label that fails to print can be tried again from the same
    // data.
    self->wayBillData_ = *data;
    // The service issued the electronic waybill and the order is returned with its number: every page
    // listing the order reads it again (the label may still fail to print; the number is the order's).
    if (order && order->orderId) QZCActionWatch::changedElsewhere(kQZCWaybillKind, *order->orderId);
    self->pritWayBill(self->wayBillData_);
  });
}

// Empty data shows an error and never reaches the printer.
void QZFeedBackMailNoWithBillwayViewController::pritWayBill(const std::optional<QZBLEPrinterWayBillDataModel>& data) {
  if (!data) {
    qz_postError(*view(), std::string(QZBLEPrinterService::kWayBillDataFailedText));
    return;
  }
  auto weak = weak_from_this_as<QZFeedBackMailNoWithBillwayViewController>();
  qz_printWaybillCheckingPaper(view(), *data, [weak] {
    auto self = weak.lock();
    if (!self) return;
    auto detail = std::make_shared<QZOrderDetailViewController>();
    // Reads the page's order when the block runs, not when printing began. Without an order the
    // detail page gets an empty id.
    auto order = self->orderInfo();
    detail->setOrderId(order ? order->orderId : std::nullopt);
    if (auto nav = self->navigationController()) nav->pushViewController(detail, true);
  });
}

// ------------------------------------------------------------------------------------ chooser

QZFeedBackMailMethodSelectionViewController::QZFeedBackMailMethodSelectionViewController() {
  setTitle(std::string(kTitle));
  setHidesBottomBarWhenPushed(true);
}

void QZFeedBackMailMethodSelectionViewController::viewDidLoad() {
  QZFeedBackMailNoBaseViewController::viewDidLoad();
  view()->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  setEdgesForExtendedLayout(RectEdge::none);
  setUIStyle();
}

// Builds one half without placing its contents; layOutHalves finds them later by tag: 1 for the
// block, 10 for the title, 11 onwards for the details and 20 for the button. Pass exactly three
// details, since layOutHalves places tags 11 to 13 and no others.
std::shared_ptr<View> QZFeedBackMailMethodSelectionViewController::selectionMethodView(
    const std::string& title, const std::vector<std::string>& details, const Color& background,
    void (QZFeedBackMailMethodSelectionViewController::*action)()) {
  auto half = std::make_shared<View>();
  half->setBackgroundColor(background);
  auto block = std::make_shared<View>(Rect(0, 0, 0, 185));
  block->setBackgroundColor(Color::clear());
  block->setTag(1);
  half->addSubview(block);
  auto titleLabel = qz_commonOneLineLabelWithFont(32, qzx_colorWithRGB(0xFFFFFF));
  titleLabel->setTextAlignment(TextAlignment::center);
  titleLabel->setText(title);
  titleLabel->setTag(10);
  block->addSubview(titleLabel);
  for (size_t i = 0; i < details.size(); ++i) {
    auto line = qz_commonOneLineLabelWithFont(13, qzx_colorWithRGB(0xFFFFFF));
    line->setTextAlignment(TextAlignment::center);
    line->setText(details[i]);
    line->setTag(11 + static_cast<long>(i));
    block->addSubview(line);
  }
  auto button = std::make_shared<Button>();
  button->setTitle("选择" + title, ControlState::normal);
  button->setTitleColor(qzx_colorWithRGB(0x1A87F6), ControlState::normal);
  button->setBackgroundColor(Color::white());
  button->layer().setCornerRadius(25);
  button->setTag(20);
  auto weak = weak_from_this_as<QZFeedBackMailMethodSelectionViewController>();
  // The action is a member function pointer, called on the page only if it still exists.
  button->addTarget(this, [weak, action](Control&) {
    if (auto self = weak.lock()) ((*self).*action)();
  }, ControlEvent::touchUpInside);
  block->addSubview(button);
  return half;
}

void QZFeedBackMailMethodSelectionViewController::setUIStyle() {
  manual_ = selectionMethodView("普通面单", {"纸质面单", "手动填写信息", "输入单号或者扫码回传单号"}, qzx_colorWithRGB(0x2E7DE3),
                                &QZFeedBackMailMethodSelectionViewController::onManualSelectionButtonClick);
  billway_ = selectionMethodView("电子面单", {"通过蓝牙打印机打印", "免手写", "自动回传单号"}, qzx_colorWithRGB(0x1A87F6),
                                 &QZFeedBackMailMethodSelectionViewController::onBillwaySelectionButtonClick);
  divider_ = std::make_shared<QZDottedLineView>();
  view()->addSubview(manual_);
  view()->addSubview(billway_);
  // Added after both halves so that the line is drawn over their backgrounds.
  view()->addSubview(divider_);
  layOutHalves();
}

// Each half takes half of the view; its 185-point block is centred in it.
void QZFeedBackMailMethodSelectionViewController::layOutHalves() {
  // A layout pass can arrive before setUIStyle has made the halves. They and the divider are
  // created together, so checking one is enough.
  if (!manual_) return;
  Rect b = view()->bounds();
  double h = b.height() / 2;
  manual_->setFrame(Rect(0, 0, b.width(), h));
  billway_->setFrame(Rect(0, h, b.width(), b.height() - h));
  // Straddles the border between the halves, half a point on each side.
  divider_->setFrame(Rect(0, h - 0.5, b.width(), 1));
  for (const auto& half : {manual_, billway_}) {
    auto block = half->viewWithTag(1);
    double w = half->bounds().width();
    block->setFrame(Rect(0, (half->bounds().height() - 185) / 2, w, 185));
    block->viewWithTag(10)->setFrame(Rect(0, 0, w, 45));
    // In a view 570 high each half is 285, so its block starts at 50. Inside the block the title
    // ends at 45, the details start at 57.5, 72.5 and 87.5, and the button fills 135 to 185.
    for (long i = 0; i < 3; ++i) block->viewWithTag(11 + i)->setFrame(Rect(0, 45 + 12.5 + 15 * i, w, 15));
    block->viewWithTag(20)->setFrame(Rect((w - 198) / 2, 185 - 50, 198, 50));
  }
}

void QZFeedBackMailMethodSelectionViewController::viewDidLayoutSubviews() {
  QZFeedBackMailNoBaseViewController::viewDidLayoutSubviews();
  // Places everything again whenever the view's size changes, since the frames are computed from
  // its bounds.
  layOutHalves();
}

// The chooser stays on the stack under the new page; back on that page steps over it when an
// ordinary page lies between it and the root.
void QZFeedBackMailMethodSelectionViewController::onManualSelectionButtonClick() {
  auto page = std::make_shared<QZSendBackMailNumberViewController>();
  page->setOrderInfo(orderInfo());
  if (auto nav = navigationController()) nav->pushViewController(page, false);
}

void QZFeedBackMailMethodSelectionViewController::onBillwaySelectionButtonClick() {
  auto page = std::make_shared<QZFeedBackMailNoWithBillwayViewController>();
  // Set before the push, so the page already has its order when its view loads.
  page->setOrderInfo(orderInfo());
  if (auto nav = navigationController()) nav->pushViewController(page, false);
}
