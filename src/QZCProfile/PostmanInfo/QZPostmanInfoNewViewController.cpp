/*
 * Shows the courier's profile as a two-section table and starts changes of the mobile number and
 * the payment account from it. A status read by tidyDataSource decides which payment row is
 * offered, while the details come from the session profile; generateDataSourceWithDic joins the
 * two into dataSource_, which the table callbacks read. Changes to either come back through
 * watch_: a settled one rebuilds or updates rows, and one without an answer puts its hold words on
 * the row through markHolds. Outcomes are told only while loading_ is false, so the flag is
 * cleared before tellUntold is called. Row positions are fixed: the mobile is row 1 and the
 * payment account row 2 of section 0.
 */
#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"

#include <algorithm>

#include "QZCProfile/PostmanInfo/QZCChangeMobileViewControllers.h"
#include "QZCProfile/RealName/QZRealNameVerifiedService.h"
#include "QZCProfile/Withdraw/QZCDrawMoneyViewController.h"
#include "base/QZXLog.h"
#include "QZCUser/Manager/QZCConfigManager.h"
#include "QZCUser/Keeper/QZCActionKeeper.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "QZCUser/PellonBRIM/QZLogMonitor.h"
#include "QZCUser/TRELLIS/QZCTrellisContext.h"
#include "os/foundation/Bundle.h"
#include "os/net/Reachability.h"
#include "os/pay/PaymentService.h"
#include "base/QZXError.h"
#include "os/foundation/Clock.h"
#include "os/ui/AlertController.h"
#include "os/ui/Application.h"
#include "os/ui/Font.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Keyboard.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Pasteboard.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Screen.h"
#include "os/ui/TextLayout.h"
#include "ui/QZCHUD.h"
#include "ui/QZCWindowCategory.h"
#include "ui/QZPopPromptView.h"
#include "ui/QZPopVerifyMobileView.h"
#include "os/foundation/Text.h"

using namespace os::ui;

namespace {

constexpr const char* kCellIdentifier = "QZPostmanInfoCell";
constexpr const char* kBindNote = "为了您的资金安全，绑定个人Mirello后方可提现";

double screenWidth() { return Screen::main().bounds.size.width; }

// Width is the fitted one rounded up, so a fraction of a point does not truncate the text, and
// clamped to the room given; height is the caller's own. A text fitting in 44.2 gets 45 with a
// room of 150, and 0 when the room is negative.
Size measured(const Label& label, double width, double height) {
  Size s = label.sizeThatFits({width, height});
  return {std::min(std::max(0.0, width), std::ceil(s.width)), height};
}

}  // namespace

// ---------------------------------------------------------------------------------------------- item

QZPostmanInfoItem QZPostmanInfoItem::initItemWithTitle(std::string title, std::optional<std::string> detail,
                                                       bool isMirelleItem, bool hasBindedMirelle) {
  // Without a button title the item leaves the choice to configCellWithItem, which falls back to
  // its own bind title on an unbound row.
  return initItemWithTitle(std::move(title), std::move(detail), std::nullopt, isMirelleItem, hasBindedMirelle);
}

QZPostmanInfoItem QZPostmanInfoItem::initItemWithTitle(std::string title, std::optional<std::string> detail,
                                                       std::optional<std::string> actionButtonTitle,
                                                       bool isMirelleItem, bool hasBindedMirelle) {
  // The remaining fields (masking, row type, tap action, held words) keep their defaults here;
  // generateDataSourceWithDic fills in those a row needs.
  QZPostmanInfoItem item;
  item.title = std::move(title);
  item.detail = std::move(detail);
  item.actionButtonTitle = std::move(actionButtonTitle);
  item.isMirelleItem = isMirelleItem;
  item.hasBindedMirelle = hasBindedMirelle;
  return item;
}

// ---------------------------------------------------------------------------------------------- cell

QZPostmanInfoCell::QZPostmanInfoCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  setSelectionStyle(TableViewCellSelectionStyle::none);
  auto label = [](double size, uint32_t colour, TextAlignment alignment) {
    auto l = std::make_shared<Label>();
    l->setFont(Font::systemFont(size));
    l->setTextColor(Color::rgb(colour));
    l->setTextAlignment(alignment);
    l->setNumberOfLines(1);
    l->setLineBreakMode(LineBreakMode::byTruncatingTail);
    return l;
  };
  titleLabel_ = label(15, 0xA5A5A5, TextAlignment::left);
  detailLabel_ = label(16, 0x333333, TextAlignment::right);
  descriptionLabel_ = label(12, 0xFF5000, TextAlignment::right);
  mirelleButton_ = std::make_shared<Button>(ButtonType::custom);
  mirelleButton_->titleLabel()->setFont(Font::systemFont(13));
  // The tap is routed through mirelleButtonClick to the action of whichever item the cell holds at
  // that moment, so the target is added once and not at each configuration.
  mirelleButton_->addTarget(this, [this](Control& c) { mirelleButtonClick(static_cast<Button&>(c)); },
                            ControlEvent::touchUpInside);
}

void QZPostmanInfoCell::configCellWithItem(const QZPostmanInfoItem& item) {
  // Cells are reused, so both layout flags start from false; the branches below set them again and
  // layoutSubviews picks its arrangement by them.
  isMirelleCell_ = hasBindedMirelle_ = false;
  // The cell keeps its own copy of the item: later edits to dataSource_ show only once the row is
  // reloaded, and the button runs the action copied here.
  postmanItem_ = item;
  contentView()->addSubview(titleLabel_);
  titleLabel_->setText(item.title);
  // Only sizes are settled in this method. The origins are left as they were and are set in
  // layoutSubviews, when the cell's real bounds are known.
  titleLabel_->setFrame({titleLabel_->frame().origin, measured(*titleLabel_, 150, 19)});
  // Hold words take precedence over the item's own value, which stays untouched in detail and
  // shows again once heldDetail is cleared.
  const std::optional<std::string>& shown = item.heldDetail ? item.heldDetail : item.detail;
  bool empty = !shown || shown->empty();
  auto showDetail = [&](double room) {
    contentView()->addSubview(detailLabel_);
    detailLabel_->setText(empty ? "未提供" : *shown);
    detailLabel_->setTextColor(Color::rgb(empty ? 0xCCCCCC : 0x333333));
    detailLabel_->setFrame({detailLabel_->frame().origin, measured(*detailLabel_, room, 20)});
  };
  double titleRight = 15 + titleLabel_->frame().size.width;
  if (!item.isMirelleItem) {
    // Leaves 15 between title and value and 15 at the right edge. With a 375 wide screen and a
    // title 45 wide, titleRight is 60 and the value may take 285.
    showDetail(screenWidth() - titleRight - 15 - 15);
    mirelleButton_->setHidden(true);
    descriptionLabel_->removeFromSuperview();
  } else if (item.hasBindedMirelle) {
    isMirelleCell_ = hasBindedMirelle_ = true;
    contentView()->addSubview(mirelleButton_);
    mirelleButton_->setHidden(false);
    descriptionLabel_->removeFromSuperview();
    // Also leaves room for the button (46) and the gap before it (14): 375 - 60 - 15 - 14 - 46 -
    // 15 = 225. These numbers must agree with the button frame set below and with the offsets in
    // layoutSubviews.
    showDetail(screenWidth() - titleRight - 15 - 14 - 46 - 15);
    mirelleButton_->setTitle(item.actionButtonTitle, ControlState::normal);
    mirelleButton_->setTitleColor(Color::rgb(0x666666), ControlState::normal);
    mirelleButton_->layer().setBorderColor(Color::rgb(0xA5A5A5));
    mirelleButton_->setFrame({0, 0, 46, 25});
  } else {
    isMirelleCell_ = true;
    contentView()->addSubview(mirelleButton_);
    mirelleButton_->setHidden(false);
    // A reused cell may still carry the value label of a bound row; this row shows a button and a
    // note in its place.
    detailLabel_->removeFromSuperview();
    mirelleButton_->setTitle(item.actionButtonTitle.value_or("绑定本人Mirello"), ControlState::normal);
    mirelleButton_->setTitleColor(Color::rgb(0x0080FF), ControlState::normal);
    mirelleButton_->layer().setBorderColor(Color::rgb(0x0080FF));
    mirelleButton_->setFrame({0, 0, 111, 25});
    contentView()->addSubview(descriptionLabel_);
    descriptionLabel_->setText(kBindNote);
    // As wide as the screen with right-aligned text; layoutSubviews then moves the right edge to
    // 15 short of the cell's, so the text ends in line with the button.
    descriptionLabel_->setFrame({0, 0, screenWidth(), 16});
  }
  mirelleButton_->layer().setCornerRadius(2);
  mirelleButton_->layer().setBorderWidth(0.5);
  mirelleButton_->setClipsToBounds(true);
  // A reused cell may keep its bounds, so a new layout is asked for explicitly; otherwise labels
  // with new sizes would stay at the origins of the previous item.
  setNeedsLayout();
}

void QZPostmanInfoCell::mirelleButtonClick(Button&) {
  if (postmanItem_.buttonClickAction) postmanItem_.buttonClickAction(*this);
}

void QZPostmanInfoCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  double w = contentView()->bounds().size.width, h = contentView()->bounds().size.height;
  // Both helpers keep the label's or button's size and move it around a centre line: a height of
  // 19 centred at 22 puts y at 12.5. placeRight takes the right edge, so a width of 100 ending at
  // 360 starts at 260.
  auto place = [](Label& l, double x, double centreY) {
    auto f = l.frame();
    l.setFrame({x, centreY - f.size.height / 2, f.size.width, f.size.height});
  };
  auto placeRight = [](View& v, double right, double centreY) {
    auto f = v.frame();
    v.setFrame({right - f.size.width, centreY - f.size.height / 2, f.size.width, f.size.height});
  };
  if (!isMirelleCell_) {
    place(*titleLabel_, 15, h / 2);
    placeRight(*detailLabel_, w - 15, h / 2);
  } else if (hasBindedMirelle_) {
    place(*titleLabel_, 15, h / 2);
    placeRight(*mirelleButton_, w - 15, h / 2);
    // The value ends 14 before the button. In a cell 375 wide the 46 wide button starts at 314 and
    // the value ends at 300.
    placeRight(*detailLabel_, w - mirelleButton_->frame().size.width - 15 - 14, h / 2);
  } else {
    auto t = titleLabel_->frame();
    // The unbound row has two lines, so it is laid out from the top rather than centred. With a
    // title 19 high the button is centred at 26.5 and spans 14 to 39, and the note runs from 48 to
    // 64; a change to these offsets has to fit the row height from cellHeightWithItem.
    titleLabel_->setFrame({15, 17, t.size.width, t.size.height});
    placeRight(*mirelleButton_, w - 15, 17 + t.size.height / 2);
    auto d = descriptionLabel_->frame();
    descriptionLabel_->setFrame({w - 15 - d.size.width, mirelleButton_->frame().maxY() + 9, d.size.width, d.size.height});
  }
}

// ---------------------------------------------------------------------------------------------- masks

std::optional<std::string> QZPostmanInfoNewViewController::mobileDesensitization(const std::optional<std::string>& mobile) {
  // An absent number stays absent, so the cell can show "未提供" instead of a mask over nothing.
  if (!mobile) return std::nullopt;
  return QZCDrawMoneyViewController::mobileDesensitization(*mobile);
}

std::optional<std::string> QZPostmanInfoNewViewController::mirelleAccountDesensitization(const std::optional<std::string>& account) {
  // An empty account counts as none, which keeps an empty string from reaching the masking
  // function.
  if (!account || account->empty()) return std::nullopt;
  return QZCDrawMoneyViewController::mirelleAccountDesensitization(account);
}

std::optional<std::string> QZPostmanInfoNewViewController::identityCardDesensitization(const std::optional<std::string>& card) {
  // Keeps the first 3 and last 4 characters and the overall length: 18 characters become 3 + 11
  // stars + 4. The minimum of 8 guarantees at least one star; anything shorter comes back
  // unmasked.
  if (!card || card->size() < 8) return card;
  return card->substr(0, 3) + std::string(card->size() - 7, '*') + card->substr(card->size() - 4);
}

bool QZPostmanInfoNewViewController::isValidEmail(const std::string& text) {
  return os::text::matchesRegex(text, R"(^.+@([A-Za-z0-9-]+\.)+[A-Za-z]{2}[A-Za-z]*$)");
}

std::string QZPostmanInfoNewViewController::versionText() {
  std::string version = os::stringValue(os::Bundle::mainBundle().infoValue("CFBundleShortVersionString"));
  auto context = QZCTrellisContext::currentContext();
  // The context may be null and its version absent or empty; in those cases the text is the app
  // version alone, without brackets: "Version 1.2" rather than "Version 1.2(3.4)".
  auto sdk = context ? context->sdkVersion() : std::nullopt;
  if (sdk && !sdk->empty()) return "Version " + version + "(" + *sdk + ")";
  return "Version " + version;
}

// ---------------------------------------------------------------------------------------------- page

QZPostmanInfoNewViewController::~QZPostmanInfoNewViewController() {
  // The table is null when the view was never loaded. Otherwise it is detached from the page
  // first, since viewDidLoad made the page both its delegate and its data source.
  if (infoTableView_) {
    infoTableView_->setDelegate({});
    infoTableView_->setDataSource({});
  }
  os::NotificationCenter::defaultCenter().removeObserver(os::Identity(this));
}

void QZPostmanInfoNewViewController::viewDidLoad() {
  QZCInternalBaseNavigationViewController::viewDidLoad();
  setEdgesForExtendedLayout(RectEdge::none);
  setTitle(std::string("个人资料"));
  view()->setBackgroundColor(Color::rgb(0xF2F2F2));
  auto self = shared_from_this_as<QZPostmanInfoNewViewController>();
  infoTableView_ = std::make_shared<TableView>(view()->bounds(), TableViewStyle::grouped);
  infoTableView_->setAutoresizingMask(Autoresizing::flexibleHeight | Autoresizing::flexibleWidth);
  infoTableView_->setBackgroundColor(Color::rgb(0xF2F2F2));
  // Cells dequeued under this identifier are cast to QZPostmanInfoCell without a check in
  // tableViewCellForRowAtIndexPath, so the class registered here has to stay that one.
  infoTableView_->registerClass<QZPostmanInfoCell>(kCellIdentifier);
  infoTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  infoTableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(infoTableView_);
  QZCMobileChangeActionKind::ensureRegistered();
  // Created before the first status read, because the payment row's buttons built from that read
  // call into it.
  binding_ = std::make_unique<QZCMirelleBinding>(std::static_pointer_cast<QZCMirelleBindingPage>(self), watch_);
  watch_.onChange([this](const QZCActionWatch::Change& change) { actionKeeperChanged(change); });
  // While the rows load, their HUD is up: the words come once it has gone.
  watch_.setTellWhen([this] { return !loading_; });
  watch_.setTeller([this](const std::vector<QZCActionOutcome>& outcomes) { tellOutcomes(outcomes); });
  watch_.setPage(self);
  // A binding or unbinding settled while this page is open, whichever page sent it (an earlier
  // "个人资料" he left, the withdrawal page): the bind status is read again, quietly (the words of its
  // settling wait for that read, and no loading HUD takes them away). One already out will do.
  watch_.setReload([this] {
    if (!loading_) tidyDataSource(false);
  });
  // Until this read ends the table normally has no sections; rows can come earlier only from a
  // settled binding that brings a status with it. The methods that edit single rows therefore
  // check that the rows exist.
  tidyDataSource();
  addObserve();
  setUpTableViewFooterView();
}

void QZPostmanInfoNewViewController::addObserve() {
  auto self = shared_from_this_as<QZPostmanInfoNewViewController>();
  auto& center = os::NotificationCenter::defaultCenter();
  center.addObserver<QZPostmanInfoNewViewController>(self, &QZPostmanInfoNewViewController::keyboardWillShow,
                                                     kKeyboardWillShowNotification);
  center.addObserver<QZPostmanInfoNewViewController>(self, &QZPostmanInfoNewViewController::keyboardWillHide,
                                                     kKeyboardWillHideNotification);
}

void QZPostmanInfoNewViewController::viewDidAppear(bool animated) {
  QZCInternalBaseNavigationViewController::viewDidAppear(animated);
  // Outcomes left untold while the page was covered get another chance here. If a read is still
  // running, setTellWhen holds them back and the end of tidyDataSource tries again.
  watch_.tellUntold();
}

void QZPostmanInfoNewViewController::actionKeeperChanged(const QZCActionWatch::Change& change) {
  bool mirelle = change.kind == kQZCMirelleBindActionKind || change.kind == kQZCMirelleUnbindActionKind;
  const auto* status = change.readAs<os::Value>();
  // A settled binding or unbinding may carry the status that settled it. An object is enough to
  // rebuild the rows without another request, and the rebuild ends in markHolds itself, hence the
  // early return; without one only the hold marks are refreshed.
  if (change.settled() && mirelle && status && status->is_object()) {
    generateDataSourceWithDic(*status);  // the payment row of the status read (the account already taken)
    return;
  }
  // A change of mobile made (answered in time, or settled by a read): his profile holds the new number.
  if (change.settled() && change.kind == kQZCMobileChangeActionKind && change.outcome == QZCActionKeeper::kDoneOutcome) {
    // Refreshes the masked number in the row; markHolds below then puts the button title right as
    // well, as the hold may have ended with this change.
    updateDisplayMobile();
  }
  markHolds();
}

void QZPostmanInfoNewViewController::markHolds() {
  // Rows 1 and 2 are addressed by position, in the order generateDataSourceWithDic pushes them.
  // Before the first build there is nothing to mark, and the keeper may report a change that
  // early.
  if (dataSource_.empty() || dataSource_[0].size() < 3) return;
  auto mobileHold = watch_.holdOf(kQZCMobileChangeActionKind, "");
  auto& mobile = dataSource_[0][1];
  // A request still in flight does not count as held: the button keeps "更换" while the answer is
  // awaited and takes the hold's title only after that.
  mobile.actionButtonTitle = mobileHold && !mobileHold->action.inFlight ? mobileHold->words.title : "更换";
  auto& payment = dataSource_[0][2];
  auto paymentHold = watch_.holdOf(kQZCMirelleBindActionKind, "");
  bool held = paymentHold && !paymentHold->action.inFlight;
  std::string heldTitle = held ? paymentHold->words.title : std::string();
  // Rows with a button carry the hold on the button; the plain account row has none and carries it
  // in heldDetail. Each title is written in both directions, so the same call that marks a hold
  // also removes the mark when it is over.
  if (payment.isMirelleItem) {
    if (held) {
      payment.actionButtonTitle = heldTitle;
    } else if (payment.hasBindedMirelle) {
      payment.actionButtonTitle = "解绑";
    } else {
      payment.actionButtonTitle.reset();  // the bind button's own title
    }
  }
  // The account row's value gives way to the hold's words while it is held; its own value stays the
  // account the service holds.
  payment.heldDetail = !payment.isMirelleItem && held ? std::optional<std::string>(heldTitle) : std::nullopt;
  // Needed because the cells draw from copies of their items. No animation, since this runs at
  // each keeper change and after each rebuild.
  infoTableView_->reloadRowsAtIndexPaths({IndexPath::forRow(1, 0), IndexPath::forRow(2, 0)}, TableViewRowAnimation::none);
}

void QZPostmanInfoNewViewController::tellOutcomes(const std::vector<QZCActionOutcome>& outcomes) {
  // Every one in the order they settled, whatever its kind; the HUD shows each in turn.
  for (const auto& outcome : outcomes) {
    // The binding is offered each outcome first, and true from tellOutcome means it needs nothing
    // more here. Of the rest only a mobile change is told below; other kinds are skipped.
    if (QZCMirelleBinding::tellOutcome(*this, outcome) || outcome.kind != kQZCMobileChangeActionKind) continue;
    if (outcome.outcome == QZCActionKeeper::kDoneOutcome) {
      qz_postSuccess(*view(), outcome.message);
    } else {
      qz_postError(*view(), outcome.message);
    }
  }
}

// With showsLoading the read puts up a HUD and replaces the rows even on failure; without it the
// read is quiet, and a failure leaves the rows alone. Both ways end by clearing loading_ and
// trying the untold outcomes.
void QZPostmanInfoNewViewController::tidyDataSource(bool showsLoading) {
  if (showsLoading) qz_postLoading(*view(), "加载中...");
  // Set before the request goes out, so that an answer has the last word on the flag. While it is
  // true the watch tells nothing and setReload starts no second read.
  loading_ = true;
  std::weak_ptr<QZPostmanInfoNewViewController> weak = shared_from_this_as<QZPostmanInfoNewViewController>();
  // The courier is captured when the request is made, so the answer is written to the profile of
  // the one it was asked for, even if the signed-in courier has changed by the time it arrives.
  QZRealNameVerifiedServiceFactory::defaultServiceIMP()->getCurrentAccountMirelleInfo(
      [weak, showsLoading, courier = QZCActionWatch::courier()](const os::Value& status) {
        auto self = weak.lock();
        if (!self) return;
        if (showsLoading) qz_cleanUp(*self->view(), true);  // a quiet read leaves the words up
        // Must come before tellUntold below: setTellWhen refuses while loading_ is true, and the
        // outcomes would stay untold after this read.
        self->loading_ = false;
        self->watch_.stateRead();
        // The account the service holds is the one shown, also after a binding whose answer never came.
        if (auto profile = QZCSessionFacts::sharedInstance().profileOf(courier)) {
          // Written before the rows are built, because the payment row takes its account from the
          // profile and uses the status only to choose the kind of row.
          profile->mirelleAccount = QZCMirelleBindStatus::from(status).account;
        }
        self->generateDataSourceWithDic(status);
        self->watch_.tellUntold();
      },
      [weak, showsLoading](const os::ErrorRef&) {
        auto self = weak.lock();
        if (!self) return;
        self->loading_ = false;
        // A quiet read that failed keeps the rows it would have replaced (read again when the network
        // is back); the first one shows them without the status.
        if (showsLoading) {
          qz_cleanUp(*self->view(), true);
          self->generateDataSourceWithDic(os::Value());
        }
        self->watch_.tellUntold();
      });
}

// Rebuilds both sections from scratch, so values revealed by a tap are masked again. The status
// decides the payment row alone; the other rows depend on the profile.
void QZPostmanInfoNewViewController::generateDataSourceWithDic(const os::Value& d) {
  auto u = QZCSessionFacts::sharedInstance().profile();
  // Reads one optional member of the profile through a member pointer. With no profile each field
  // is absent, and the rows still appear, showing "未提供".
  auto field = [&](std::optional<std::string> QZCUserInfo::*member) { return u ? (*u).*member : std::nullopt; };
  auto plain = [](const char* title, std::optional<std::string> value) {
    return QZPostmanInfoItem::initItemWithTitle(title, std::move(value), false, true);
  };
  // The actions are stored in items the page owns, so they hold it weakly; a strong reference
  // would make a cycle and the page would not be released.
  std::weak_ptr<QZPostmanInfoNewViewController> weak = shared_from_this_as<QZPostmanInfoNewViewController>();
  std::vector<QZPostmanInfoItem> first;
  first.push_back(plain("姓名", field(&QZCUserInfo::name)));
  // Both flags are true although this is not the payment row: together they select the cell layout
  // with a value and a small button at its right.
  auto mobile = QZPostmanInfoItem::initItemWithTitle("手机号", mobileDesensitization(field(&QZCUserInfo::mobile)),
                                                     std::string("更换"), true, true);
  mobile.needToDesensitization = true;
  mobile.itemType = QZPostmanInfoItemTypeMobile;
  mobile.buttonClickAction = [weak](QZPostmanInfoCell&) {
    auto self = weak.lock();
    if (!self) return;
    // The last change may have been made: no new one until the service's number tells (the watch says so,
    // on the page's HUD, as the binding declared for the page).
    if (self->watch_.tapFindsHeld(kQZCMobileChangeActionKind, "")) return;
    self->changeMobile();
  };
  first.push_back(mobile);
  // The status leads to one of three rows: an account with an unbind button, a bind button with
  // its note, or the account alone when neither is offered.
  QZCMirelleBindStatus status = QZCMirelleBindStatus::from(d);
  QZPostmanInfoItem payment;
  if (status.offersUnbind()) {
    payment = QZPostmanInfoItem::initItemWithTitle("Mirello账号", mirelleAccountDesensitization(field(&QZCUserInfo::mirelleAccount)),
                                                   std::string("解绑"), true, true);
    payment.needToDesensitization = true;
    payment.itemType = QZPostmanInfoItemTypeMirelle;
    payment.buttonClickAction = [weak](QZPostmanInfoCell&) {
      auto self = weak.lock();
      // The hold is checked before the prompt, so the courier is not asked to confirm an unbinding
      // that would then be refused. The page is looked up again on confirmation, as it may have
      // gone while the prompt was up.
      if (!self || self->binding_->refusedWhileHeld()) return;
      auto prompt = QZPopPromptView::initWithContent("解绑后，需要重新绑定方可提现", "解绑", "取消");
      prompt->setClickCommitBlock([weak] {
        if (auto self = weak.lock()) self->binding_->sign(QZMirelleOperationTypeUnbind);
      });
      prompt->show();
    };
  } else if (status.offersBind()) {
    // This overload sets no button title; the cell then supplies its own, unless markHolds puts a
    // hold's title there.
    payment = QZPostmanInfoItem::initItemWithTitle("Mirello账号", std::nullopt, true, false);
    payment.buttonClickAction = [weak](QZPostmanInfoCell&) {
      if (auto self = weak.lock()) self->binding_->startBinding();
    };
  } else {
    payment = QZPostmanInfoItem::initItemWithTitle("Mirello账号", mirelleAccountDesensitization(field(&QZCUserInfo::mirelleAccount)),
                                                   false, false);
    payment.needToDesensitization = true;
    payment.itemType = QZPostmanInfoItemTypeMirelle;
  }
  first.push_back(payment);
  first.push_back(plain("Wendral账号", field(&QZCUserInfo::qzUserId)));
  auto card = plain("身份证", identityCardDesensitization(field(&QZCUserInfo::identityCard)));
  card.needToDesensitization = true;
  // The type tells tableViewDidSelectRowAtIndexPath which profile field to reveal; masking without
  // a matching type would leave the tap without effect.
  card.itemType = QZPostmanInfoItemTypeIdentityCard;
  first.push_back(card);
  std::vector<QZPostmanInfoItem> second = {plain("公司", field(&QZCUserInfo::company)), plain("工号", field(&QZCUserInfo::employeeNo)),
                                           plain("城市", field(&QZCUserInfo::city)), plain("网点", field(&QZCUserInfo::workStation))};
  dataSource_ = {first, second};
  // The table has to learn the new rows before markHolds reloads two of them by index. markHolds
  // is needed after each rebuild because the fresh items carry their ordinary titles.
  infoTableView_->reloadData();
  markHolds();
}

void QZPostmanInfoNewViewController::setUpTableViewFooterView() {
  versionLabel_ = std::make_shared<Label>();
  versionLabel_->setFont(Font::systemFont(10));
  versionLabel_->setText(versionText());
  versionLabel_->sizeToFit();
  auto f = versionLabel_->frame();
  // At least as wide as the table, so the centred text sits in the middle and taps count across
  // the whole width: a text 80 wide in a 375 wide table gives 375. The height is fixed at 50.
  versionLabel_->setFrame({f.origin.x, f.origin.y, std::max(f.size.width, infoTableView_->bounds().size.width), 50});
  versionLabel_->setBackgroundColor(Color::white());
  versionLabel_->setTextAlignment(TextAlignment::center);
  // Turned on for the recogniser added below, which opens the log upload after five taps.
  versionLabel_->setUserInteractionEnabled(true);
  auto taps = std::make_shared<TapGestureRecognizer>();
  taps->numberOfTapsRequired = 5;
  std::weak_ptr<QZPostmanInfoNewViewController> weak = shared_from_this_as<QZPostmanInfoNewViewController>();
  taps->addTarget([weak](GestureRecognizer& g) {
    if (g.state() != GestureRecognizer::recognized) return;
    if (auto self = weak.lock()) self->onVersionTap();
  });
  versionLabel_->addGestureRecognizer(taps);
  infoTableView_->setTableFooterView(versionLabel_);
}

void QZPostmanInfoNewViewController::onVersionTap() {
  // The network type changes only the question asked; the upload after "确定" is the same either
  // way.
  bool cellular = os::net::Reachability::shared().isReachableViaWWAN();
  auto alert = AlertController::alertControllerWithTitle(
      std::string("上传日志"), std::string(cellular ? "当前不在WiFi网络下，使用运营商网络上传?" : "上传日志文件到远程服务器"),
      AlertControllerStyle::alert);
  alert->addAction(AlertAction::actionWithTitle(std::string("取消"), AlertActionStyle::cancel, nullptr));
  std::weak_ptr<QZPostmanInfoNewViewController> weak = shared_from_this_as<QZPostmanInfoNewViewController>();
  alert->addAction(AlertAction::actionWithTitle(std::string("确定"), AlertActionStyle::defaultStyle, [weak](AlertAction&) {
    auto self = weak.lock();
    if (!self) return;
    auto hud = ProgressHUD::showHUDAddedTo(self->view(), true);
    auto monitor = QZLogMonitor::create();
    // The monitor lives until its completion has run; the HUD until it hides itself.
    monitor->uploadLogArchiveWithProgress(
        [hud](const QZBRIMProgress& progress) {
          std::int64_t total = progress.totalUnitCount.load(), done = progress.completedUnitCount.load();
          // A total of 0 means there is no ratio yet, and the bar is left as it is instead of
          // dividing by zero. 512 of 2048 units gives 0.25.
          if (total > 0) hud->setProgress(static_cast<double>(done) / static_cast<double>(total));
        },
        [hud, monitor](const std::optional<std::string>& archiveName, const os::ErrorRef& error) {
          hud->setMode(ProgressHUDMode::text);
          if (error) {
            hud->setLabelText(std::string("日志上传失败"));
            QZLogError("upload log failed. error = %@", error);
          } else {
            hud->setLabelText(std::string("日志上传成功"));
            QZLogDebug("上传日志成功. archiveName=%@", archiveName);
          }
          hud->hide(true, 2);
        });
  }));
  presentViewController(alert, true);
}

void QZPostmanInfoNewViewController::changeMobile() {
  auto page = std::make_shared<QZCChangeMobileVerifyOldPhoneViewController>();
  auto profile = QZCSessionFacts::sharedInstance().profile();
  // Passes the full number, not the row's masked text: the next page does its own masking, and it
  // accepts an absent number.
  page->setOldMobile(profile ? profile->mobile : std::nullopt);
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

std::shared_ptr<QZPopVerifyMobileView> QZPostmanInfoNewViewController::verifyMobileView() const {
  // Null before viewDidLoad has made the binding; the keyboard handlers take null as no popup to
  // move.
  return binding_ ? binding_->verifyMobileView() : nullptr;
}

// Goes straight to the binding with a code already obtained, as does its unbind counterpart; both
// need viewDidLoad to have run, since binding_ is not checked.
void QZPostmanInfoNewViewController::bindMirelleWithAuthCode(const std::string& authCode) {
  binding_->send(QZMirelleOperationTypeBind, authCode);
}

void QZPostmanInfoNewViewController::unBindMirelleWithAuthCode(const std::string& authCode) {
  binding_->send(QZMirelleOperationTypeUnbind, authCode);
}

void QZPostmanInfoNewViewController::mirelleBindingAnswered(QZMirelleOperationType) {
  // Its words are the watch's (said before this reading's loading, which waits behind them); the account
  // shown stays as it was until the status is read.
  tidyDataSource();
}

void QZPostmanInfoNewViewController::updateDisplayMobile() {
  if (dataSource_.empty() || dataSource_[0].size() < 2) return;
  auto profile = QZCSessionFacts::sharedInstance().profile();
  auto& item = dataSource_[0][1];
  // The new number, masked as every mobile on the page until a tap reveals it.
  item.detail = mobileDesensitization(profile ? profile->mobile : std::nullopt);
  // Makes the row revealable again. If the old number had been revealed and the flag stayed true,
  // a tap would return early and the new number could not be uncovered.
  item.hasRefreshed = false;
  infoTableView_->reloadRowsAtIndexPaths({IndexPath::forRow(1, 0)}, TableViewRowAnimation::none);
}

// The SMS-code popup follows the keyboard: 20 points above it when both fit on the screen, touching it
// otherwise; back to the middle when the keyboard goes.
void QZPostmanInfoNewViewController::keyboardWillShow(const os::Notification& note) {
  auto popup = verifyMobileView();
  if (!popup) return;
  Rect end = rectFromValue(os::valueForKey(note.userInfo, kKeyboardFrameEndUserInfoKey));
  // The frame is converted from the window's coordinates to the page's before its height is used;
  // without a key window it is taken as given.
  if (auto window = os::ui::Application::sharedApplication().keyWindow()) end = view()->convertRectFromView(end, window.get());
  // The popup's top goes to -offset. With a popup of 300, a keyboard of 260 and a screen of 667,
  // offset is -107, then -87: the popup spans 87 to 387, 20 above the keyboard's top at 407. With
  // a popup of 450 offset is 43, so y is -43 and the bottom touches 407.
  double offset = popup->frame().size.height + end.size.height - Screen::main().bounds.size.height;
  if (offset < 0) offset += 20;
  double duration = os::doubleValue(os::valueForKey(note.userInfo, kKeyboardAnimationDurationUserInfoKey));
  auto curve = static_cast<AnimationOptions>(os::longLongValue(os::valueForKey(note.userInfo, kKeyboardAnimationCurveUserInfoKey)));
  // The curve value is shifted into the bits where animation options carry it, so the popup moves
  // in step with the keyboard. Starting from the current state lets a second keyboard change take
  // over mid-movement without a jump.
  View::animate(duration, 0, (curve << 16) | AnimationOption::beginFromCurrentState, [popup, offset] {
    auto f = popup->frame();
    popup->setFrame({f.origin.x, -offset, f.size.width, f.size.height});
  });
}

void QZPostmanInfoNewViewController::keyboardWillHide(const os::Notification& note) {
  auto popup = verifyMobileView();
  if (!popup) return;
  double duration = os::doubleValue(os::valueForKey(note.userInfo, kKeyboardAnimationDurationUserInfoKey));
  auto curve = static_cast<AnimationOptions>(os::longLongValue(os::valueForKey(note.userInfo, kKeyboardAnimationCurveUserInfoKey)));
  double y = Screen::main().bounds.size.height / 2;
  View::animate(duration, 0, (curve << 16) | AnimationOption::beginFromCurrentState, [popup, y] {
    auto f = popup->frame();
    popup->setFrame({f.origin.x, y, f.size.width, f.size.height});
  });
}

// ---------------------------------------------------------------------------------------------- table

long QZPostmanInfoNewViewController::numberOfSectionsInTableView(TableView&) { return static_cast<long>(dataSource_.size()); }

long QZPostmanInfoNewViewController::tableViewNumberOfRowsInSection(TableView&, long section) {
  // Sections outside the data have no rows, which also covers the time before the first build.
  return section >= 0 && section < static_cast<long>(dataSource_.size())
             ? static_cast<long>(dataSource_[static_cast<std::size_t>(section)].size())
             : 0;
}

TableViewCellRef QZPostmanInfoNewViewController::tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<QZPostmanInfoCell>(t.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  // The index is not checked here: the table asks only for rows it was told of, which holds as
  // long as each replacement of dataSource_ is followed by reloadData.
  cell->configCellWithItem(dataSource_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)]);
  return cell;
}

std::optional<double> QZPostmanInfoNewViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  return QZPostmanInfoCell::cellHeightWithItem(
      dataSource_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)]);
}

std::optional<double> QZPostmanInfoNewViewController::tableViewHeightForHeaderInSection(TableView&, long section) {
  // The first section gets practically no gap above it, the second a narrow one of 4.
  return section == 0 ? 0.01 : 4.0;
}

void QZPostmanInfoNewViewController::tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
  auto& item = dataSource_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)];
  // Revealing works one way: a second tap does not mask the value again, only a rebuild or a new
  // mobile number does. Rows that were never masked ignore the tap.
  if (!item.needToDesensitization || item.hasRefreshed) return;
  auto u = QZCSessionFacts::sharedInstance().profile();
  if (!u) return;
  if (item.itemType == QZPostmanInfoItemTypeMobile) {
    item.detail = u->mobile;
  } else if (item.itemType == QZPostmanInfoItemTypeMirelle) {
    item.detail = u->mirelleAccount;
  } else if (item.itemType == QZPostmanInfoItemTypeIdentityCard) {
    item.detail = u->identityCard;
  } else {
    return;
  }
  item.hasRefreshed = true;
  // The cell holds a copy of the item, so the revealed value appears only after this reload.
  t.reloadRowsAtIndexPaths({indexPath}, TableViewRowAnimation::none);
}

bool QZPostmanInfoNewViewController::tableViewShouldShowMenuForRowAtIndexPath(TableView&, const IndexPath&) { return true; }

// The menu may open on any row, but copying is its only action.
bool QZPostmanInfoNewViewController::tableViewCanPerformAction(TableView&, EditAction action, const IndexPath&) {
  return action == EditAction::copy;
}

// Copies what the row shows: the masked value until it was revealed.
void QZPostmanInfoNewViewController::tableViewPerformAction(TableView&, EditAction action, const IndexPath& indexPath) {
  if (action != EditAction::copy) return;
  // A status read can replace the rows while the menu is open, so the index is checked against the
  // rows there are now.
  if (indexPath.section < 0 || indexPath.section >= static_cast<long>(dataSource_.size())) return;
  const auto& rows = dataSource_[static_cast<std::size_t>(indexPath.section)];
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(rows.size())) return;
  Pasteboard::generalPasteboard().setString(rows[static_cast<std::size_t>(indexPath.row)].detail.value_or(""));
}
