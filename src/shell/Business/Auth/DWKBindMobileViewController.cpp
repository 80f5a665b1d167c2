/*
 * Runs the page that binds a mobile number to an account: the user picks a company, asks for an
 * SMS code and submits it. viewDidLoad builds the controls and loads the companies; edits, the
 * picker's confirmation and the loaded list each re-evaluate the submit button. A sent code starts
 * a countdown that blocks resending. A successful submission, directly or after releasing another
 * binding, ends in mobileBound, which calls the caller's block or opens the identification page.
 * Callbacks hold the page weakly, so an answer arriving after it has gone does nothing.
 */
#include "shell/Business/Auth/DWKBindMobileViewController.h"

#include <algorithm>
#include <ctime>

#include "QZCUser/Skein/QZSkein.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/Clock.h"
#include "os/foundation/Format.h"
#include "os/foundation/Text.h"
#include "os/ui/AlertView.h"
#include "os/ui/Font.h"
#include "os/ui/Image.h"
#include "os/ui/ImageView.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/Toolbar.h"
#include "os/ui/Window.h"
#include "shell/Business/Auth/DWKAuthIdentificationViewController.h"
#include "shell/Business/Auth/DWKError.h"
#include "shell/Business/Auth/Manager/DWKUserDefaults.h"
#include "shell/DWKEntry/DWKUIEntry.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "base/QZLocalizedText.h"

namespace {
constexpr const char* kBindPageName = "Page_Crowdsource_Phone";
constexpr unsigned kResendSeconds = 60;
// Top of the page's view at rest; keyboardWillHide puts the view back here.
constexpr double kNavigationHeight = 64;
using qz::text;
std::string resendTitle(unsigned seconds) { return os::format(text("auth.resend.smscode"), static_cast<long>(seconds)); }
// Used for the layout and for the keyboard overlap, so both work from the same height. Without a
// window it falls back to 375 by 667.
os::ui::Size screenSize() {
  auto window = DWKUIEntry::window();
  return window ? window->bounds().size : os::ui::Size{375, 667};
}
}  // namespace

DWKBindMobileViewController::DWKBindMobileViewController() { setTitle(text("auth.mobile.bind.title")); }

// The timer and the notification centre are outside the page, so both are told to let go here.
DWKBindMobileViewController::~DWKBindMobileViewController() {
  if (timer_) timer_->invalidate();
  for (auto& o : observers_) os::NotificationCenter::defaultCenter().removeObserver(o);
}

// The page owns controls, a service and a timer whose blocks call back into it; a strong pointer
// in those blocks would form a cycle and keep the page alive.
std::weak_ptr<DWKBindMobileViewController> DWKBindMobileViewController::weakSelf() {
  return shared_from_this_as<DWKBindMobileViewController>();
}

// Finds a field by its tag instead of a member. The result is null before buildScreen has made the
// content view, or when the tag belongs to another kind of view.
std::shared_ptr<os::ui::TextField> DWKBindMobileViewController::field(long tag) const {
  return contentView_ ? std::dynamic_pointer_cast<os::ui::TextField>(contentView_->viewWithTag(tag)) : nullptr;
}

std::shared_ptr<os::ui::Button> DWKBindMobileViewController::sendButton() const {
  return contentView_ ? std::dynamic_pointer_cast<os::ui::Button>(contentView_->viewWithTag(kDWKBindSendButtonTag))
                      : nullptr;
}

void DWKBindMobileViewController::viewDidLoad() {
  DWKViewController::viewDidLoad();
  // The page lays out below the navigation bar.
  setEdgesForExtendedLayout(os::ui::RectEdge::none);
  view()->setBackgroundColor(os::ui::Color::rgb(0xF2F2F2));
  xqAuthService_ = std::make_shared<DWKAuthService>();
  auto weak = weakSelf();
  auto& center = os::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserverForName(os::ui::kKeyboardWillShowNotification, {},
                                                 [weak](const os::Notification& n) {
                                                   if (auto self = weak.lock()) self->keyboardWillShow(n);
                                                 }));
  observers_.push_back(center.addObserverForName(os::ui::kKeyboardWillHideNotification, {},
                                                 [weak](const os::Notification& n) {
                                                   if (auto self = weak.lock()) self->keyboardWillHide(n);
                                                 }));
  // The screen is built before the companies are requested, because the answer reloads the picker
  // and updates the submit button, both made in buildScreen.
  buildScreen();
  loadDataSource();
}

void DWKBindMobileViewController::buildScreen() {
  const os::ui::Size screen = screenSize();
  const double w = screen.width, h = screen.height;
  auto root = view();
  headView_ = DWKAuthHeadView::create(os::ui::Rect{0, 0, w, 50}, true, true, false);
  root->addSubview(headView_);

  // Three screen classes: shorter than 568 points, exactly 568, and taller. On a 568-point screen
  // the fields start at 50 + 160 = 210, end at 369, and the submit button spans 397 to 449.
  double contactHeight = h < 568 ? 140 : (h == 568 ? 160 : 230);
  double avatarY = h < 568 ? 6 : (h == 568 ? 26 : 56);
  contactView_ = std::make_shared<os::ui::View>(os::ui::Rect{0, headView_->frame().maxY(), w, contactHeight});
  contactView_->setBackgroundColor(os::ui::Color::white());
  auto avatar = std::make_shared<os::ui::ImageView>(os::ui::Rect{(w - 86) / 2, avatarY, 86, 86});
  avatar->setImage(os::ui::Image::named("auth_default_avatar_icon"));
  contactView_->addSubview(avatar);
  auto nameLabel = std::make_shared<os::ui::Label>(os::ui::Rect{0, avatar->frame().maxY() + 14, w, 24});
  nameLabel->setTextAlignment(os::ui::TextAlignment::center);
  nameLabel->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
  nameLabel->setTextColor(os::ui::Color::rgb(0x001A33));
  nameLabel->setFont(os::ui::Font::systemFont(20));
  nameLabel->setText(name_.value_or(""));
  contactView_->addSubview(nameLabel);
  root->addSubview(contactView_);

  contentView_ = std::make_shared<os::ui::View>(os::ui::Rect{0, contactView_->frame().maxY(), w, 159});
  contentView_->setBackgroundColor(os::ui::Color::white());
  // Four hairlines frame three rows of 53 points, and 3 * 53 gives the content view's height of
  // 159.
  for (double y : {0.0, 53.0, 106.0, 159.0}) {
    auto line = std::make_shared<os::ui::View>(os::ui::Rect{0, y, w, 0.5});
    line->setBackgroundColor(os::ui::Color::black().withAlpha(0.15));
    contentView_->addSubview(line);
  }
  // The tag ties a row to its behaviour: the code below and the delegate methods choose by tag, so
  // a row can change place without changing what it does. The narrower width for the code field,
  // however, goes by position 2.
  const struct {
    const char* label;
    const char* placeholder;
    long tag;
  } rows[] = {{"auth.mobile.bind.lbl.cplist.title", "auth.mobile.bind.lbl.cplist.placeholder.text", kDWKBindCompanyFieldTag},
              {"auth.mobile.bind.lbl.mobil.title", "auth.mobile.bind.tf.mobile.placeholder.text", kDWKBindMobileFieldTag},
              {"auth.mobile.bind.lbl.smscode.title", "auth.mobile.bind.tf.smscode.placeholder.text", kDWKBindCodeFieldTag}};
  auto weak = weakSelf();
  for (int i = 0; i < 3; ++i) {
    double top = 53.0 * i;
    auto label = std::make_shared<os::ui::Label>(os::ui::Rect{16, top + 16, 100, 20});
    label->setTextColor(os::ui::Color::rgb(0x333333));
    label->setLineBreakMode(os::ui::LineBreakMode::byTruncatingTail);
    label->setText(text(rows[i].label));
    contentView_->addSubview(label);
    double right = i == 2 ? w - 108 : w;
    // Centres the 53-point field on its label. In the second row top is 53, the label's centre is
    // 53 + 16 + 10 = 79, and the field runs from 52.5 to 105.5. On a 375-point screen the code
    // field ends at 267, leaving room for the divider and the send button.
    auto f = std::make_shared<os::ui::TextField>(os::ui::Rect{78, label->center().y - 26.5, right - 78, 53});
    f->setTag(rows[i].tag);
    f->setTextColor(os::ui::Color::rgb(0x001A33));
    f->setFont(os::ui::Font::systemFont(15));
    f->setPlaceholder(text(rows[i].placeholder));
    f->setDelegate(std::static_pointer_cast<os::ui::TextFieldDelegate>(weak.lock()));
    contentView_->addSubview(f);
    if (rows[i].tag == kDWKBindCompanyFieldTag) {
      f->setBackgroundColor(os::ui::Color::clear());
      cpChoosePickerView_ = std::make_shared<os::ui::PickerView>(os::ui::Rect{0, h - 216, w, 216});
      cpChoosePickerView_->setBackgroundColor(os::ui::Color::white());
      cpChoosePickerView_->setShowsSelectionIndicator(true);
      cpChoosePickerView_->setDataSource(std::static_pointer_cast<os::ui::PickerViewDataSource>(weak.lock()));
      cpChoosePickerView_->setDelegate(std::static_pointer_cast<os::ui::PickerViewDelegate>(weak.lock()));
      // With the picker as its input view, focusing the company field brings up the picker in
      // place of a keyboard.
      f->setInputView(cpChoosePickerView_);
      auto toolbar = std::make_shared<os::ui::Toolbar>(os::ui::Rect{0, 0, w, 44});
      // Cancel just closes the picker; confirm goes through finishBtnClick, the one place where a
      // company is taken over.
      toolbar->setItems({os::ui::BarButtonItem::withTitle(std::string("取消"), os::ui::BarButtonItemStyle::plain, this,
                                                          [weak](os::ui::BarButtonItem&) {
                                                            if (auto self = weak.lock()) self->toolBarCanelClick();
                                                          }),
                         os::ui::BarButtonItem::withSystemItem(os::ui::BarButtonSystemItem::flexibleSpace),
                         os::ui::BarButtonItem::withTitle(std::string("确定"), os::ui::BarButtonItemStyle::done, this,
                                                          [weak](os::ui::BarButtonItem&) {
                                                            if (auto self = weak.lock()) self->finishBtnClick();
                                                          })});
      f->setInputAccessoryView(toolbar);
      // Sits 16 points from the field's right edge and is centred in the row: (53 - 12) / 2 =
      // 20.5. It lies over the field and so takes the tap itself, hence its own action to open the
      // picker.
      auto arrow = std::make_shared<os::ui::Button>(os::ui::Rect{f->bounds().size.width - 16 - 7, (53 - 12) / 2.0, 7, 12});
      arrow->setImage(os::ui::Image::named("common_icon_right_arrow"), os::ui::ControlState::normal);
      arrow->addTarget(
          this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->showPickerView(); },
          os::ui::ControlEvent::touchUpInside);
      f->addSubview(arrow);
    } else {
      f->setKeyboardType(os::ui::KeyboardType::numberPad);
      // Typed changes reach updateAuthButton here. The company field needs no such target, since
      // its text is set by finishBtnClick, which makes the call itself.
      f->addTarget(
          this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->updateAuthButton(); },
          os::ui::ControlEvent::editingChanged);
    }
    if (rows[i].tag == kDWKBindCodeFieldTag) {
      auto divider = std::make_shared<os::ui::View>(os::ui::Rect{w - 108, f->center().y - 9, 1, 18});
      divider->setBackgroundColor(os::ui::Color::rgb(0xE5E5E5));
      contentView_->addSubview(divider);
      // Leaves a 16-point margin on the right: on a 375-point screen the button spans 274 to 359.
      // The tag lets sendButton find it later.
      auto send = std::make_shared<os::ui::Button>(os::ui::Rect{w - 101, f->center().y - 26.5, 85, 53});
      send->setTag(kDWKBindSendButtonTag);
      send->setTitle(text("auth.mobile.bind.btn.send.smscode.title"), os::ui::ControlState::normal);
      send->setTitleColor(os::ui::Color::rgb(0x0080FF), os::ui::ControlState::normal);
      send->setTitleColor(os::ui::Color::rgb(0xD8D8D8), os::ui::ControlState::disabled);
      send->titleLabel()->setFont(os::ui::Font::systemFont(15));
      send->addTarget(
          this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->sendSMSCode(); },
          os::ui::ControlEvent::touchUpInside);
      contentView_->addSubview(send);
    }
  }
  root->addSubview(contentView_);

  authButton_ = std::make_shared<os::ui::Button>(
      os::ui::Rect{18, contentView_->frame().maxY() + (h < 568 ? 12 : 28), w - 36, 52});
  authButton_->setBackgroundColor(os::ui::Color::rgb(0xE1E3E6));
  authButton_->setBackgroundImage(os::ui::Image::withColor(os::ui::Color::rgb(0xE1E3E6)), os::ui::ControlState::disabled);
  authButton_->setBackgroundImage(os::ui::Image::withColor(os::ui::Color::rgb(0x0587FF)), os::ui::ControlState::normal);
  authButton_->setBackgroundImage(os::ui::Image::withColor(os::ui::Color::rgb(0x1E70C3)), os::ui::ControlState::highlighted);
  authButton_->setTitle(text("auth.mobile.bind.btn.action.title"), os::ui::ControlState::normal);
  authButton_->setTitleColor(os::ui::Color::white(), os::ui::ControlState::normal);
  authButton_->setTitleColor(os::ui::Color::white(), os::ui::ControlState::disabled);
  authButton_->titleLabel()->setFont(os::ui::Font::systemFont(20));
  authButton_->layer().setCornerRadius(4);
  authButton_->setClipsToBounds(true);
  // Stays disabled until updateAuthButton finds company, number and code complete.
  authButton_->setEnabled(false);
  authButton_->addTarget(
      this, [weak](os::ui::Control&) { if (auto self = weak.lock()) self->authIdentifier(); },
      os::ui::ControlEvent::touchUpInside);
  root->addSubview(authButton_);
}

void DWKBindMobileViewController::viewWillAppear(bool animated) {
  DWKViewController::viewWillAppear(animated);
  QZSkein::updatePage(this, kBindPageName);
}

// Also runs when another page covers this one: the countdown ends and the send button is enabled
// again, so returning does not resume the wait.
void DWKBindMobileViewController::viewDidDisappear(bool animated) {
  DWKViewController::viewDidDisappear(animated);
  stopTimer();
}

void DWKBindMobileViewController::loadDataSource() {
  dwk_postLoading(*view(), text("common.loading"));
  auto weak = weakSelf();
  xqAuthService_->getCPList(
      1,
      [weak](const std::vector<std::shared_ptr<DWKSupportCPModel>>& list) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        // The list is replaced before the picker reloads, because the picker reads its titles from
        // it. The submit button follows, since its state depends on the list as well as on the
        // fields.
        self->cpListDataSource_ = list;
        self->cpChoosePickerView_->reloadAllComponents();
        self->updateAuthButton();
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        // The list stays as it was, empty on the first load, so no company can be confirmed and
        // the submit button remains disabled.
        dwk_postError(*self->view(), DWKError::message(error));
      });
}

std::optional<std::string> DWKBindMobileViewController::pickerViewTitleForRow(os::ui::PickerView&, long row, long) {
  // The sign is tested before the cast: a negative row turned into size_t would become a huge
  // index.
  if (row < 0 || static_cast<size_t>(row) >= cpListDataSource_.size()) return std::nullopt;
  return cpListDataSource_[static_cast<size_t>(row)]->cpName;
}

void DWKBindMobileViewController::showPickerView() {
  if (auto f = field(kDWKBindCompanyFieldTag)) f->becomeFirstResponder();
}

void DWKBindMobileViewController::touchesEnded(const os::ui::TouchSet& touches) {
  // One field at most has the focus, so the loop stops at the first one found.
  for (long tag : {kDWKBindMobileFieldTag, kDWKBindCodeFieldTag, kDWKBindCompanyFieldTag}) {
    auto f = field(tag);
    if (f && f->isFirstResponder()) {
      f->resignFirstResponder();
      break;
    }
  }
  DWKViewController::touchesEnded(touches);
}

// Closes the picker without reading it: the confirmed company and the field's text stay as they
// were, even if the wheel was turned.
void DWKBindMobileViewController::toolBarCanelClick() {
  if (auto f = field(kDWKBindCompanyFieldTag)) f->resignFirstResponder();
}

// Turning the wheel alone changes nothing; the row counts once it is confirmed here. The index is
// stored, not the company, so it has meaning only with the list it was taken from, and its readers
// check it against the list's size.
void DWKBindMobileViewController::finishBtnClick() {
  auto f = field(kDWKBindCompanyFieldTag);
  long row = cpChoosePickerView_->selectedRowInComponent(0);
  // With no company loaded there is nothing to confirm.
  if (f && row >= 0 && static_cast<size_t>(row) < cpListDataSource_.size()) {
    confirmedCompany_ = static_cast<size_t>(row);
    f->setText(cpListDataSource_[*confirmedCompany_]->cpName.value_or(""));
  }
  if (f) f->resignFirstResponder();
  updateAuthButton();
}

// Deletions arrive as an empty replacement and are let through, otherwise a full field could not
// be edited. The length tested is the one before the change: with 10 units in the mobile field a
// further digit is accepted and makes 11, and with 11 it is refused.
bool DWKBindMobileViewController::textFieldShouldChangeCharactersInRange(os::ui::TextField& f, os::ui::TextRange,
                                                                         const std::string& replacement) {
  if (replacement.empty()) return true;
  size_t length = os::text::utf16Length(f.text());
  if (f.tag() == kDWKBindMobileFieldTag) return length < 11;
  if (f.tag() == kDWKBindCodeFieldTag) return length < 6;
  return f.tag() != kDWKBindCompanyFieldTag;  // the company comes from the picker only
}

void DWKBindMobileViewController::textFieldDidBeginEditing(os::ui::TextField& f) {
  QZSkein::eventHit(std::string(kBindPageName), std::string(f.tag() == kDWKBindMobileFieldTag ? "phoneNO" : "inputCode"));
}

// Needs exactly 11 units of number, exactly 6 of code and a confirmed row that still lies within
// the list. Just the lengths are checked here; the number's format is tested when a code is
// requested.
void DWKBindMobileViewController::updateAuthButton() {
  auto mobile = field(kDWKBindMobileFieldTag), code = field(kDWKBindCodeFieldTag);
  bool ready = mobile && code && os::text::utf16Length(mobile->text()) == 11 &&
               os::text::utf16Length(code->text()) == 6 && confirmedCompany_ && !cpListDataSource_.empty() &&
               *confirmedCompany_ < cpListDataSource_.size();
  authButton_->setEnabled(ready);
}

void DWKBindMobileViewController::sendSMSCode() {
  QZSkein::eventHit(std::string(kBindPageName), std::string("getCode"));
  auto mobile = field(kDWKBindMobileFieldTag);
  std::string number = mobile ? mobile->text() : "";
  // The empty case comes first to give its own message; the pattern would reject it too, but as a
  // format error.
  if (number.empty()) {
    dwk_postMessage(*view(), text("auth.mobile.bind.mobile.input.null"));
    return;
  }
  // Asks for a leading 1 followed by ten more digits.
  if (!os::text::matchesRegex(number, "^1\\d{10}")) {
    dwk_postMessage(*view(), text("auth.mobile.bind.mobile.format.error"));
    return;
  }
  auto send = sendButton();
  // Disabled before the request goes out, so a second tap cannot send another while the first is
  // pending. The title shows the full 60 seconds at once, but counting starts when the service
  // reports success.
  send->setEnabled(false);
  send->setTitle(resendTitle(kResendSeconds), os::ui::ControlState::disabled);
  auto weak = weakSelf();
  xqAuthService_->requestSMSCodeWithMobile(
      number, accountId_,
      [weak] {
        if (auto self = weak.lock()) self->resetResendSMSCodeTimer();
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        // No countdown was started, so the button is released right away for another try. Being
        // enabled, it shows its normal title again, not the countdown text set for the disabled
        // state.
        self->sendButton()->setEnabled(true);
        dwk_postError(*self->view(), DWKError::message(error));
      });
}

// Starts the wait from the full 60 seconds. A timer still running is invalidated first, otherwise
// two timers would lower the same counter and the wait would run out too soon.
void DWKBindMobileViewController::resetResendSMSCodeTimer() {
  auto send = sendButton();
  send->setTitle(resendTitle(kResendSeconds), os::ui::ControlState::disabled);
  send->setEnabled(false);
  secondsLeft_ = kResendSeconds;
  if (timer_) timer_->invalidate();
  // The timer holds the page weakly: a page that has gone stops its countdown.
  auto weak = weakSelf();
  timer_ = os::RunLoop::main().scheduleTimer(1.0, true, [weak](os::Timer& t) {
    auto self = weak.lock();
    if (!self) {
      t.invalidate();
      return;
    }
    self->onTimer();
  });
}

// The counter is unsigned, so the guard keeps it from wrapping below 0. Starting at 60, the first
// tick shows 59, the 59th shows 1, and the 60th reaches 0 and hands over to stopTimer.
void DWKBindMobileViewController::onTimer() {
  if (secondsLeft_ > 0) --secondsLeft_;
  auto send = sendButton();
  if (secondsLeft_ != 0) {
    send->setTitle(resendTitle(secondsLeft_), os::ui::ControlState::disabled);
    return;
  }
  stopTimer();
}

// Can be called with no timer running and before the controls exist, because both are tested.
// viewDidDisappear calls it in either case.
void DWKBindMobileViewController::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (auto send = sendButton()) send->setEnabled(true);
}

void DWKBindMobileViewController::authIdentifier() {
  QZSkein::eventHit(std::string(kBindPageName), std::string("comfirm"));
  // Takes the focus from the field being edited, so the keyboard or picker goes down before the
  // loading sign appears.
  for (long tag : {kDWKBindCodeFieldTag, kDWKBindMobileFieldTag, kDWKBindCompanyFieldTag}) {
    if (auto f = field(tag); f && f->isFirstResponder()) {
      f->resignFirstResponder();
      break;
    }
  }
  auto code = field(kDWKBindCodeFieldTag);
  // The conditions are tested again here instead of relying on the button's state: the confirmed
  // index is about to be used on the list, and an index outside it would read past the end.
  if (!code || os::text::utf16Length(code->text()) < 6) return;
  if (!confirmedCompany_ || *confirmedCompany_ >= cpListDataSource_.size()) return;
  auto company = cpListDataSource_[*confirmedCompany_];
  dwk_postLoading(*view(), text("common.loading"));
  auto weak = weakSelf();
  xqAuthService_->verifySMSCodeWithSMSCode(
      code->text(), accountId_, company->cpCode, company->partnerCode,
      [weak](const os::Value& data) {
        auto self = weak.lock();
        if (!self) return;
        DWKUserDefaults::setUserDefaulstWithKey(
            "account_id", static_cast<long long>(os::Date::now().timeIntervalSince1970() * 1000));
        auto msg = os::optionalString(data, "msg");
        dwk_cleanUp(*self->view(), true);
        // A successful reply has two meanings: without a "msg" the number is bound and the page is
        // done; with one, that text is put to the user as a question. The loading sign is removed
        // beforehand, so it does not stay under the alert.
        if (!msg || msg->empty()) {
          self->mobileBound();
          return;
        }
        // The mobile is bound to another account: only the server releases it.
        auto alert = std::make_shared<os::ui::AlertView>(std::nullopt, msg, std::weak_ptr<os::ui::AlertViewDelegate>(),
                                                         text("common.cancel"),
                                                         std::vector<std::string>{text("auth.mobile.bind.kick.continue.title")});
        // Cancelling sends nothing and leaves the page as it is, ready for another number or code.
        // Continuing asks the service to release the other account and, on success, goes on as
        // bound without verifying the code again.
        alert->setTapBlock([weak](os::ui::AlertView& a, long index) {
          auto page = weak.lock();
          if (!page || index == a.cancelButtonIndex()) return;
          dwk_postLoading(*page->view(), text("common.loading"));
          page->xqAuthService_->kickBindedUserWithAccountId(
              page->accountId_,
              [weak] {
                auto p = weak.lock();
                if (!p) return;
                dwk_cleanUp(*p->view(), true);
                p->mobileBound();
              },
              [weak](const os::ErrorRef& error) {
                auto p = weak.lock();
                if (!p) return;
                dwk_cleanUp(*p->view(), true);
                dwk_postError(*p->view(), DWKError::message(error));
              });
        });
        alert->show();
      },
      [weak](const os::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        dwk_cleanUp(*self->view(), true);
        dwk_postError(*self->view(), DWKError::message(error));
      });
}

// Both successful paths end here. A page opened by openForNoMobileBound carries a block and
// returns to the task that was interrupted; without a block the flow goes on to identification.
// The local copy keeps the function alive while it runs, even if the page is destroyed meanwhile.
void DWKBindMobileViewController::mobileBound() {
  if (boundBlock_) {
    auto block = boundBlock_;  // the block may take this page off the stack
    block();
    return;
  }
  openIdentification();
}

// Decided by the error code alone; a null error gives false.
bool DWKBindMobileViewController::isNoMobileBoundError(const os::ErrorRef& error) {
  return error && error->code() == kDWKNoMobileBoundCode;
}

// Returns true when the binding page is on the stack and will deal with the error. On false the
// caller still has to show the error: it is a different one, there is no page or navigation
// controller, or the push was refused.
bool DWKBindMobileViewController::openForNoMobileBound(const std::shared_ptr<os::ui::ViewController>& page,
                                                       const os::ErrorRef& error, const std::optional<std::string>& name,
                                                       std::function<void()> resume) {
  if (!page || !isNoMobileBoundError(error)) return false;
  auto nav = page->navigationController();
  if (!nav) return false;
  auto bind = std::make_shared<DWKBindMobileViewController>();
  bind->setName(name);
  bind->setAccountId(os::longLongValue(DWKUserDefaults::userDefaultsValueForKey(kDWKAccountIDKey)));
  std::weak_ptr<os::ui::ViewController> weak = page;
  std::weak_ptr<DWKBindMobileViewController> weakBind = bind;
  // The binding page owns this block, so holding that page strongly would make a cycle. The
  // calling page is weak as well: if it has gone by the time the number is bound, resume is not
  // run. The binding page leaves first, so resume starts after the request to remove it.
  bind->setBoundBlock([weak, weakBind, resume] {
    // Its work done, the binding page goes, and only it: whatever was opened over it stays.
    if (auto binding = weakBind.lock()) binding->leavePage(true);
    if (weak.lock() && resume) resume();
  });
  nav->pushViewController(bind, true);
  // A push the stack refused (another one still sliding in) leaves the error to be shown as it is.
  auto stack = nav->viewControllers();
  return std::find(stack.begin(), stack.end(), bind) != stack.end();
}

void DWKBindMobileViewController::openIdentification() {
  auto page = std::make_shared<DWKAuthIdentificationViewController>();
  page->setName(name_);
  // Set before the push, like the name, so the page has both values when it loads its view.
  page->setIsMobileVerify(true);
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// The page moves with the keyboard: its curve (shifted into the animation options) and from wherever
// an animation still running has taken the page.
os::ui::AnimationOptions DWKBindMobileViewController::keyboardAnimationOptions(const os::Notification& note) {
  auto curve = static_cast<os::ui::AnimationOptions>(
      os::longLongValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationCurveUserInfoKey)));
  // The curve's number occupies the bits from 16 upwards in the options, so curve 7 becomes 7 *
  // 65536 = 458752 before the other flag is joined to it.
  return (curve << 16) | os::ui::AnimationOption::beginFromCurrentState;
}

void DWKBindMobileViewController::keyboardWillShow(const os::Notification& note) {
  os::ui::Rect end = os::ui::rectFromValue(os::valueForKey(note.userInfo, os::ui::kKeyboardFrameEndUserInfoKey));
  os::ui::Rect local = view()->convertRectFromView(end, nullptr);
  // Works out how far the page must rise for the submit button to clear the keyboard. On a
  // 667-point screen the button ends at 519; with a 216-point keyboard the overlap is 519 + 216 -
  // 667 = 68. Placed at y = -68 the button ends at 451, exactly the keyboard's top edge. A
  // 140-point keyboard gives -8, which is raised to 0.
  double overlap = authButton_->frame().maxY() + local.size.height - screenSize().height;
  if (overlap < 0) overlap = 0;
  double duration = os::doubleValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationDurationUserInfoKey));
  auto weak = weakSelf();
  os::ui::View::animate(duration, 0, keyboardAnimationOptions(note), [weak, overlap] {
    if (auto self = weak.lock()) {
      auto f = self->view()->frame();
      // The origin is set to a fixed position, not shifted from the current one, so repeated
      // notifications for the same keyboard do not add up.
      self->view()->setFrame({f.origin.x, -overlap, f.size.width, f.size.height});
    }
  });
}

// Restores the resting position whatever the overlap was, so nothing has to be remembered from
// keyboardWillShow. The horizontal position and the size are read inside the animation block and
// kept.
void DWKBindMobileViewController::keyboardWillHide(const os::Notification& note) {
  double duration = os::doubleValue(os::valueForKey(note.userInfo, os::ui::kKeyboardAnimationDurationUserInfoKey));
  auto weak = weakSelf();
  os::ui::View::animate(duration, 0, keyboardAnimationOptions(note), [weak] {
    if (auto self = weak.lock()) {
      auto f = self->view()->frame();
      self->view()->setFrame({f.origin.x, kNavigationHeight, f.size.width, f.size.height});
    }
  });
}
