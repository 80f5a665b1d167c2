// The area picker: three dependent columns over a small table, the sheet's toolbar, the picked-area
// record; the sheet's picture in build/screens.
#include <gtest/gtest.h>

#include "os/foundation/KeyedArchive.h"
#include "os/foundation/RunLoop.h"
#include "os/ui/Screen.h"
#include "os/ui/Testing.h"
#include "os/ui/ViewController.h"
#include "os/ui/Window.h"
#include "shell/Business/Auth/NetPointSelect/DWKAddressPicker.h"
#include "shell/Business/Auth/NetPointSelect/DWKAddressPickerManager.h"
#include "tests/support/ui/Screens.h"

namespace {

using Table = DWKAddressDatabaseManager::AreaTable;
using Item = std::shared_ptr<DWKAddressPickerModel>;

// The order is code, name, parent code, as in the aggregate the table is made of.
DWKAddressInfoModel row(const char* code, const char* name, const char* parent) { return {code, name, parent}; }

// Zhejiang with Hangzhou (a catch-all district among its districts) and a city without districts;
// Jiangsu; the regions a picker may leave out.
Table fixtureTable() {
  Table t;
  // Only the first two provinces have entries in the city map. The other four are there for the
  // region filter.
  t.provinces = {row("330000", "浙江省", "1"), row("320000", "江苏省", "1"), row("810000", "香港特别行政区", "1"),
                 row("710000", "台湾省", "1"), row("820000", "澳门特别行政区", "1"), row("900000", "海外", "1")};
  t.cities["330000"] = {row("330100", "杭州市", "330000"), row("330900", "舟山市", "330000")};
  t.cities["320000"] = {row("320100", "南京市", "320000"), row("320500", "苏州市", "320000")};
  // Two names test the catch-all rule: "其它区" must be left out, while the longer "其它区域" must stay.
  // Dropping the former moves 余杭区 from index 2 to row 1.
  t.districts["330100"] = {row("330106", "西湖区", "330100"), row("330199", "其它区", "330100"),
                           row("330110", "余杭区", "330100"), row("330198", "其它区域", "330100")};
  // An empty list, as opposed to a missing key, gives a city that is known but has no districts.
  t.districts["330900"] = {};
  t.districts["320100"] = {row("320102", "玄武区", "320100"), row("320104", "秦淮区", "320100")};
  t.districts["320500"] = {row("320508", "姑苏区", "320500")};
  return t;
}

// Keeps the very items the manager hands over, in order of arrival, so tests can compare them by
// identity as well as by content.
class Recorder : public QZPickerViewManagerDelegate {
 public:
  void managerDidFinishSelectionWithaddressItem(DWKAddressPickerManager&, Item item) override { finished.push_back(item); }
  void managerDidChangeWithaddressItem(DWKAddressPickerManager&, Item item) override { changed.push_back(item); }
  void managerDidCancelWithaddressItem(DWKAddressPickerManager&, Item item) override { cancelled.push_back(item); }
  std::vector<Item> finished, changed, cancelled;
};

// Reads the titles from the wheel and not from the table, so the result shows what the manager's
// filters let through.
std::vector<std::string> column(DWKAddressPickerManager& m, long component) {
  auto wheel = m.qzPickerView()->pickerView();
  std::vector<std::string> out;
  for (long r = 0; r < wheel->numberOfRowsInComponent(component); ++r) out.push_back(wheel->titleForRow(r, component));
  return out;
}

// A missing value prints as "nil" and an empty one as nothing, which keeps the two apart: "nil/"
// means no code but an empty name.
std::string describe(const Item& i) {
  if (!i) return "(null)";
  auto t = [](const std::optional<std::string>& s) { return s.value_or("nil"); };
  return t(i->provinceCode) + "/" + t(i->provinceName) + " " + t(i->cityCode) + "/" + t(i->cityName) + " " +
         t(i->districtCode) + "/" + t(i->districtName);
}

// Puts an empty view controller in a window to give the sheet a host view, and collects the
// delegate calls in recorder_. The clock is manual, so the sheet's animations end only when a test
// advances the time.
class AreaPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::useManualClock(os::Date(1765600000.0));
    holder_ = std::make_shared<os::ui::ViewController>();
    window_ = os::ui::driver::show(holder_);
    host_ = holder_->view();
    host_->setBackgroundColor(os::ui::Color::rgb(0xEFEFF4));
  }
  void TearDown() override {
    window_.reset();
    holder_.reset();
    os::ui::driver::reset();
    os::RunLoop::main().reset();
  }

  // The table is a local, so the pointer passed to the manager is good only during that call. The
  // recorder is held by the fixture as well, so it lives as long as the test does.
  std::shared_ptr<DWKAddressPickerManager> make(bool noHKMCTW = false) {
    auto source = std::make_shared<DWKAddressPickerManagerDataSource>(std::string("选择地区"), host_);
    source->noHKMCTW = noHKMCTW;
    auto table = fixtureTable();
    auto m = DWKAddressPickerManager::managerWithDataSource(source, &table);
    m->setDelegate(recorder_);
    return m;
  }

  std::shared_ptr<os::ui::ViewController> holder_;
  std::shared_ptr<os::ui::Window> window_;
  std::shared_ptr<os::ui::View> host_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(AreaPickerTest, ANewManagerStartsAtTheDefaultAreaAndLeavesOutTheCatchAllDistrict) {
  auto m = make();
  EXPECT_EQ(m->qzPickerView()->superview(), host_);
  EXPECT_TRUE(m->qzPickerView()->isHidden());
  // The default district is 余杭区 although 西湖区 comes first in the list, so the start area is not
  // simply the first row of each column.
  EXPECT_EQ(describe(m->addressItem()), "330000/浙江省 330100/杭州市 330110/余杭区");
  EXPECT_EQ(m->addressItem()->fullAddressText(), "浙江省杭州市余杭区");
  EXPECT_EQ(m->addressItem(), m->addressItem());  // computed once, then kept
  EXPECT_EQ(column(*m, 1), (std::vector<std::string>{"杭州市", "舟山市"}));
  EXPECT_EQ(column(*m, 2), (std::vector<std::string>{"西湖区", "余杭区", "其它区域"}));
  auto wheel = m->qzPickerView()->pickerView();
  EXPECT_EQ(wheel->selectedRowInComponent(0), 0);
  // Row 1 is counted after the catch-all district has been left out; in the unfiltered table 余杭区
  // stands at index 2.
  EXPECT_EQ(wheel->selectedRowInComponent(2), 1);
}

TEST_F(AreaPickerTest, TheRegionFilterLeavesOutProvincesByTheBeginningOfTheirNames) {
  struct Case {
    bool noHKMCTW;
    std::vector<std::string> provinces;
  };
  // With the flag set, four of the six provinces go, 海外 among them, and the other two keep their
  // order.
  for (const auto& c : {Case{false, {"浙江省", "江苏省", "香港特别行政区", "台湾省", "澳门特别行政区", "海外"}},
                        Case{true, {"浙江省", "江苏省"}}}) {
    SCOPED_TRACE(c.noHKMCTW);
    auto m = make(c.noHKMCTW);
    EXPECT_EQ(column(*m, 0), c.provinces);
  }
}

TEST_F(AreaPickerTest, TurningTheColumnsReportsTheFirstRowsBelow) {
  auto m = make();
  // The item is computed and kept before the wheel moves. That lets the last check of this test
  // show that turning the wheel leaves it alone.
  m->addressItem();
  auto wheel = m->qzPickerView()->pickerView();
  // The arguments are the row and then the column, so this selects row 1 of the province column.
  os::ui::driver::pick(wheel, 1, 0);  // 江苏省
  ASSERT_FALSE(recorder_->changed.empty());
  // Only the last report is looked at, since one turn may lead to more than one.
  EXPECT_EQ(describe(recorder_->changed.back()), "320000/江苏省 320100/南京市 320102/玄武区");
  EXPECT_EQ(wheel->selectedRowInComponent(1), 0);
  // The district column stood at row 1 before the province changed, so row 0 shows that it was
  // really put back.
  EXPECT_EQ(wheel->selectedRowInComponent(2), 0);
  EXPECT_EQ(column(*m, 2), (std::vector<std::string>{"玄武区", "秦淮区"}));
  os::ui::driver::pick(wheel, 1, 1);  // 苏州市
  EXPECT_EQ(describe(recorder_->changed.back()), "320000/江苏省 320500/苏州市 320508/姑苏区");
  os::ui::driver::pick(wheel, 0, 0);  // 浙江省 → 杭州市
  os::ui::driver::pick(wheel, 1, 1);  // 舟山市: no districts
  // A city without districts must not keep the district picked before it: the code becomes nil and
  // the name empty.
  EXPECT_EQ(describe(recorder_->changed.back()), "330000/浙江省 330900/舟山市 nil/");
  // Moving the wheel does not store the item.
  EXPECT_EQ(describe(m->addressItem()), "330000/浙江省 330100/杭州市 330110/余杭区");
}

TEST_F(AreaPickerTest, FinishKeepsTheSelectionCancelPutsBackTheOneFromBeforeTheSheetShowed) {
  auto m = make();
  auto wheel = m->qzPickerView()->pickerView();
  m->showPickerView();
  // The clock moves by the full animation length, and the layout is then brought up to date, so
  // that the frame read below is the sheet's resting place at the bottom of the host.
  os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
  host_->layoutIfNeeded();
  EXPECT_FALSE(m->qzPickerView()->isHidden());
  EXPECT_DOUBLE_EQ(m->qzPickerView()->frame().maxY(), host_->bounds().maxY());
  os::ui::driver::pick(wheel, 1, 0);
  ASSERT_TRUE(os::ui::driver::tap(m->qzPickerView()->finishButton()));
  ASSERT_EQ(recorder_->finished.size(), 1u);
  EXPECT_EQ(describe(recorder_->finished[0]), "320000/江苏省 320100/南京市 320102/玄武区");
  // Finishing stores the same object that the delegate received, not an equal copy.
  EXPECT_EQ(m->addressItem(), recorder_->finished[0]);
  os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
  EXPECT_TRUE(m->qzPickerView()->isHidden());

  // Shown again: the wheel stands on the kept area; moved and cancelled, the kept area stays.
  m->showPickerView();
  os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
  host_->layoutIfNeeded();
  EXPECT_EQ(wheel->selectedRowInComponent(0), 1);
  // The wheel is moved to 舟山市, which has no districts, so a cancel that failed to put the codes
  // back would show up as a missing district code.
  os::ui::driver::pick(wheel, 0, 0);
  os::ui::driver::pick(wheel, 1, 1);
  ASSERT_TRUE(os::ui::driver::tap(m->qzPickerView()->cancelButton()));
  ASSERT_EQ(recorder_->cancelled.size(), 1u);
  EXPECT_EQ(describe(recorder_->cancelled[0]), "320000/江苏省 320100/南京市 320102/玄武区");
  EXPECT_EQ(m->currentDistrictCode(), "320102");
  EXPECT_EQ(m->addressItem(), recorder_->finished[0]);

  // A second cancel without a showing keeps the codes as they are.
  m->cancelPickerView(*m->qzPickerView());
  EXPECT_EQ(describe(recorder_->cancelled.back()), "320000/江苏省 320100/南京市 320102/玄武区");
}

TEST_F(AreaPickerTest, RowLookupsAndTheAreaText) {
  std::vector<DWKAddressInfoModel> rows{row("1", "一", "0")};
  EXPECT_EQ(DWKAddressPicker::stringValueForRow(0, rows), "一");
  // One past the end of a single-row list, a negative row and a row far outside it: the lookups
  // answer with null and an empty string instead of reading out of range.
  for (long r : {1L, -1L, 5L}) {
    EXPECT_EQ(DWKAddressPicker::itemOrNilAtRow(r, rows), nullptr);
    EXPECT_EQ(DWKAddressPicker::stringValueForRow(r, rows), "");
  }
  // The city has a code but no name. The address text is joined from names alone, so the city is
  // passed over without leaving a gap.
  DWKAddressPickerModel noCity("330000", "浙江省", "330100", std::nullopt, "330110", "余杭区");
  EXPECT_EQ(noCity.fullAddressText(), "浙江省余杭区");
  EXPECT_EQ(DWKAddressPickerModel().fullAddressText(), "");
  EXPECT_EQ(noCity.availableCode(), "330110");
  // availableCode() prefers the district code and falls back to the city code. A district name
  // without a code, as here, does not count.
  EXPECT_EQ(DWKAddressPickerModel("1", "a", "330100", "b", std::nullopt, "c").availableCode(), "330100");

  // Archived and read back, all six fields stay.
  auto item = std::make_shared<DWKAddressPickerModel>("330000", "浙江省", "330100", "杭州市", "330110", "余杭区");
  auto back = os::KeyedUnarchiver::unarchiveObjectAs<DWKAddressPickerModel>(os::KeyedArchiver::archivedData(*item));
  ASSERT_TRUE(back);
  // Reading back creates a new object, so the two are compared through their text, which covers
  // the codes and names of all three levels.
  EXPECT_EQ(describe(back), describe(item));
}

TEST_F(AreaPickerTest, TheSheetPicture) {
  auto m = make();
  m->showPickerView();
  // Without the advance and the layout the picture would be taken while the sheet is still on its
  // way in.
  os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
  host_->layoutIfNeeded();
  testsupport::saveScreen(*window_, "area_picker_sheet");
  EXPECT_TRUE(os::ui::driver::findByText(host_, "选择地区", false));
  EXPECT_TRUE(os::ui::driver::findByText(host_, "完成", false));
  EXPECT_TRUE(os::ui::driver::findByText(host_, "取消", false));
}

}  // namespace
