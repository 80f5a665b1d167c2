// The penalty page on the sandbox: current records under their total with the cached freeze notice,
// history in grey, the placeholder row, the empty state, and the rules page per environment.
#include <gtest/gtest.h>

#include "QZCProfile/Punishment/QZPunishDetailViewController.h"
#include "QZCUser/Manager/QZCCache.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tools/sandbox/Account.h"
#include "os/ui/Application.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "tests/support/ui/Screens.h"

namespace {

class PenaltyRoadTest : public grabroad::GrabRoadTest {
 protected:
  void TearDown() override {
    page_.reset();
    GrabRoadTest::TearDown();
  }
  void showPage() {
    delegate_ = std::make_shared<grabroad::TestAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    auto root = std::make_shared<os::ui::ViewController>();
    navigation_ = std::make_shared<os::ui::NavigationController>(root);
    delegate_->window_ = os::ui::driver::show(navigation_);
    page_ = std::make_shared<QZPunishDetailViewController>();
    navigation_->pushViewController(page_, false);
    ASSERT_TRUE(waitFor([&] { return !page_->isLoading() && QZCTrellisSessionManager::requestsInFlight() == 0; }));
    os::RunLoop::main().advance(0.2);
  }
  // The header's lines from the top.
  std::string headerText(long section, std::size_t index) {
    auto header = page_->tableViewViewForHeaderInSection(*page_->punishTableView(), section);
    auto labels = os::ui::driver::findAll<os::ui::Label>(header);
    std::sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return a->frame().minY() < b->frame().minY(); });
    return labels.size() > index ? labels[index]->text() : "";
  }
  std::shared_ptr<QZPunishDetailViewController> page_;
};

TEST_F(PenaltyRoadTest, OnlyHistoryShowsThePlaceholderAndTheGreyHistory) {
  showPage();
  EXPECT_TRUE(page_->noDeductPointView()->isHidden());
  EXPECT_TRUE(page_->currentScoreArray().empty());
  EXPECT_EQ(page_->historyScoreArray().size(), 2u);
  EXPECT_EQ(page_->punishTableView()->numberOfRowsInSection(0), 1);
  EXPECT_EQ(headerText(0, 0), "当前：合计0分");
  EXPECT_EQ(headerText(1, 0), "历史");
  // Dates are the Shanghai day of the handling time, as the date tool writes it.
  auto ms = std::stoll(testsupport::run("sqlite3 -cmd '.timeout 10000' " + (dir_ / "sandbox.db").string() +
                                        " \"SELECT handled FROM penalties WHERE qz_user_id = '10001' ORDER BY handled DESC LIMIT 1\""));
  std::string day = testsupport::run("TZ=Asia/Shanghai date -d @" + std::to_string(ms / 1000) + " +%F");
  day.pop_back();
  EXPECT_EQ(page_->historyScoreArray()[0]->handleDate, day);
  testsupport::saveScreen(*delegate_->window_, "penalties_history_only");
}

TEST_F(PenaltyRoadTest, CurrentRecordsShowTheTotalAndTheFreezeNotice) {
  sandbox::addPenalty(sandbox_->state(), "10001", {0, "SBXORDER7", "虚假揽收", 6, sandbox::nowMillis(), true});
  sandbox::addPenalty(sandbox_->state(), "10001", {0, "SBXORDER8", "超时未上门取件", 3, sandbox::nowMillis() - 1000, true});
  sandbox_->state().setSetting("standing.10001", R"({"handle_status":2,"frezee_date":"2026-12-30"})");
  showPage();
  ASSERT_EQ(page_->currentScoreArray().size(), 2u);
  EXPECT_EQ(page_->totalScore(), 9);
  EXPECT_EQ(headerText(0, 0), "当前：合计9分");
  EXPECT_EQ(headerText(0, 1), "2026-12-30前无违规，将解除冻结");
  auto cell = std::dynamic_pointer_cast<QZMyPunishmentTableviewCell>(
      page_->punishTableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->scoreLabel()->text(), "-6分");
  EXPECT_EQ(cell->orderNumberLabel()->text(), "运单号：SBXORDER7");
  testsupport::saveScreen(*delegate_->window_, "penalties_filled");
}

TEST_F(PenaltyRoadTest, NoRecordShowsTheEmptyState) {
  // Through the sandbox's own connection: a second process could find the database busy and leave
  // the records in place.
  {
    auto lock = sandbox_->state().lock();
    ASSERT_TRUE(sandbox_->state().database().exec("DELETE FROM penalties"));
  }
  showPage();
  EXPECT_FALSE(page_->noDeductPointView()->isHidden());
  testsupport::saveScreen(*delegate_->window_, "penalties_empty");
}

// The records' answer is lost: the failure shows, and the page claims neither a total of 0 nor the
// "no deduction" placeholder while the courier has current deductions.
TEST_F(PenaltyRoadTest, AFailedReadingShowsNoTotalAndNoPlaceholder) {
  sandbox::addPenalty(sandbox_->state(), "10001", {0, "SBXORDER7", "虚假揽收", 6, sandbox::nowMillis(), true});
  sandbox_->state().setSetting("fault.drop-reply", "vendrel.pardo.postman.handlelog");
  showPage();
  os::RunLoop::main().drain();
  testsupport::saveScreen(*delegate_->window_, "penalties_reading_failed");
  EXPECT_TRUE(os::ui::driver::findByText(delegate_->window_, "网络连接中断")) << os::ui::driver::dump(*delegate_->window_);
  EXPECT_FALSE(os::ui::driver::findByText(delegate_->window_, QZPunishDetailViewController::kPlaceholder));
  EXPECT_FALSE(os::ui::driver::findByText(delegate_->window_, "当前：合计0分"));
  EXPECT_TRUE(page_->noDeductPointView()->isHidden());
}

TEST(PenaltyRulesTest, RulesPagesAreHttpsPerEnvironment) {
  EXPECT_EQ(QZPunishDetailViewController::rulePageAddress(0)->rfind("https://", 0), 0u);
  EXPECT_NE(QZPunishDetailViewController::rulePageAddress(0)->find("courier-pub.html"), std::string::npos);
  EXPECT_NE(QZPunishDetailViewController::rulePageAddress(2)->find("publishment.html"), std::string::npos);
  EXPECT_FALSE(QZPunishDetailViewController::rulePageAddress(3));
}

}  // namespace
