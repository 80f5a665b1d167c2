// A list of thirty subtitle-style rows: the detail line sits below the title line, both as tall as
// the lines the text engine draws; the picture is compared with tests/fixtures/ui/subtitle_cells.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Label.h"
#include "os/ui/Snapshot.h"
#include "os/ui/TableView.h"
#include "os/ui/TextLayout.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"
#include "tests/os/ui/ImageCompare.h"
#include "tests/support/TestSupport.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

// Supplies rows whose two lines both carry the row number, so each can be told apart in the
// picture. The letters gjpqy reach below the baseline, where a label that is too short would cut
// them.
class SubtitleRows : public TableViewDataSource {
 public:
  long tableViewNumberOfRowsInSection(TableView&, long) override { return 30; }
  TableViewCellRef tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("subtitle");
    // The pool may have no cell to give. Both texts are set after this line for new and reused
    // cells alike, so nothing of a former row remains.
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::subtitle, "subtitle");
    cell->textLabel()->setText("订单 " + std::to_string(ip.row + 1) + " · Waybill SF" + std::to_string(1000 + ip.row));
    cell->detailTextLabel()->setText("杭州市西湖区文三路 " + std::to_string(ip.row + 1) + " 号 gjpqy");
    return cell;
  }
};

class SubtitleCellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
  }
  void TearDown() override {
    uit::reset();
    os::RunLoop::main().reset();
  }
};

}  // namespace

TEST_F(SubtitleCellsTest, DetailLineSitsBelowTheTitleLineAsDrawn) {
  auto rows = std::make_shared<SubtitleRows>();
  // The table is as tall as thirty rows of 44 points, so all of them are visible at once and one
  // picture holds the whole list.
  auto table = std::make_shared<TableView>(Rect(0, 0, 375, 30 * 44), TableViewStyle::plain);
  table->setDataSource(rows);
  auto screen = std::make_shared<ViewController>();
  screen->view()->setFrame(Rect(0, 0, 375, 30 * 44));
  screen->view()->addSubview(table);
  auto window = uit::show(screen);
  // Cells are created by the layout pass, so it has to run before the visible ones are counted.
  table->layoutIfNeeded();
  ASSERT_EQ(table->visibleCells().size(), 30u);

  for (const auto& cell : table->visibleCells()) {
    auto title = cell->textLabel();
    auto detail = cell->detailTextLabel();
    SCOPED_TRACE(title->text());
    // Each label is at least as tall as the line the text engine lays out for its text.
    EXPECT_GE(title->frame().height(), std::floor(lineSize(title->text(), title->font()).height));
    EXPECT_GE(detail->frame().height(), std::floor(lineSize(detail->text(), detail->font()).height));
    EXPECT_GE(detail->frame().y(), title->frame().maxY());
    EXPECT_LE(detail->frame().maxY(), cell->contentView()->bounds().height());
  }

  std::string png = snapshot(*table, 1);
  ASSERT_FALSE(png.empty());
  auto out = testsupport::writeScreen("subtitle_cells", png);
  auto reference = Image::withContentsOfFile(testsupport::fixture("ui/subtitle_cells.png"));
  ASSERT_TRUE(reference) << "no reference picture; this run's picture is at " << out;
  auto mine = Image::withData(png, 1);
  ASSERT_TRUE(mine);
  // The share comes first here and the worst difference second. At 375 x 1320 = 495000 pixels,
  // fewer than 990 may differ by more than 24.
  auto [share, worst] = uitest::difference(*mine, *reference, 24);
  EXPECT_LT(share, 0.002) << "largest channel difference " << worst << "; this run's picture is at " << out;
}
