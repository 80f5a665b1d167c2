// The general pasteboard (memory store, a connected store) and the edit menu of table rows: shown for a
// row held down when the delegate offers it, closed by a choice or a tap elsewhere.
#include <gtest/gtest.h>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Label.h"
#include "os/ui/MenuController.h"
#include "os/ui/Pasteboard.h"
#include "os/ui/TableView.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"
#include "tests/support/ui/Screens.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

// One object answers for the rows and for the menu. The fixture sets it only as data source and
// delegate, and the menu questions reach it through that.
class MenuRows : public TableViewDataSource, public TableViewDelegate, public TableViewMenuDelegate {
 public:
  long tableViewNumberOfRowsInSection(TableView&, long) override { return 10; }
  TableViewCellRef tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::defaultStyle, "row");
    // Set on every call, because a reused cell still shows the text of its former row.
    cell->textLabel()->setText(text(ip));
    return cell;
  }
  // The first of two gates: this one decides whether a row may have a menu, the next which actions
  // go in it. Copy appears only if both agree, so row 3 has no menu even while copying is offered.
  bool tableViewShouldShowMenuForRowAtIndexPath(TableView&, const IndexPath& ip) override { return ip.row != menuless; }
  bool tableViewCanPerformAction(TableView&, EditAction action, const IndexPath&) override {
    return offerCopy && action == EditAction::copy;
  }
  void tableViewPerformAction(TableView&, EditAction action, const IndexPath& ip) override {
    // The delegate itself writes the pasteboard; the menu only passes on the choice.
    if (action == EditAction::copy) Pasteboard::generalPasteboard().setString(text(ip));
    performed.push_back(ip.row);
  }
  static std::string text(const IndexPath& ip) { return "第" + std::to_string(ip.row) + "行"; }
  long menuless = 3;
  bool offerCopy = true;
  std::vector<long> performed;
};

// A pasteboard store that tells an absent text from an empty one and counts writes, so that a
// doubled write would show.
class RecordingStore : public PasteboardStore {
 public:
  std::optional<std::string> text() override { return held; }
  void setText(const std::string& t) override { held = t; ++writes; }
  std::optional<std::string> held;
  int writes = 0;
};

class EditMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
    // The pasteboard and the menu are shared by the whole program, so both are reset before and
    // after each test; the change count of 0 checked further down relies on it.
    Pasteboard::generalPasteboard().reset();
    MenuController::sharedMenuController().reset();
    rows = std::make_shared<MenuRows>();
    table = std::make_shared<TableView>(Rect(0, 0, 375, 600), TableViewStyle::plain);
    table->setDataSource(rows);
    table->setDelegate(rows);
    screen = std::make_shared<ViewController>();
    screen->view()->addSubview(table);
    window = uit::show(screen);
    // Lays the rows out before a finger comes down on them.
    table->layoutIfNeeded();
  }
  void TearDown() override {
    MenuController::sharedMenuController().reset();
    Pasteboard::generalPasteboard().reset();
    uit::reset();
    os::RunLoop::main().reset();
  }
  // Holds a finger on the row for `seconds`, then lifts it.
  void hold(long row, double seconds) {
    Rect r = table->rectForRowAtIndexPath(IndexPath::forRow(row, 0));
    // The row's rectangle is in table coordinates, while the touch is given in those of the
    // window.
    Point p = table->convertPointToView({r.midX(), r.midY()}, nullptr);
    auto touch = uit::touchDown(window, p);
    // The finger stays down while the clock moves, which lets the hold be recognised before the
    // touch ends.
    os::RunLoop::main().advance(seconds);
    touch.end();
  }
  std::shared_ptr<MenuRows> rows;
  std::shared_ptr<TableView> table;
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<Window> window;
};

}  // namespace

TEST(PasteboardTest, HoldsTheLastTextAndCountsChangesInTheStoreItIsGiven) {
  auto& board = Pasteboard::generalPasteboard();
  board.reset();
  EXPECT_EQ(board.string(), std::nullopt);
  board.setString("138****0001");
  board.setString("");
  // An empty text counts as text and as a change: two calls, the second with "", give a count of
  // 2.
  EXPECT_EQ(board.string(), "");
  EXPECT_EQ(board.changeCount(), 2);
  auto store = std::make_shared<RecordingStore>();
  store->held = "from another program";
  board.setStore(store);
  // The text is read from the connected store, although the board never wrote it.
  EXPECT_EQ(board.string(), "from another program");
  board.setString("13800000001");
  EXPECT_EQ(store->held, "13800000001");
  EXPECT_EQ(store->writes, 1);
  board.setStore(nullptr);
  // Taking the store away leaves the board empty; neither the store's text nor the earlier one
  // comes back.
  EXPECT_EQ(board.string(), std::nullopt);
  board.reset();
}

TEST_F(EditMenuTest, ARowHeldDownShowsCopyAndTheChoiceCopiesThatRow) {
  auto& menu = MenuController::sharedMenuController();
  hold(2, 0.3);  // too short
  EXPECT_FALSE(menu.isMenuVisible());
  // The menu needs a hold longer than 0.3 and no longer than 0.6 seconds.
  hold(2, 0.6);
  ASSERT_TRUE(menu.isMenuVisible());
  EXPECT_EQ(menu.itemTitles(), std::vector<std::string>{"拷贝"});
  // Above the row, inside the window.
  Rect row = table->convertRectToView(table->rectForRowAtIndexPath(IndexPath::forRow(2, 0)), nullptr);
  EXPECT_LE(menu.menuFrame().maxY(), row.minY());
  EXPECT_GE(menu.menuFrame().minX(), 0);
  testsupport::saveScreen(*window, "edit_menu_row");
  auto copy = uit::findByText(window, "拷贝");
  ASSERT_TRUE(copy);
  ASSERT_TRUE(uit::tap(copy));
  EXPECT_FALSE(menu.isMenuVisible());
  // The text names the row, so this shows that the choice was applied to the row held down and not
  // to another.
  EXPECT_EQ(Pasteboard::generalPasteboard().string(), "第2行");
  EXPECT_EQ(rows->performed, std::vector<long>{2});
}

TEST_F(EditMenuTest, NoMenuWhereTheDelegateOffersNoneAndATapElsewhereClosesIt) {
  auto& menu = MenuController::sharedMenuController();
  hold(3, 0.6);
  EXPECT_FALSE(menu.isMenuVisible());
  rows->offerCopy = false;
  // Row 1 passes the row gate, so the refusal comes from there being no action to offer.
  EXPECT_FALSE(os::ui::showMenuForRowAtIndexPath(*table, IndexPath::forRow(1, 0)));
  rows->offerCopy = true;
  ASSERT_TRUE(os::ui::showMenuForRowAtIndexPath(*table, IndexPath::forRow(0, 0)));
  // The first row has no room above it: the menu goes below.
  Rect row = table->convertRectToView(table->rectForRowAtIndexPath(IndexPath::forRow(0, 0)), nullptr);
  EXPECT_GE(menu.menuFrame().minY(), row.maxY());
  // This point lies on the table but outside the menu: the tap closes the menu without performing
  // an action.
  uit::tap(window, Point{300, 500});
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_TRUE(rows->performed.empty());
  // With the menu closed a choice is refused, and the change count of 0 shows that nothing was
  // copied.
  EXPECT_FALSE(menu.chooseAction(EditAction::copy));
  EXPECT_EQ(Pasteboard::generalPasteboard().changeCount(), 0);
}
