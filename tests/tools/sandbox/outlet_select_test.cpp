// The outlet page of the manual verification against the sandbox: the outlets of the partner in the
// picker's district, another district chosen, a typed outlet, a failed query, the answer handed back.
#include <gtest/gtest.h>

#include <chrono>

#include "QZCUser/TRELLIS/QZCTrellisSessionManager.h"
#include "os/foundation/AppHome.h"
#include "os/foundation/Bundle.h"
#include "os/foundation/UserDefaults.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "shell/Business/Auth/NetPointSelect/DWKNetBranchSelectCell.h"
#include "shell/Business/Auth/NetPointSelect/DWKNetBranchSelectViewController.h"
#include "shell/Business/Auth/NetPointSelect/Manager/DWKAddressDatabaseManager.h"
#include "shell/UI/Base/DWKNavigationController.h"
#include "shell/Utils/Category/DWKHUD.h"
#include "tests/support/ui/Screens.h"
#include "tests/tools/sandbox/SandboxFixture.h"
#include "tests/support/net/WorkWait.h"

namespace {

// Drives the outlet page with taps and typing against the sandbox and compares what it shows with
// what the sandbox itself answers. Each test starts with open(), which pushes the page under a
// root page, waits for the first list and collects the completion block's answers in answers_.
// Whatever sends a new query is followed by settled(), because the table could still show the old
// list before that. The sandbox's log, filtered by kFacilityAPI, tells how many queries went out
// and how they ended.
constexpr const char* kFacilityAPI = "vendrel.pardo.app.facilitylist.get";

class OutletSelectTest : public sandboxtest::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    os::useManualClock(os::Date(now));
    os::ui::driver::reset();
    // The HUD feedback, the address database and the user defaults are reached through globals, so
    // without these resets the state of an earlier test would carry over into this one.
    dwk_HUDFeedback().reset();
    DWKAddressDatabaseManager::resetForTesting();
    os::UserDefaults::resetStandardUserDefaults();
  }
  // Drops the page first because its completion block holds a plain pointer to this fixture. The
  // base class is torn down last, the reverse of SetUp.
  void TearDown() override {
    page_.reset();
    nav_.reset();
    window_.reset();
    os::ui::driver::reset();
    DWKAddressDatabaseManager::resetForTesting();
    os::RunLoop::main().reset();
    SandboxTest::TearDown();
  }

  // The page under a root page, as the form pushes it; waits for its first list.
  void open(const std::string& partnerCode = sandboxPartner()) {
    auto root = std::make_shared<DWKViewController>();
    nav_ = std::make_shared<DWKNavigationController>(root);
    window_ = os::ui::driver::show(nav_);
    page_ = std::make_shared<DWKNetBranchSelectViewController>();
    // Partner and completion block are set before the push, so both are in place before the page
    // can appear and ask for its list.
    page_->setPartnerCode(partnerCode);
    page_->setCompletionBlock([this](const std::string& name, const std::optional<std::string>& code) {
      answers_.push_back({name, code.value_or("(nil)")});
    });
    nav_->pushViewController(page_, false);
    // No request in flight is also what settled() would see before the first one is sent, so the
    // page gets half a second to start it.
    os::ui::driver::advance(0.5);
    ASSERT_TRUE(settled());
  }

  static std::string sandboxPartner() { return "SBX-STD"; }

  // Every request answered and the loading HUD gone.
  bool settled() {
    bool done = testsupport::waitForWork([] { return QZCTrellisSessionManager::requestsInFlight() == 0; });
    os::ui::driver::advance(0.1);
    auto hud = getExistHUD(*page_->view());
    // A HUD may still be up after a failed query, showing a message, so a visible one only counts
    // as unsettled while it carries the loading text. The list must be present but may be empty.
    return done && page_->netBranchModelList().has_value() && (!hud || hud->isHidden() || !isLoading());
  }
  bool isLoading() { return os::ui::driver::findByText(page_->view(), loadingText()) != nullptr; }
  static std::string loadingText() { return os::Bundle::mainBundle().localizedString("common.loading"); }

  // Reads the names from the cells, not from the model, so it checks what is drawn. A row without
  // a cell still adds an entry, "(not visible)", so a comparison fails at that row instead of
  // working on a shorter list.
  std::vector<std::string> shownOutlets() {
    std::vector<std::string> out;
    auto table = page_->netBranchTableView();
    for (long r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = std::dynamic_pointer_cast<DWKNetBranchSelectCell>(table->cellForRowAtIndexPath({0, r}));
      out.push_back(cell ? cell->titleLabel()->text() : "(not visible)");
    }
    return out;
  }
  // Returns whole log lines in log order, so a test can read the outcome as well as the count.
  // Tests that count them do so before outletNames(), which asks the same API.
  std::vector<std::string> facilityQueries() {
    std::vector<std::string> out;
    for (const auto& line : logLines()) {
      if (line.find(kFacilityAPI) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // Taps the cell as a user would, so the row must be on screen. The ASSERT macros need a function
  // returning void.
  void pickRow(long row) {
    auto table = page_->netBranchTableView();
    auto cell = table->cellForRowAtIndexPath({0, row});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(os::ui::driver::tap(cell));
  }
  // Chooses a district in the picker: province, city and district rows, then "完成".
  void chooseArea(long province, long city, long district) {
    auto header = page_->areaLabel()->superview();
    ASSERT_TRUE(header);
    ASSERT_TRUE(os::ui::driver::tap(header));
    os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
    auto sheet = page_->pickerViewManager()->qzPickerView();
    ASSERT_FALSE(sheet->isHidden());
    auto wheel = sheet->pickerView();
    os::ui::driver::pick(wheel, province, 0);
    os::ui::driver::pick(wheel, city, 1);
    os::ui::driver::pick(wheel, district, 2);
    ASSERT_TRUE(os::ui::driver::tap(sheet->finishButton()));
    os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
    ASSERT_TRUE(settled());
  }

  // The outlet names the sandbox itself answers for the partner in a district.
  std::vector<std::string> outletNames(const std::string& partner, const std::string& district) {
    // Asks the sandbox directly, past the page, so expected names follow its data. A failure is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    auto reply = call("GET", kFacilityAPI, {{"partner_code", partner}, {"area_id", district}});
    EXPECT_TRUE(reply.ok) << district;
    std::vector<std::string> out;
    for (const auto& outlet : reply.data["xq_facility_list"]["xq_facility_info_dto"]) {
      out.push_back(os::stringValue(outlet["facility_name"]));
    }
    return out;
  }

  std::shared_ptr<DWKNavigationController> nav_;
  std::shared_ptr<os::ui::Window> window_;
  std::shared_ptr<DWKNetBranchSelectViewController> page_;
  // One pair for each call of the completion block: the outlet's name and the code, which the
  // tests expect to be the district's, such as 330110.
  std::vector<std::pair<std::string, std::string>> answers_;
};

TEST_F(OutletSelectTest, TheFirstListIsThePartnersOutletsInTheStartingDistrict) {
  open();
  auto queries = facilityQueries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_NE(queries[0].find(" ok "), std::string::npos) << queries[0];
  auto expected = outletNames(sandboxPartner(), "330110");
  // Two empty lists would compare equal and prove nothing, and expected[0] is read further down.
  ASSERT_FALSE(expected.empty()) << "the sandbox has no outlet of its partner in 330110";
  EXPECT_EQ(shownOutlets(), expected);
  EXPECT_EQ(page_->areaLabel()->text(), "浙江省杭州市余杭区");
  EXPECT_EQ(page_->title(), "选择网点");
  EXPECT_FALSE(page_->confirmButton()->isEnabled());
  EXPECT_TRUE(os::ui::driver::findByText(page_->view(), "输入其他网点名称"));
  testsupport::saveScreen(*window_, "outlet_select_list");

  pickRow(0);
  EXPECT_TRUE(page_->confirmButton()->isEnabled());
  EXPECT_FALSE(page_->inputNetBranch());
  testsupport::saveScreen(*window_, "outlet_select_picked");
  ASSERT_TRUE(os::ui::driver::tap(page_->confirmButton()));
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].first, expected[0]);
  EXPECT_EQ(answers_[0].second, "330110");
  // The answer is checked right after the tap; the page gets another second to leave the stack.
  os::ui::driver::advance(1);
  EXPECT_NE(nav_->topViewController(), page_);
}

TEST_F(OutletSelectTest, AnotherDistrictAsksAgainAndDropsAnOutletOfTheOldList) {
  open();
  pickRow(0);
  // Makes sure the button was on, so that finding it off later shows the choice was dropped.
  ASSERT_TRUE(page_->confirmButton()->isEnabled());
  // 浙江省 杭州市 西湖区
  auto header = page_->areaLabel()->superview();
  ASSERT_TRUE(header && os::ui::driver::tap(header));
  os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
  window_->layoutIfNeeded();
  testsupport::saveScreen(*window_, "outlet_select_area_picker");
  auto sheet = page_->pickerViewManager()->qzPickerView();
  // Row 2 of the third wheel. The province and city wheels stay where the picker opened, so only
  // the district changes, from 330110 to 330106.
  os::ui::driver::pick(sheet->pickerView(), 2, 2);
  ASSERT_TRUE(os::ui::driver::tap(sheet->finishButton()));
  os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
  ASSERT_TRUE(settled());
  EXPECT_EQ(facilityQueries().size(), 2u);
  EXPECT_EQ(page_->areaLabel()->text(), "浙江省杭州市西湖区");
  EXPECT_EQ(shownOutlets(), outletNames(sandboxPartner(), "330106"));
  EXPECT_FALSE(page_->netBranchModel().has_value());
  EXPECT_FALSE(page_->confirmButton()->isEnabled());
  testsupport::saveScreen(*window_, "outlet_select_other_district");
  // A district without outlets still passes the list comparison above; there is just no row to
  // pick.
  if (!shownOutlets().empty()) {
    pickRow(0);
    ASSERT_TRUE(os::ui::driver::tap(page_->confirmButton()));
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].first, shownOutlets().empty() ? "" : outletNames(sandboxPartner(), "330106")[0]);
    EXPECT_EQ(answers_[0].second, "330106");
  }
}

// A row is picked first, so the typed text has to win over it. The string of three spaces shows
// that the name is neither trimmed nor taken for an empty one.
TEST_F(OutletSelectTest, ATypedOutletIsTheAnswerAsTyped) {
  for (const std::string typed : {"城西临时网点", "   "}) {
    SCOPED_TRACE(typed);
    // Both strings run in one fixture, so the first answer must go or the count of 1 below would
    // fail.
    answers_.clear();
    open();
    pickRow(0);
    auto field = page_->netBranchTextField();
    ASSERT_TRUE(os::ui::driver::tap(field));
    EXPECT_TRUE(field->isFirstResponder());
    ASSERT_TRUE(os::ui::driver::typeText(field, typed));
    testsupport::saveScreen(*window_, typed == "   " ? "outlet_select_typing_spaces" : "outlet_select_typing");
    ASSERT_TRUE(os::ui::driver::pressReturn(field));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_TRUE(page_->inputNetBranch());
    EXPECT_DOUBLE_EQ(page_->netBranchTableView()->frame().origin.y, 0);
    ASSERT_TRUE(os::ui::driver::tap(page_->confirmButton()));
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].first, typed);
    EXPECT_EQ(answers_[0].second, "330110");
  }
}

// Unlike the three spaces of the test before, a field left with no text does not count as typed,
// and the picked row stays the answer.
TEST_F(OutletSelectTest, AnEditEndedEmptyKeepsThePickedOutlet) {
  open();
  pickRow(0);
  auto field = page_->netBranchTextField();
  ASSERT_TRUE(os::ui::driver::tap(field));
  ASSERT_TRUE(os::ui::driver::pressReturn(field));
  EXPECT_FALSE(page_->inputNetBranch());
  ASSERT_TRUE(os::ui::driver::tap(page_->confirmButton()));
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].first, outletNames(sandboxPartner(), "330110")[0]);
}

TEST_F(OutletSelectTest, AFailedQueryKeepsTheListShownBefore) {
  open();
  auto before = shownOutlets();
  // Set only once open() has its list, so the first query succeeds and the second is the one
  // dropped.
  sandbox_->state().setSetting("fault.drop-reply", kFacilityAPI);
  auto header = page_->areaLabel()->superview();
  ASSERT_TRUE(header && os::ui::driver::tap(header));
  os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
  auto sheet = page_->pickerViewManager()->qzPickerView();
  window_->layoutIfNeeded();
  os::ui::driver::pick(sheet->pickerView(), 2, 2);
  ASSERT_TRUE(os::ui::driver::tap(sheet->finishButton()));
  os::ui::driver::advance(DWKPickerView::kAnimationSeconds);
  ASSERT_TRUE(settled());
  auto queries = facilityQueries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_NE(queries[1].find("answer dropped"), std::string::npos) << queries[1];
  auto hud = getExistHUD(*page_->view());
  ASSERT_TRUE(hud);
  EXPECT_FALSE(hud->isHidden());
  // The HUD is up without the loading text, so it is showing something other than progress.
  EXPECT_FALSE(isLoading());
  testsupport::saveScreen(*window_, "outlet_select_query_failed");
  EXPECT_EQ(shownOutlets(), before);
}

}  // namespace
