#include "QZCTakingOrder/FeedbackMailNo/QZSendBackMailNumberViewController.h"

#include <algorithm>
#include <utility>

#include "QZCTakingOrder/CollectOrder/QZSenderOrderViewController.h"
#include "QZCTakingOrder/GrabOrder/QZCGrabOrderViewController.h"
#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "printer/QZBLEPrinterGuideManager.h"
#include "printer/QZBLEPrinterService.h"
#include "QZCUser/Auth/QZCAuthService.h"
#include "QZCUser/Skein/QZSkein.h"
#include "base/QZXJSONModel.h"
#include "base/QZXLog.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/NotificationCenter.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/AlertView.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Layer.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "ui/QZCHUD.h"
#include "ui/QZCURLRouteProtocols.h"
#include "ui/QZXColorCategory.h"

QZC_REGISTER_PAGE(QZSendBackMailNumberViewController);

using namespace os::ui;

namespace {

constexpr double kPanelHeight = 260;

Font namedFont(const char* name, double size) {
  auto f = Font::named(name, size);
  return f ? *f : Font::systemFont(size);
}

// Blanks only (spaces, tabs, line breaks, the ideographic space) count as no number.
bool blank(std::string text) {
  for (const char* space : {"\u3000", " ", "\t", "\r", "\n"}) {
    for (size_t at; (at = text.find(space)) != std::string::npos;) text.erase(at, std::string(space).size());
  }
  return text.empty();
}

void track(const char* control) { QZSkein::eventHit(std::string(QZSendBackMailNumberViewController::kPageName), std::string(control)); }

}  // namespace

void QZSendBackMailNumberViewController::setOrderInfo(std::shared_ptr<QZCTrellisModel> order) {
  QZFeedBackMailNoBaseViewController::setOrderInfo(std::dynamic_pointer_cast<QZOrder>(order));
}

std::shared_ptr<QZCCollectOrderService> QZSendBackMailNumberViewController::collectOrderService() {
  if (!collectOrderService_) collectOrderService_ = std::make_shared<QZCCollectOrderService>();
  return collectOrderService_;
}

// ------------------------------------------------------------------------------------ loading

void QZSendBackMailNumberViewController::buildViews() {
  auto self = shared_from_this_as<QZSendBackMailNumberViewController>();
  std::weak_ptr<QZSendBackMailNumberViewController> weak = self;
  auto on = [&](const std::shared_ptr<Button>& b, void (QZSendBackMailNumberViewController::*action)()) {
    b->addTarget(this, [weak, action](Control&) { if (auto s = weak.lock()) ((*s).*action)(); }, ControlEvent::touchUpInside);
  };
  double w = view()->bounds().width();
  auto form = std::make_shared<View>(Rect(0, 10, w, 100));
  form->setBackgroundColor(Color::white());
  form->setAutoresizingMask(Autoresizing::flexibleWidth);
  view()->addSubview(form);

  cpNameLabel_ = std::make_shared<Label>(Rect(15, 0, 80, 50));
  cpNameLabel_->setText(std::string("快递公司"));
  form->addSubview(cpNameLabel_);
  cpNameField_ = std::make_shared<TextField>(Rect(100, 0, w - 130, 50));
  cpNameField_->setPlaceholder(std::string("请选择快递公司"));
  cpNameField_->setAutoresizingMask(Autoresizing::flexibleWidth);
  cpNameField_->setUserInteractionEnabled(false);  // the row's button opens the wheel
  form->addSubview(cpNameField_);
  // The company row as a whole opens the wheel.
  selectCPButton_ = std::make_shared<Button>(Rect(100, 0, w - 100, 50));
  selectCPButton_->setAutoresizingMask(Autoresizing::flexibleWidth);
  selectCPButton_->setImage(Image::named("qzc_sender_arrow"), ControlState::normal);
  selectCPButton_->setContentHorizontalAlignment(ContentHorizontalAlignment::right);
  selectCPButton_->setImageEdgeInsets(EdgeInsets{0, 0, 0, 15});
  on(selectCPButton_, &QZSendBackMailNumberViewController::pressedSelectCPButton);
  form->addSubview(selectCPButton_);
  auto line = std::make_shared<View>(Rect(15, 50, w - 15, 0.5));
  line->setBackgroundColor(qzx_colorWithRGB(0xE5E5E5));
  line->setAutoresizingMask(Autoresizing::flexibleWidth);
  form->addSubview(line);

  mailNoLabel_ = std::make_shared<Label>(Rect(15, 50, 80, 50));
  mailNoLabel_->setText(std::string("运单号"));
  form->addSubview(mailNoLabel_);
  mailNumberField_ = std::make_shared<TextField>(Rect(100, 50, w - 150, 50));
  mailNumberField_->setPlaceholder(std::string("请输入或扫描运单号"));
  mailNumberField_->setKeyboardType(KeyboardType::asciiCapable);
  mailNumberField_->setReturnKeyType(ReturnKeyType::done);
  mailNumberField_->setClearButtonMode(TextFieldViewMode::whileEditing);
  mailNumberField_->setAutoresizingMask(Autoresizing::flexibleWidth);
  mailNumberField_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
  form->addSubview(mailNumberField_);
  scanButton_ = std::make_shared<Button>(Rect(w - 50, 50, 50, 50));
  scanButton_->setImage(Image::named("scan_code_icon"), ControlState::normal);
  scanButton_->setTitle(std::string("扫码"), ControlState::normal);
  scanButton_->setTitleColor(qzx_colorWithRGB(0x0085FF), ControlState::normal);
  scanButton_->titleLabel()->setFont(Font::systemFont(14));
  scanButton_->setAutoresizingMask(Autoresizing::flexibleLeftMargin);
  on(scanButton_, &QZSendBackMailNumberViewController::pressedScanCodeButton);
  form->addSubview(scanButton_);

  commitButton_ = std::make_shared<Button>(Rect(15, 140, w - 30, 48));
  commitButton_->setTitle(std::string(kCommitTitle), ControlState::normal);
  commitButton_->setTitleColor(Color::white(), ControlState::normal);
  commitButton_->setBackgroundColor(qzx_colorWithRGB(0x1A87F6));
  commitButton_->setAutoresizingMask(Autoresizing::flexibleWidth);
  on(commitButton_, &QZSendBackMailNumberViewController::pressedSubmitButton);
  view()->addSubview(commitButton_);

  // The wheel panel: cancel and OK over a one-component wheel, kept just below the visible area.
  selectCPContainerView_ = std::make_shared<View>(Rect(0, view()->bounds().height(), w, kPanelHeight));
  selectCPContainerView_->setBackgroundColor(Color::white());
  auto bar = std::make_shared<View>(Rect(0, 0, w, 44));
  bar->setBackgroundColor(qzx_colorWithRGB(0xF7F7F7));
  bar->setAutoresizingMask(Autoresizing::flexibleWidth);
  selectCPContainerView_->addSubview(bar);
  cancelButton_ = std::make_shared<Button>(Rect(0, 0, 70, 44));
  cancelButton_->setTitle(std::string("取消"), ControlState::normal);
  cancelButton_->setTitleColor(qzx_colorWithRGB(0x999999), ControlState::normal);
  on(cancelButton_, &QZSendBackMailNumberViewController::pressedCancelSelectCPButton);
  bar->addSubview(cancelButton_);
  okButton_ = std::make_shared<Button>(Rect(w - 70, 0, 70, 44));
  okButton_->setTitle(std::string("确定"), ControlState::normal);
  okButton_->setTitleColor(qzx_colorWithRGB(0x1A87F6), ControlState::normal);
  okButton_->setTitleColor(qzx_colorWithRGB(0xCCCCCC), ControlState::disabled);
  okButton_->setAutoresizingMask(Autoresizing::flexibleLeftMargin);
  on(okButton_, &QZSendBackMailNumberViewController::pressedOKSelectCPButton);
  bar->addSubview(okButton_);
  picker_ = std::make_shared<PickerView>(Rect(0, 44, w, kPanelHeight - 44));
  picker_->setAutoresizingMask(Autoresizing::flexibleWidth);
  picker_->setDataSource(std::static_pointer_cast<PickerViewDataSource>(self));
  picker_->setDelegate(std::static_pointer_cast<PickerViewDelegate>(self));
  selectCPContainerView_->addSubview(picker_);
  view()->addSubview(selectCPContainerView_);
}

void QZSendBackMailNumberViewController::viewDidLoad() {
  setNeedShowNavigationBar(true);
  QZFeedBackMailNoBaseViewController::viewDidLoad();
  setEdgesForExtendedLayout(RectEdge::none);
  setTitle(std::string(kTitle));
  view()->setBackgroundColor(qzx_colorWithRGB(0xF2F2F2));
  selectedRow_ = -1;
  buildViews();
  loadCompanyList();
  if (QZBLEPrinterService::isSupportBLEPrinter()) {
    auto weak = weak_from_this_as<QZSendBackMailNumberViewController>();
    auto change = BarButtonItem::withTitle(std::string("更换"), BarButtonItemStyle::plain, this, [weak](BarButtonItem&) {
      if (auto self = weak.lock()) self->onFeadBackMethodSwitchButtonClick();
    });
    navigationItem()->setRightBarButtonItem(change);
    QZBLEPrinterGuideManager::show();
  }
  selectCPByPostmanInfo();
  for (const auto& l : {cpNameLabel_, mailNoLabel_}) {
    l->setFont(namedFont("PingFang-SC-Light", 16));
    l->setTextColor(qzx_colorWithRGB(0x001A33));
  }
  commitButton_->titleLabel()->setFont(namedFont("PingFang-SC-Regular", 20));
  commitButton_->layer().setCornerRadius(4);
  commitButton_->layer().setMasksToBounds(true);
  QZLocalConfiguration::sharedInstance().setFavoriteTakingPackageType(QZTakingPackageMethodPaper);
  if (zbarScanResult_ && !zbarScanResult_->empty()) mailNumberField_->setText(*zbarScanResult_);
  // The order's kept submission, sent from this page, an earlier one or before a relaunch, settles here
  // too; the commit says so as long as it lasts, and what became of it is said once the page is seen.
  QZCTakingOrderRegisterOrderActionKinds();
  watch_.setSubject(orderIdText());
  watch_.onChange([this](const QZCActionWatch::Change& change) { keeperReported(change); });
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) { toldOutcomes(outcomes); });
  // A held action's words (a take package or a cancellation of the order named as it is): said by the
  // watch when a wait for the order's read ends still held.
  watch_.sayHoldsWith([this](const std::string& message) { showToastWithMessage(message, 2, 2); });
  watch_.setPage(shared_from_this_as<QZSendBackMailNumberViewController>());
  updateCommitTitle();
}

void QZSendBackMailNumberViewController::updateCommitTitle() {
  if (!commitButton_) return;
  watch_.setSubject(orderIdText());
  // This page's own submission on its way shows as the loading indicator.
  auto hold = watch_.hold();
  commitButton_->setTitle(hold ? hold->words.line : std::string(kCommitTitle), ControlState::normal);
  commitButton_->setBackgroundColor(qzx_colorWithRGB(hold ? 0x9AA5B1 : 0x1A87F6));
}

std::string QZSendBackMailNumberViewController::orderIdText() const {
  auto order = orderInfo();
  return order && order->orderId ? *order->orderId : std::string();
}

bool QZSendBackMailNumberViewController::isResultUnconfirmed() const {
  return QZCActionWatch::stopsSending(kQZCWaybillKind, orderIdText());
}

void QZSendBackMailNumberViewController::viewDidLayoutSubviews() {
  QZFeedBackMailNoBaseViewController::viewDidLayoutSubviews();
  if (hasViewDidLayoutSubviewsCalled_) return;
  hasViewDidLayoutSubviewsCalled_ = true;
  Rect b = view()->bounds();
  selectCPContainerView_->setFrame(Rect(0, b.height(), b.width(), kPanelHeight));
}

void QZSendBackMailNumberViewController::viewWillAppear(bool animated) {
  QZFeedBackMailNoBaseViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kPageName);
}

void QZSendBackMailNumberViewController::loadCompanyList() {
  if (auto stored = QZXCPListInfo::stored()) {
    setCPListInfo(stored);
    return;
  }
  std::shared_ptr<QZXCPListInfo> bundled;
  if (auto path = os::Bundle::mainBundle().pathForResource(kDefaultListResource, "txt")) {
    if (auto bytes = os::AppHome::readFile(*path)) bundled = QZXJSONModel::modelWithJSON<QZXCPListInfo>(*bytes);
  }
  if (!bundled) QZLogError("the bundled company list %s.txt is missing or unreadable", kDefaultListResource);
  setCPListInfo(bundled ? bundled : std::make_shared<QZXCPListInfo>());
  auto weak = weak_from_this_as<QZSendBackMailNumberViewController>();
  collectOrderService()->queryCPListComplete([weak](std::shared_ptr<QZXCPListInfo> list, int64_t, QZOrderText) {
    auto self = weak.lock();
    if (self && list) self->setCPListInfo(list);
  });
}

void QZSendBackMailNumberViewController::setCPListInfo(std::shared_ptr<QZXCPListInfo> list) {
  cpListInfo_ = list ? std::move(list) : std::make_shared<QZXCPListInfo>();
  // The chosen company is the same company in the new list, or none.
  selectedRow_ = -1;
  if (selectedCode_) {
    for (size_t i = 0; i < cpListInfo_->cpList.size(); ++i) {
      if (cpListInfo_->cpList[i].cpCode == selectedCode_) selectedRow_ = static_cast<long>(i);
    }
    if (selectedRow_ < 0) {
      selectedCode_.reset();
      if (cpNameField_) cpNameField_->setText("");
    } else if (cpNameField_) {
      cpNameField_->setText(cpListInfo_->cpList[static_cast<size_t>(selectedRow_)].cpName.value_or(""));
    }
  }
  long rows = static_cast<long>(cpListInfo_->cpList.size());
  if (currentRow_ >= rows) currentRow_ = rows > 0 ? rows - 1 : 0;
  if (picker_) picker_->reloadAllComponents();
  updateOKButton();
}

void QZSendBackMailNumberViewController::updateOKButton() {
  if (okButton_) okButton_->setEnabled(cpListInfo_ && !cpListInfo_->cpList.empty());
}

void QZSendBackMailNumberViewController::selectCPByPostmanInfo() {
  auto profile = QZCAuthService::sharedInstance().userInfo();
  if (!profile || !profile->cpCode || !cpListInfo_) return;
  for (size_t i = 0; i < cpListInfo_->cpList.size(); ++i) {
    if (cpListInfo_->cpList[i].providerCode == profile->cpCode) {
      choose(static_cast<long>(i));
      return;
    }
  }
}

void QZSendBackMailNumberViewController::choose(long row) {
  if (!cpListInfo_ || row < 0 || row >= static_cast<long>(cpListInfo_->cpList.size())) return;
  selectedRow_ = row;
  const auto& company = cpListInfo_->cpList[static_cast<size_t>(row)];
  selectedCode_ = company.cpCode;
  cpNameField_->setText(company.cpName.value_or(""));
}

// ------------------------------------------------------------------------------------ wheel

long QZSendBackMailNumberViewController::pickerViewNumberOfRowsInComponent(PickerView&, long) {
  return cpListInfo_ ? static_cast<long>(cpListInfo_->cpList.size()) : 0;
}

std::optional<std::string> QZSendBackMailNumberViewController::pickerViewTitleForRow(PickerView&, long row, long) {
  if (!cpListInfo_ || row < 0 || row >= static_cast<long>(cpListInfo_->cpList.size())) return std::nullopt;
  return cpListInfo_->cpList[static_cast<size_t>(row)].cpName;
}

void QZSendBackMailNumberViewController::showSelectCPContainerView(bool show) {
  panelShown_ = show;
  auto panel = selectCPContainerView_;
  double h = view()->bounds().height();
  View::animate(0.3, [panel, show, h] {
    Rect f = panel->frame();
    f.origin.y = show ? h - f.height() : h;
    panel->setFrame(f);
  });
}

void QZSendBackMailNumberViewController::pressedSelectCPButton() {
  track("company");
  mailNumberField_->resignFirstResponder();
  showSelectCPContainerView(true);
  if (selectedRow_ < 0 && cpListInfo_ && !cpListInfo_->cpList.empty()) choose(0);
  if (selectedRow_ >= 0) picker_->selectRow(selectedRow_, 0, false);
  currentRow_ = std::max(0L, selectedRow_);
}

void QZSendBackMailNumberViewController::pressedCancelSelectCPButton() { showSelectCPContainerView(false); }

void QZSendBackMailNumberViewController::pressedOKSelectCPButton() {
  showSelectCPContainerView(false);
  choose(currentRow_);
}

void QZSendBackMailNumberViewController::textFieldDidBeginEditing(TextField&) {
  track("input");
  showSelectCPContainerView(false);
}

void QZSendBackMailNumberViewController::touchesBegan(const TouchSet& touches) {
  mailNumberField_->resignFirstResponder();
  showSelectCPContainerView(false);
  QZFeedBackMailNoBaseViewController::touchesBegan(touches);
}

std::optional<std::string> QZSendBackMailNumberViewController::numberRefusalOf(const std::string& text) {
  if (QZZBarScanController::hasControlCharacters(text)) return std::string(kControlCharactersInNumber);
  if (QZZBarScanController::hasInvisibleCharacters(text)) return std::string(kInvisibleCharactersInNumber);
  return std::nullopt;
}

bool QZSendBackMailNumberViewController::textFieldShouldChangeCharactersInRange(TextField& field, os::ui::TextRange,
                                                                                const std::string& replacement) {
  if (&field != mailNumberField_.get()) return true;
  auto refusal = numberRefusalOf(replacement);
  if (!refusal) return true;
  showToastWithMessage(*refusal, 2, 2);
  return false;
}

bool QZSendBackMailNumberViewController::textFieldShouldReturn(TextField& field) {
  field.resignFirstResponder();
  return true;
}

// ------------------------------------------------------------------------------------ scanning

void QZSendBackMailNumberViewController::pressedScanCodeButton() {
  track("scan");
  auto scanner = std::make_shared<QZZBarScanController>();
  scanner->setScanDelegate(std::static_pointer_cast<QZZBarScanControllerDelegate>(shared_from_this_as<QZSendBackMailNumberViewController>()));
  scanner->setTitle(std::string(""));
  scanner->setHidesBottomBarWhenPushed(true);
  scanner->setShowType(0);
  if (auto nav = navigationController()) nav->pushViewController(scanner, true);
}

void QZSendBackMailNumberViewController::didFind(const os::Value& result, QZZBarScanController&) {
  if (!result.is_object() || !result.contains(kQZZBarScanResultKey)) return;
  mailNumberField_->setText(os::stringValue(result[kQZZBarScanResultKey]));
}

void QZSendBackMailNumberViewController::exitScan(QZZBarScanController&) { QZLogInfo("exitScan"); }

// ------------------------------------------------------------------------------------ submitting

void QZSendBackMailNumberViewController::pressedSubmitButton() {
  if (submitting_) return;  // the earlier submission's answer is still due
  if (isResultUnconfirmed()) return confirmSubmission();  // nothing is sent before the state is known
  auto weak = weak_from_this_as<QZSendBackMailNumberViewController>();
  if (selectedRow_ < 0) {
    auto alert = std::make_shared<AlertView>(std::string(kTitle), std::string("请选择快递公司"), std::weak_ptr<AlertViewDelegate>(),
                                             std::nullopt, std::vector<std::string>{"确定"});
    alert->setTapBlock([weak](AlertView&, long) {
      if (auto self = weak.lock()) {
        self->mailNumberField_->resignFirstResponder();
        self->pressedSelectCPButton();
      }
    });
    alert->show();
    return;
  }
  if (blank(mailNumberField_->text())) {
    auto alert = std::make_shared<AlertView>(std::string(kTitle), std::string("请输入运单号"), std::weak_ptr<AlertViewDelegate>(),
                                             std::nullopt, std::vector<std::string>{"确定"});
    alert->setTapBlock([weak](AlertView&, long) {
      if (auto self = weak.lock()) {
        self->showSelectCPContainerView(false);
        self->mailNumberField_->becomeFirstResponder();
      }
    });
    alert->show();
    return;
  }
  // A number that came in some other way than the field's keys (a scanner page handing on its text) is
  // checked as typed ones are: nothing the server would refuse for what the courier cannot see.
  if (auto refusal = numberRefusalOf(mailNumberField_->text())) {
    showToastWithMessage(*refusal, 2, 2);
    return;
  }
  std::string message = "[" + cpNameField_->text() + "] " + mailNumberField_->text();
  auto alert = std::make_shared<AlertView>(std::string("确认回传运单号？"), message, std::weak_ptr<AlertViewDelegate>(),
                                           std::string("取消"), std::vector<std::string>{"确认"});
  alert->setTapBlock([weak](AlertView& a, long index) {
    auto self = weak.lock();
    if (self && index != a.cancelButtonIndex()) self->send();
  });
  alert->show();
}

void QZSendBackMailNumberViewController::send() {
  if (submitting_ || isResultUnconfirmed() || selectedRow_ < 0 || !cpListInfo_) return;
  auto order = orderInfo();
  std::string orderId = orderIdText();
  // Kept for the courier before it goes out: a relaunch while it is out still knows of it.
  std::string number = mailNumberField_->text();
  auto begun = watch_.begin(kQZCWaybillKind, orderId, QZCOrderActions::waybillAsked(number));
  switch (begun) {
    case QZCActionKeeper::Begin::held:
      return confirmSubmission();
    case QZCActionKeeper::Begin::notStored:
      return showToastWithMessage(QZCCollectOrderService::kOperationFailed, 2, 2);
    case QZCActionKeeper::Begin::send:
      break;
  }
  submitting_ = true;
  updateCommitTitle();  // its own submission on its way: the loading, not a hold
  const auto& company = cpListInfo_->cpList[static_cast<size_t>(selectedRow_)];
  auto weak = weak_from_this_as<QZSendBackMailNumberViewController>();
  collectOrderService()->submitMailNumber(
      number, company.cpCode, order ? order->orderId : std::nullopt, order ? order->senderId : std::nullopt,
      [weak, ticket = begun.ticket](QZOrderRef returned, QZOrderText message, os::ErrorRef error) {
        // The keeper learns how it went whether or not the page is still there: no answer although the
        // server may have taken the number, or its word that the number is back already, holds it.
        // The answer's words go with it, the success's ("订单完成") as a refusal's: said by this page once
        // the courier sees it, or by the next page showing the order (the pick-up page, its detail, my
        // orders) should he have left.
        std::string words = returned ? std::string(QZCOrderActions::kWaybillDoneMessage) : message.value_or("操作失败");
        auto self = weak.lock();
        // The order the answer carries shows before the keeper tells the pages.
        if (self && returned) self->succeeded(returned);
        auto fate = QZCActionWatch::sent(ticket, error, words);
        if (!self || returned) return;
        // The order's state decides, and nothing is sent for it meanwhile.
        if (fate == QZCActionKeeper::Fate::held) return self->waitForRead();
        // A refusal, or a request that never left the phone, is a plain failure: the courier taps again.
        self->submitting_ = false;
        self->updateCommitTitle();
      });
}

// A tap while an action of the order is kept: the order is read again before the courier may send
// once more; the loading indicator stands meanwhile, so a number already taken shows only as the
// success it was.
void QZSendBackMailNumberViewController::confirmSubmission() {
  waiting_ = true;
  submitting_ = true;
  startLoadingIndicator();
  updateCommitTitle();
  watch_.readAndWait(kQZCWaybillKind, orderIdText(), [this](const QZCActionWatch::ReadEnd& end) { endWait(end); });
}

void QZSendBackMailNumberViewController::waitForRead() {
  waiting_ = true;
  submitting_ = true;
  startLoadingIndicator();
  updateCommitTitle();
  // The read's own notifications came before: the next that ends a read counts.
  watch_.waitForRead(kQZCWaybillKind, orderIdText(), [this](const QZCActionWatch::ReadEnd& end) { endWait(end); });
}

void QZSendBackMailNumberViewController::endWait(const QZCActionWatch::ReadEnd&) {
  if (!waiting_) return;  // ended already: the number was found stored, and the page is leaving
  waiting_ = false;
  submitting_ = false;
  hideLoadingIndicator();
  updateCommitTitle();
}

void QZSendBackMailNumberViewController::keeperReported(const QZCActionWatch::Change& change) {
  updateCommitTitle();
  if (!change.settled()) return;
  const auto* read = change.readAs<QZOrderRef>();
  QZOrderRef order = read ? *read : nullptr;
  if (change.kind == kQZCWaybillKind && change.outcome == QZCActionKeeper::kDoneOutcome && order) {
    // The wait ends here, before the success is said (its loading would take the words away).
    if (std::exchange(waiting_, false)) hideLoadingIndicator();
    return succeeded(order);
  }
  if (order) setOrderInfo(order);
  // Its words are the watch's to tell once the page is seen (toldOutcomes).
}

void QZSendBackMailNumberViewController::toldOutcomes(const std::vector<QZCActionOutcome>& outcomes) {
  bool done = false;
  for (const auto& outcome : outcomes) {
    // A number refused because the order holds another one: said as the refusal it is; the order is
    // done, and its detail (which shows the number the order holds) takes this page's place.
    if (outcome.outcome == QZCOrderActions::kOtherNumberOutcome) {
      qz_postError(*view(), outcome.message);
      submitting_ = true;  // nothing more is sent from a page about to leave
      auto order = orderInfo();
      navigateToOrderDetailPage(order ? order->orderId : std::nullopt);
      return;
    }
    // The number is back: the success is said, and the order's detail takes this page's place 1.5 s
    // later (once the page is seen: never under a page pushed over it meanwhile).
    if (outcome.kind == kQZCWaybillKind && outcome.outcome == QZCActionKeeper::kDoneOutcome) {
      qz_postSuccess(*view(), outcome.message);
      done = true;
      continue;
    }
    showToastWithMessage(outcome.message, 2, 2);
  }
  if (!done) return;
  submitting_ = true;  // nothing more is sent from a page about to leave
  auto order = orderInfo();
  navigateToOrderDetailPage(order ? order->orderId : std::nullopt);
}

void QZSendBackMailNumberViewController::succeeded(const std::shared_ptr<QZOrder>& order) {
  // The page shows the order as it now is; its words ("订单完成") and the move to the detail are the
  // teller's, once the courier sees the page (toldOutcomes).
  setOrderInfo(order);
  submitting_ = true;  // nothing more is sent from a page about to leave
  updateCommitTitle();
}

void QZSendBackMailNumberViewController::navigateToOrderDetailPage(const std::optional<std::string>& orderId) {
  if (!orderId || orderId->empty()) return;
  auto weak = weak_from_this_as<QZSendBackMailNumberViewController>();
  std::string id = *orderId;
  os::RunLoop::main().after(1.5, [weak, id] {
    auto self = weak.lock();
    // A page pushed over this one meanwhile stays: the move waits until this page is seen again.
    if (self) self->whenOnScreen([weak, id] {
      auto self = weak.lock();
      auto nav = self ? self->navigationController() : nullptr;
      if (!nav) return;
    auto detail = std::make_shared<QZOrderDetailViewController>();
    detail->setOrderId(id);
    detail->setNeedPopToRootViewController(true);
    // The detail leaves for the home screen (its back button pops to it); it stands right above it,
    // so the back gesture, which goes one page back, leads there too, never to this page of a done
    // order. Without a home screen in the stack it stands above the stack's root, where both lead.
    auto all = nav->viewControllers();
    auto home = std::find_if(all.begin(), all.end(), [](const os::ui::ViewControllerRef& c) {
      return std::dynamic_pointer_cast<QZCTakingOrderViewController>(c) != nullptr;
    });
    auto end = home != all.end() ? home + 1 : all.begin() + (all.empty() ? 0 : 1);
    std::vector<os::ui::ViewControllerRef> stack(all.begin(), end);
    stack.push_back(detail);
    nav->setViewControllers(stack, true);
    });
  });
}

void QZSendBackMailNumberViewController::back() {
  track("return");
  auto nav = navigationController();
  if (!nav) return;
  if (popTo_) {
    for (const auto& c : nav->viewControllers()) {
      if (std::dynamic_pointer_cast<QZSenderOrderViewController>(c)) {
        nav->popToViewController(c, true);
        return;
      }
    }
  }
  nav->popViewControllerAnimated(true);
}
