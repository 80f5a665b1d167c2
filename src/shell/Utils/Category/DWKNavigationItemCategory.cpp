/*
 * Puts a fixed space in front of the bar items it hands to the platform's setters, and swaps a
 * navigation item's back item for a new one when its title changes. The left and right setters all
 * pass through withSpace. Both title setters go through retitle, which finds the old item by its
 * flag and has makeBackItem build the new one. Two pieces of state are shared by all navigation
 * items: the table of flagged items and the installed factory.
 */
#include "shell/Utils/Category/DWKNavigationItemCategory.h"

#include <map>

#include "shell/UI/Base/DWKNavigationController.h"
#include "shell/Utils/Category/DWKDeviceCategory.h"

using os::ui::BarButtonItem;
using os::ui::BarButtonItemRef;
using os::ui::NavigationItem;

namespace {

// The flag is kept beside the items, keyed by address. The weak pointer keeps the table from
// prolonging an item's life and lets a lookup tell a live item from a reused address.
std::map<const BarButtonItem*, std::weak_ptr<BarButtonItem>>& backItems() {
  static std::map<const BarButtonItem*, std::weak_ptr<BarButtonItem>> items;
  return items;
}

// Empty until a factory is installed; makeBackItem tests for that on each call.
DWKBackBarButtonItemFactory& factory() {
  static DWKBackBarButtonItemFactory f;
  return f;
}

// An installed factory makes the whole item and nothing is added to it here, so it must set the
// back flag itself or the next retitle will not find its item.
BarButtonItemRef makeBackItem(const std::string& title, std::optional<os::ui::Color> tint, const void* target,
                              BarButtonItem::Action action) {
  if (factory()) return factory()(title, tint, target, std::move(action));
  // The shell navigation controller's back item; its button runs the action with the new item.
  auto holder = std::make_shared<std::weak_ptr<BarButtonItem>>();
  // The button's closure needs the item, which exists only once this call has returned, so it gets
  // a shared holder that is filled afterwards. The holder is weak because a strong pointer could
  // let the item keep itself alive through its own button.
  auto item = DWKNavigationController::backBarButtonItemWithTitle(title, tint, target,
                                                                  [holder, action](os::ui::Control*) {
                                                                    // Null once the item is gone; the press then does
                                                                    // nothing.
                                                                    auto it = holder->lock();
                                                                    if (it && action) action(*it);
                                                                  });
  *holder = item;
  // Also stored on the item itself, because retitle reads the action from there to carry it over
  // to the replacement.
  item->setAction(action);
  setDwk_isBackBarButtonItem(item, true);
  return item;
}

bool modernBars() { return dwk_systemMajorVersion() >= 7; }

// Does not look for a space already in the list, so pass only the real items: a list read back
// from the bar would gain a second space. From system 7 on, {a, b} with -14 becomes {space(-14),
// a, b}.
std::vector<BarButtonItemRef> withSpace(const std::vector<BarButtonItemRef>& items, double modernWidth) {
  std::vector<BarButtonItemRef> out;
  out.push_back(fixedSpaceItem(modernBars() ? modernWidth : -6));
  out.insert(out.end(), items.begin(), items.end());
  return out;
}

// Without targetAction the found item's own target and action are kept. With {space, back, close}
// only index 1 is replaced, so the order and the spacing stay; later flagged items are not
// touched.
void retitle(NavigationItem& navigationItem, const std::string& title, std::optional<os::ui::Color> tint,
             std::optional<std::pair<const void*, BarButtonItem::Action>> targetAction) {
  auto items = navigationItem.leftBarButtonItems();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!dwk_isBackBarButtonItem(items[i])) continue;
    const void* target = targetAction ? targetAction->first : items[i]->target();
    BarButtonItem::Action action = targetAction ? targetAction->second : items[i]->action();
    items[i] = makeBackItem(title, tint, target, std::move(action));
    // Through the platform's setter: the fixed space already in the list stays and no second one comes.
    navigationItem.setLeftBarButtonItems(items);
    return;
  }
}

}  // namespace

BarButtonItemRef fixedSpaceItem(double width) {
  auto item = BarButtonItem::withSystemItem(os::ui::BarButtonSystemItem::fixedSpace);
  item->setWidth(width);
  item->setTag(kDWKFixedSpaceItemTag);
  return item;
}

BarButtonItemRef iOS7FixedSpaceItem() { return fixedSpaceItem(-14); }
BarButtonItemRef iOS7RightFixedSpaceItem() { return fixedSpaceItem(-8); }
BarButtonItemRef iOS56FixedSpaceItem() { return fixedSpaceItem(-6); }

bool isFixBarButtonItem(const BarButtonItemRef& item) { return item && item->tag() == kDWKFixedSpaceItemTag; }

void dwk_setLeftBarButtonItems(NavigationItem& navigationItem, const std::vector<BarButtonItemRef>& items) {
  // An empty list skips withSpace, so clearing a side does not leave a lone space behind.
  if (items.empty()) return navigationItem.setLeftBarButtonItems(items);
  navigationItem.setLeftBarButtonItems(withSpace(items, -14));
}

void dwk_setLeftBarButtonItem(NavigationItem& navigationItem, const BarButtonItemRef& item) {
  // Caught here because a list holding one nullptr is not empty and would get a space in front.
  if (!item) return navigationItem.setLeftBarButtonItem(nullptr);
  dwk_setLeftBarButtonItems(navigationItem, {item});
}

void dwk_setRightBarButtonItems(NavigationItem& navigationItem, const std::vector<BarButtonItemRef>& items) {
  if (items.empty()) return navigationItem.setRightBarButtonItems(items);
  navigationItem.setRightBarButtonItems(withSpace(items, -8));
}

void dwk_setRightBarButtonItem(NavigationItem& navigationItem, const BarButtonItemRef& item) {
  if (!item) return navigationItem.setRightBarButtonItem(nullptr);
  dwk_setRightBarButtonItems(navigationItem, {item});
}

void dwk_setBackBarButtonItemTitle(NavigationItem& navigationItem, const std::string& title,
                                   std::optional<os::ui::Color> tintColro) {
  retitle(navigationItem, title, tintColro, std::nullopt);
}

void dwk_setBackBarButtonItemTitle(NavigationItem& navigationItem, const std::string& title, const void* target,
                                   BarButtonItem::Action action, std::optional<os::ui::Color> tintColro) {
  // The pair is present even when the target is null or the action is empty, so those replace the
  // old ones too.
  retitle(navigationItem, title, tintColro, std::make_pair(target, std::move(action)));
}

void dwk_setNavigationItemEnabled(NavigationItem& navigationItem, bool enabled) {
  for (auto& item : navigationItem.leftBarButtonItems()) item->setEnabled(enabled);
  for (auto& item : navigationItem.rightBarButtonItems()) item->setEnabled(enabled);
}

// A query can also change the table, since a stale entry found under the item's address is
// dropped.
bool dwk_isBackBarButtonItem(const BarButtonItemRef& item) {
  if (!item) return false;
  auto& items = backItems();
  auto it = items.find(item.get());
  if (it == items.end()) return false;
  if (it->second.lock() != item) {
    items.erase(it);  // an earlier item at the same address
    return false;
  }
  return true;
}

void setDwk_isBackBarButtonItem(const BarButtonItemRef& item, bool isBack) {
  if (!item) return;
  auto& items = backItems();
  // Each call first sweeps out entries whose items are gone, so the table does not grow with every
  // back item ever made. erase gives the next valid iterator, which is why the loop header has no
  // step of its own.
  for (auto it = items.begin(); it != items.end();) it = it->second.expired() ? items.erase(it) : std::next(it);
  if (isBack) items[item.get()] = item;
  else items.erase(item.get());
}

// Affects only back items made afterwards; an empty function brings back the built-in way of
// making them.
void dwk_setBackBarButtonItemFactory(DWKBackBarButtonItemFactory f) { factory() = std::move(f); }
