/*
 * Checks when a picker asks for its row counts, which selections its delegate hears of, and how a
 * drag turns into a row. One object serves as data source and delegate: its current province
 * decides the rows of the second column, and a user's pick in the first column changes it and
 * reloads the second. The picker keeps the counts of its last load, so data and picker agree again
 * only after a reload.
 */
#include "os/ui/PickerView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/foundation/Clock.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Label.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"

using namespace os::ui;
namespace uit = os::ui::driver;

namespace {

// Provinces and their cities: the second column follows the first, as the area picker's does.
class Areas : public PickerViewDataSource, public PickerViewDelegate {
 public:
  std::vector<std::string> provinces{"浙江", "江苏", "上海"};
  // Runs parallel to provinces, by index. The empty last entry gives a column without rows.
  std::vector<std::vector<std::string>> cities{{"杭州", "宁波", "温州"}, {"南京", "苏州"}, {}};
  long province = 0;
  // Selections are noted as component:row, so "0:1" is row 1 of the first column.
  std::vector<std::string> asked, selected;

  long numberOfComponentsInPickerView(PickerView&) override { return 2; }
  long pickerViewNumberOfRowsInComponent(PickerView&, long c) override {
    asked.push_back("rows " + std::to_string(c));
    return c == 0 ? static_cast<long>(provinces.size())
                  : static_cast<long>(cities[static_cast<size_t>(province)].size());
  }
  std::optional<std::string> pickerViewTitleForRow(PickerView&, long row, long c) override {
    if (c == 0) return provinces[static_cast<size_t>(row)];
    return cities[static_cast<size_t>(province)][static_cast<size_t>(row)];
  }
  void pickerViewDidSelectRow(PickerView& p, long row, long c) override {
    selected.push_back(std::to_string(c) + ":" + std::to_string(row));
    if (c == 0) {
      // The province must change before the reload, because the reload calls back for the row
      // count, which is looked up by province. The old city row may not exist in the new list,
      // hence the return to row 0.
      province = row;
      p.reloadComponent(1);
      p.selectRow(0, 1, true);
    }
  }
};

class PickerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock();
    uit::reset();
    areas = std::make_shared<Areas>();
    picker = std::make_shared<PickerView>();
    picker->setDataSource(areas);
    picker->setDelegate(areas);
  }
  void TearDown() override {
    uit::reset();
    os::RunLoop::main().reset();
  }
  std::shared_ptr<Areas> areas;
  std::shared_ptr<PickerView> picker;
};

}  // namespace

TEST_F(PickerViewTest, RowCountsAreAskedWhenComponentsLoad) {
  // Attaching the data source and delegate asks for nothing; the first query loads both columns.
  EXPECT_TRUE(areas->asked.empty());
  EXPECT_EQ(picker->numberOfComponents(), 2);
  EXPECT_EQ(areas->asked, (std::vector<std::string>{"rows 0", "rows 1"}));
  EXPECT_EQ(picker->numberOfRowsInComponent(1), 3);
  areas->province = 1;
  EXPECT_EQ(picker->numberOfRowsInComponent(1), 3);  // as of the last load
  areas->asked.clear();
  picker->reloadComponent(1);
  EXPECT_EQ(areas->asked, (std::vector<std::string>{"rows 1"}));
  EXPECT_EQ(picker->numberOfRowsInComponent(1), 2);
}

TEST_F(PickerViewTest, SelectionFromCodeIsSilentAndTheUsersIsHeard) {
  picker->selectRow(2, 1, false);
  EXPECT_EQ(picker->selectedRowInComponent(1), 2);
  // Only the picker's selection moves here. The delegate is not called, so the province stays 0.
  picker->selectRow(9, 0, true);  // beyond the rows: the last one
  EXPECT_EQ(picker->selectedRowInComponent(0), 2);
  EXPECT_TRUE(areas->selected.empty());
  picker->selectRow(0, 0, false);

  uit::pick(picker, 1, 0);
  // The handler's own selectRow on the second column is silent too, so one pick leaves one entry.
  EXPECT_EQ(areas->selected, (std::vector<std::string>{"0:1"}));
  EXPECT_EQ(picker->selectedRowInComponent(0), 1);
  EXPECT_EQ(picker->selectedRowInComponent(1), 0);
  EXPECT_EQ(picker->titleForRow(1, 1), "苏州");

  uit::pick(picker, 2, 0);  // a province without cities
  EXPECT_EQ(picker->numberOfRowsInComponent(1), 0);
  // An empty column and a column that does not exist both report -1.
  EXPECT_EQ(picker->selectedRowInComponent(1), -1);
  EXPECT_EQ(picker->selectedRowInComponent(5), -1);
}

TEST_F(PickerViewTest, DraggingAColumnTurnsItsWheel) {
  auto screen = std::make_shared<ViewController>();
  // The wheel spans 451 to 667, so its middle is at 559 and the swipe below starts on the selected
  // row.
  picker->setFrame(Rect(0, 667 - 216, 375, 216));
  screen->view()->addSubview(picker);
  auto window = uit::show(screen);
  // The selected rows sit in the middle of the wheel with their titles.
  auto label = std::dynamic_pointer_cast<Label>(uit::findByText(picker, "浙江"));
  ASSERT_NE(label, nullptr);
  EXPECT_DOUBLE_EQ(label->frame().midY(), 108);
  // Two rows up on the left column.
  uit::swipe(window, {90, 560}, {90, 560 - 2 * PickerView::kDefaultRowHeight});
  // Dragging up by two row heights goes from row 0 to row 2 and reports only the final row, not
  // row 1 on the way.
  EXPECT_EQ(areas->selected, (std::vector<std::string>{"0:2"}));
  EXPECT_EQ(picker->selectedRowInComponent(0), 2);
}
