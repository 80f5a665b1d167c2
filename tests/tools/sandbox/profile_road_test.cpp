// The profile details page on the sandbox: rows from the signed-in profile, the masked mobile, payment
// account and ID card revealed once by a tap, and the payment row by the bind status.
#include <gtest/gtest.h>

#include "QZCProfile/PostmanInfo/QZPostmanInfoNewViewController.h"
#include "QZCUser/Manager/QZCSessionFacts.h"
#include "tests/tools/sandbox/GrabRoadFixture.h"
#include "tools/sandbox/Account.h"

namespace {

class ProfileRoadTest : public grabroad::GrabRoadTest {
 protected:
  void TearDown() override {
    page_.reset();
    GrabRoadTest::TearDown();
  }
  void showPage() {
    auto profile = QZCSessionFacts::sharedInstance().profile();
    ASSERT_TRUE(profile);
    profile->identityCard = "330106199001010001";
    profile->mirelleAccount = "courier1@pay.example";
    profile->company = "沙盒速递";
    delegate_ = std::make_shared<grabroad::TestAppDelegate>();
    os::ui::Application::sharedApplication().setDelegate(delegate_);
    auto root = std::make_shared<os::ui::ViewController>();
    navigation_ = std::make_shared<os::ui::NavigationController>(root);
    delegate_->window_ = os::ui::driver::show(navigation_);
    page_ = std::make_shared<QZPostmanInfoNewViewController>();
    navigation_->pushViewController(page_, false);
    ASSERT_TRUE(waitFor([&] { return !page_->isLoading() && !page_->dataSource().empty(); }));
    os::RunLoop::main().advance(0.2);
  }
  const QZPostmanInfoItem& item(long section, long row) const {
    return page_->dataSource()[static_cast<std::size_t>(section)][static_cast<std::size_t>(row)];
  }
  std::shared_ptr<QZPostmanInfoNewViewController> page_;
};

TEST_F(ProfileRoadTest, MaskedValuesAreRevealedOnceByATap) {
  showPage();
  EXPECT_EQ(item(0, 0).detail, "张三");
  EXPECT_EQ(item(0, 1).detail, "138****0001");
  EXPECT_EQ(item(0, 2).detail, "cou***@pay.example");
  EXPECT_EQ(item(0, 4).detail, "330***********0001");
  EXPECT_TRUE(item(0, 2).tall);  // signed in through the payment app
  testsupport::saveScreen(*delegate_->window_, "profile");
  for (long row : {1, 2, 4}) page_->tableViewDidSelectRowAtIndexPath(*page_->infoTableView(), os::ui::IndexPath::forRow(row, 0));
  EXPECT_EQ(item(0, 1).detail, "13800000001");
  EXPECT_EQ(item(0, 2).detail, "courier1@pay.example");
  EXPECT_EQ(item(0, 4).detail, "330106199001010001");
  testsupport::saveScreen(*delegate_->window_, "profile_revealed");
}

TEST_F(ProfileRoadTest, ABindFirstCourierGetsTheBindNote) {
  sandbox::setPaymentState(sandbox_->state(), "10001", {true, false, "", ""});
  showPage();
  EXPECT_EQ(item(0, 2).detail, "为了您的资金安全，绑定个人Mirello后方可提现");
  EXPECT_FALSE(item(0, 2).needToDesensitization);
}

TEST(ProfileMaskTest, MobilesAccountsAndCardsAreMasked) {
  EXPECT_EQ(QZPostmanInfoNewViewController::mobileDesensitization(std::string("13812345678")), "138****5678");
  EXPECT_EQ(QZPostmanInfoNewViewController::mobileDesensitization(std::string("1381234567")), "1381234567");
  EXPECT_EQ(QZPostmanInfoNewViewController::mobileDesensitization(std::string("23812345678")), "23812345678");
  EXPECT_EQ(QZPostmanInfoNewViewController::mirelleAccountDesensitization(std::string("ab@x.cn")), "ab***@x.cn");
  EXPECT_EQ(QZPostmanInfoNewViewController::mirelleAccountDesensitization(std::string("")), std::nullopt);
  EXPECT_EQ(QZPostmanInfoNewViewController::identityCardDesensitization(std::string("33010619900101000X")), "330***********000X");
}

}  // namespace
