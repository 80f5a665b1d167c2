/*
 * Draws an alert as a dimmed full-size view with a centred box, and carries a button press through
 * to dismissal. The setters change stored values and, while the alert is visible, call build(),
 * which throws the box away and makes a new one; layoutSubviews() then places its parts from the
 * top down. Button indexes are positions in buttons_, whatever the order on the screen. The list
 * behind shown() owns the visible alerts, so code that takes an alert off it holds its own
 * reference while it still uses the alert.
 */
#include "os/ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "os/ui/Application.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/Screen.h"
#include "os/ui/TextField.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
// Fixed on every screen: the text and fields get 270 - 32 = 238, and two side-by-side buttons get
// 135 each.
constexpr double kWidth = 270;
constexpr double kAlertButtonHeight = 44;
const Color kAlertLine = Color::rgb(0xDBDBDF);

// Answers a reference, so that showing and dismissing edit the one list. It is created on first
// use and so does not depend on the order in which statics are initialised.
std::vector<std::shared_ptr<AlertView>>& shown() {
  static std::vector<std::shared_ptr<AlertView>> v;
  return v;
}
}  // namespace

// Only stores values. build() must wait for show(), because shared_from_this() works only once a
// shared_ptr owns the alert.
AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : View(Screen::main().bounds),
      title_(std::move(title)),
      message_(std::move(message)),
      delegate_(std::move(delegate)) {
  setBackgroundColor(Color::black().withAlpha(0.4));
  // The cancel title goes in first, which makes its index 0: cancel "No" with others "A" and "B"
  // gives 0, 1, 2. Without it cancelIndex_ stays -1 and "A" is 0.
  if (cancelButtonTitle) {
    cancelIndex_ = 0;
    buttons_.push_back(*cancelButtonTitle);
  }
  for (auto& t : otherButtonTitles) buttons_.push_back(t);
}

void AlertView::setTitle(std::optional<std::string> t) {
  OS_DCHECK_MAIN_THREAD();
  title_ = std::move(t);
  if (visible_) build();
}

void AlertView::setMessage(std::optional<std::string> m) {
  OS_DCHECK_MAIN_THREAD();
  message_ = std::move(m);
  if (visible_) build();
}

// Appends, so the indexes handed out earlier stay valid; with two buttons already there the new
// one answers 2.
long AlertView::addButtonWithTitle(const std::string& title) {
  buttons_.push_back(title);
  if (visible_) build();
  return static_cast<long>(buttons_.size()) - 1;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(long index) const {
  if (index < 0 || index >= numberOfButtons()) return std::nullopt;
  return buttons_[static_cast<size_t>(index)];
}

// cancelIndex_ is either 0 or -1, so the candidate is 1 or 0. An alert with only a cancel button
// tries 1, which is out of range, and answers -1.
long AlertView::firstOtherButtonIndex() const {
  long first = cancelIndex_ == 0 ? 1 : 0;
  return first < numberOfButtons() ? first : -1;
}

// The fields are made here and not in build(), so callers can set them up before show(), and a
// rebuild for a new title puts the same objects in the new box. Setting a style, even the same
// one, replaces them with new ones.
void AlertView::setAlertViewStyle(AlertViewStyle s) {
  OS_DCHECK_MAIN_THREAD();
  style_ = s;
  fields_.clear();
  int count = s == AlertViewStyle::defaultStyle ? 0 : s == AlertViewStyle::loginAndPasswordInput ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    auto f = std::make_shared<TextField>();
    f->setFont(Font::systemFont(13));
    f->setBorderStyle(TextBorderStyle::line);
    bool secure = s == AlertViewStyle::secureTextInput || (s == AlertViewStyle::loginAndPasswordInput && i == 1);
    f->setSecureTextEntry(secure);
    if (s == AlertViewStyle::loginAndPasswordInput) f->setPlaceholder(i == 0 ? "Login" : "Password");
    fields_.push_back(f);
  }
  if (visible_) build();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(long index) const {
  if (index < 0 || index >= static_cast<long>(fields_.size())) return nullptr;
  return fields_[static_cast<size_t>(index)];
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shown(); }

// Takes the list over first, which keeps the alerts alive through the loop, and tells no delegate.
// The clear() is needed because a moved-from vector has no guaranteed contents.
void AlertView::dismissAll() {
  auto list = std::move(shown());
  shown().clear();
  for (auto& a : list) {
    a->visible_ = false;
    a->removeFromSuperview();
  }
}

// The alert must be owned by a shared_ptr. visible_ is set before the delegate is told, so a
// second show() from there does nothing. Without a key window the alert still counts as shown and
// its buttons can be pressed.
void AlertView::show() {
  if (visible_) return;
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  visible_ = true;
  shown().push_back(self);
  if (auto d = delegate()) d->willPresentAlertView(*this);
  build();
  if (auto window = Application::sharedApplication().keyWindow()) {
    setFrame(window->bounds());
    setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    window->addSubview(self);
  }
  if (auto d = delegate()) d->didPresentAlertView(*this);
}

void AlertView::dismissWithClickedButtonIndex(long buttonIndex, bool) {
  if (!visible_) return;
  // The list may hold the last reference; this one keeps the alert alive until the final delegate
  // call returns.
  auto self = std::static_pointer_cast<AlertView>(shared_from_this());
  if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
  removeFromSuperview();
  // From here the alert counts as gone, so the delegate may call show() again when it hears
  // DidDismiss.
  visible_ = false;
  auto& list = shown();
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
}

// If the delegate or the tap block dismisses the alert itself, the dismissal at the end finds
// visible_ false and does nothing, so the delegate hears of it once. The answer is still true.
bool AlertView::pressButtonAtIndex(long index) {
  if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
  auto self = shared_from_this();
  if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
  if (tapBlock_) {
    // Runs a copy, because the block may call setTapBlock() and so replace tapBlock_ while it is
    // running.
    auto block = tapBlock_;
    block(*this, index);
  }
  dismissWithClickedButtonIndex(index, true);
  return true;
}

// With equal titles the first one is pressed.
bool AlertView::pressButtonWithTitle(const std::string& title) {
  for (long i = 0; i < numberOfButtons(); ++i)
    if (buttons_[static_cast<size_t>(i)] == title) return pressButtonAtIndex(i);
  return false;
}

// Starts by removing the old box, so repeated calls never stack boxes. buttonViews_ must end up
// parallel to buttons_, since layoutSubviews() looks views up by button index.
void AlertView::build() {
  if (box_) box_->removeFromSuperview();
  buttonViews_.clear();
  lines_.clear();
  box_ = std::make_shared<View>();
  box_->setBackgroundColor(Color::white(0.97));
  box_->layer().setCornerRadius(13);
  box_->setClipsToBounds(true);
  addSubview(box_);
  text_ = makeAlertText(*box_);
  text_.title->setFont(Font::boldSystemFont(17));
  text_.title->setText(title_.value_or(""));
  text_.message->setFont(Font::systemFont(13));
  text_.message->setText(message_.value_or(""));
  for (auto& f : fields_) box_->addSubview(f);
  // The alert owns its buttons and they own their handlers; a strong reference in a handler would
  // be a cycle that keeps the alert from ever being freed.
  std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
  for (long i = 0; i < numberOfButtons(); ++i) {
    auto b = std::make_shared<Button>(ButtonType::custom);
    b->setTitle(buttons_[static_cast<size_t>(i)], ControlState::normal);
    b->setTitleColor(Color::systemBlue(), ControlState::normal);
    b->titleLabel()->setFont(i == cancelIndex_ ? Font::boldSystemFont(17) : Font::systemFont(17));
    b->setTag(i);
    b->addTarget(
        this,
        [weak, i](Control&) {
          if (auto self = weak.lock()) self->pressButtonAtIndex(i);
        },
        ControlEvent::touchUpInside);
    box_->addSubview(b);
    buttonViews_.push_back(b);
  }
  // Separator lines: one above each row of buttons, one between two side-by-side buttons.
  size_t lineCount = buttonViews_.size() == 2 ? 2 : buttonViews_.size();
  // There are as many lines as buttons, and layoutSubviews() uses exactly that many: one per row
  // when stacked, one across and one upright for a pair.
  for (size_t i = 0; i < lineCount; ++i) {
    auto l = std::make_shared<View>();
    l->setBackgroundColor(kAlertLine);
    // The lines are added after the buttons and overlap them, so they must not take touches.
    l->setUserInteractionEnabled(false);
    box_->addSubview(l);
    lines_.push_back(l);
  }
  setNeedsLayout();
  layoutIfNeeded();
}

void AlertView::layoutSubviews() {
  View::layoutSubviews();
  if (!box_) return;
  Rect bounds = this->bounds();
  // One device pixel: 0.5 at scale 2. The lower bound of 1 also rules out a division by zero.
  double hairline = 1.0 / std::max(1.0, Screen::main().scale);
  // Cancel and one other side by side (cancel on the left); otherwise stacked, cancel last.
  std::vector<std::shared_ptr<Button>> order;
  for (long i = 0; i < numberOfButtons(); ++i)
    if (i != cancelIndex_) order.push_back(buttonViews_[static_cast<size_t>(i)]);
  if (cancelIndex_ >= 0) {
    auto cancel = buttonViews_[static_cast<size_t>(cancelIndex_)];
    if (numberOfButtons() == 2)
      order.insert(order.begin(), cancel);
    else
      order.push_back(cancel);
  }
  // The box stays inside the screen with its fields and buttons: the text takes what they leave.
  double fieldsHeight = fields_.empty() ? 0 : 30.0 * static_cast<double>(fields_.size()) + 10;
  // A pair shares one row of 44; three stacked buttons take 132, and none take 0.
  double buttonsHeight = kAlertButtonHeight * static_cast<double>(order.size() == 2 ? 1 : order.size());
  double mostHeight = std::max(0.0, bounds.height() - 2 * kAlertScreenMargin);
  double inner = kWidth - 32;
  // The room may be negative when there are many buttons; layoutAlertText() raises it to 0, so the
  // text shrinks and the buttons keep their height.
  double y = layoutAlertText(text_, {inner, 20, mostHeight - fieldsHeight - buttonsHeight});
  // These steps must add up to fieldsHeight, or the text gets the wrong room: two fields take 30 +
  // 30 + 10 = 70.
  for (auto& f : fields_) {
    f->setFrame(Rect(16, y, inner, 26));
    y += 30;
  }
  if (!fields_.empty()) y += 10;
  size_t line = 0;
  if (order.size() == 2) {
    lines_[line++]->setFrame(Rect(0, y, kWidth, hairline));
    order[0]->setFrame(Rect(0, y, kWidth / 2, kAlertButtonHeight));
    order[1]->setFrame(Rect(kWidth / 2, y, kWidth / 2, kAlertButtonHeight));
    lines_[line++]->setFrame(Rect(kWidth / 2, y, hairline, kAlertButtonHeight));
    y += kAlertButtonHeight;
  } else {
    for (auto& b : order) {
      lines_[line++]->setFrame(Rect(0, y, kWidth, hairline));
      b->setFrame(Rect(0, y, kWidth, kAlertButtonHeight));
      y += kAlertButtonHeight;
    }
  }
  // Comes last because y is now the full height. In a 320 by 568 view, a title of 21, a message of
  // 32 and a pair of buttons give 20 + 21 + 4 + 32 + 20 + 44 = 141, so the box stands at x 25, y
  // 214.
  box_->setFrame(Rect(std::round((bounds.width() - kWidth) / 2), std::round((bounds.height() - y) / 2), kWidth, y));
}

std::string AlertView::description() const {
  std::string s = "<AlertView: title = '" + title_.value_or("(null)") + "'; message = '" + message_.value_or("(null)") +
                  "'; tag = " + std::to_string(tag()) + "; buttons =";
  for (auto& b : buttons_) s += " '" + b + "'";
  return s + ">";
}

}  // namespace os::ui
