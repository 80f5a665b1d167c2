/*
 * Checks a TableView from both sides: which rows, rectangles and offsets it reports, and which
 * calls it makes to its data source and delegate. One object plays both roles; tests change its
 * public fields to shape the table, and it counts the cells asked for and logs selection and
 * dragging events in order. Layout and scrolling tests work on the bare table, while those that
 * tap or drag first show it in a window. Most expected numbers follow from rows 44 points high in
 * a table of 320 by 440. Where the fields change after the table has read them, a reload makes it
 * ask again.
 */
#include "os/ui/TableView.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Button.h"
#include "os/ui/Label.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

// Counts how often the table prepares this cell for another row. The base method runs first, so
// the cell's normal clean-up still takes place.
class CountingCell : public TableViewCell {
 public:
  using TableViewCell::TableViewCell;
  void prepareForReuse() override {
    TableViewCell::prepareForReuse();
    ++reuses;
  }
  int reuses = 0;
};

// A list of sections of rows; cells come from the pool under "row" or are made new.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  // One entry per section, holding its number of rows; the default is a single section of 100.
  std::vector<long> counts{100};
  std::map<IndexPath, double> heights;  // rows whose height is not the table's
  std::map<long, std::string> headerTitles;
  std::map<long, double> headerHeights;
  // Compared with the row number alone, so it refuses that row in whichever section it is tapped.
  std::optional<long> refuseSelectionOf;
  bool noHighlight = false;
  // The first counts each request for a cell, the second only those the pool could not meet; the
  // gap between them is the number of reused cells.
  int cellsAsked = 0, cellsMade = 0;
  std::vector<std::string> events;

  long numberOfSectionsInTableView(TableView&) override { return static_cast<long>(counts.size()); }
  // The section is used as an index without a range check, so it must be below the count returned
  // by numberOfSectionsInTableView.
  long tableViewNumberOfRowsInSection(TableView&, long s) override { return counts[static_cast<size_t>(s)]; }
  TableViewCellRef tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    ++cellsAsked;
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    if (!cell) {
      cell = std::make_shared<CountingCell>(TableViewCellStyle::defaultStyle, "row");
      ++cellsMade;
    }
    // Set for new and reused cells alike; without it a reused cell would keep the text of its
    // former row.
    cell->textLabel()->setText("row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    return cell;
  }
  std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, long s) override {
    if (auto it = headerTitles.find(s); it != headerTitles.end()) return it->second;
    return std::nullopt;
  }
  std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
    if (auto it = heights.find(ip); it != heights.end()) return it->second;
    // No value means the row has no height of its own, and the table then uses its standard one.
    return std::nullopt;
  }
  std::optional<double> tableViewHeightForHeaderInSection(TableView&, long s) override {
    if (auto it = headerHeights.find(s); it != headerHeights.end()) return it->second;
    return std::nullopt;
  }
  bool tableViewShouldHighlightRowAtIndexPath(TableView&, const IndexPath&) override { return !noHighlight; }
  std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    // Logged before the refusal is looked at, so a refused tap still leaves "willSelect" in the
    // list, with no "didSelect" after it.
    events.push_back("willSelect " + ip.description());
    if (refuseSelectionOf && ip.row == *refuseSelectionOf) return std::nullopt;
    return ip;
  }
  void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    events.push_back("didSelect " + ip.description());
  }
  void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
    events.push_back("didDeselect " + ip.description());
  }
  void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("willBeginDragging"); }
  void scrollViewDidEndDragging(ScrollView&, bool) override { events.push_back("didEndDragging"); }
};

// Drops the section, so rows with the same number in different sections look alike in the result.
std::vector<long> rowsOf(const std::vector<IndexPath>& ips) {
  std::vector<long> out;
  for (auto& ip : ips) out.push_back(ip.row);
  return out;
}

// Both ends are included: range(0, 9) gives ten rows. The result is empty when the end lies before
// the start.
std::vector<long> range(long from, long to) {
  std::vector<long> out;
  for (long i = from; i <= to; ++i) out.push_back(i);
  return out;
}

class TableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    // The driver's state outlives a single test, so it is cleared here as well as in TearDown.
    uit::reset();
    rows = std::make_shared<Rows>();
    table = std::make_shared<TableView>(Rect(0, 0, 320, 440), TableViewStyle::plain);
    table->setDataSource(rows);
    table->setDelegate(rows);
  }
  void TearDown() override {
    uit::reset();
    os::RunLoop::main().reset();
  }
  // Shows the table as the whole screen of a controller in a window.
  std::shared_ptr<Window> showTable() {
    // The controller is kept in the fixture, while the window is handed to the caller, and the
    // tests hold it in a local variable for as long as they touch the table.
    screen = std::make_shared<ViewController>();
    screen->view()->addSubview(table);
    return uit::show(screen);
  }
  std::shared_ptr<Rows> rows;
  std::shared_ptr<TableView> table;
  std::shared_ptr<ViewController> screen;
};

}  // namespace

TEST_F(TableViewTest, VisibleRowsFollowTheBoundsAtTheContentOffset) {
  struct Case {
    double offset;
    std::vector<long> rows;
  };
  // 44-point rows in a 440-point table: ten rows fit; a row counts while any of it shows.
  for (const Case& c : {Case{0, range(0, 9)}, Case{22, range(0, 10)}, Case{440, range(10, 19)},
                        Case{4400 - 440, range(90, 99)}, Case{-50, range(0, 8)}}) {
    // Offset 22 shows y 22 to 462: row 0 is half visible and row 10, which starts at 440, is
    // included. Offset -50 shows y -50 to 390, and row 8, from 352 to 396, is the last to reach
    // into it.
    table->setContentOffset({0, c.offset});
    EXPECT_EQ(rowsOf(table->indexPathsForVisibleRows()), c.rows) << "offset " << c.offset;
    auto cells = table->visibleCells();
    // Stops the test on a mismatch, because the lines below read the first cell and would have
    // none if the list were empty.
    ASSERT_EQ(cells.size(), c.rows.size());
    EXPECT_EQ(table->indexPathForCell(*cells.front())->row, c.rows.front());
    // Cell frames are in content coordinates, so they equal the row's rectangle whatever the
    // offset is.
    EXPECT_EQ(cells.front()->frame(), table->rectForRowAtIndexPath({0, c.rows.front()}));
  }
  EXPECT_EQ(table->contentSize(), (Size{320, 4400}));
  EXPECT_NE(table->cellForRowAtIndexPath({0, 0}), nullptr);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 95}), nullptr);  // scrolled out
}

TEST_F(TableViewTest, CellsScrolledOutAreReusedForTheRowsScrolledIn) {
  table->layoutIfNeeded();
  EXPECT_EQ(rows->cellsMade, 10);
  // A step of 11 is a quarter of a row, so no row is jumped over. Between row boundaries eleven
  // rows show at once, which is why one cell beyond the first ten is needed. The last step lands
  // exactly on 3960.
  for (double y = 0; y <= 4400 - 440; y += 11) table->setContentOffset({0, y});
  // Every row was asked for once, and at most one extra cell was ever needed.
  EXPECT_EQ(rows->cellsAsked, 100);
  EXPECT_EQ(rows->cellsMade, 11);
  auto cells = table->visibleCells();
  int reused = 0;
  for (auto& c : cells) reused += std::static_pointer_cast<CountingCell>(c)->reuses;
  EXPECT_GT(reused, 0);
  // Each cell made is either on screen or in the pool: at offset 3960 ten are visible and one
  // waits, so none was lost on the way.
  EXPECT_EQ(table->reusableCellCount("row") + cells.size(), 11u);
  // The label sits in the cell's content view, so its parent's parent is the cell itself.
  EXPECT_EQ(std::static_pointer_cast<Label>(uit::findByText(table, "row 0.95"))->superview()->superview(),
            table->cellForRowAtIndexPath({0, 95}));
}

TEST_F(TableViewTest, HeightsHeadersAndTableHeaderAndFooterViewsPlaceTheRows) {
  rows->counts = {2, 3};
  rows->heights = {{{0, 1}, 98}, {{1, 0}, 10}};
  rows->headerTitles = {{1, "已处理订单"}};
  rows->headerHeights = {{0, 40}};
  // Only the height of 230 matters here: the width of 1 is replaced by the table's 320, as the
  // frame check after the layout shows.
  auto header = std::make_shared<View>(Rect(0, 0, 1, 230));
  auto footer = std::make_shared<View>(Rect(0, 0, 1, 5));
  table->setTableHeaderView(header);
  table->setTableFooterView(footer);
  // The table takes its counts, heights and titles from the data source and delegate, so it is
  // made to ask again after they were changed.
  table->reloadData();
  // 230 header view | section 0: header 40, rows 44 + 98 | section 1: header 22 (titled), rows 10 + 44 + 44 | 5:
  // section 1 starts at 412, its third row at 488, the footer view at 532.
  EXPECT_EQ(table->rectForHeaderInSection(0), Rect(0, 230, 320, 40));
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), Rect(0, 314, 320, 98));
  EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 412, 320, 22));
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 2}), Rect(0, 488, 320, 44));
  EXPECT_EQ(table->contentSize().height, 537);
  // The rectangles above are computed from the row data alone; the frames of the header and footer
  // views are checked only after this layout.
  table->layoutIfNeeded();
  EXPECT_EQ(header->frame(), Rect(0, 0, 320, 230));
  EXPECT_EQ(footer->frame(), Rect(0, 532, 320, 5));
  ASSERT_NE(table->headerViewForSection(1), nullptr);
  EXPECT_NE(uit::findByText(table->headerViewForSection(1), "已处理订单"), nullptr);

  // Setting the header view again with a new height moves everything below it.
  header->setFrame(Rect(0, 0, 320, 247));
  // The view grew from 230 to 247, so everything below moves by 17: the first row from 270 to 287
  // and the content height from 537 to 554.
  table->setTableHeaderView(header);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), Rect(0, 287, 320, 44));
  EXPECT_EQ(table->contentSize().height, 554);

  // The first row now covers y 287 to 331, so 300 falls in it. At y 100 there is only the table's
  // header view, which belongs to no row.
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 300}), (IndexPath{0, 0}));
  EXPECT_FALSE(table->indexPathForRowAtPoint({10, 100}).has_value());
}

TEST_F(TableViewTest, GroupedTablesKeepTheirSectionGaps) {
  auto grouped = std::make_shared<TableView>(Rect(0, 0, 320, 440), TableViewStyle::grouped);
  rows->counts = {1, 1};
  // Only the data source is set, so no delegate supplies heights and the gaps checked below are
  // the table's own.
  grouped->setDataSource(rows);
  EXPECT_EQ(grouped->rectForRowAtIndexPath({0, 0}).y(), 18);
  // Each section has 18 points above and 18 below its rows. The second row thus starts after the
  // first gap, the 44-point row, the gap that closes section 0 and the one that opens section 1,
  // at 98.
  EXPECT_EQ(grouped->rectForRowAtIndexPath({1, 0}).y(), 18 + 44 + 18 + 18);
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).y(), 44);  // plain: no gaps without titles
}

TEST_F(TableViewTest, TappingRowsSelectsThemAsTheUserDoes) {
  auto window = showTable();
  ASSERT_TRUE(uit::tap(table->cellForRowAtIndexPath({0, 2})));
  EXPECT_EQ(rows->events, (std::vector<std::string>{"willSelect {0, 2}", "didSelect {0, 2}"}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
  rows->events.clear();
  uit::tap(table->cellForRowAtIndexPath({0, 4}));
  // The new row is asked about first, then the old one is reported deselected, and only then is
  // the new one reported selected. A refusal can therefore leave the old selection untouched.
  EXPECT_EQ(rows->events, (std::vector<std::string>{"willSelect {0, 4}", "didDeselect {0, 2}", "didSelect {0, 4}"}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 4}));
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isSelected());

  // From code: no delegate calls.
  rows->events.clear();
  table->deselectRowAtIndexPath({0, 4}, false);
  // Leaves row 1 selected as the starting point of the cases below, each of which must end with it
  // still selected.
  table->selectRowAtIndexPath(IndexPath{0, 1}, false);
  EXPECT_TRUE(rows->events.empty());
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));

  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::vector<std::string> events;
  };
  // A refusal comes after the delegate was asked and so leaves one event. Without highlighting, or
  // with selection off, the tap stops earlier and the delegate is not even asked.
  for (const Case& c : {Case{"will-select refuses", [&] { rows->refuseSelectionOf = 6; }, {"willSelect {0, 6}"}},
                        Case{"no highlight", [&] { rows->noHighlight = true; }, {}},
                        Case{"selection off", [&] { table->setAllowsSelection(false); }, {}}}) {
    // The settings live on objects shared by all cases, so they are put back before each one;
    // otherwise the first refusal would still be in force in the next.
    rows->refuseSelectionOf.reset();
    rows->noHighlight = false;
    table->setAllowsSelection(true);
    c.setUp();
    rows->events.clear();
    uit::tap(table->cellForRowAtIndexPath({0, 6}));
    EXPECT_EQ(rows->events, c.events) << c.name;
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1})) << c.name;
  }
}

TEST_F(TableViewTest, AControlInACellTakesTheTapInsteadOfTheRow) {
  class ButtonRows : public Rows {
   public:
    int pressed = 0;
    TableViewCellRef tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
      auto cell = Rows::tableViewCellForRowAtIndexPath(t, ip);
      // A reused cell already carries its button, so one is added only where none is found;
      // otherwise buttons would pile up as cells are reused.
      if (!uit::find<Button>(cell)) {
        auto b = std::make_shared<Button>(Rect(240, 0, 80, 44));
        // The action holds a plain pointer to this data source, so it must still exist whenever
        // one of the buttons is tapped.
        b->addTarget(
            this, [this](Control&) { ++pressed; }, ControlEvent::touchUpInside);
        cell->contentView()->addSubview(b);
      }
      return cell;
    }
  };
  auto buttons = std::make_shared<ButtonRows>();
  table->setDataSource(buttons);
  table->setDelegate(buttons);
  auto window = showTable();
  auto cell = table->cellForRowAtIndexPath({0, 3});
  ASSERT_TRUE(uit::tap(uit::find<Button>(cell)));
  EXPECT_EQ(buttons->pressed, 1);
  // The button took the whole tap: not even "willSelect" was logged for the row beneath it.
  EXPECT_TRUE(buttons->events.empty());
}

TEST_F(TableViewTest, ReloadsAskTheDataSourceAgain) {
  table->layoutIfNeeded();
  auto kept = table->cellForRowAtIndexPath({0, 1});
  auto reloaded = table->cellForRowAtIndexPath({0, 2});
  int asked = rows->cellsAsked;
  table->reloadRowsAtIndexPaths({{0, 2}});
  // Just the named row is asked for again, and the neighbouring row keeps the very same cell
  // object.
  EXPECT_EQ(rows->cellsAsked, asked + 1);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), kept);

  // Gives the reload below a selection to clear, and row 1 still exists after the change to three
  // rows.
  table->selectRowAtIndexPath(IndexPath{0, 1}, false);
  rows->counts = {3};
  table->reloadData();
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
  EXPECT_EQ(rowsOf(table->indexPathsForVisibleRows()), range(0, 2));
  EXPECT_EQ(table->visibleCells().size(), 3u);
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value());  // a reload clears the selection

  rows->counts = {3, 2};
  // Section 1 is new to the table, which still knew only one. Reloading it picks up the new number
  // of sections too, and all 3 + 2 rows fit on screen.
  table->reloadSections({1});
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->visibleCells().size(), 5u);
}

TEST_F(TableViewTest, ScrollToRowPutsTheRowWhereAskedWithinTheContent) {
  struct Case {
    long row;
    TableViewScrollPosition position;
    double offset;
  };
  // Row 50 starts at 50 x 44 = 2200, which is the offset for top. Middle takes off half the free
  // height, (440 - 44) / 2 = 198, and bottom all of it, 396. Row 99 would need 4356 but is held at
  // the largest offset, 3960; row 1 at the bottom would need -352 and is held at 0.
  for (const Case& c : {Case{50, TableViewScrollPosition::top, 2200}, Case{50, TableViewScrollPosition::middle, 2002},
                        Case{50, TableViewScrollPosition::bottom, 1804}, Case{99, TableViewScrollPosition::top, 3960},
                        Case{1, TableViewScrollPosition::bottom, 0}}) {
    table->scrollToRowAtIndexPath({0, c.row}, c.position, false);
    EXPECT_EQ(table->contentOffset().y, c.offset) << c.row;
    EXPECT_NE(table->cellForRowAtIndexPath({0, c.row}), nullptr);
  }
  table->setContentOffset({0, 0});
  table->scrollToRowAtIndexPath({0, 30}, TableViewScrollPosition::none, false);  // just into view
  // From offset 0 the row lies below the visible part, so the table moves only until its lower
  // edge, 31 x 44 = 1364, meets the bottom of the view, at 924.
  EXPECT_EQ(table->contentOffset().y, 31 * 44 - 440);
}

TEST_F(TableViewTest, RegisteredClassesMakeCellsForDequeue) {
  // The form without an index path only looks in the pool, and nothing has been put there yet.
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("order"), nullptr);
  table->registerClass<CountingCell>("order");
  // With an index path, an empty pool makes the table build a cell of the class registered under
  // that identifier. An identifier never registered still gives null, as the last check shows.
  auto cell = table->dequeueReusableCellWithIdentifier("order", {0, 0});
  ASSERT_NE(std::dynamic_pointer_cast<CountingCell>(cell), nullptr);
  EXPECT_EQ(cell->reuseIdentifier(), "order");
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("other", {0, 0}), nullptr);
}

TEST_F(TableViewTest, DraggingScrollsTheTableAndTellsTheDelegate) {
  auto window = showTable();
  uit::drag(table, {0, -200});
  EXPECT_EQ(table->contentOffset().y, 200);
  EXPECT_EQ(rows->events, (std::vector<std::string>{"willBeginDragging", "didEndDragging"}));
  // The view now covers y 200 to 640. Row 4 spans 176 to 220 and is the first still showing; row
  // 14 starts at 616 and has just come in.
  EXPECT_EQ(rowsOf(table->indexPathsForVisibleRows()).front(), 4);
  EXPECT_NE(table->cellForRowAtIndexPath({0, 14}), nullptr);
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value());  // the drag selected nothing
}

TEST_F(TableViewTest, CellStylesLayOutTheirLabels) {
  struct Case {
    TableViewCellStyle style;
    bool hasDetail;
  };
  for (const Case& c : {Case{TableViewCellStyle::defaultStyle, false}, Case{TableViewCellStyle::value1, true},
                        Case{TableViewCellStyle::subtitle, true}}) {
    auto cell = std::make_shared<TableViewCell>(c.style, "x");
    cell->setFrame(Rect(0, 0, 320, 60));
    cell->textLabel()->setText("标题");
    // The default style has no detail label and returns null for it, so the text below is set only
    // for the styles that have one.
    EXPECT_EQ(cell->detailTextLabel() != nullptr, c.hasDetail);
    if (c.hasDetail) cell->detailTextLabel()->setText("详情");
    cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
    cell->layoutIfNeeded();
    // The disclosure indicator takes 33 points from the right of the cell, leaving the content
    // view 287 wide.
    EXPECT_EQ(cell->contentView()->frame().width(), 320 - 33);
    EXPECT_EQ(cell->textLabel()->frame().x(), 15);
    if (c.style == TableViewCellStyle::value1) {
      // The value1 style ends its detail label 15 points before the content view's right edge, at
      // 272, matching the 15 points left of the title.
      EXPECT_EQ(cell->detailTextLabel()->frame().maxX(), 320 - 33 - 15);
      EXPECT_EQ(cell->detailTextLabel()->textAlignment(), TextAlignment::right);
    }
    if (c.style == TableViewCellStyle::subtitle) {
      EXPECT_GE(cell->detailTextLabel()->frame().y(), cell->textLabel()->frame().maxY());
    }
  }
}

TEST_F(TableViewTest, SeparatorsFollowTheTableUnlessACellHasItsOwnInset) {
  rows->counts = {3};
  table->setSeparatorInset({0, 60, 0, 0});
  table->layoutIfNeeded();
  // The cell must exist before it can be given its own inset, hence the layout above. An inset of
  // 0 still counts as the cell's own: the next change of the table's inset passes it by, while the
  // other two visible cells go from 60 to 70.
  table->cellForRowAtIndexPath({0, 1})->setSeparatorInset({0, 0, 0, 0});
  table->setSeparatorInset({0, 70, 0, 0});
  std::vector<double> insets;
  for (auto& c : table->visibleCells()) {
    EXPECT_TRUE(c->isSeparatorShown());
    insets.push_back(c->separatorInset().left);
  }
  EXPECT_EQ(insets, (std::vector<double>{70, 0, 70}));
  table->setSeparatorStyle(TableViewCellSeparatorStyle::none);
  // Switching the style off reaches the cells already on screen, including the one with its own
  // inset.
  for (auto& c : table->visibleCells()) EXPECT_FALSE(c->isSeparatorShown());
}
