/*
 * Builds and lays out an alert or action sheet from a title, a message, actions and text fields,
 * and runs an action when its button is pressed. Changes made before the view loads are only
 * stored; viewDidLoad then calls build(), and later changes to the message, actions or fields call
 * it again. build() makes new boxes and buttons and ends in layoutContainer(), which sets the
 * frames and can run again by itself. Button taps and the pressAction variants meet in
 * pressAction(). A shared list of weak pointers, kept by the appearance callbacks, feeds
 * alertsOnScreen().
 */
#include "os/ui/AlertController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/Screen.h"
#include "os/ui/TextField.h"
#include "os/foundation/ThreadChecker.h"

namespace os::ui {

namespace {
void alertWarn(const std::string& message) { std::fprintf(stderr, "[ui] alert: %s\n", message.c_str()); }
constexpr double kAlertWidth = 270;
constexpr double kButtonHeight = 44;
constexpr double kSheetButtonHeight = 57;
const Color kDestructive = Color::rgb(0xFF3B30);
const Color kLine = Color::rgb(0xDBDBDF);
// Weak entries, so being listed does not keep an alert alive; readers must expect expired ones.
std::vector<std::weak_ptr<AlertController>>& onScreen() {
  static std::vector<std::weak_ptr<AlertController>> v;
  return v;
}
}  // namespace

std::shared_ptr<AlertAction> AlertAction::actionWithTitle(std::optional<std::string> title, AlertActionStyle style,
                                                          Handler handler) {
  auto a = std::make_shared<AlertAction>();
  a->title_ = std::move(title);
  a->style_ = style;
  a->handler_ = std::move(handler);
  return a;
}

void AlertAction::setEnabled(bool e) {
  OS_DCHECK_MAIN_THREAD();
  enabled_ = e;
  // There is no button until an alert builds one, and build() then reads enabled_ itself.
  if (auto b = button()) b->setEnabled(e);
}

std::shared_ptr<AlertController> AlertController::alertControllerWithTitle(std::optional<std::string> title,
                                                                           std::optional<std::string> message,
                                                                           AlertControllerStyle preferredStyle) {
  return std::make_shared<AlertController>(std::move(title), std::move(message), preferredStyle);
}

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 AlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
  setTitle(std::move(title));
  setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
  setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
}

void AlertController::setMessage(std::optional<std::string> m) {
  OS_DCHECK_MAIN_THREAD();
  message_ = std::move(m);
  if (isViewLoaded()) build();
}

// Keeps at most one cancel action in actions_. displayOrder() and build() rely on this: each has
// room for a single cancel action, so a second would be lost or overwrite the first one's box.
void AlertController::addAction(const AlertActionRef& action) {
  if (!action) return;
  if (action->style() == AlertActionStyle::cancel &&
      std::any_of(actions_.begin(), actions_.end(), [](auto& a) { return a->style() == AlertActionStyle::cancel; })) {
    alertWarn("an alert has at most one cancel action; \"" + action->title().value_or("") + "\" is left out");
    return;
  }
  actions_.push_back(action);
  if (isViewLoaded()) build();
}

void AlertController::addTextFieldWithConfigurationHandler(std::function<void(TextField&)> configure) {
  if (style_ != AlertControllerStyle::alert) {
    alertWarn("text fields go only into alerts");
    return;
  }
  auto field = std::make_shared<TextField>();
  field->setFont(Font::systemFont(13));
  field->setBorderStyle(TextBorderStyle::line);
  textFields_.push_back(field);
  // Runs before the rebuild, so the field is already configured when it is first laid out.
  if (configure) configure(*field);
  if (isViewLoaded()) build();
}

// The action must be one of this alert's own, compared by pointer. The dismissal comes first and
// is not animated, so the handler runs after it has been requested and can present something else.
// An alert that is not presented skips the dismissal but still runs the handler. An action without
// a handler also returns true.
bool AlertController::pressAction(const AlertActionRef& action) {
  if (!action || !action->isEnabled() || std::find(actions_.begin(), actions_.end(), action) == actions_.end())
    return false;
  // Dismissing may drop the last outside reference to this alert; this one holds it until the
  // handler has returned.
  auto keep = shared_from_this();
  if (presentingViewController()) dismissViewControllerAnimated(false);
  if (auto& h = action->handler()) {
    auto handler = h;
    handler(*action);
  }
  return true;
}

// Only the first action with this title is tried: if it is disabled the result is false, even when
// a later one has the same title. An action with no title matches nothing, not even an empty
// string.
bool AlertController::pressActionWithTitle(const std::string& title) {
  for (auto& a : actions_)
    if (a->title() == title) return pressAction(a);
  return false;
}

bool AlertController::pressActionAtIndex(size_t index) {
  return index < actions_.size() && pressAction(actions_[index]);
}

// For an alert, {OK, Cancel} becomes {Cancel, OK}, while {A, Cancel, B} becomes {A, B, Cancel}. In
// a sheet the cancel action goes last even when there are two. The other actions keep the order
// they were added in.
std::vector<AlertActionRef> AlertController::displayOrder() const {
  std::vector<AlertActionRef> out;
  AlertActionRef cancel;
  for (auto& a : actions_) {
    if (a->style() == AlertActionStyle::cancel)
      cancel = a;
    else
      out.push_back(a);
  }
  if (cancel) {
    // Two buttons side by side: the cancel one on the left; otherwise it comes last.
    if (style_ == AlertControllerStyle::alert && actions_.size() == 2)
      out.insert(out.begin(), cancel);
    else
      out.push_back(cancel);
  }
  return out;
}

void AlertController::loadView() {
  ViewController::loadView();
  viewIfLoaded()->setBackgroundColor(Color::black().withAlpha(0.4));
}

void AlertController::viewDidLoad() { build(); }

// Throws away the boxes, buttons and separator lines and makes them anew from the current state.
// The text fields are the exception: the same objects move into the new box, so their contents and
// settings survive a rebuild. Does nothing until the view is loaded.
void AlertController::build() {
  auto root = viewIfLoaded();
  if (!root) return;
  for (auto& b : {box_, sheetCancelBox_})
    if (b) b->removeFromSuperview();
  buttons_.clear();
  lines_.clear();
  box_ = std::make_shared<View>();
  box_->setBackgroundColor(Color::white(0.97));
  box_->layer().setCornerRadius(style_ == AlertControllerStyle::alert ? 13 : 14);
  box_->setClipsToBounds(true);
  root->addSubview(box_);
  // Stays null unless a sheet has a cancel action; layoutContainer() tests it to find the button
  // that stands apart.
  sheetCancelBox_ = nullptr;

  text_ = makeAlertText(*box_);
  bool alert = style_ == AlertControllerStyle::alert;
  text_.title->setFont(alert ? Font::boldSystemFont(17) : Font::boldSystemFont(13));
  text_.title->setTextColor(alert ? Color::black() : Color::rgb(0x8F8F8F));
  text_.title->setText(title().value_or(""));
  text_.message->setFont(Font::systemFont(13));
  text_.message->setTextColor(alert ? Color::black() : Color::rgb(0x8F8F8F));
  text_.message->setText(message_.value_or(""));
  for (auto& f : textFields_) box_->addSubview(f);

  // The controller owns the buttons and the buttons own these closures, so a strong capture would
  // form a cycle and the alert would never be freed.
  std::weak_ptr<AlertController> weak = std::static_pointer_cast<AlertController>(shared_from_this());
  for (auto& action : displayOrder()) {
    auto b = std::make_shared<Button>(ButtonType::custom);
    b->setTitle(action->title(), ControlState::normal);
    Color color = action->style() == AlertActionStyle::destructive ? kDestructive : Color::systemBlue();
    b->setTitleColor(color, ControlState::normal);
    b->setTitleColor(Color::white(0.6), ControlState::disabled);
    bool bold = action->style() == AlertActionStyle::cancel || action == preferred_;
    double size = style_ == AlertControllerStyle::alert ? 17 : 20;
    b->titleLabel()->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
    b->setEnabled(action->isEnabled());
    std::weak_ptr<AlertAction> weakAction = action;
    b->addTarget(
        this,
        [weak, weakAction](Control&) {
          auto self = weak.lock();
          auto a = weakAction.lock();
          if (self && a) self->pressAction(a);
        },
        ControlEvent::touchUpInside);
    action->setButton(b);
    // In a sheet the cancel button gets a rounded box of its own below the main one.
    bool separate = style_ == AlertControllerStyle::actionSheet && action->style() == AlertActionStyle::cancel;
    if (separate) {
      sheetCancelBox_ = std::make_shared<View>();
      sheetCancelBox_->setBackgroundColor(Color::white());
      sheetCancelBox_->layer().setCornerRadius(14);
      sheetCancelBox_->setClipsToBounds(true);
      sheetCancelBox_->addSubview(b);
      root->addSubview(sheetCancelBox_);
    } else {
      box_->addSubview(b);
    }
    buttons_.push_back(b);
  }
  layoutContainer();
}

void AlertController::layoutContainer() {
  auto root = viewIfLoaded();
  if (!root || !box_) return;
  Rect bounds = root->bounds();
  bool alert = style_ == AlertControllerStyle::alert;
  double width = alert ? kAlertWidth : bounds.width() - 20;
  // Leaves 16 points on each side, matching the x of the text fields below.
  double inner = width - 32;
  std::vector<std::shared_ptr<Button>> inBox;
  std::shared_ptr<Button> cancelOutside;
  for (auto& b : buttons_) {
    if (sheetCancelBox_ && b->superview() == sheetCancelBox_)
      cancelOutside = b;
    else
      inBox.push_back(b);
  }
  double bh = alert ? kButtonHeight : kSheetButtonHeight;
  // The box stays inside the screen with its fields and buttons: the text takes what they leave. An
  // alert keeps a margin above and below; a sheet stands on its cancel button and keeps one above.
  double mostHeight = alert ? bounds.height() - 2 * kAlertScreenMargin
                            : bounds.height() - 10 - (cancelOutside ? bh + 8 : 0) - kAlertScreenMargin;
  // Must agree with the loop that places the fields: 30 points for each (26 high and a gap of 4)
  // and 10 after the last, so two fields take 70.
  double fieldsHeight = textFields_.empty() ? 0 : 30.0 * static_cast<double>(textFields_.size()) + 10;
  // Two alert buttons share one row and take 44 points; three are stacked and take 132.
  double buttonsHeight = bh * static_cast<double>(alert && inBox.size() == 2 ? 1 : inBox.size());
  double y = layoutAlertText(text_, {inner, alert ? 20.0 : 14.0, std::max(0.0, mostHeight) - fieldsHeight - buttonsHeight});
  for (auto& f : textFields_) {
    f->setFrame(Rect(16, y, inner, 26));
    y += 30;
  }
  if (!textFields_.empty()) y += 10;

  // Separator lines are made once and reused (adding views asks for another layout pass).
  size_t usedLines = 0;
  // One device pixel: 0.5 points at scale 2. The max keeps a scale below 1 from giving a thicker
  // line or a division by zero.
  double hairline = 1.0 / std::max(1.0, Screen::main().scale);
  // Hands out the next line from lines_, making one only when all are in use. The parent is set
  // only when it differs, so a repeated layout adds no views.
  auto line = [&](const std::shared_ptr<View>& parent, const Rect& r) {
    if (usedLines == lines_.size()) {
      auto l = std::make_shared<View>();
      l->setBackgroundColor(kLine);
      l->setUserInteractionEnabled(false);
      lines_.push_back(l);
    }
    auto& l = lines_[usedLines++];
    l->setFrame(r);
    l->setHidden(false);
    if (l->superview() != parent) parent->addSubview(l);
  };

  if (alert && inBox.size() == 2) {
    // With no text or fields above, the buttons start at the top edge and need no line there.
    if (y > 0) line(box_, Rect(0, y, width, hairline));
    inBox[0]->setFrame(Rect(0, y, width / 2, bh));
    inBox[1]->setFrame(Rect(width / 2, y, width / 2, bh));
    line(box_, Rect(width / 2, y, hairline, bh));
    y += bh;
  } else {
    for (auto& b : inBox) {
      if (y > 0) line(box_, Rect(0, y, width, hairline));
      b->setFrame(Rect(0, y, width, bh));
      y += bh;
    }
  }
  // Lines left from a layout that needed more of them would otherwise stay visible at their old
  // places.
  for (size_t i = usedLines; i < lines_.size(); ++i) lines_[i]->setHidden(true);
  double boxHeight = y;
  if (alert) {
    // Rounded to whole points: in a width of 375 the box starts at 53 rather than 52.5.
    box_->setFrame(Rect(std::round((bounds.width() - width) / 2), std::round((bounds.height() - boxHeight) / 2), width,
                        boxHeight));
  } else {
    // Works upwards from 10 points above the lower edge. With a height of 568 and a cancel button,
    // that button spans 501 to 558 and the main box ends at 493, 8 points above it.
    double bottom = bounds.height() - 10;
    if (cancelOutside) {
      sheetCancelBox_->setFrame(Rect(10, bottom - bh, width, bh));
      cancelOutside->setFrame(Rect(0, 0, width, bh));
      bottom -= bh + 8;
    }
    box_->setFrame(Rect(10, bottom - boxHeight, width, boxHeight));
    // A sheet holding just a cancel action, with no text, has an empty main box.
    box_->setHidden(boxHeight <= 0);
  }
}

std::vector<std::shared_ptr<AlertController>> AlertController::alertsOnScreen() {
  std::vector<std::shared_ptr<AlertController>> out;
  for (auto& w : onScreen())
    if (auto a = w.lock(); a && a->isVisible()) out.push_back(a);
  return out;
}

// Removes this alert before adding it again, so it is listed once and an alert that reappears
// moves to the end. Expired entries are cleared in the same pass. When disappearing, it leaves the
// list here already.
void AlertController::appearanceWillChange(bool appearing, bool) {
  auto& list = onScreen();
  list.erase(
      std::remove_if(list.begin(), list.end(), [this](auto& w) { return w.expired() || w.lock().get() == this; }),
      list.end());
  if (appearing) list.push_back(std::static_pointer_cast<AlertController>(shared_from_this()));
}

// Makes sure the entry is gone once the alert has disappeared; it finds nothing to remove if
// appearanceWillChange() already did so.
void AlertController::appearanceDidChange(bool appearing, bool) {
  if (appearing) return;
  auto& list = onScreen();
  list.erase(
      std::remove_if(list.begin(), list.end(), [this](auto& w) { return w.expired() || w.lock().get() == this; }),
      list.end());
}

std::string AlertController::description() const {
  // A missing title or message prints as (null), but an action without a title prints as empty
  // quotes.
  std::string s = "<AlertController: title = '" + title().value_or("(null)") + "'; message = '" +
                  message_.value_or("(null)") + "'; actions =";
  for (auto& a : actions_) s += " '" + a->title().value_or("") + "'";
  return s + ">";
}

}  // namespace os::ui
