// The order detail page, loaded through the detail API of the test gateway and built from the order:
// the sections and their rows for each pay state and judgement, the pick-up duration to the minute, the
// penalties, the waybill lines, the cancelled notice, the call and the way back.
#include <gtest/gtest.h>

#include "QZCTakingOrder/CollectOrder/Service/QZCCollectOrderService.h"
#include "QZCTakingOrder/Home/QZCTakingOrderViewController.h"
#include "QZCTakingOrder/OrderDetail/QZOrderDetailViewController.h"
#include "os/ui/Application.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"
#include "os/ui/Testing.h"
#include "os/ui/Window.h"
#include "tests/src/QZCTakingOrder/TakingOrderFixture.h"
#include "tests/support/ui/Screens.h"

using os::Value;

namespace {

// Drives the order detail page end to end: a JSON order is registered as the test gateway's reply,
// the page is pushed onto a navigation stack, and its request and reply are run through the main
// loop before the views are inspected. The expectations compare label texts, section frames,
// opened URLs or the controller left on top of the stack. Each load replaces the window, stack and
// page held by the fixture, so one test can go through a table of orders. The gateway's replies
// and the application's list of opened URLs outlast a load within a test.
constexpr const char* kDetailAPI = QZCCollectOrderService::kOrderDetailAPI;

// The baseline is a paid order with a positive judgement, a reward, both times and a waybill, so a
// test states only what differs. Overrides work on top-level keys and replace the whole value:
// passing a "sender" would drop the name, phone and address given here, so a test that changes one
// sender field edits the returned value instead.
Value orderJSON(Value extra = Value::object()) {
  Value o = {{"order_id", "7000001"},
             {"order_status", 40},
             {"pay_state", 1},
             {"real_price", 12},
             {"added_price", 3},
             {"reward", 5.5},
             {"show_reward", true},
             {"validate_status_code", "2"},
             {"apply_order_time", "2026-12-13 09:05:59"},
             {"take_package_time", "2026-12-13 09:47:01"},
             {"package_cp_name", "沙盒速递"},
             {"package_mail_no", "YT1234567890123"},
             {"package_type", "数码产品"},
             {"time_type_tag_desc", "1小时内上门"},
             {"sender",
              {{"name", "赵先生"}, {"phone", "13900000001"}, {"prov_name", "浙江省"}, {"city_name", "杭州市"},
               {"area_name", "拱墅区"}, {"address", "湖墅南路88号"}, {"korvcom_tiny_phone_no", "17000000001"},
               {"tiny_phone_no_valid", true}}},
             {"receiver",
              {{"name", "钱女士"}, {"phone", "13700000002"}, {"prov_name", "上海市"}, {"city_name", "上海市"},
               {"area_name", "浦东新区"}, {"address", "世纪大道100号"}}}};
  // A null in `extra` is stored as an explicit null, not as a missing key. A test that needs the
  // key absent has to erase it from the result.
  for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
  return o;
}

class OrderDetailPage : public takingordertest::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    // The driver and the application are shared by the whole process, so both are reset before and
    // after each test; otherwise windows and opened URLs would carry over into the next one.
    os::ui::driver::reset();
    os::ui::Application::sharedApplication().reset();
  }
  void TearDown() override {
    // The fixture lets go of the window, the stack and the page before the shared driver is reset
    // and before the base class takes the gateway down.
    window_.reset();
    nav_.reset();
    page_.reset();
    os::ui::driver::reset();
    os::ui::Application::sharedApplication().reset();
    GatewayTest::TearDown();
  }
  // The page for the order, shown over `below` (a plain root when empty), loaded.
  void open(const Value& order, std::vector<os::ui::ViewControllerRef> below = {}, bool popToRoot = false) {
    // Penalties are not read from the order itself: the reply carries them beside "order_info",
    // under "punish_list". For convenience a test puts them in the order as "punishments" and they
    // are copied to that place here; an order without the key gives an empty list.
    gateway_.succeed(kDetailAPI, {{"order_info", order}, {"punish_list", {{"punish_action_dto", order.value("punishments", Value::array())}}}});
    // `below` is taken by value so that a default root can be added. Its first entry becomes the
    // root and the others are pushed in order, the last one ending directly under the page.
    if (below.empty()) below.push_back(std::make_shared<QZInternalBaseViewController>());
    nav_ = std::make_shared<os::ui::NavigationController>(below.front());
    for (size_t i = 1; i < below.size(); ++i) nav_->pushViewController(below[i], false);
    window_ = os::ui::driver::show(nav_);
    page_ = std::make_shared<QZOrderDetailViewController>();
    // The order id and the way-back flag are set before the push, because showing the page is what
    // sends the detail request; no call here asks for the load.
    page_->setOrderId(order.value("order_id", std::string()));
    page_->setNeedPopToRootViewController(popToRoot);
    nav_->pushViewController(page_, false);
    os::RunLoop::main().advance(1);
    // A failed ASSERT returns from this helper only, not from the test that called it, and needs
    // the helper to return void. The advance that follows gives the page time to build its
    // sections from the reply.
    ASSERT_TRUE(takingordertest::waitForGatewayReplies());
    os::RunLoop::main().advance(1);
  }
  // The texts of a section's labels, top to bottom.
  static std::vector<std::string> texts(const os::ui::ViewRef& root) {
    // Labels are collected depth first, a view before its subviews and those in the order they
    // were added, so the list follows the view tree and not the coordinates. Empty and hidden
    // labels are left out, but a label inside a hidden container still counts. A section that was
    // not built gives an empty list.
    std::vector<std::string> out;
    std::function<void(const os::ui::ViewRef&)> walk = [&](const os::ui::ViewRef& v) {
      if (auto l = std::dynamic_pointer_cast<os::ui::Label>(v); l && !l->text().empty() && !l->isHidden()) out.push_back(l->text());
      for (const auto& s : v->subviews()) walk(s);
    };
    if (root) walk(root);
    return out;
  }
  // The whole label text must match; a label that merely contains the text does not count.
  static bool has(const std::vector<std::string>& all, const std::string& text) {
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  std::shared_ptr<os::ui::Window> window_;
  std::shared_ptr<os::ui::NavigationController> nav_;
  std::shared_ptr<QZOrderDetailViewController> page_;
};

TEST_F(OrderDetailPage, AFinishedOrderShowsEverySectionInOrder) {
  Value order = orderJSON({{"punishments", {{{"action_type_info", "超时取件"}, {"action_score", "2"}}}}});
  open(order);
  EXPECT_EQ(gateway_.last(kDetailAPI)->value("order_id", std::string()), "7000001");
  ASSERT_TRUE(page_->headView());
  EXPECT_TRUE(has(texts(page_->headView()), "赵先生"));
  // With judgement "2" the reward counts towards the total: 12 + 3 + 5.5 = 20.50. The rows below
  // it must add up to the heading.
  auto earnings = texts(page_->earningsView());
  EXPECT_EQ(earnings, (std::vector<std::string>{"收益详情", "20.50元", "寄件费", "12.00元", "用户加价", "3.00元", "取件奖励",
                                                "5.50Pobmi"}));
  auto take = texts(page_->takeTimeView());
  // Seconds are dropped from both times before subtracting: 09:05:59 to 09:47:01 is 41 minutes and
  // 2 seconds, but the page shows 09:47 - 09:05 = 42, which agrees with the two times printed
  // under it.
  EXPECT_EQ(take, (std::vector<std::string>{"取件耗时", "42 分钟", "抢单时间", "2026-12-13 09:05", "取件时间", "2026-12-13 09:47"}));
  auto punish = texts(page_->punishmentView());
  EXPECT_TRUE(has(punish, "超时取件"));
  EXPECT_TRUE(has(punish, "扣2分"));
  EXPECT_TRUE(os::ui::driver::findByText(page_->punishmentView(), "了解处罚规则"));
  auto mail = texts(page_->mailNoView());
  EXPECT_TRUE(has(mail, "订单编号:7000001"));
  EXPECT_TRUE(has(mail, "沙盒速递:YT1234567890123"));
  // The sections follow one another; the addresses close the page.
  EXPECT_EQ(page_->earningsView()->frame().y(), 70);
  // Each section must start exactly where the one before it ends, so a change in one section's
  // height moves the rest down without gaps or overlaps.
  EXPECT_EQ(page_->takeTimeView()->frame().y(), page_->earningsView()->frame().maxY());
  EXPECT_EQ(page_->punishmentView()->frame().y(), page_->takeTimeView()->frame().maxY());
  EXPECT_EQ(page_->mailNoView()->frame().y(), page_->punishmentView()->frame().maxY());
  auto address = texts(page_->addressInfoView());
  EXPECT_TRUE(has(address, "浙江省杭州市拱墅区湖墅南路88号"));
  EXPECT_TRUE(has(address, "上海市上海市浦东新区世纪大道100号"));
  EXPECT_TRUE(has(address, "数码产品"));
  EXPECT_TRUE(has(address, "1小时内上门"));
  EXPECT_EQ(page_->scrollView()->contentSize().height, page_->addressInfoView()->frame().maxY());
  testsupport::saveScreen(*window_, "order_detail_page");
  // The head starts under the bar.
  EXPECT_EQ(page_->scrollView()->contentInset().top, 64);
  // 667 is taken as the visible height: for a content height of 1000 the offset would be 333,
  // which puts the last row at the lower edge of the picture.
  page_->scrollView()->setContentOffset({0, page_->scrollView()->contentSize().height - 667}, false);
  testsupport::saveScreen(*window_, "order_detail_page_bottom");
}

TEST_F(OrderDetailPage, EarningsFollowPayStateAndJudgement) {
  // `expected` is the full list of texts, so an extra row fails as well as a missing one.
  // Judgements "1" and "0" keep the reward out of the total, 12 + 3 = 15.00, and differ in the
  // reward's text. A zero reward shows "此单无奖励" under the order's own label when "have_reward" is
  // false, and no row when it is true. Pay state 0 replaces the amounts with a hint, 2 shows them
  // without a total, and 3 leaves only the heading.
  struct Case {
    Value extra;
    std::vector<std::string> expected;
  } cases[] = {
      {{{"validate_status_code", "1"}}, {"收益详情", "15.00元", "寄件费", "12.00元", "用户加价", "3.00元", "取件奖励", "5.50Pobmi(判定中)"}},
      {{{"validate_status_code", "0"}}, {"收益详情", "15.00元", "寄件费", "12.00元", "用户加价", "3.00元", "取件奖励", "0.00Pobmi(无效订单)"}},
      {{{"validate_status_code", nullptr}}, {"收益详情", "15.00元", "寄件费", "12.00元", "用户加价", "3.00元", "取件奖励", "0.00Pobmi(无效订单)"}},
      {{{"added_price", 0}, {"show_reward", false}}, {"收益详情", "12.00元", "寄件费", "12.00元"}},
      {{{"reward", 0}, {"have_reward", false}, {"reward_desc", "奖励"}}, {"收益详情", "15.00元", "寄件费", "12.00元", "用户加价", "3.00元", "奖励", "此单无奖励"}},
      {{{"reward", 0}, {"have_reward", true}}, {"收益详情", "15.00元", "寄件费", "12.00元", "用户加价", "3.00元"}},
      {{{"pay_state", 0}}, {"收益详情", "用户尚未支付", "您可以电话联系用户确认付费"}},
      {{{"pay_state", 2}, {"show_reward", false}}, {"收益详情", "用户已现金支付", "寄件费", "12.00元", "用户加价", "3.00元"}},
      {{{"pay_state", 3}}, {"收益详情"}},
      // Money in double: no cent is lost on a large amount.
      {{{"real_price", 1234567.89}, {"added_price", 0}, {"show_reward", false}}, {"收益详情", "1234567.89元", "寄件费", "1234567.89元"}},
  };
  for (const auto& c : cases) {
    Value order = orderJSON(c.extra);
    // A null judgement in the table stands for a reply without the key. The page must then read it
    // as an invalid order, just as it does "0".
    if (c.extra.contains("validate_status_code") && c.extra["validate_status_code"].is_null()) order.erase("validate_status_code");
    open(order);
    EXPECT_EQ(texts(page_->earningsView()), c.expected) << c.extra.dump();
  }
}

// Two seconds across a minute boundary count as 1 minute, since 09:06 - 09:05 = 1. The form
// changes at 60 minutes: 59 gives "59 分钟", 60 gives "1小时 0分钟". The pair over midnight shows that
// the dates take part: 23:30 to 01:45 is 2 hours 15 minutes.
TEST_F(OrderDetailPage, TheDurationCountsWholeMinutesAndMissingTimesDropTheirRows) {
  struct Case {
    const char* grab;
    const char* take;
    std::vector<std::string> expected;
  } cases[] = {
      {"2026-12-13 09:05:59", "2026-12-13 09:06:01", {"取件耗时", "1 分钟", "抢单时间", "2026-12-13 09:05", "取件时间", "2026-12-13 09:06"}},
      {"2026-12-13 09:00:00", "2026-12-13 10:00:00", {"取件耗时", "1小时 0分钟", "抢单时间", "2026-12-13 09:00", "取件时间", "2026-12-13 10:00"}},
      {"2026-12-13 09:00:00", "2026-12-13 09:59:00", {"取件耗时", "59 分钟", "抢单时间", "2026-12-13 09:00", "取件时间", "2026-12-13 09:59"}},
      {"2026-12-12 23:30:00", "2026-12-13 01:45:00", {"取件耗时", "2小时 15分钟", "抢单时间", "2026-12-12 23:30", "取件时间", "2026-12-13 01:45"}},
      {"2026-12-13 09:00:00", nullptr, {"取件耗时", "抢单时间", "2026-12-13 09:00"}},
  };
  for (const auto& c : cases) {
    Value order = orderJSON({{"apply_order_time", c.grab}});
    // A null `take` removes the baseline's pick-up time, so the heading stays without a duration
    // and the pick-up row disappears.
    if (c.take) order["take_package_time"] = c.take;
    else order.erase("take_package_time");
    open(order);
    EXPECT_EQ(texts(page_->takeTimeView()), c.expected) << c.grab;
  }
  // No penalties: no penalty section, the waybill section follows the take time.
  EXPECT_FALSE(page_->punishmentView());
  // These checks look at the page left by the last case of the loop, the order without a pick-up
  // time; the shorter section must still be followed directly by the waybill.
  EXPECT_EQ(page_->mailNoView()->frame().y(), page_->takeTimeView()->frame().maxY());
  // A missing company and number.
  open(orderJSON({{"package_cp_name", ""}, {"package_mail_no", nullptr}}));
  // The match is exact, so nothing may follow the colon when the number is null.
  EXPECT_TRUE(has(texts(page_->mailNoView()), "快递公司未知:"));
}

// The service's grab and pick-up times shown as it wrote them, with the minutes between them, on a
// phone set to another zone: 02:30 of 2026-03-08 does not exist in New York (its clocks jump from 02:00
// to 03:00), so read in the phone's zone the grab time was lost and the duration with it.
TEST_F(OrderDetailPage, APhoneInAnotherZoneShowsTheServicesTimesAndTheMinutesBetween) {
  const std::vector<std::string> expected = {"取件耗时", "40 分钟", "抢单时间", "2026-03-08 02:30", "取件时间", "2026-03-08 03:10"};
  // New York covers the skipped hour. In Urumqi and UTC 02:30 exists, so these two check that the
  // digits are not shifted by the phone's offset.
  for (const char* zone : {"America/New_York", "Asia/Urumqi", "UTC"}) {
    ASSERT_TRUE(os::setDeviceTimeZone(zone)) << zone;
    open(orderJSON({{"apply_order_time", "2026-03-08 02:30:00"}, {"take_package_time", "2026-03-08 03:10:00"}}));
    EXPECT_EQ(texts(page_->takeTimeView()), expected) << zone;
  }
}

TEST_F(OrderDetailPage, ACancelledOrderShowsTheSenderAndTheNoticeOnly) {
  open(orderJSON({{"order_status", -1}}));
  ASSERT_TRUE(page_->cancelView());
  EXPECT_FALSE(page_->earningsView());
  EXPECT_FALSE(page_->mailNoView());
  // The content is only the 70-point head and the 300-point notice, with no room left for the
  // sections that were not built.
  EXPECT_EQ(page_->scrollView()->contentSize().height, 70 + 300);
  testsupport::saveScreen(*window_, "order_detail_cancelled");
}

// While the privacy number is valid, the call goes to "korvcom_tiny_phone_no" and not to the
// sender's own 13900000001. The list of opened URLs keeps growing during the test, so each part
// compares it with a count taken just before the call.
TEST_F(OrderDetailPage, CallingTheSenderGoesThroughThePrivacyNumberOrExplainsWhyNot) {
  open(orderJSON());
  auto& app = os::ui::Application::sharedApplication();
  size_t before = app.openedURLs().size();
  page_->headView()->freeCallClicked();
  ASSERT_EQ(app.openedURLs().size(), before + 1);
  EXPECT_EQ(app.openedURLs().back(), "tel://17000000001");
  // Without a valid privacy number: the grey phone, and a warning instead of a call.
  Value order = orderJSON();
  order["sender"]["tiny_phone_no_valid"] = false;
  open(order);
  EXPECT_EQ(page_->headView()->phoneButton.lock()->imageForState(os::ui::ControlState::normal)->name(), "phone_grey");
  before = app.openedURLs().size();
  page_->headView()->freeCallClicked();
  os::RunLoop::main().advance(1);
  EXPECT_EQ(app.openedURLs().size(), before);
  EXPECT_TRUE(os::ui::driver::findByText(window_, "不能拨打消费者电话了"));
}

// The two ways of calling differ in the number and in the route: the phone's own dialler opens the
// sender's real number at once, while the free call first asks the gateway and opens a prompt only
// on success.
TEST_F(OrderDetailPage, TheSheetOffersTheFreeCallAndThePhonesOwnDialler) {
  open(orderJSON());
  gateway_.succeed(QZCCollectOrderService::kFreeCallAPI, {{"virtual_number", "17000000009"}});
  page_->showCallPhoneSheet();
  os::RunLoop::main().advance(1);
  EXPECT_TRUE(os::ui::driver::findByText(window_, "免费电话(推荐)"));
  auto& app = os::ui::Application::sharedApplication();
  size_t before = app.openedURLs().size();
  ASSERT_TRUE(os::ui::driver::tap(os::ui::driver::findByText(window_, "自带拨号拨打13900000001")));
  os::RunLoop::main().advance(1);
  ASSERT_EQ(app.openedURLs().size(), before + 1);
  EXPECT_EQ(app.openedURLs().back(), "tel://13900000001");
  // The free call: the request, then the prompt over the navigation.
  page_->freePhoneClicked();
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  os::RunLoop::main().advance(1);
  EXPECT_EQ(gateway_.count(QZCCollectOrderService::kFreeCallAPI), 1u);
  // The prompt is attached to the navigation controller's view and not to the page's, so it lies
  // above the bar too.
  EXPECT_EQ(page_->freePhoneView()->superview(), nav_->view());
  // Refused: the server's message in a toast, no prompt.
  gateway_.failBusiness(QZCCollectOrderService::kFreeCallAPI, "2306", "订单已结束，无法呼叫寄件人");
  // This replaces the successful reply registered above. The prompt was still attached at the last
  // check, so the refused call must also leave none on screen.
  page_->freePhoneClicked();
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  os::RunLoop::main().advance(0.5);
  EXPECT_TRUE(os::ui::driver::findByText(window_, "订单已结束，无法呼叫寄件人"));
  EXPECT_FALSE(page_->freePhoneView()->superview());
}

TEST_F(OrderDetailPage, LeavingReturnsToTheHomeScreenWhenAskedAndOneLevelOtherwise) {
  auto home = std::make_shared<QZCTakingOrderViewController>();
  auto middle = std::make_shared<QZInternalBaseViewController>();
  // Home lies between the root and `middle`, so landing on it tells a return to the home screen
  // apart from both a pop to the root and a single step back.
  open(orderJSON(), {std::make_shared<QZInternalBaseViewController>(), home, middle}, true);
  page_->back();
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav_->topViewController(), home);
  // Asked to go home with no home screen in the stack: one level back.
  middle = std::make_shared<QZInternalBaseViewController>();
  open(orderJSON(), {std::make_shared<QZInternalBaseViewController>(), middle}, true);
  page_->back();
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav_->topViewController(), middle);
  middle = std::make_shared<QZInternalBaseViewController>();
  // Here the flag is off, and the way back is the same single step as when no home screen is
  // found.
  open(orderJSON(), {std::make_shared<QZInternalBaseViewController>(), middle}, false);
  page_->back();
  os::RunLoop::main().advance(1);
  EXPECT_EQ(nav_->topViewController(), middle);
}

TEST_F(OrderDetailPage, AFailedLoadLeavesThePageEmpty) {
  // The page is set up by hand because `open` registers a successful reply for the same API, which
  // would replace this refusal.
  gateway_.failBusiness(kDetailAPI, "ORDER_NOT_FOUND", "订单不存在");
  nav_ = std::make_shared<os::ui::NavigationController>(std::make_shared<QZInternalBaseViewController>());
  window_ = os::ui::driver::show(nav_);
  page_ = std::make_shared<QZOrderDetailViewController>();
  page_->setOrderId(std::string("404"));
  nav_->pushViewController(page_, false);
  ASSERT_TRUE(takingordertest::waitForGatewayReplies());
  os::RunLoop::main().advance(1);
  EXPECT_FALSE(page_->order());
  EXPECT_TRUE(page_->scrollView()->subviews().empty() || !page_->headView());
  EXPECT_EQ(page_->title(), std::optional<std::string>("订单详情"));
}

}  // namespace
