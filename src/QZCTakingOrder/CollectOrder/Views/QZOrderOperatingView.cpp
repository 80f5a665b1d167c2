/*
 * Lays out the pick-up bar in two shapes and keeps its commit button in step with the status, the
 * held title and the bound command. setState and setHeldTitle store what to show, then
 * applyCommitTitle picks words and colour and layoutRows places the views. Whether mailNoView is
 * hidden decides which shape layoutRows builds, and layoutSubviews runs it again for new bounds.
 * Typed text leaves through the code and mailNo observables, taps through the commands.
 */
#include "QZCTakingOrder/CollectOrder/Views/QZOrderOperatingView.h"

#include "QZCUser/Skein/QZSkein.h"
#include "os/ui/Font.h"
#include "os/ui/Screen.h"
#include "ui/QZFonts.h"

using os::ui::Color;
using os::ui::Rect;

namespace {

using qz::faceOr;

constexpr double kTitleHeight = 28, kRowHeight = 44;
// The commit's colours: ready, and while an action of the order is being confirmed.
constexpr uint32_t kOperatingCommitColor = 0x0684FF, kOperatingHeldColor = 0x9AA5B1;
// The picked-up bar's commit: its width, and while it says the longer words of a hold.
constexpr double kOperatingCommitWidth = 120, kOperatingHeldWidth = 160;

}  // namespace

std::shared_ptr<QZOrderOperatingView> QZOrderOperatingView::create(const Rect& frame) {
  auto v = std::make_shared<QZOrderOperatingView>(frame);
  // Kept out of the constructor because setUp calls shared_from_this, which works only once a
  // shared_ptr owns the view.
  v->setUp();
  return v;
}

QZOrderOperatingView::QZOrderOperatingView(const Rect& frame) : os::ui::View(frame) {}

void QZOrderOperatingView::setUp() {
  setBackgroundColor(Color::white());
  double w = bounds().size.width;
  // One device pixel in points: a third of a point on a screen of scale 3.
  double hair = 1.0 / os::ui::Screen::main().scale;
  titleView = std::make_shared<os::ui::View>(Rect(0, 0, w, kTitleHeight));
  freightRuleLabel = std::make_shared<os::ui::Label>(Rect(15, 4, w - 30, 20));
  freightRuleLabel->setFont(faceOr("PingFang-SC-Light", 16));
  freightRuleLabel->setTextColor(Color::rgb(0x0587FF));
  freightRuleLabel->setAdjustsFontSizeToFitWidth(true);
  freightRuleLabel->setMinimumScaleFactor(0.5);
  titleView->addSubview(freightRuleLabel);
  imaginaryLine1 = std::make_shared<os::ui::View>(Rect(0, kTitleHeight, w, hair));
  takeView = std::make_shared<os::ui::View>(Rect(0, kTitleHeight, w, kRowHeight));
  codeLabel = std::make_shared<os::ui::Label>(Rect(15, 0, 70, kRowHeight));
  codeLabel->setText("取件码");
  codeLabel->setFont(faceOr("PingFang-SC-Light", 16));
  codeLabel->setTextColor(Color::rgb(0x001A33));
  codeField = std::make_shared<os::ui::TextField>(Rect(90, 0, w - 105, kRowHeight));
  codeField->setPlaceholder(std::string("请输入寄件人提供的取件码"));
  codeField->setKeyboardType(os::ui::KeyboardType::numberPad);
  takeView->addSubview(codeLabel);
  takeView->addSubview(codeField);
  mailNoView = std::make_shared<os::ui::View>(Rect(0, 0, w, kRowHeight));
  mailNoField = std::make_shared<os::ui::TextField>(Rect(15, 0, w - 75, kRowHeight));
  mailNoField->setPlaceholder(std::string("请输入或扫描运单号"));
  scanButton = std::make_shared<os::ui::Button>(Rect(w - 60, 0, 60, kRowHeight), os::ui::ButtonType::custom);
  scanButton->setTitle(std::string("扫描"), os::ui::ControlState::normal);
  scanButton->setTitleColor(Color::rgb(0x0684FF), os::ui::ControlState::normal);
  mailNoView->addSubview(mailNoField);
  mailNoView->addSubview(scanButton);
  // The bar starts in its pick-up shape, although state() stays absent until setState accepts a
  // status.
  mailNoView->setHidden(true);
  imaginaryLine2 = std::make_shared<os::ui::View>(Rect(0, kTitleHeight + kRowHeight, w, hair));
  for (auto& line : {imaginaryLine1, imaginaryLine2}) line->setBackgroundColor(Color::rgb(0xE1E5E7));
  commitButton = std::make_shared<os::ui::Button>(os::ui::ButtonType::custom);
  commitButton->titleLabel()->setFont(faceOr("PingFang-SC-Regular", 20));
  commitButton->setTitleColor(Color::white(), os::ui::ControlState::normal);
  commitButton->setTitleColor(Color::white(0.5), os::ui::ControlState::highlighted);
  commitButton->setBackgroundColor(Color::rgb(kOperatingCommitColor));
  commitButton->layer().setCornerRadius(4);
  commitButton->setClipsToBounds(true);
  commitButton->setTitle(std::string("确认取件"), os::ui::ControlState::normal);
  for (auto v : std::vector<os::ui::ViewRef>{titleView, imaginaryLine1, takeView, mailNoView, imaginaryLine2, commitButton}) {
    addSubview(v);
  }
  // The view keeps the subscription tokens itself, so the callbacks hold it weakly; a strong hold
  // could keep it alive through its own members.
  std::weak_ptr<QZOrderOperatingView> weak = std::static_pointer_cast<QZOrderOperatingView>(shared_from_this());
  tokens_.push_back(os::ui::subscribeText(codeField, [weak](const std::string& text) {
    if (auto self = weak.lock()) self->code.set(text);
  }));
  tokens_.push_back(os::ui::subscribeText(mailNoField, [weak](const std::string& text) {
    if (auto self = weak.lock()) self->mailNo.set(text);
  }));
  // Reported when editing of the code begins, not for each character typed.
  codeField->addTarget(this, [](os::ui::Control&) { QZSkein::pageHit("Page_QZDTakingSDK_ToTake", "receipt_input", std::nullopt); },
                       os::ui::ControlEvent::editingDidBegin);
  // done: the return key of either field gives up the keyboard.
  for (const auto& field : {codeField, mailNoField}) {
    field->setReturnKeyType(os::ui::ReturnKeyType::done);
    field->addTarget(this, [](os::ui::Control& sender) { sender.resignFirstResponder(); },
                     os::ui::ControlEvent::editingDidEndOnExit);
  }
  layoutRows();
}

void QZOrderOperatingView::setOperatingCommand(const os::ui::CommandRef& command) {
  os::ui::bindCommand(commitButton, command);
  // Drops the subscription to the previous command, so that its enabled state no longer dims the
  // button. With no new command the button keeps its last alpha.
  commandToken_.reset();
  if (!command) return;
  // A disabled commit looks it: the code is too short, or the last commit is still on its way.
  std::weak_ptr<os::ui::Button> button = commitButton;
  commandToken_ = command->enabled().subscribe([button](const bool& enabled) {
    if (auto b = button.lock()) b->setAlpha(enabled ? 1.0 : 0.4);
  });
}

void QZOrderOperatingView::layoutRows() {
  double w = bounds().size.width, h = bounds().size.height;
  if (!mailNoView->isHidden()) {
    // Picked up, the bar is one row: the waybill number with its scan button, and the commit beside it.
    double buttonWidth = heldTitle_ ? kOperatingHeldWidth : kOperatingCommitWidth;
    mailNoView->setFrame(Rect(0, (h - kRowHeight) / 2, w - buttonWidth - 20, kRowHeight));
    mailNoField->setFrame(Rect(15, 0, w - buttonWidth - 20 - 15 - 50, kRowHeight));
    scanButton->setFrame(Rect(w - buttonWidth - 20 - 50, 0, 50, kRowHeight));
    commitButton->setFrame(Rect(w - buttonWidth - 15, (h - kRowHeight) / 2, buttonWidth, kRowHeight));
    return;
  }
  double y = 0;
  // Hidden rows add no height, so what follows moves up. With title and code row shown, y ends at
  // 28 + 44 = 72.
  if (!titleView->isHidden()) y += titleView->frame().size.height;
  if (!takeView->isHidden()) {
    takeView->setFrame(Rect(0, y, w, kRowHeight));
    y += kRowHeight;
  }
  imaginaryLine2->setFrame(Rect(0, y, w, imaginaryLine2->frame().size.height));
  double buttonTop = y + 8;
  // Takes the height left above a margin of 10: with y at 72 and a bar 140 high it starts at 80
  // and is 50 high. It never gets lower than 30, even if that uses up the margin.
  commitButton->setFrame(Rect(15, buttonTop, w - 30, std::max(30.0, h - buttonTop - 10)));
}

void QZOrderOperatingView::setState(int32_t status) {
  if (status == 20) {
    takeView->setHidden(false);
    mailNoView->setHidden(true);
    titleView->setHidden(false);
    // Restores the height that status 30 sets to 0; layoutRows reads it from this frame to place
    // the code row.
    titleView->setFrame(Rect(0, 0, bounds().size.width, kTitleHeight));
    imaginaryLine1->setHidden(false);
  } else if (status == 30) {
    // Gives up the keyboard before the row is hidden, so that it does not stay up for a field that
    // is out of sight.
    codeField->resignFirstResponder();
    takeView->setHidden(true);
    mailNoView->setHidden(false);
    titleView->setHidden(true);
    titleView->setFrame(Rect(0, 0, bounds().size.width, 0));
    imaginaryLine1->setHidden(true);
    imaginaryLine2->setHidden(true);
  } else if (status == 40) {
    mailNoField->resignFirstResponder();
    // Returns before state_ is stored, so state(), the title and the layout stay those of the
    // status before.
    return;
  } else {
    return;
  }
  // Stored before the next call, because applyCommitTitle reads it to choose the title.
  state_ = status;
  applyCommitTitle();
  layoutRows();
}

void QZOrderOperatingView::setHeldTitle(const std::optional<std::string>& title) {
  // The same title again, or none after none, needs no new layout.
  if (title == heldTitle_) return;
  heldTitle_ = title;
  applyCommitTitle();
  // In the one-row shape the button is 160 wide with a held title and 120 without, so the field
  // and scan button must move too.
  layoutRows();
}

void QZOrderOperatingView::applyCommitTitle() {
  // A held title wins over the status, and even an empty one counts as held. Without it, each
  // state but 30, the absent one included, gives the pick-up title.
  std::string title = heldTitle_ ? *heldTitle_ : state_ == 30 ? "回传运单号" : "确认取件";
  commitButton->setTitle(title, os::ui::ControlState::normal);
  commitButton->setBackgroundColor(Color::rgb(heldTitle_ ? kOperatingHeldColor : kOperatingCommitColor));
}

void QZOrderOperatingView::layoutSubviews() {
  os::ui::View::layoutSubviews();
  layoutRows();
}

void QZOrderOperatingView::setFreightRuleAttributedText(const std::optional<os::ui::AttributedString>& text) {
  // An absent text clears the line, so no earlier rule stays on show.
  freightRuleLabel->setAttributedText(text.value_or(os::ui::AttributedString()));
}

void QZOrderOperatingView::hideKeyBoard() {
  // Asks both fields, so the caller need not know which one is being edited.
  codeField->resignFirstResponder();
  mailNoField->resignFirstResponder();
}
