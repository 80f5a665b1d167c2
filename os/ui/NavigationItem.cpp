/*
 * Holds the setters' side of the item: each one here stores its value and then calls notify(),
 * which runs the single change handler so that whoever shows the item can update. The single-item
 * setters go through the array setters, so one change reaches the handler once. The animated flags
 * have no effect on what is stored or on the call.
 */
#include "os/ui/NavigationItem.h"
#include "os/foundation/ThreadChecker.h"

#include <algorithm>

namespace os::ui {

namespace {
std::vector<BarButtonItemRef> withoutNulls(std::vector<BarButtonItemRef> items) {
  // std::remove keeps the order of the remaining items, so front() is still the outermost one and
  // never null.
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
  return items;
}
}  // namespace

void NavigationItem::notify() {
  if (changed_) {
    // Runs a copy, because the handler may call setChangeHandler() and would otherwise destroy the
    // function being run.
    auto h = changed_;
    h();
  }
}

void NavigationItem::setTitle(std::optional<std::string> title) {
  OS_DCHECK_MAIN_THREAD();
  title_ = std::move(title);
  notify();
}

void NavigationItem::setTitleView(std::shared_ptr<View> v) {
  OS_DCHECK_MAIN_THREAD();
  titleView_ = std::move(v);
  notify();
}

void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemRef> items, bool) {
  OS_DCHECK_MAIN_THREAD();
  left_ = withoutNulls(std::move(items));
  notify();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItemRef item, bool animated) {
  OS_DCHECK_MAIN_THREAD();
  // A null item clears the side.
  setLeftBarButtonItems(item ? std::vector<BarButtonItemRef>{item} : std::vector<BarButtonItemRef>{}, animated);
}

void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemRef> items, bool) {
  OS_DCHECK_MAIN_THREAD();
  right_ = withoutNulls(std::move(items));
  notify();
}

void NavigationItem::setRightBarButtonItem(BarButtonItemRef item, bool animated) {
  OS_DCHECK_MAIN_THREAD();
  setRightBarButtonItems(item ? std::vector<BarButtonItemRef>{item} : std::vector<BarButtonItemRef>{}, animated);
}

void NavigationItem::setHidesBackButton(bool h, bool) {
  OS_DCHECK_MAIN_THREAD();
  hidesBack_ = h;
  notify();
}

void NavigationItem::setBackBarButtonItem(BarButtonItemRef item) {
  OS_DCHECK_MAIN_THREAD();
  back_ = std::move(item);
  notify();
}

void NavigationItem::setLeftItemsSupplementBackButton(bool s) {
  OS_DCHECK_MAIN_THREAD();
  supplementBack_ = s;
  notify();
}

std::string NavigationItem::description() const {
  return "<NavigationItem: title = '" + title_.value_or("(null)") + "'; left = " + std::to_string(left_.size()) +
         "; right = " + std::to_string(right_.size()) + ">";
}

}  // namespace os::ui
