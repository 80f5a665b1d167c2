/*
 * Keeps at most one edit menu on screen, with its overlay, bubble, actions and callback held as
 * one set of state in a shared controller. showMenu clears the previous set, builds the new one
 * and adds it to the view's window. An item's button goes through chooseAction and a tap on the
 * overlay calls hideMenu, which drops the whole set together. A non-null overlay is what counts as
 * visible.
 */
#include "os/ui/MenuController.h"

#include <algorithm>
#include <cmath>

#include "os/foundation/ThreadChecker.h"
#include "os/ui/Button.h"
#include "os/ui/Font.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Label.h"
#include "os/ui/View.h"

namespace os::ui {

namespace {
constexpr double kItemHeight = 36, kItemPadding = 14, kArrowGap = 6;
}

MenuController& MenuController::sharedMenuController() {
  // Allocated once and not deleted, so no destructor runs for it at program exit.
  static MenuController* controller = new MenuController();
  return *controller;
}

std::string MenuController::titleForAction(EditAction action) {
  switch (action) {
    case EditAction::copy: return "拷贝";
  }
  return "";
}

void MenuController::showMenu(View& view, const Rect& rect, std::vector<EditAction> actions,
                              std::function<void(EditAction)> perform) {
  OS_DCHECK_MAIN_THREAD();
  // Clearing comes before the early return, so a call without a window or actions still closes the
  // menu that was up.
  hideMenu();
  auto window = view.window();
  if (!window || actions.empty()) return;
  actions_ = std::move(actions);
  perform_ = std::move(perform);
  // A clear layer over the whole window: a tap outside the bubble closes the menu.
  overlay_ = std::make_shared<View>(window->bounds());
  overlay_->setBackgroundColor(Color::clear());
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget([](GestureRecognizer&) { MenuController::sharedMenuController().hideMenu(); });
  overlay_->addGestureRecognizer(tap);
  bubble_ = std::make_shared<View>();
  bubble_->setBackgroundColor(Color::rgb(0x000000, 0.85));
  bubble_->layer().setCornerRadius(6);
  bubble_->setClipsToBounds(true);
  double x = 0;
  for (EditAction action : actions_) {
    auto button = std::make_shared<Button>(ButtonType::custom);
    button->setTitle(titleForAction(action), ControlState::normal);
    button->setTitleColor(Color::white(), ControlState::normal);
    button->titleLabel()->setFont(Font::systemFont(14));
    Label measure;
    measure.setFont(Font::systemFont(14));
    measure.setText(titleForAction(action));
    // Rounding up keeps a fractional text width from being cut: 27.3 becomes 28, and 14 on both
    // sides makes the button 56 wide.
    double width = std::ceil(measure.sizeThatFits({200, kItemHeight}).width) + 2 * kItemPadding;
    button->setFrame({x, 0, width, kItemHeight});
    button->addTarget(nullptr, [action](Control&) { MenuController::sharedMenuController().chooseAction(action); },
                      ControlEvent::touchUpInside);
    bubble_->addSubview(button);
    x += width;
  }
  Rect target = view.convertRectToView(rect, window.get());
  double width = x, left = target.origin.x + (target.size.width - width) / 2;
  // std::clamp needs its upper bound not to be under the lower one, hence the inner max; a bubble
  // too wide for the window starts at 4.
  left = std::clamp(left, 4.0, std::max(4.0, window->bounds().size.width - width - 4));
  double top = target.origin.y - kItemHeight - kArrowGap;
  // A rectangle at y 50 gives 50 - 36 - 6 = 8, which is under 20, so the bubble goes below.
  if (top < 20) top = target.origin.y + target.size.height + kArrowGap;
  bubble_->setFrame({left, top, width, kItemHeight});
  overlay_->addSubview(bubble_);
  window->addSubview(overlay_);
}

void MenuController::hideMenu() {
  OS_DCHECK_MAIN_THREAD();
  if (overlay_) overlay_->removeFromSuperview();
  overlay_.reset();
  bubble_.reset();
  actions_.clear();
  perform_ = nullptr;
}

bool MenuController::isMenuVisible() const { return overlay_ != nullptr; }

std::vector<std::string> MenuController::itemTitles() const {
  std::vector<std::string> titles;
  for (EditAction action : actions_) titles.push_back(titleForAction(action));
  return titles;
}

Rect MenuController::menuFrame() const { return bubble_ ? bubble_->frame() : Rect(); }

bool MenuController::chooseAction(EditAction action) {
  OS_DCHECK_MAIN_THREAD();
  if (!isMenuVisible() || std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return false;
  // hideMenu clears perform_, so the callback is moved out first. It runs once the menu is gone
  // and may therefore show another one.
  auto perform = std::move(perform_);
  hideMenu();
  if (perform) perform(action);
  return true;
}

void MenuController::reset() { hideMenu(); }

}  // namespace os::ui
