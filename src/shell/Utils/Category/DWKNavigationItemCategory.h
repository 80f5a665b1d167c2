#pragma once
// The shell's bar items sit closer to the screen edges: setters that put a small negative fixed
// space before the given items, back-item retitling in place, and enabling all items at once
// (UINavigationItem(DWK)); the back-item flag of bar button items (UIBarButtonItem(DWK)).
// A single left or right item set through the platform's own setter replaces everything on that side
// (os::ui::NavigationItem does so for every navigation item). Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationItem.h"

// The tag that marks this extension's fixed spaces.
constexpr long kDWKFixedSpaceItemTag = 20151120;

os::ui::BarButtonItemRef fixedSpaceItem(double width);
os::ui::BarButtonItemRef iOS7FixedSpaceItem();       // -14
os::ui::BarButtonItemRef iOS7RightFixedSpaceItem();  // -8
os::ui::BarButtonItemRef iOS56FixedSpaceItem();      // -6
bool isFixBarButtonItem(const os::ui::BarButtonItemRef& item);

// With at least one item: the items with a fixed space first (-14 left / -8 right from system 7 on,
// -6 before); an empty list is passed on unchanged.
void dwk_setLeftBarButtonItems(os::ui::NavigationItem& navigationItem, const std::vector<os::ui::BarButtonItemRef>& items);
// A present item as a one-item list; nullptr clears the left item.
void dwk_setLeftBarButtonItem(os::ui::NavigationItem& navigationItem, const os::ui::BarButtonItemRef& item);
void dwk_setRightBarButtonItems(os::ui::NavigationItem& navigationItem, const std::vector<os::ui::BarButtonItemRef>& items);
void dwk_setRightBarButtonItem(os::ui::NavigationItem& navigationItem, const os::ui::BarButtonItemRef& item);

// Replaces the first left item flagged as back item with a new back item of the title and tint (and
// the found item's own target and action, or the given ones), at the same position; nothing when no
// item is flagged. An absent tint gives the bar's global tint.
void dwk_setBackBarButtonItemTitle(os::ui::NavigationItem& navigationItem, const std::string& title,
                                   std::optional<os::ui::Color> tintColro = std::nullopt);
void dwk_setBackBarButtonItemTitle(os::ui::NavigationItem& navigationItem, const std::string& title,
                                   const void* target, os::ui::BarButtonItem::Action action,
                                   std::optional<os::ui::Color> tintColro = std::nullopt);
// Enables or disables every left and right item.
void dwk_setNavigationItemEnabled(os::ui::NavigationItem& navigationItem, bool enabled);

// The back-item flag (false when never set).
bool dwk_isBackBarButtonItem(const os::ui::BarButtonItemRef& item);
void setDwk_isBackBarButtonItem(const os::ui::BarButtonItemRef& item, bool isBack);

// How back items are made: the shell's navigation controller installs its back-item factory here;
// until then a plain titled item with the tint, flagged as back item.
using DWKBackBarButtonItemFactory = std::function<os::ui::BarButtonItemRef(
    const std::string& title, std::optional<os::ui::Color> tint, const void* target, os::ui::BarButtonItem::Action action)>;
void dwk_setBackBarButtonItemFactory(DWKBackBarButtonItemFactory factory);
