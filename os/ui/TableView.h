#pragma once
// TableView: a vertical list of sections of rows, drawn by cells that the data source hands out.
// Only the rows within the visible part of the content (bounds at the content offset) have cells;
// cells scrolled out go back to a pool by reuse identifier and come back through
// dequeueReusableCellWithIdentifier.
//
// Heights come from the delegate (or rowHeight / sectionHeaderHeight / sectionFooterHeight) and are
// asked for every row when the data is (re)loaded. Plain tables show a section header or footer only
// where there is a title or a view; grouped tables keep their header and footer gaps. The table
// header view sits above the first section and the table footer view below the last; setting either
// again (also with a new height) re-lays the table.
//
//   table->setDataSource(screen);            // weak
//   table->setDelegate(screen);              // weak; also the scroll view delegate
//   table->registerClass<OrderCell>("OrderCell");
//   auto cell = table->dequeueReusableCellWithIdentifier("OrderCell", indexPath);
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/ui/IndexPath.h"
#include "os/ui/ScrollView.h"
#include "os/ui/TableViewCell.h"

namespace os::ui {

class TableView;

enum class TableViewStyle { plain, grouped };
enum class TableViewCellSeparatorStyle { none, singleLine, singleLineEtched };
enum class TableViewScrollPosition { none, top, middle, bottom };
enum class TableViewRowAnimation { fade, right, left, top, bottom, none, middle, automatic };

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual long tableViewNumberOfRowsInSection(TableView& t, long section) = 0;
  virtual TableViewCellRef tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& indexPath) = 0;
  virtual long numberOfSectionsInTableView(TableView& t) {
    (void)t;
    return 1;
  }
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView& t, long section) {
    (void)t;
    (void)section;
    return std::nullopt;
  }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView& t, long section) {
    (void)t;
    (void)section;
    return std::nullopt;
  }
};

// All optional. Heights: absent means the table's default.
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
    (void)t;
    (void)indexPath;
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForHeaderInSection(TableView& t, long section) {
    (void)t;
    (void)section;
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForFooterInSection(TableView& t, long section) {
    (void)t;
    (void)section;
    return std::nullopt;
  }
  virtual ViewRef tableViewViewForHeaderInSection(TableView& t, long section) {
    (void)t;
    (void)section;
    return nullptr;
  }
  virtual ViewRef tableViewViewForFooterInSection(TableView& t, long section) {
    (void)t;
    (void)section;
    return nullptr;
  }
  virtual void tableViewWillDisplayCell(TableView& t, TableViewCell& cell, const IndexPath& indexPath) {
    (void)t;
    (void)cell;
    (void)indexPath;
  }
  virtual void tableViewDidEndDisplayingCell(TableView& t, TableViewCell& cell, const IndexPath& indexPath) {
    (void)t;
    (void)cell;
    (void)indexPath;
  }
  virtual bool tableViewShouldHighlightRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
    (void)t;
    (void)indexPath;
    return true;
  }
  // The row to select instead (nullopt: select nothing).
  virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
    (void)t;
    return indexPath;
  }
  virtual void tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
    (void)t;
    (void)indexPath;
  }
  virtual void tableViewDidDeselectRowAtIndexPath(TableView& t, const IndexPath& indexPath) {
    (void)t;
    (void)indexPath;
  }
};

class TableView : public ScrollView {
 public:
  using CellFactory = std::function<TableViewCellRef(const std::string& reuseIdentifier)>;
  static constexpr double kDefaultRowHeight = 44;

  explicit TableView(TableViewStyle style = TableViewStyle::plain);
  TableView(const Rect& frame, TableViewStyle style);

  TableViewStyle style() const { return style_; }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<TableViewDataSource> d);
  std::shared_ptr<TableViewDelegate> delegate() const { return tableDelegate_.lock(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> d);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double h);
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double h);
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s);
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const Color& c);
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& e);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }

  ViewRef tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(ViewRef v);
  ViewRef tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(ViewRef v);
  ViewRef backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewRef v);

  // ---- Cells and reuse ----
  void registerCellFactory(const std::string& reuseIdentifier, CellFactory factory);
  template <class T>
  void registerClass(const std::string& reuseIdentifier) {
    registerCellFactory(reuseIdentifier, [](const std::string& id) {
      return std::make_shared<T>(TableViewCellStyle::defaultStyle, id);
    });
  }
  // A pooled cell (after prepareForReuse), else a new one of the registered class, else nullptr.
  TableViewCellRef dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
  // The same, for a row: a registered class is required (nullptr and a warning without one).
  TableViewCellRef dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier, const IndexPath& indexPath);
  // Cells waiting in the pool under the identifier (for tests and diagnostics).
  size_t reusableCellCount(const std::string& reuseIdentifier) const;

  // ---- Data ----
  void reloadData();
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths,
                              TableViewRowAnimation animation = TableViewRowAnimation::none);
  void reloadSections(const std::set<long>& sections, TableViewRowAnimation animation = TableViewRowAnimation::none);
  // Heights are asked again at endUpdates.
  void beginUpdates() {}
  void endUpdates();
  long numberOfSections();
  long numberOfRowsInSection(long section);

  // ---- Geometry and visibility ----
  Rect rectForSection(long section);
  Rect rectForHeaderInSection(long section);
  Rect rectForFooterInSection(long section);
  Rect rectForRowAtIndexPath(const IndexPath& indexPath);
  std::optional<IndexPath> indexPathForRowAtPoint(Point p);
  std::vector<IndexPath> indexPathsForRowsInRect(const Rect& r);
  // Rows whose rectangles meet the visible part of the content (bounds at the content offset).
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::vector<TableViewCellRef> visibleCells();
  // The visible cell of a row; nullptr when the row is not visible.
  TableViewCellRef cellForRowAtIndexPath(const IndexPath& indexPath);
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  ViewRef headerViewForSection(long section);
  ViewRef footerViewForSection(long section);
  void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

  // ---- Selection ----
  // From code: no delegate calls.
  void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                            TableViewScrollPosition position = TableViewScrollPosition::none);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const;

  // ---- Touches on cells (called by TableViewCell) ----
  void cellTouchDown(TableViewCell& cell);
  // A lifted touch (inside = true) selects the row as the user does: will-select, deselecting the
  // previous row (with did-deselect), did-select.
  void cellTouchUp(TableViewCell& cell, bool inside);

  void layoutSubviews() override;

 protected:
  void boundsDidChange(const Rect& oldBounds) override;
  void frameDidChange(const Rect& oldFrame) override;

 private:
  struct Section {
    double headerHeight = 0, footerHeight = 0;
    std::vector<double> rows;
    double top = 0;  // y of the header
    std::optional<std::string> headerTitle, footerTitle;
    double height() const;
  };
  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  double rowHeight_ = kDefaultRowHeight;
  double sectionHeaderHeight_, sectionFooterHeight_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::singleLine;
  Color separatorColor_ = Color::rgb(0xC8C7CC);
  EdgeInsets separatorInset_{0, 15, 0, 0};
  bool allowsSelection_ = true, allowsMultipleSelection_ = false;
  ViewRef tableHeaderView_, tableFooterView_, backgroundView_;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, std::vector<TableViewCellRef>> pool_;
  std::vector<Section> sections_;
  bool loaded_ = false;
  bool tiling_ = false;
  std::map<IndexPath, TableViewCellRef> visible_;
  std::map<long, ViewRef> headers_, footers_;
  std::set<IndexPath> selected_;
  std::optional<IndexPath> highlighted_;

  void ensureLoaded();
  void loadModel();
  void placeSections();
  void tile();
  void enqueue(const TableViewCellRef& cell);
  void updateContentSize();
  ViewRef makeHeaderFooter(long section, bool header);
  void reloadVisible(const std::function<bool(const IndexPath&)>& which);
  bool valid(const IndexPath& ip) const;
  double contentHeight() const;
};

using TableViewRef = std::shared_ptr<TableView>;

}  // namespace os::ui
