#pragma once
// The edit menu: a dark bubble of action titles ("拷贝" for copy) shown above a rectangle of a view, in
// that view's window. It stays up until an item is tapped (the item's action runs, then the menu goes),
// a tap lands anywhere else in the window, hideMenu is called, or another menu is shown.
//
// Table views show it for a row held down when their delegate is also a TableViewMenuDelegate and
// offers a menu for the row. Main thread only; the action runs on it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/ui/Geometry.h"

namespace os::ui {

class View;
class TableView;
struct IndexPath;

// The standard edit actions a menu offers.
enum class EditAction { copy };

class MenuController {
 public:
  static MenuController& sharedMenuController();

  // Shows `actions` above `rect` (in `view`'s coordinates; below it when there is no room above);
  // `perform` runs with the chosen action. Nothing is shown without a window or without actions.
  void showMenu(View& view, const Rect& rect, std::vector<EditAction> actions,
                std::function<void(EditAction)> perform);
  void hideMenu();
  bool isMenuVisible() const;
  // The shown items' titles, in order; empty while hidden.
  std::vector<std::string> itemTitles() const;
  // The bubble's frame in window coordinates (empty while hidden).
  Rect menuFrame() const;
  // Chooses an item as a tap on it does; false when the menu is hidden or lacks the action.
  bool chooseAction(EditAction action);
  static std::string titleForAction(EditAction action);

  void reset();

 private:
  MenuController() = default;
  std::shared_ptr<View> overlay_, bubble_;
  std::vector<EditAction> actions_;
  std::function<void(EditAction)> perform_;
};

// What a table's delegate adds to offer the edit menu on its rows.
class TableViewMenuDelegate {
 public:
  virtual ~TableViewMenuDelegate() = default;
  virtual bool tableViewShouldShowMenuForRowAtIndexPath(TableView& t, const IndexPath& indexPath) = 0;
  virtual bool tableViewCanPerformAction(TableView& t, EditAction action, const IndexPath& indexPath) = 0;
  virtual void tableViewPerformAction(TableView& t, EditAction action, const IndexPath& indexPath) = 0;
};

// Shows the row's edit menu above it, as holding the row down does; false when the table's delegate
// offers none (or no action) for the row.
bool showMenuForRowAtIndexPath(TableView& table, const IndexPath& indexPath);

}  // namespace os::ui
